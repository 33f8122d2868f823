#pragma once

#include "modele.h"
#include "rect.h"

#include <QtGlobal>

constexpr int AIMANT = 12;
constexpr int ZONE_LARGEUR_MIN = 200;
constexpr int ZONE_HAUTEUR_MIN = 150;

// Clamps a note window into the zone, then snaps its edges to the zone's within `aimant`.
Rect confiner(const Rect& rect, const Rect& zone, int aimant = AIMANT,
              int hauteur_min = HAUTEUR_MIN);

// Moves a note by a step of the keyboard, then clamps and snaps it as the end of any gesture.
// A step away from an edge that the snap would pull straight back goes on past the magnet's
// reach instead: the keyboard can leave an edge, and never leaves a note close enough to one
// for the next collapse or drag to snap it.
Rect pas_clavier(const Rect& rect, int dx, int dy, const Rect& zone, int hauteur_min = HAUTEUR_MIN);

// Carries a rectangle from one zone to another, keeping the relative place of its centre.
Rect remapper(const Rect& rect, const Rect& ancienne, const Rect& nouvelle);

bool intersecte(const Rect& zone, const ListeEcrans& ecrans);

Rect zone_utilisable(const Rect& zone, const ListeEcrans& ecrans, const Rect& defaut);

Rect centrer(int largeur, int hauteur, const Rect& zone);

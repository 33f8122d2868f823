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

// Carries a rectangle from one zone to another, keeping the relative place of its centre.
Rect remapper(const Rect& rect, const Rect& ancienne, const Rect& nouvelle);

bool intersecte(const Rect& zone, const ListeEcrans& ecrans);

Rect zone_utilisable(const Rect& zone, const ListeEcrans& ecrans, const Rect& defaut);

Rect centrer(int largeur, int hauteur, const Rect& zone);

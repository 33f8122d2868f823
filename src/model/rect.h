#pragma once

#include <vector>

// A rectangle of the desktop in Qt's device-independent pixels. Unlike QRect, the right
// edge is x + largeur (not x + largeur - 1): convert only where a widget is touched.
struct Rect
{
    int x = 0;
    int y = 0;
    int largeur = 0;
    int hauteur = 0;

    friend bool operator==(const Rect& a, const Rect& b)
    {
        return a.x == b.x && a.y == b.y && a.largeur == b.largeur && a.hauteur == b.hauteur;
    }
    friend bool operator!=(const Rect& a, const Rect& b) { return !(a == b); }
};

// Geometry of every screen, primary first.
using ListeEcrans = std::vector<Rect>;

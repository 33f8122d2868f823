#include "zone.h"

#include <algorithm>
#include <cmath>

namespace {

// Floor division: a negative odd difference must drop its half pixel to the left too.
qint64 division_plancher(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// The rule runs in 64 bits so that no stored value, however large, can overflow it.
Rect confiner64(qint64 x, qint64 y, qint64 w, qint64 h, const Rect& zone, qint64 aimant,
                qint64 hauteur_min)
{
    const qint64 zx = zone.x, zy = zone.y, zw = zone.largeur, zh = zone.hauteur;
    w = std::max<qint64>(LARGEUR_MIN, std::min(w, zw));
    h = std::max(hauteur_min, std::min(h, zh));
    x = std::max(zx, std::min(x, zx + zw - w));
    y = std::max(zy, std::min(y, zy + zh - h));
    if (std::llabs(x - zx) <= aimant)
        x = zx;
    else if (std::llabs((x + w) - (zx + zw)) <= aimant)
        x = zx + zw - w;
    if (std::llabs(y - zy) <= aimant)
        y = zy;
    else if (std::llabs((y + h) - (zy + zh)) <= aimant)
        y = zy + zh - h;
    return {borner_int(x), borner_int(y), borner_int(w), borner_int(h)};
}

} // namespace

Rect confiner(const Rect& rect, const Rect& zone, int aimant, int hauteur_min)
{
    return confiner64(rect.x, rect.y, rect.largeur, rect.hauteur, zone, aimant, hauteur_min);
}

Rect pas_clavier(const Rect& rect, int dx, int dy, const Rect& zone, int hauteur_min)
{
    qint64 x = qint64(rect.x) + dx, y = qint64(rect.y) + dy;
    const Rect r = confiner64(x, y, rect.largeur, rect.hauteur, zone, AIMANT, hauteur_min);
    const qint64 zx = zone.x, zy = zone.y;
    const qint64 zd = zx + zone.largeur, zb = zy + zone.hauteur;
    if (dx > 0 && r.x == zx && x > zx)
        x = zx + AIMANT + 1;
    else if (dx < 0 && qint64(r.x) + r.largeur == zd && x + r.largeur < zd)
        x = zd - r.largeur - AIMANT - 1;
    else
        x = r.x;
    if (dy > 0 && r.y == zy && y > zy)
        y = zy + AIMANT + 1;
    else if (dy < 0 && qint64(r.y) + r.hauteur == zb && y + r.hauteur < zb)
        y = zb - r.hauteur - AIMANT - 1;
    else
        y = r.y;
    return confiner64(x, y, r.largeur, r.hauteur, zone, AIMANT, hauteur_min);
}

Rect remapper(const Rect& rect, const Rect& ancienne, const Rect& nouvelle)
{
    if (ancienne.largeur <= 0 || ancienne.hauteur <= 0)
        return confiner({nouvelle.x, nouvelle.y, rect.largeur, rect.hauteur}, nouvelle);

    // Each step rounded on its own, in this order, so results match to the pixel.
    const double w = rect.largeur, h = rect.hauteur;
    const double fx = ((rect.x + w / 2.0) - ancienne.x) / ancienne.largeur;
    const double fy = ((rect.y + h / 2.0) - ancienne.y) / ancienne.hauteur;
    const double cx = nouvelle.x + fx * nouvelle.largeur;
    const double cy = nouvelle.y + fy * nouvelle.hauteur;
    // nearbyint rounds halves to even under the default rounding mode.
    const double gauche = std::nearbyint(cx - w / 2.0);
    const double haut = std::nearbyint(cy - h / 2.0);
    constexpr double borne = 4e18;
    return confiner64(static_cast<qint64>(std::clamp(gauche, -borne, borne)),
                      static_cast<qint64>(std::clamp(haut, -borne, borne)), rect.largeur,
                      rect.hauteur, nouvelle, AIMANT, HAUTEUR_MIN);
}

bool intersecte(const Rect& zone, const ListeEcrans& ecrans)
{
    const qint64 zx = zone.x, zy = zone.y;
    const qint64 zr = zx + zone.largeur, zb = zy + zone.hauteur;
    return std::any_of(ecrans.begin(), ecrans.end(), [&](const Rect& e) {
        const qint64 ex = e.x, ey = e.y;
        return zx < ex + e.largeur && ex < zr && zy < ey + e.hauteur && ey < zb;
    });
}

Rect zone_utilisable(const Rect& zone, const ListeEcrans& ecrans, const Rect& defaut)
{
    if (zone.largeur < ZONE_LARGEUR_MIN || zone.hauteur < ZONE_HAUTEUR_MIN)
        return defaut;
    if (!intersecte(zone, ecrans))
        return defaut;
    return zone;
}

Rect centrer(int largeur, int hauteur, const Rect& zone)
{
    const qint64 x = zone.x + division_plancher(qint64(zone.largeur) - largeur, 2);
    const qint64 y = zone.y + division_plancher(qint64(zone.hauteur) - hauteur, 2);
    return confiner64(x, y, largeur, hauteur, zone, AIMANT, HAUTEUR_MIN);
}

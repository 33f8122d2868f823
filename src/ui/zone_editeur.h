#pragma once

#include "rect.h"

#include <QPoint>
#include <QWidget>

#include <optional>

// The rectangle between two corners; a press and release on one pixel give 0 by 0.
Rect rectangle_entre(const QPoint& depart, const QPoint& arrivee);

// Large enough to be a display zone (200 by 150 at least).
bool est_acceptable(const Rect& rect);

// Opens the overlay over the whole desktop and waits until it closes: the rectangle drawn,
// or nothing when the user cancelled (or there is no screen to draw on).
std::optional<Rect> demander_zone();

// The overlay on which the user draws the display zone. Points are desktop positions.
class SelecteurZone : public QWidget
{
    Q_OBJECT

public:
    explicit SelecteurZone(const Rect& bureau);

    // The virtual desktop when the overlay was opened: its geometry.
    const Rect bureau;

    std::optional<Rect> trace() const;
    void debuter(const QPoint& point);
    void etendre(const QPoint& point);
    // Closes with the drawn rectangle if it is large enough; else keeps it drawn and waits.
    void valider();
    void annuler();

signals:
    void zone_choisie(const Rect& zone);

protected:
    void mousePressEvent(QMouseEvent* evenement) override;
    void mouseMoveEvent(QMouseEvent* evenement) override;
    void mouseReleaseEvent(QMouseEvent* evenement) override;
    void keyPressEvent(QKeyEvent* evenement) override;
    void paintEvent(QPaintEvent* evenement) override;

private:
    void _ecrire_l_instruction(QPainter& peintre);

    std::optional<QPoint> _depart;
    std::optional<QPoint> _arrivee;
};

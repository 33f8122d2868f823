#pragma once

#include <QObject>

#include <memory>

// Whether a compositor draws the desktop: only then do a window's transparent pixels show what
// lies under it. Without one (a bare X11 window manager) they are black, and the notes leave
// out the transparent margin that holds their shadow.
class Composition : public QObject
{
    Q_OBJECT

public:
    // True where it cannot be told (Windows, which always composes; no X11 connection).
    virtual bool active() const = 0;

signals:
    // A compositor started or ended.
    void changee(bool active);
};

std::unique_ptr<Composition> composition_du_systeme();

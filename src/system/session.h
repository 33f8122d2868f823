#pragma once

class QString;

// Settles, before the Qt application exists, how the program reaches the desktop. Under a
// Wayland session the notes need X11 (through XWayland) to place themselves and stay on top.
void preparer_session();

// Whether preparer_session found a Wayland session, whatever platform Qt was then given.
bool session_wayland();

// Whether a start can reach a display on the platform Qt will use (`plateforme` as asked on
// the command line, else QT_QPA_PLATFORM, else Qt's own choice; `affichage` as asked for X11,
// else DISPLAY), so that a start without one ends with a message instead of Qt's abort. When
// not, `raison` says why, to be read after "sans écran : ". Call after preparer_session.
bool ecran_joignable(const QString& plateforme, const QString& affichage, QString& raison);

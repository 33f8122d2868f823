#pragma once

class QWidget;

// Keeps a window above the notes while it is shown. Such a window stays on top like the
// notes, but a window system puts a note above its peers again whenever the note is shown,
// activated or clicked: the window is then raised again, and once at its own showing, since
// a stay-on-top window does not always land above those already shown. Windows kept this way
// are raised in the order they were given, so that one opened from another (the zone overlay
// from the settings dialog) stays above it.
void garder_au_premier_plan(QWidget* fenetre);

#pragma once

#include "raccourci_plateforme.h"

#include <QString>

#include <memory>

// The combination in the trigger syntax of the desktop portals (the freedesktop.org shortcuts
// one): CTRL, ALT, SHIFT and LOGO joined by "+" to the xkbcommon name of the key on its base
// level, so "CTRL+ALT+SHIFT+n" for Ctrl+Alt+Shift+N.
QString declencheur_portail(unsigned modificateurs, unsigned code);

// Global shortcuts held by the desktop through its portal (org.freedesktop.portal
// .GlobalShortcuts on the session bus): under Wayland, XWayland lets a key grab see only the
// keys typed into its own windows. Nothing is held until the portal has answered. When it is
// missing or fails, `repli` holds the shortcuts from then on, and the journal says so once.
std::unique_ptr<PlateformeRaccourcis>
plateforme_portail(std::unique_ptr<PlateformeRaccourcis> repli);

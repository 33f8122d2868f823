#pragma once

// Settles, before the Qt application exists, how the program reaches the desktop. Under a
// Wayland session the notes need X11 (through XWayland) to place themselves and stay on top.
void preparer_session();

// Whether preparer_session found a Wayland session, whatever platform Qt was then given.
bool session_wayland();

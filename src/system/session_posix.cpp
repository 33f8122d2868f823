#include "session.h"

#include <QByteArray>

namespace {

bool wayland = false;

} // namespace

void preparer_session()
{
    wayland =
        qgetenv("XDG_SESSION_TYPE") == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // Wayland lets no client place its own windows: without XWayland every note would open
    // wherever the compositor likes. An explicit choice by the user still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
}

bool session_wayland()
{
    return wayland;
}

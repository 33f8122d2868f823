#include "session.h"

#include <QByteArray>

void preparer_session()
{
    // Wayland lets no client place its own windows: without XWayland every note would open
    // wherever the compositor likes. An explicit choice by the user still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
}

#include "session.h"

void preparer_session() {}

bool session_wayland()
{
    return false;
}

// A Windows session always has its desktop.
bool ecran_joignable(const QString&, const QString&, QString&)
{
    return true;
}

#include "session.h"

void preparer_session() {}

bool session_wayland()
{
    return false;
}

#include "session.h"

void preparer_session() {}

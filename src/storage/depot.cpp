#include "depot.h"

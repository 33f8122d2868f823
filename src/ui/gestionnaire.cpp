#include "gestionnaire.h"

#include "signaux.h"

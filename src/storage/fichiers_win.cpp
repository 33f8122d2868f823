#include "fichiers.h"

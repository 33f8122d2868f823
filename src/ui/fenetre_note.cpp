#include "fenetre_note.h"

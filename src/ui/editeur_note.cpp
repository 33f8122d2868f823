#include "editeur_note.h"

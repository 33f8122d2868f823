#include "flottante.h"

Qt::WindowFlags genre_flottante()
{
    // A tool window has no taskbar button.
    return Qt::Tool;
}

void avant_de_montrer_flottante(QWidget*) {}

#pragma once

#include <QSize>

class QLocale;
class QString;
class QWidget;

// Asks a question in a box of the program's own, in plain text, with a button named for what
// it does and "Annuler"; true when the user chose to go on.
bool confirmer_par_boite(QWidget* parent, const QString& titre, const QString& question,
                         const QString& action);

// Sizes the window to `taille`, at most nine tenths of the screen of the mouse (where the tray,
// or the note it was opened from, is), and centres it there.
void centrer_sous_la_souris(QWidget* fenetre, QSize taille);

// Shows a window of the program in front, with the keyboard: back from the taskbar if it was
// minimised, but kept maximised if it was.
void montrer_devant(QWidget* fenetre);

// Dates in French, whatever the system's language: every text of the program is French.
const QLocale& francais();

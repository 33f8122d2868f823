#include "application_qt.h"

#include "journal.h"

#include <exception>

ApplicationQt::ApplicationQt(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool ApplicationQt::notify(QObject* receveur, QEvent* evenement)
{
    try {
        return QApplication::notify(receveur, evenement);
    } catch (...) {
        // Before the net is installed a failure belongs to the start-up code, which ends
        // the program.
        if (!journal::filet_installe())
            throw;
        journal::recevoir_echec(std::current_exception());
        return false;
    }
}

#include "app.h"
#include "application_qt.h"
#include "session.h"

int main(int argc, char* argv[])
{
    preparer_session();
    ApplicationQt qapplication(argc, argv);
    // No main window: closing the last note must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    Guichet guichet;
    if (!guichet.prendre_la_main())
        return 0; // the running instance has been woken and shows its notes
    return executer(qapplication, guichet);
}

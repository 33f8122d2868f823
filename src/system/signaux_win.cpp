#include "signaux.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <windows.h>

namespace {

// Windows ends the process as soon as the handler returns from a close event; this is
// the time given to the event loop to quit and write the state before that. The process
// exit ends the waiting thread earlier when the stop is done.
constexpr DWORD ATTENTE_FERMETURE_MS = 4500;

// The console calls the handler on a thread of its own: the quit is posted to the GUI
// thread, never made here.
BOOL WINAPI sur_controle(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
        if (type == CTRL_CLOSE_EVENT)
            ::Sleep(ATTENTE_FERMETURE_MS);
        return TRUE;
    default:
        // The end of the session reaches the application through Qt's own session signals,
        // by way of the window below.
        return FALSE;
    }
}

class VeilleSignaux : public QObject
{
public:
    explicit VeilleSignaux(QObject* parent)
        : QObject(parent)
    {
        _installee = ::SetConsoleCtrlHandler(sur_controle, TRUE) != 0;
        _receveur_fin_de_session.create();
    }

    ~VeilleSignaux() override
    {
        if (_installee)
            ::SetConsoleCtrlHandler(sur_controle, FALSE);
    }

private:
    bool _installee = false;
    // Windows announces the end of the session to top-level windows only, and Qt turns that
    // into commitDataRequest and quit for its own windows. With no note open the program
    // would have none and be ended without writing: this one is created, never shown.
    QWindow _receveur_fin_de_session;
};

QPointer<VeilleSignaux> veille_courante;

} // namespace

void quitter_sur_signaux(QObject* parent)
{
    delete veille_courante.data();
    veille_courante = new VeilleSignaux(parent);
}

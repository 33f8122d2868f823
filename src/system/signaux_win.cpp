#include "signaux.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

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
        // The end of the session comes as a message to the window below.
        return FALSE;
    }
}

const wchar_t CLASSE_RECEVEUR[] = L"MemoliFinDeSession";

LRESULT CALLBACK sur_message(HWND fenetre, UINT message, WPARAM w, LPARAM l)
{
    // Windows ends the process as soon as this returns from a confirmed end of the session:
    // the quit request is sent, not posted, so that the stop routine writes the state now.
    if (message == WM_ENDSESSION && w) {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            QEvent quitter(QEvent::Quit);
            QCoreApplication::sendEvent(application, &quitter);
        }
        return 0;
    }
    return ::DefWindowProcW(fenetre, message, w, l);
}

class VeilleSignaux : public QObject
{
public:
    explicit VeilleSignaux(QObject* parent)
        : QObject(parent)
    {
        _installee = ::SetConsoleCtrlHandler(sur_controle, TRUE) != 0;
        const HINSTANCE module = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW classe{};
        classe.cbSize = sizeof(classe);
        classe.lpfnWndProc = sur_message;
        classe.hInstance = module;
        classe.lpszClassName = CLASSE_RECEVEUR;
        _classe = ::RegisterClassExW(&classe);
        if (_classe)
            _receveur = ::CreateWindowExW(0, CLASSE_RECEVEUR, L"", WS_OVERLAPPED, 0, 0, 0, 0,
                                          nullptr, nullptr, module, nullptr);
    }

    ~VeilleSignaux() override
    {
        if (_receveur)
            ::DestroyWindow(_receveur);
        if (_classe)
            ::UnregisterClassW(CLASSE_RECEVEUR, ::GetModuleHandleW(nullptr));
        if (_installee)
            ::SetConsoleCtrlHandler(sur_controle, FALSE);
    }

private:
    bool _installee = false;
    // Windows announces the end of the session to top-level windows only. Qt answers it for
    // its own windows, but with no note open the program would have none and be ended without
    // writing: this one is created, never shown. A plain Win32 window, not a QWindow: the first
    // QWindow of the plain window type makes Qt probe the graphics adapter through Direct3D,
    // which loads the GPU driver (or a software renderer) into the process for nothing.
    ATOM _classe = 0;
    HWND _receveur = nullptr;
};

QPointer<VeilleSignaux> veille_courante;

} // namespace

void quitter_sur_signaux(QObject* parent)
{
    delete veille_courante.data();
    veille_courante = new VeilleSignaux(parent);
}

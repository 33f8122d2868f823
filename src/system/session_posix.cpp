#include "session.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

bool wayland = false;

QString traduire(const char* texte)
{
    return QCoreApplication::translate("Session", texte);
}

bool x11_joignable(const QString& affichage, QStringList& raisons)
{
    const QByteArray nom = affichage.isEmpty() ? qgetenv("DISPLAY") : QFile::encodeName(affichage);
    if (nom.isEmpty()) {
        raisons << traduire("la variable DISPLAY est vide");
        return false;
    }
    // The same connection Qt would open: the server answers, and lets this user in.
    xcb_connection_t* connexion = xcb_connect(nom.constData(), nullptr);
    const bool joint = xcb_connection_has_error(connexion) == 0;
    xcb_disconnect(connexion);
    if (!joint)
        raisons << traduire("l'écran X11 %1 ne répond pas").arg(QString::fromLocal8Bit(nom));
    return joint;
}

bool wayland_joignable(QStringList& raisons)
{
    // Where a Wayland client looks for its compositor: the socket WAYLAND_DISPLAY names,
    // "wayland-0" by default, in the runtime folder unless the name is a path.
    QByteArray chemin = qgetenv("WAYLAND_DISPLAY");
    if (chemin.isEmpty())
        chemin = QByteArrayLiteral("wayland-0");
    if (const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        !chemin.startsWith('/') && !runtime.isEmpty())
        chemin = runtime + '/' + chemin;
    sockaddr_un adresse{};
    adresse.sun_family = AF_UNIX;
    bool joint = false;
    if (chemin.startsWith('/') && size_t(chemin.size()) < sizeof adresse.sun_path) {
        std::memcpy(adresse.sun_path, chemin.constData(), size_t(chemin.size()));
        const int prise = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        joint = prise >= 0
             && ::connect(prise, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) == 0;
        if (prise >= 0)
            ::close(prise);
    }
    if (!joint)
        raisons << traduire("aucun compositeur Wayland sur %1").arg(QFile::decodeName(chemin));
    return joint;
}

} // namespace

void preparer_session()
{
    wayland =
        qgetenv("XDG_SESSION_TYPE") == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // Wayland lets no client place its own windows: without XWayland every note would open
    // wherever the compositor likes. An explicit choice by the user still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
}

bool session_wayland()
{
    return wayland;
}

bool ecran_joignable(const QString& plateforme, const QString& affichage, QString& raison)
{
    QStringList noms;
    const QString choix =
        plateforme.isEmpty() ? qEnvironmentVariable("QT_QPA_PLATFORM") : plateforme;
    if (choix.isEmpty()) {
        // Qt's own order: Wayland first in a Wayland session, X11 otherwise and after it.
        if (qgetenv("XDG_SESSION_TYPE") == "wayland")
            noms << QStringLiteral("wayland");
        noms << QStringLiteral("xcb");
    }
    // Qt tries each platform of a list in turn; what follows ':' is the platform's options.
    for (const QString& element : choix.split(u';', Qt::SkipEmptyParts))
        noms << element.section(u':', 0, 0);

    QStringList raisons;
    for (const QString& nom : std::as_const(noms)) {
        if (nom == u"xcb") {
            if (x11_joignable(affichage, raisons))
                return true;
        } else if (nom.startsWith(u"wayland")) {
            if (wayland_joignable(raisons))
                return true;
        } else {
            // offscreen, vnc, eglfs…: nothing a client could check beforehand.
            return true;
        }
    }
    raison = raisons.join(QStringLiteral(" ; "));
    return false;
}

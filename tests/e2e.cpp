#include "e2e.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace e2e {

QString programme()
{
    const QString choisi = qEnvironmentVariable("MEMOLI_PROGRAMME");
    return choisi.isEmpty() ? QStringLiteral(MEMOLI_EXECUTABLE) : choisi;
}

ServeurX::ServeurX()
    : ServeurX(Options{})
{
}

void lier_a_ce_processus(QProcess& processus)
{
    processus.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

namespace {

// A runtime folder of its own keeps a program from reaching the single-instance channel of
// a Memoli the user runs, or of another test's program.
void rendre_prive(const QTemporaryDir& dossier)
{
    QFile::setPermissions(dossier.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

ServeurX::ServeurX(const Options& options)
{
    rendre_prive(_runtime);
    const QString affichage = options.kwin     ? _demarrer_kwin(options.ecran, options.touches_kwin)
                            : !_demarrer_bus() ? QString()
                            : options.wayland  ? _demarrer_mutter(options.ecran)
                                               : _demarrer_xvfb(options.ecran);
    if (affichage.isEmpty())
        return;
    _affichage = affichage;
    _compositeur = options.wayland;
    if (options.accessibilite) {
        _accessibilite = true;
        _lancer(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {});
    }
    if (options.gestionnaire_fenetres) {
        _lancer(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // Windows mapped before it has taken the screen would be left unmanaged.
        const bool pris = attendre(
            [&] {
                return executer(
                           *this, QStringLiteral("xprop"),
                           {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(u"window id");
            },
            30000);
        if (!pris) {
            _affichage.clear();
            return;
        }
    }
    if (options.compositeur)
        _compositeur = _lancer(QStringLiteral("xcompmgr"), {});
    if (options.plateau) {
        // Wine (8.0) follows the X tray's panel through a window of its own, whose geometry a
        // late configure event of a stray X window can set back to the panel's geometry of
        // before the icon docked. A panel that grows and moves as the icon docks then leaves
        // the icon where wine no longer looks for it, deaf to clicks, at random. A panel of
        // fixed width never moves.
        const QStringList largeur =
            options.plateau_fixe
                ? QStringList{QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                              QStringLiteral("--width"), QStringLiteral("100")}
                : QStringList{QStringLiteral("--widthtype"), QStringLiteral("request")};
        _lancer(QStringLiteral("trayer"),
                QStringList{QStringLiteral("--edge"), QStringLiteral("bottom"),
                            QStringLiteral("--align"), QStringLiteral("right"),
                            QStringLiteral("--height"), QStringLiteral("24")}
                    + largeur);
    }
}

bool ServeurX::_demarrer_bus(bool a_la_demande)
{
    // Unless asked, a bus that starts no service on demand: a call to a service nobody runs
    // fails at once, where the desktop's own configuration would start it, without a display,
    // and make the caller wait.
    QFile configuration(_runtime.filePath(QStringLiteral("bus.conf")));
    const QByteArray regles =
        "<busconfig><type>session</type><listen>unix:path="
        + QFile::encodeName(_runtime.filePath(QStringLiteral("bus"))) + "</listen>"
        + (a_la_demande ? "<standard_session_servicedirs/>" : "")
        + "<auth>EXTERNAL</auth><policy context=\"default\">"
          "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
          "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    if (!configuration.open(QIODevice::WriteOnly) || configuration.write(regles) != regles.size())
        return false;
    configuration.close();
    _bus_session =
        _lancer_jusqu_a_la_ligne(QStringLiteral("dbus-daemon"),
                                 {QStringLiteral("--config-file=") + configuration.fileName(),
                                  QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    return !_bus_session.isEmpty();
}

QString ServeurX::_demarrer_xvfb(const QString& ecran)
{
    // -displayfd picks a free display and prints its number: tests may run side by side.
    const QString numero = _lancer_jusqu_a_la_ligne(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
         QStringLiteral("0"), ecran, QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
         QStringLiteral("tcp")});
    if (numero.isEmpty())
        return {};
    _serveur = _processus.back().get();
    return u':' + numero;
}

QString ServeurX::_demarrer_mutter(const QString& ecran)
{
    _wayland = QStringLiteral("wayland-e2e");
    if (!_lancer(QStringLiteral("mutter"),
                 {QStringLiteral("--wayland"), QStringLiteral("--headless"),
                  QStringLiteral("--virtual-monitor"), ecran.section(u'x', 0, 1),
                  QStringLiteral("--wayland-display"), _wayland}))
        return {};
    _serveur = _processus.back().get();
    const qint64 pid = _serveur->processId();
    // XWayland is mutter's child, started with the display it serves as its first argument;
    // its authority file lies in the runtime folder.
    QString affichage;
    attendre(
        [&] {
            for (const QString& entree : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(entree));
                QFile ligne(QStringLiteral("/proc/%1/cmdline").arg(entree));
                if (!stat.open(QIODevice::ReadOnly) || !ligne.open(QIODevice::ReadOnly))
                    continue;
                // pid (comm) state ppid …
                const QByteArray champs = stat.readAll();
                const QList<QByteArray> apres = champs.mid(champs.lastIndexOf(')') + 2).split(' ');
                const QList<QByteArray> mots = ligne.readAll().split('\0');
                if (apres.size() > 1 && apres.at(1).toLongLong() == pid
                    && mots.constFirst().endsWith("Xwayland") && mots.size() > 1
                    && mots.at(1).startsWith(':'))
                    affichage = QString::fromLatin1(mots.at(1));
            }
            return !affichage.isEmpty();
        },
        60000);
    const QStringList autorite =
        QDir(_runtime.path())
            .entryList({QStringLiteral(".mutter-Xwaylandauth.*")}, QDir::Files | QDir::Hidden);
    if (affichage.isEmpty() || autorite.isEmpty())
        return {};
    _autorite_x = _runtime.filePath(autorite.constFirst());
    _affichage = affichage;
    // Ready once mutter manages the X screen.
    const bool pret = attendre(
        [&] {
            return executer(*this, QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(u"window id");
        },
        60000);
    _affichage.clear();
    return pret ? affichage : QString();
}

QString ServeurX::_demarrer_kwin(const QString& ecran, const QString& touches)
{
    // The services the bus starts (the portal and its KDE side) inherit its environment: the
    // display and the private home are known before it starts. KWin's XWayland takes the
    // display whose sockets it is given, as KDE's own wrapper does: the first one free.
    int ecoute[2] = {-1, -1};
    const auto fermer = qScopeGuard([&] {
        for (const int fd : ecoute)
            if (fd >= 0)
                ::close(fd);
    });
    // Xvfb makes the folder of the X sockets when it is missing; here that comes first.
    if (::mkdir("/tmp/.X11-unix", 01777) == 0)
        ::chmod("/tmp/.X11-unix", 01777);
    for (int n = 70; n < 200 && _numero_kwin < 0; ++n) {
        const QByteArray verrou = "/tmp/.X" + QByteArray::number(n) + "-lock";
        const int fd = ::open(verrou.constData(), O_WRONLY | O_CREAT | O_EXCL, 0444);
        if (fd < 0)
            continue;
        const QByteArray pid = QByteArray::number(qint64(::getpid())).rightJustified(10) + '\n';
        const bool ecrit = ::write(fd, pid.constData(), size_t(pid.size())) == pid.size();
        ::close(fd);
        if (ecrit)
            _numero_kwin = n;
    }
    if (_numero_kwin < 0)
        return {};
    const QByteArray chemin = "/tmp/.X11-unix/X" + QByteArray::number(_numero_kwin);
    ::unlink(chemin.constData());
    for (int i = 0; i < 2; ++i) {
        // Not closed on exec: KWin inherits them.
        ecoute[i] = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un adresse{};
        adresse.sun_family = AF_UNIX;
        // The second one in the abstract namespace: its name starts with a zero byte.
        std::memcpy(adresse.sun_path + i, chemin.constData(), size_t(chemin.size()));
        const auto longueur = socklen_t(offsetof(sockaddr_un, sun_path) + i + chemin.size());
        if (ecoute[i] < 0 || ::bind(ecoute[i], reinterpret_cast<sockaddr*>(&adresse), longueur) != 0
            || ::listen(ecoute[i], 64) != 0)
            return {};
    }
    const QString affichage = QStringLiteral(":%1").arg(_numero_kwin);
    _wayland = QStringLiteral("wayland-e2e-kwin-%1").arg(_numero_kwin);
    _maison = _runtime.filePath(QStringLiteral("maison"));
    for (const char* dossier : {".config", ".local/share/applications", ".cache", ".local/state"})
        QDir().mkpath(_maison + u'/' + QLatin1String(dossier));
    // Known to the services from the start, set again by the constructor once ready.
    _affichage = affichage;
    const auto oublier = qScopeGuard([this] { _affichage.clear(); });
    // KWin offers its fake input only to the executables its desktop files name.
    QFile entree(_maison + QStringLiteral("/.local/share/applications/memoli-touches.desktop"));
    if (!entree.open(QIODevice::WriteOnly)
        || entree.write("[Desktop Entry]\nType=Application\nName=touches\nNoDisplay=true\n"
                        "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\nExec="
                        + QFile::encodeName(touches) + '\n')
               < 0)
        return {};
    entree.close();
    if (!_demarrer_bus(true))
        return {};
    // On the bus: without one it would start a bus of its own, left behind.
    executer(*this, QStringLiteral("kbuildsycoca5"), {});
    // The packaged binary carries a file capability that a sandbox may refuse to grant: a plain
    // copy runs anywhere.
    const QString kwin = _runtime.filePath(QStringLiteral("kwin_wayland"));
    if (!QFile::copy(QStringLiteral("/usr/bin/kwin_wayland"), kwin))
        return {};
    const bool lance =
        _lancer(kwin, {QStringLiteral("--xwayland-fd"), QString::number(ecoute[0]),
                       QStringLiteral("--xwayland-fd"), QString::number(ecoute[1]),
                       QStringLiteral("--xwayland-display"), affichage, QStringLiteral("--virtual"),
                       QStringLiteral("--xwayland"), QStringLiteral("--socket"), _wayland,
                       QStringLiteral("--width"), ecran.section(u'x', 0, 0),
                       QStringLiteral("--height"), ecran.section(u'x', 1, 1)});
    if (!lance)
        return {};
    _serveur = _processus.back().get();
    const QString bus = QStringLiteral("kwin-%1").arg(_numero_kwin);
    QDBusConnection::connectToBus(_bus_session, bus);
    const auto fin = qScopeGuard([&] { QDBusConnection::disconnectFromBus(bus); });
    // Ready once KWin manages the X screen and holds the global shortcuts.
    const bool pret = attendre(
        [&] {
            return executer(*this, QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                       .contains(u"window id")
                && QDBusConnection(bus).interface()->isServiceRegistered(
                    QStringLiteral("org.kde.kglobalaccel"));
        },
        60000);
    return pret ? affichage : QString();
}

ServeurX::~ServeurX()
{
    // Helpers first, the server last.
    for (auto it = _processus.rbegin(); it != _processus.rend(); ++it) {
        (*it)->terminate();
        if (!(*it)->waitForFinished(3000))
            (*it)->kill();
        (*it)->waitForFinished(1000);
    }
    if (_numero_kwin >= 0) {
        ::unlink(QByteArray("/tmp/.X11-unix/X" + QByteArray::number(_numero_kwin)).constData());
        ::unlink(QByteArray("/tmp/.X" + QByteArray::number(_numero_kwin) + "-lock").constData());
    }
}

void ServeurX::tuer()
{
    if (!_serveur)
        return;
    _serveur->kill();
    _serveur->waitForFinished(10000);
}

QProcessEnvironment ServeurX::environnement() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), _affichage);
    if (_wayland.isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    } else {
        // The program chooses its platform as on a Wayland desktop.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), _wayland);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        if (!_autorite_x.isEmpty())
            env.insert(QStringLiteral("XAUTHORITY"), _autorite_x);
    }
    if (!_maison.isEmpty()) {
        // The desktop's services write their settings there, never into the user's.
        env.insert(QStringLiteral("HOME"), _maison);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), _maison + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), _maison + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), _maison + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), _maison + QStringLiteral("/.local/state"));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        env.insert(QStringLiteral("KDE_FULL_SESSION"), QStringLiteral("true"));
        env.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
    }
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _runtime.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _bus_session);
    if (_accessibilite) {
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // Qt keeps a copy of each key event until the accessibility registry has seen it, and
        // a program stopped before the answer leaves that copy behind: a leak of Qt's that a
        // sanitizer build would report at a test's whim. The tests without a screen reader's
        // bus still check the program for leaks.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        if (!asan.isEmpty())
            env.insert(QStringLiteral("ASAN_OPTIONS"), asan + QStringLiteral(":detect_leaks=0"));
    }
    return env;
}

QString ServeurX::_lancer_jusqu_a_la_ligne(const QString& programme, const QStringList& arguments)
{
    auto p = std::make_unique<QProcess>();
    lier_a_ce_processus(*p);
    p->setProcessEnvironment(environnement());
    p->start(programme, arguments);
    if (!p->waitForStarted(5000))
        return {};
    // A loaded machine can take seconds before the line comes.
    QDeadlineTimer limite(60000);
    QByteArray sortie;
    while (!sortie.contains('\n') && p->state() == QProcess::Running && !limite.hasExpired()) {
        p->waitForReadyRead(int(std::min<qint64>(limite.remainingTime(), 1000)));
        sortie += p->readAllStandardOutput();
    }
    _processus.push_back(std::move(p));
    return sortie.contains('\n') ? QString::fromLocal8Bit(sortie).section(u'\n', 0, 0).trimmed()
                                 : QString();
}

bool ServeurX::_lancer(const QString& programme, const QStringList& arguments)
{
    auto p = std::make_unique<QProcess>();
    lier_a_ce_processus(*p);
    p->setProcessEnvironment(environnement());
    p->start(programme, arguments);
    const bool lance = p->waitForStarted(5000);
    _processus.push_back(std::move(p));
    return lance;
}

QString executer(const ServeurX& x, const QString& programme, const QStringList& arguments,
                 int* code)
{
    QProcess p;
    p.setProcessEnvironment(x.environnement());
    p.start(programme, arguments);
    p.waitForFinished(15000);
    if (code)
        *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString xdotool(const ServeurX& x, const QStringList& arguments)
{
    return executer(x, QStringLiteral("xdotool"), arguments);
}

QStringList attendre_fenetres(const ServeurX& x, const QString& titre, int nombre, int delai_ms)
{
    QDeadlineTimer limite(delai_ms);
    do {
        const QString sortie =
            xdotool(x, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--name"), titre});
        const QStringList ids = sortie.split(u'\n', Qt::SkipEmptyParts);
        if (ids.size() >= nombre)
            return ids;
        QThread::msleep(50);
    } while (!limite.hasExpired());
    return {};
}

QRect fenetre_de_note(const ServeurX& x, const QRect& note)
{
    return x.compositeur() ? note : note.adjusted(8, 8, -8, -8);
}

QRect geometrie(const ServeurX& x, const QString& fenetre)
{
    const QString sortie =
        xdotool(x, {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), fenetre});
    QMap<QString, int> valeurs;
    for (const QString& ligne : sortie.split(u'\n')) {
        const auto morceaux = ligne.split(u'=');
        if (morceaux.size() == 2)
            valeurs[morceaux[0]] = morceaux[1].toInt();
    }
    return {valeurs.value(QStringLiteral("X")), valeurs.value(QStringLiteral("Y")),
            valeurs.value(QStringLiteral("WIDTH")), valeurs.value(QStringLiteral("HEIGHT"))};
}

namespace {

// xwininfo writes window ids in hexadecimal, xdotool in decimal.
QString decimal(const QString& hexadecimal)
{
    return QString::number(hexadecimal.toULongLong(nullptr, 16));
}

// The window on the root that holds `fenetre`: its frame under a window manager.
QString sur_la_racine(const ServeurX& x, const QString& fenetre)
{
    static const QRegularExpression parent(
        QStringLiteral("Parent window id: (0x[0-9a-f]+)( \\(the root window\\))?"));
    QString courante = fenetre;
    for (int niveau = 0; niveau < 10; ++niveau) {
        const QRegularExpressionMatch lu =
            parent.match(executer(x, QStringLiteral("xwininfo"),
                                  {QStringLiteral("-children"), QStringLiteral("-id"), courante}));
        if (!lu.hasMatch())
            return {};
        if (lu.hasCaptured(2))
            return courante;
        courante = decimal(lu.captured(1));
    }
    return {};
}

QStringList fenetres_du_programme(const ServeurX& x)
{
    return xdotool(x, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--classname"), QStringLiteral("^memoli$")})
        .split(u'\n', Qt::SkipEmptyParts);
}

bool est_icone(const QRect& g)
{
    return g.width() <= 64 && g.height() <= 64;
}

} // namespace

int notes_visibles(const ServeurX& x)
{
    return xdotool(x, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--name"), QStringLiteral("^Memoli$")})
        .split(u'\n', Qt::SkipEmptyParts)
        .size();
}

QString attendre_icone(const ServeurX& x, int delai_ms)
{
    // The tray host lays its icons out again after embedding one: wait until the icon has
    // kept its place for a moment, or clicks would miss it.
    QString icone;
    QRect derniere;
    int stable = 0;
    attendre(
        [&] {
            QString trouvee;
            QRect g;
            for (const QString& f : fenetres_du_programme(x)) {
                g = geometrie(x, f);
                if (est_icone(g) && g.y() > 0) {
                    trouvee = f;
                    break;
                }
            }
            if (trouvee.isEmpty() || trouvee != icone || g != derniere) {
                icone = trouvee;
                derniere = g;
                stable = 0;
                return false;
            }
            QThread::msleep(100);
            return ++stable >= 3;
        },
        delai_ms);
    return stable >= 3 ? icone : QString();
}

QStringList notices(const ServeurX& x)
{
    QStringList liste;
    for (const QString& f : fenetres_du_programme(x)) {
        const QString nom = xdotool(x, {QStringLiteral("getwindowname"), f});
        if (nom != u"Memoli" && !est_icone(geometrie(x, f)))
            liste << f;
    }
    return liste;
}

namespace {

const QString REGISTRE = QStringLiteral("org.a11y.atspi.Registry");
const QString RACINE = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString ACCESSIBLE = QStringLiteral("org.a11y.atspi.Accessible");
// AtspiStateType: the element is on the screen now.
constexpr int ETAT_MONTRE = 25;

QDBusMessage appeler(const QString& connexion, const QString& service, const QString& chemin,
                     const QString& interface, const QString& methode,
                     const QVariantList& arguments = {})
{
    QDBusMessage appel = QDBusMessage::createMethodCall(service, chemin, interface, methode);
    appel.setArguments(arguments);
    return QDBusConnection(connexion).call(appel, QDBus::Block, 5000);
}

QDBusArgument premier(const QDBusMessage& reponse)
{
    return reponse.type() == QDBusMessage::ReplyMessage && !reponse.arguments().isEmpty()
             ? reponse.arguments().constFirst().value<QDBusArgument>()
             : QDBusArgument();
}

// Keeps the accessible objects that the events name, a shown menu among them.
class Ecouteur : public QObject
{
    Q_OBJECT

public:
    explicit Ecouteur(std::function<void(const QDBusMessage&)> vu)
        : _vu(std::move(vu))
    {
    }

public slots:
    void evenement(const QDBusMessage& message) { _vu(message); }

private:
    std::function<void(const QDBusMessage&)> _vu;
};

} // namespace

Accessibilite::Accessibilite(const ServeurX& x)
    : _connexion(QStringLiteral("e2e-a11y-%1").arg(quintptr(this)))
{
    // The accessibility bus announces itself on the session bus once its launcher is up.
    const QString session = _connexion + QStringLiteral("-session");
    QString adresse;
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(
            x.environnement().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), session);
        attendre(
            [&] {
                const QDBusMessage r = appeler(
                    session, QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                    QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
                adresse = r.arguments().value(0).toString();
                return r.type() == QDBusMessage::ReplyMessage && !adresse.isEmpty();
            },
            30000);
    }
    QDBusConnection::disconnectFromBus(session);
    if (adresse.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::connectToBus(adresse, _connexion);
    if (!bus.isConnected())
        return;
    _ecouteur = std::make_unique<Ecouteur>([this](const QDBusMessage& message) {
        const Objet objet{message.service(), message.path()};
        // StateChanged("focused", 1, …): the program moved its keyboard focus there.
        const QVariantList arguments = message.arguments();
        if (message.member() == u"StateChanged" && arguments.value(0).toString() == u"focused"
            && arguments.value(1).toInt() == 1)
            _focalise = objet;
        for (const Objet& o : std::as_const(_vus))
            if (o.service == objet.service && o.chemin == objet.chemin)
                return;
        _vus.append(objet);
    });
    const std::pair<const char*, const char*> evenements[] = {
        {"org.a11y.atspi.Event.Object", "StateChanged"},
        {"org.a11y.atspi.Event.Object", "ChildrenChanged"},
        {"org.a11y.atspi.Event.Window", "Create"},
        {"org.a11y.atspi.Event.Window", "Activate"},
        {"org.a11y.atspi.Event.Focus", "Focus"}};
    for (const auto& [interface, nom] : evenements)
        bus.connect(QString(), QString(), QLatin1String(interface), QLatin1String(nom),
                    _ecouteur.get(), SLOT(evenement(QDBusMessage)));
    // Programs send the events somebody has asked the registry for.
    for (const char* classe : {"object:", "window:", "focus:"})
        appeler(_connexion, REGISTRE, QStringLiteral("/org/a11y/atspi/registry"), REGISTRE,
                QStringLiteral("RegisterEvent"), {QLatin1String(classe), QStringList(), QString()});
    _pret = true;
}

Accessibilite::~Accessibilite()
{
    QDBusConnection::disconnectFromBus(_connexion);
}

QRect Accessibilite::chercher(const QString& nom, int delai_ms)
{
    QRect trouve;
    attendre(
        [&] {
            QCoreApplication::processEvents();
            // The programs, then what the events showed.
            QList<Objet> racines = _enfants({REGISTRE, RACINE});
            racines += _vus;
            for (const Objet& racine : std::as_const(racines)) {
                trouve = _chercher_sous(racine, nom);
                if (!trouve.isEmpty())
                    return true;
            }
            return false;
        },
        delai_ms);
    return trouve;
}

bool Accessibilite::decrit(const QString& nom, const std::function<bool(const QString&)>& condition,
                           int delai_ms)
{
    const auto accepte = [&](const Objet& objet) {
        return condition(appeler(_connexion, objet.service, objet.chemin,
                                 QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("Get"), {ACCESSIBLE, QStringLiteral("Description")})
                             .arguments()
                             .value(0)
                             .value<QDBusVariant>()
                             .variant()
                             .toString());
    };
    return attendre(
        [&] {
            QCoreApplication::processEvents();
            QList<Objet> racines = _enfants({REGISTRE, RACINE});
            racines += _vus;
            return std::any_of(racines.cbegin(), racines.cend(), [&](const Objet& racine) {
                return !_chercher_sous(racine, nom, accepte).isEmpty();
            });
        },
        delai_ms);
}

QRect Accessibilite::_chercher_sous(const Objet& racine, const QString& nom,
                                    const std::function<bool(const Objet&)>& garder) const
{
    QList<Objet> a_voir{racine};
    // Bounded: a tree that lists itself as its child must not hold the test.
    for (int vus = 0; !a_voir.isEmpty() && vus < 2000; ++vus) {
        const Objet o = a_voir.takeFirst();
        const QDBusMessage lu = appeler(
            _connexion, o.service, o.chemin, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"), {ACCESSIBLE, QStringLiteral("Name")});
        if (lu.arguments().value(0).value<QDBusVariant>().variant().toString() == nom) {
            const QList<uint> etats = qdbus_cast<QList<uint>>(
                appeler(_connexion, o.service, o.chemin, ACCESSIBLE, QStringLiteral("GetState"))
                    .arguments()
                    .value(0));
            const QRect etendue = _etendue(o);
            const bool montre = !etats.isEmpty() && (etats.constFirst() >> ETAT_MONTRE & 1) != 0;
            if (montre && !etendue.isEmpty() && (!garder || garder(o)))
                return etendue;
        }
        a_voir += _enfants(o);
    }
    return {};
}

QRect Accessibilite::_etendue(const Objet& objet) const
{
    // In screen coordinates (ATSPI_COORD_TYPE_SCREEN).
    const QDBusArgument etendue = premier(appeler(_connexion, objet.service, objet.chemin,
                                                  QStringLiteral("org.a11y.atspi.Component"),
                                                  QStringLiteral("GetExtents"), {uint(0)}));
    int x = 0, y = 0, l = 0, h = 0;
    if (etendue.currentType() == QDBusArgument::StructureType) {
        etendue.beginStructure();
        etendue >> x >> y >> l >> h;
        etendue.endStructure();
    }
    return {x, y, l, h};
}

QRect Accessibilite::focalise()
{
    QCoreApplication::processEvents();
    return _focalise.chemin.isEmpty() ? QRect() : _etendue(_focalise);
}

QList<Accessibilite::Objet> Accessibilite::_enfants(const Objet& objet) const
{
    QList<Objet> enfants;
    const QDBusArgument liste = premier(appeler(_connexion, objet.service, objet.chemin, ACCESSIBLE,
                                                QStringLiteral("GetChildren")));
    if (liste.currentType() != QDBusArgument::ArrayType)
        return enfants;
    liste.beginArray();
    while (!liste.atEnd()) {
        Objet enfant;
        QDBusObjectPath chemin;
        liste.beginStructure();
        liste >> enfant.service >> chemin;
        liste.endStructure();
        enfant.chemin = chemin.path();
        enfants.append(enfant);
    }
    liste.endArray();
    return enfants;
}

bool cliquer(const ServeurX& x, Accessibilite& a11y, const QString& nom)
{
    const QRect ou = a11y.chercher(nom);
    if (ou.isEmpty())
        return false;
    xdotool(x, {QStringLiteral("mousemove"), QString::number(ou.center().x()),
                QString::number(ou.center().y()), QStringLiteral("click"), QStringLiteral("1")});
    return true;
}

bool choisir_dans_le_menu(const ServeurX& x, Accessibilite& a11y, const QString& icone,
                          const QString& entree)
{
    const QRect g = geometrie(x, icone);
    const int avant = int(fenetres_du_programme(x).size());
    // A loaded tray host can lose the click: open the menu again.
    for (int essai = 0; essai < 3; ++essai) {
        xdotool(x, {QStringLiteral("mousemove"), QString::number(g.center().x()),
                    QString::number(g.center().y()), QStringLiteral("click"), QStringLiteral("3")});
        // The menu tells it is shown before the X server has mapped it: a click in between
        // would fall on what lies under it.
        if (!attendre([&] { return int(fenetres_du_programme(x).size()) > avant; }, 10000))
            continue;
        if (cliquer(x, a11y, entree))
            return true;
        break;
    }
    xdotool(x, {QStringLiteral("key"), QStringLiteral("Escape")});
    return false;
}

QStringList pile(const ServeurX& x)
{
    // xwininfo lists the root's children from the top down.
    QStringList ids;
    bool enfants = false;
    for (const QString& ligne : executer(x, QStringLiteral("xwininfo"),
                                         {QStringLiteral("-root"), QStringLiteral("-children")})
                                    .split(u'\n')) {
        const QString lue = ligne.trimmed();
        if (lue.endsWith(u" children:") || lue.endsWith(u" child:"))
            enfants = true;
        else if (enfants && lue.startsWith(u"0x"))
            ids.prepend(decimal(lue.section(u' ', 0, 0)));
    }
    return ids;
}

bool au_dessus(const ServeurX& x, const QString& fenetre, const QStringList& autres)
{
    const QStringList ordre = pile(x);
    const qsizetype rang = ordre.indexOf(sur_la_racine(x, fenetre));
    if (rang < 0)
        return false;
    for (const QString& autre : autres) {
        const qsizetype rang_autre = ordre.indexOf(sur_la_racine(x, autre));
        if (rang_autre < 0 || rang_autre >= rang)
            return false;
    }
    return true;
}

bool attendre(const std::function<bool()>& predicat, int delai_ms)
{
    QDeadlineTimer limite(delai_ms);
    while (!predicat()) {
        if (limite.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

Memoli::Memoli(const ServeurX& x)
    : _x(x)
{
    rendre_prive(_runtime);
    lier_a_ce_processus(_processus);
}

Memoli::~Memoli()
{
    if (_processus.state() != QProcess::NotRunning) {
        _processus.kill();
        _processus.waitForFinished(3000);
    }
}

bool ecrire_fichier(const QString& chemin, const QByteArray& contenu)
{
    QDir().mkpath(QFileInfo(chemin).path());
    QFile f(chemin);
    return f.open(QIODevice::WriteOnly) && f.write(contenu) == contenu.size() && f.flush();
}

QByteArray lire_fichier(const QString& chemin)
{
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Memoli::ecrire(const QString& nom, const QByteArray& contenu) const
{
    return ecrire_fichier(fichier(nom), contenu);
}

QByteArray Memoli::lire(const QString& nom) const
{
    return lire_fichier(fichier(nom));
}

QJsonDocument Memoli::etat() const
{
    return QJsonDocument::fromJson(lire(QStringLiteral("notes.json")));
}

QProcessEnvironment Memoli::_environnement() const
{
    QProcessEnvironment env = _x.environnement();
    env.insert(QStringLiteral("APPDATA"), appdata());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dossier_runtime());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dossier_configuration());
    return env;
}

void Memoli::lancer(const QStringList& arguments)
{
    _processus.setProcessEnvironment(_environnement());
    _processus.setProgram(programme());
    _processus.setArguments(arguments);
    _processus.start();
    _processus.waitForStarted(5000);
}

Memoli::Lancement Memoli::relancer(const QStringList& arguments,
                                   const std::function<void(QProcessEnvironment&)>& retoucher) const
{
    QProcess p;
    lier_a_ce_processus(p);
    QProcessEnvironment environnement = _environnement();
    if (retoucher)
        retoucher(environnement);
    p.setProcessEnvironment(environnement);
    p.start(programme(), arguments);
    Lancement fin;
    // --quitter waits for the instance's save.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return fin;
    }
    fin.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    fin.sortie = p.readAllStandardOutput();
    fin.erreurs = p.readAllStandardError();
    return fin;
}

bool Memoli::attendre_demarrage()
{
    QDeadlineTimer limite(15000);
    while (!QFileInfo::exists(fichier(QStringLiteral("journal.log")))) {
        if (limite.hasExpired() || _processus.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(20);
    }
    // The journal opens early in the construction; the stop signals are caught at the end of
    // the start.
    const auto sigterm_pris = [this] {
        QFile etat(QStringLiteral("/proc/%1/status").arg(_processus.processId()));
        if (!etat.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& ligne : etat.readAll().split('\n'))
            if (ligne.startsWith("SigCgt:"))
                return ((ligne.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1)
                    != 0;
        return false;
    };
    while (!sigterm_pris()) {
        if (limite.hasExpired() || _processus.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(20);
    }
    return _processus.state() == QProcess::Running;
}

bool Memoli::terminer(int signal, int code)
{
    ::kill(pid_t(_processus.processId()), signal);
    const bool fini = _processus.waitForFinished(15000);
    if (fini && _processus.exitStatus() == QProcess::NormalExit && _processus.exitCode() == code)
        return true;
    // What the program said last tells why (a sanitizer's report, a failed save).
    qWarning().noquote() << "memoli" << (fini ? "ended" : "still running") << "with status"
                         << _processus.exitStatus() << "code" << _processus.exitCode()
                         << "; its last errors:\n"
                         << QString::fromLocal8Bit(_processus.readAllStandardError().right(8000));
    return false;
}

} // namespace e2e

#include "e2e.moc"

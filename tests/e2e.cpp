#include "e2e.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>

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
    auto xvfb = std::make_unique<QProcess>();
    lier_a_ce_processus(*xvfb);
    xvfb->setProcessEnvironment(environnement());
    // -displayfd picks a free display and prints its number: tests may run side by side.
    xvfb->start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                 QStringLiteral("0"), options.ecran, QStringLiteral("-noreset"),
                 QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb->waitForStarted(5000))
        return;
    // A cold server takes seconds to print its display number.
    QDeadlineTimer limite(60000);
    QByteArray sortie;
    while (!sortie.contains('\n') && xvfb->state() == QProcess::Running && !limite.hasExpired()) {
        xvfb->waitForReadyRead(int(std::min<qint64>(limite.remainingTime(), 1000)));
        sortie += xvfb->readAllStandardOutput();
    }
    if (!sortie.contains('\n'))
        return;
    _processus.push_back(std::move(xvfb));
    _affichage = u':' + QString::fromLatin1(sortie.trimmed());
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
    if (options.plateau)
        _lancer(QStringLiteral("trayer"),
                {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                 QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                 QStringLiteral("--height"), QStringLiteral("24")});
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
}

void ServeurX::tuer()
{
    if (_processus.empty())
        return;
    QProcess& xvfb = *_processus.front();
    xvfb.kill();
    xvfb.waitForFinished(10000);
}

QProcessEnvironment ServeurX::environnement() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), _affichage);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _runtime.path());
    return env;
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

void choisir_dans_le_menu(const ServeurX& x, const QString& icone, const QStringList& touches)
{
    const QRect g = geometrie(x, icone);
    const int avant = int(fenetres_du_programme(x).size());
    xdotool(x, {QStringLiteral("mousemove"), QString::number(g.center().x()),
                QString::number(g.center().y()), QStringLiteral("click"), QStringLiteral("3")});
    // The keys must reach the menu, not whatever had the focus before it opened.
    attendre([&] { return int(fenetres_du_programme(x).size()) > avant; });
    QThread::msleep(100);
    for (const QString& touche : touches) {
        xdotool(x, {QStringLiteral("key"), touche});
        QThread::msleep(50);
    }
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

bool Memoli::ecrire(const QString& nom, const QByteArray& contenu) const
{
    QDir().mkpath(dossier_donnees());
    QFile f(fichier(nom));
    return f.open(QIODevice::WriteOnly) && f.write(contenu) == contenu.size() && f.flush();
}

QByteArray Memoli::lire(const QString& nom) const
{
    QFile f(fichier(nom));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonDocument Memoli::etat() const
{
    return QJsonDocument::fromJson(lire(QStringLiteral("notes.json")));
}

void Memoli::lancer(const QStringList& arguments)
{
    QProcessEnvironment env = _x.environnement();
    env.insert(QStringLiteral("APPDATA"), appdata());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dossier_runtime());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dossier_configuration());
    _processus.setProcessEnvironment(env);
    _processus.setProgram(programme());
    _processus.setArguments(arguments);
    _processus.start();
    _processus.waitForStarted(5000);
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
    if (!_processus.waitForFinished(15000))
        return false;
    return _processus.exitStatus() == QProcess::NormalExit && _processus.exitCode() == code;
}

} // namespace e2e

#include "e2e_wine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace e2e {

namespace {

// Runs a program to its end; its standard output as it came, and its exit code in `code`
// (-1 when it did not end normally in time).
QByteArray sortie_brute(const QProcessEnvironment& env, const QString& programme,
                        const QStringList& arguments, int delai_ms, int* code)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(programme, arguments);
    const bool fini = p.waitForFinished(delai_ms);
    if (!fini) {
        p.kill();
        p.waitForFinished(5000);
    }
    if (code)
        *code = fini && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

const QString CLASSE_EXPLORER = QStringLiteral("explorer.exe");
const QString TITRE_NOTE = QStringLiteral("Memoli");
const QString TITRE_MENU = QStringLiteral("memoli");

} // namespace

std::optional<QList<Fenetre>> fenetres_de_classe(const ServeurX& x, const QString& classe)
{
    const QString motif = u'^' + QRegularExpression::escape(classe) + u'$';
    const QStringList recherche{QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--classname"), motif};
    int code = 0;
    const QByteArray brute =
        sortie_brute(x.environnement(), QStringLiteral("xdotool"),
                     recherche
                         + QStringList{QStringLiteral("getwindowgeometry"),
                                       QStringLiteral("--shell"), QStringLiteral("%@"),
                                       QStringLiteral("getwindowname"), QStringLiteral("%@")},
                     15000, &code);
    if (code != 0) {
        // The search fails when it finds nothing, and the whole call when a window it found
        // went away before it was read: a second search tells which.
        if (xdotool(x, recherche).isEmpty())
            return QList<Fenetre>();
        return std::nullopt;
    }
    // Each window's WINDOW, X, Y, WIDTH, HEIGHT and SCREEN lines, then each one's title.
    const QList<QByteArray> lignes = brute.split('\n');
    QList<Fenetre> liste;
    qsizetype n = 0;
    for (; n < lignes.size(); ++n) {
        const qsizetype egal = lignes[n].indexOf('=');
        const QByteArray cle = lignes[n].left(egal);
        const QByteArray texte = lignes[n].mid(egal + 1);
        bool nombre = false;
        const int valeur = int(texte.toLongLong(&nombre));
        if (egal < 0 || !nombre)
            break;
        if (cle == "WINDOW") {
            liste.append({QString::fromLatin1(texte), {}, {}});
            continue;
        }
        if (liste.isEmpty())
            return std::nullopt;
        QRect& g = liste.back().geometrie;
        if (cle == "X")
            g.moveLeft(valeur);
        else if (cle == "Y")
            g.moveTop(valeur);
        else if (cle == "WIDTH")
            g.setWidth(valeur);
        else if (cle == "HEIGHT")
            g.setHeight(valeur);
    }
    if (lignes.size() - n < liste.size())
        return std::nullopt;
    for (Fenetre& f : liste)
        f.titre = QString::fromUtf8(lignes[n++]);
    return liste;
}

MemoliWine::MemoliWine(const ServeurX& x, const QString& dossier, const QString& prefixe,
                       const QString& programme)
    : _x(x)
    , _dossier(QFileInfo(dossier).absoluteFilePath())
    , _programme(programme)
    , _prefixe(prefixe)
{
    // A wine server left in the prefix keeps its desktop and tray on the display it started
    // with, or on none.
    commande(QStringLiteral("wineserver"), {QStringLiteral("-k")});
    commande(QStringLiteral("wineserver"), {QStringLiteral("-w")});
    // Kept until the destructor, so that wine's own start stays out of the program's start
    // times.
    commande(QStringLiteral("wineserver"), {QStringLiteral("-p")});
    // Wine prints its own failures where the answer goes ("ShellExecuteEx failed…"): taken
    // as a path, that text named a folder below the current one.
    int code = -1;
    const QString appdata = wine({QStringLiteral("cmd"), QStringLiteral("/c"),
                                  QStringLiteral("echo"), QStringLiteral("%APPDATA%")},
                                 &code);
    if (code != 0 || appdata.isEmpty() || appdata.contains(u'%'))
        return;
    const QString chemin =
        commande(QStringLiteral("winepath"), {QStringLiteral("-u"), appdata}, &code);
    if (code != 0 || !QDir::isAbsolutePath(chemin) || chemin.contains(u'\n'))
        return;
    _donnees = QDir::cleanPath(chemin) + QStringLiteral("/MemoliDesk");
    // The prefix serves the whole run: each test starts with no data.
    QDir(_donnees).removeRecursively();
}

MemoliWine::~MemoliWine()
{
    commande(QStringLiteral("wineserver"), {QStringLiteral("-k")});
    if (_processus.state() != QProcess::NotRunning && !_processus.waitForFinished(10000)) {
        _processus.kill();
        _processus.waitForFinished(3000);
    }
}

QProcessEnvironment MemoliWine::environnement() const
{
    QProcessEnvironment env = _x.environnement();
    env.insert(QStringLiteral("WINEPREFIX"), _prefixe);
    env.insert(QStringLiteral("WINEDEBUG"), _debogage);
    // No Mono or Gecko: nothing here needs them, and their installers would ask.
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    // The program must find its DLLs and plugins in its own folder only, and use its windows
    // platform: wine hands it the WINEQT_ variables as QT_ ones.
    env.remove(QStringLiteral("WINEPATH"));
    env.remove(QStringLiteral("WINEQT_QPA_PLATFORM"));
    return env;
}

QString MemoliWine::commande(const QString& programme, const QStringList& arguments,
                             int* code) const
{
    // Wine may take its time on a busy machine, its first start above all.
    return QString::fromUtf8(sortie_brute(environnement(), programme, arguments, 120000, code))
        .trimmed();
}

QString MemoliWine::sortie() const
{
    QFile f(_travail.filePath(QStringLiteral("memoli.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString MemoliWine::executable() const
{
    return _dossier + u'/' + _programme;
}

QString MemoliWine::chemin_windows(const QString& chemin) const
{
    return QStringLiteral("Z:")
         + QString(chemin.isEmpty() ? executable() : chemin).replace(u'/', u'\\');
}

bool MemoliWine::ecrire(const QString& nom, const QByteArray& contenu) const
{
    return ecrire_fichier(fichier(nom), contenu);
}

QByteArray MemoliWine::lire(const QString& nom) const
{
    return lire_fichier(fichier(nom));
}

QJsonDocument MemoliWine::etat() const
{
    return QJsonDocument::fromJson(lire(QStringLiteral("notes.json")));
}

void MemoliWine::lancer(const QStringList& arguments)
{
    // The console goes to a file: a pipe nobody reads while the test waits would fill up and
    // stop the program.
    _processus.setProcessEnvironment(environnement());
    _processus.setProcessChannelMode(QProcess::MergedChannels);
    _processus.setStandardOutputFile(_travail.filePath(QStringLiteral("memoli.log")),
                                     QIODevice::Append);
    _processus.start(QStringLiteral("wine"), QStringList{executable()} + arguments);
    _processus.waitForStarted(15000);
}

bool MemoliWine::lancer_second(const QStringList& arguments)
{
    QProcess second;
    second.setProcessEnvironment(environnement());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.setStandardOutputFile(_travail.filePath(QStringLiteral("memoli.log")),
                                 QIODevice::Append);
    second.start(QStringLiteral("wine"), QStringList{executable()} + arguments);
    if (!second.waitForFinished(120000)) {
        second.kill();
        second.waitForFinished(5000);
        return false;
    }
    return second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
}

bool MemoliWine::attendre_fin(int delai_ms)
{
    if (_processus.state() != QProcess::NotRunning && !_processus.waitForFinished(delai_ms)) {
        qWarning("%s did not stop", qPrintable(_programme));
        return false;
    }
    if (_processus.exitStatus() != QProcess::NormalExit || _processus.exitCode() != 0) {
        qWarning("%s stopped with status %d", qPrintable(_programme), _processus.exitCode());
        return false;
    }
    return true;
}

bool MemoliWine::en_cours()
{
    // Without an event loop, the process's end is only seen when asked for.
    return _processus.state() != QProcess::NotRunning && !_processus.waitForFinished(0);
}

std::optional<QStringList> MemoliWine::lire_fenetres(const QString& titre) const
{
    const auto toutes = fenetres_de_classe(_x, _programme);
    if (!toutes)
        return std::nullopt;
    QStringList ids;
    for (const Fenetre& f : *toutes)
        if (f.titre == titre)
            ids << f.id;
    return ids;
}

QStringList MemoliWine::fenetres(const QString& titre) const
{
    return lire_fenetres(titre).value_or(QStringList());
}

bool MemoliWine::aucune(const QString& titre) const
{
    const auto ids = lire_fenetres(titre);
    return ids && ids->isEmpty();
}

int MemoliWine::notes_visibles() const
{
    const auto notes = lire_fenetres(TITRE_NOTE);
    return notes ? int(notes->size()) : -1;
}

QString MemoliWine::icone() const
{
    for (const Fenetre& f : fenetres_de_classe(_x, CLASSE_EXPLORER).value_or(QList<Fenetre>()))
        if (f.geometrie.width() <= 48 && f.geometrie.height() <= 48)
            return f.id;
    return {};
}

QStringList MemoliWine::notices() const
{
    QStringList ids;
    for (const Fenetre& f : fenetres_de_classe(_x, CLASSE_EXPLORER).value_or(QList<Fenetre>()))
        if (f.geometrie.width() > 100 && f.geometrie.height() > 30)
            ids << f.id;
    return ids;
}

QString MemoliWine::menu() const
{
    return fenetres(TITRE_MENU).value(0);
}

bool MemoliWine::menu_ferme() const
{
    return aucune(TITRE_MENU);
}

bool MemoliWine::cliquer_icone_jusqua(int bouton, const std::function<bool()>& condition)
{
    for (int essai = 0; essai < 6; ++essai) {
        QString icone;
        if (!attendre([&] { return !(icone = this->icone()).isEmpty(); }, 30000)) {
            qWarning("no tray icon");
            return false;
        }
        xdotool(_x, {QStringLiteral("mousemove"), QStringLiteral("--window"), icone,
                     QStringLiteral("8"), QStringLiteral("8"), QStringLiteral("click"),
                     QString::number(bouton)});
        if (attendre(condition, 10000))
            return true;
    }
    return false;
}

bool MemoliWine::ouvrir_menu()
{
    // Keys reach the menu only once it has the X keyboard focus, which wine gives it a moment
    // after showing it; before that they go to the window under the pointer, the icon.
    const auto pret_pour_les_touches = [&] {
        const QString ouvert = menu();
        return !ouvert.isEmpty()
            && xdotool(_x, {QStringLiteral("getwindowfocus"), QStringLiteral("-f")}) == ouvert;
    };
    if (cliquer_icone_jusqua(3, pret_pour_les_touches))
        return true;
    qWarning("the tray menu did not open");
    return false;
}

bool MemoliWine::choisir_dans_le_menu(int rang)
{
    if (!ouvrir_menu())
        return false;
    // With no entry chosen yet, the first Up goes to the last entry.
    QStringList touches{QStringLiteral("key")};
    for (int i = 0; i <= rang; ++i)
        touches << QStringLiteral("Up");
    xdotool(_x, touches << QStringLiteral("Return"));
    if (attendre([&] { return menu_ferme(); }, 30000))
        return true;
    qWarning("the tray menu did not close");
    return false;
}

bool MemoliWine::touches_dans_une_note(const QString& combinaison)
{
    const QString note = fenetres(TITRE_NOTE).value(0);
    if (note.isEmpty()) {
        qWarning("no note to send %s to", qPrintable(combinaison));
        return false;
    }
    xdotool(_x, {QStringLiteral("windowfocus"), note});
    const QPoint centre = geometrie(_x, note).center();
    xdotool(_x, {QStringLiteral("mousemove"), QString::number(centre.x()),
                 QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
    xdotool(_x, {QStringLiteral("key"), combinaison});
    return true;
}

} // namespace e2e

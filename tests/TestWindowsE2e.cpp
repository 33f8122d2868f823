// memoli.exe, the Windows build from its unpacked ZIP, driven under wine on a private X server
// with a tray host: the seeded notes are shown, a second launch wakes the first, each clean
// stop (WM_CLOSE as taskkill sends it, the end of the session, the tray's "Quitter") writes
// the state with CR LF line ends, an unreadable file is set aside and recorded, the global
// shortcuts act and one another program holds is reported, the settings dialog writes and
// deletes the Run value. Prints the start time at 1 and 100 notes. Last, the installer: a
// silent install, the installed program, an upgrade while it runs, a quiet uninstall.
//
// Not run by ctest: scripts/windows.sh builds what it needs and names it in the environment:
//   MEMOLI_WINDOWS_DOSSIER          the unpacked ZIP (memoli.exe and its DLLs)
//   MEMOLI_WINDOWS_TENIR_RACCOURCI  tenir_raccourci.exe, which takes hot keys first as
//                                   another program would
//   MEMOLI_WINDOWS_INSTALLATEUR     the installer made from the same files
//   WINEPREFIX                      a wine prefix of this run alone: the program writes to
//                                   its %APPDATA% and its registry

#include "e2e_wine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace e2e;

namespace {

const QString ETAT = QStringLiteral("notes.json");
const QString SAUVEGARDE = QStringLiteral("notes.json.bak");
const QString JOURNAL = QStringLiteral("journal.log");
const QString REGLAGES = QStringLiteral("Réglages des memoli");
const QString CLE_RUN = QStringLiteral(R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)");
// Where Qt keeps the chosen data folder: organisation and application, then the group.
const QString CLE_DOSSIER = QStringLiteral(R"(HKCU\Software\Memoli\Memoli\donnees)");
const QString CLE_DESINSTALLATION =
    QStringLiteral(R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Memoli)");
const QString MASQUER = QStringLiteral("ctrl+alt+n");
const QString NOUVELLE = QStringLiteral("ctrl+alt+shift+n");
// Places in the tray menu, counted from its last entry.
constexpr int QUITTER = 0;
constexpr int ENTREE_REGLAGES = 1;

// A state of `nombre` notes with LF line ends, in rows of ten over a zone that leaves the
// tray at the bottom of the screen uncovered.
QByteArray etat_seme(int nombre)
{
    QJsonArray notes;
    for (int i = 0; i < nombre; ++i)
        notes.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("n%1").arg(i)},
                                 {QStringLiteral("texte"), QStringLiteral("note %1").arg(i)},
                                 {QStringLiteral("x"), 20 + i % 10 * 120},
                                 {QStringLiteral("y"), 20 + i / 10 * 55},
                                 {QStringLiteral("largeur"), 200},
                                 {QStringLiteral("hauteur"), 150}});
    const QJsonObject etat{{QStringLiteral("version"), 1},
                           {QStringLiteral("reglages"),
                            QJsonObject{{QStringLiteral("zone"), QJsonArray{0, 0, 1280, 740}}}},
                           {QStringLiteral("notes"), notes},
                           {QStringLiteral("corbeille"), QJsonArray()}};
    return QJsonDocument(etat).toJson(QJsonDocument::Indented);
}

// Every line end is CR LF (the state file has none after its last line).
bool crlf_seulement(const QByteArray& contenu)
{
    const qsizetype lf = contenu.count('\n');
    return lf > 0 && contenu.count("\r\n") == lf;
}

// Another Windows program holding a hot key, until it is ended.
class Teneur
{
public:
    Teneur(const MemoliWine& memoli, const QString& programme, const QString& combinaison)
        : _memoli(memoli)
        , _nom(QFileInfo(programme).fileName())
    {
        _processus.setProcessEnvironment(memoli.environnement());
        _processus.start(QStringLiteral("wine"), {programme, combinaison});
        attendre(
            [&] {
                _processus.waitForReadyRead(100);
                _sortie += QString::fromUtf8(_processus.readAllStandardOutput());
                return _sortie.contains(u'\n') || _processus.state() == QProcess::NotRunning;
            },
            60000);
    }
    ~Teneur()
    {
        _memoli.wine(
            {QStringLiteral("taskkill"), QStringLiteral("/f"), QStringLiteral("/im"), _nom});
        if (!_processus.waitForFinished(30000))
            _processus.kill();
        _processus.waitForFinished(3000);
    }

    // "pris" or "refusé", as it printed it.
    QString resultat() const { return _sortie.section(u'\n', 0, 0).trimmed(); }

private:
    const MemoliWine& _memoli;
    QString _nom;
    QProcess _processus;
    QString _sortie;
};

} // namespace

class TestWindowsE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void notes_semees_montrees();
    void second_lancement_reveille_le_premier();
    void commandes_par_le_tube();
    void wm_close_ecrit_en_crlf();
    void fichier_illisible_et_fin_de_session();
    void raccourcis_globaux();
    void raccourci_pris_ailleurs_signale();
    void reglages_valeur_run();
    void quitter_et_temps_de_demarrage_data();
    void quitter_et_temps_de_demarrage();
    void installer_mettre_a_jour_desinstaller();
    void papier_comme_windows_data();
    void papier_comme_windows();
    void dossier_choisi_et_fichier_remplace();
    void dossier_choisi_dans_les_reglages();

private:
    [[nodiscard]] bool semer(int notes);
    // Launches memoli.exe and waits until its `notes` notes are shown; _duree_ms is the time
    // this took.
    [[nodiscard]] bool demarrer(int notes);
    [[nodiscard]] bool notes_visibles(int notes, int delai_ms = 60000);
    // The tray's "Quitter", then the end of the program.
    [[nodiscard]] bool quitter();
    // Opens "Réglages…" and accepts the dialog, first switching "Démarrer avec Windows"
    // when asked to.
    [[nodiscard]] bool accepter_reglages(bool basculer);
    // A value as `reg query` prints it, or nothing.
    QString valeur(const QString& cle, const QString& nom);
    QString valeur_run() { return valeur(CLE_RUN, QStringLiteral("MemoliDesk")); }
    // The Linux path of a folder that wine names by a variable (%APPDATA%).
    QString dossier_wine(const QString& variable);
    QJsonValue demarrage_auto();

    QString _dossier;
    QString _teneur;
    QString _installateur;
    QString _prefixe;
    std::unique_ptr<ServeurX> _x;
    std::unique_ptr<MemoliWine> _memoli;
    qint64 _duree_ms = 0;
};

void TestWindowsE2e::initTestCase()
{
    _dossier = qEnvironmentVariable("MEMOLI_WINDOWS_DOSSIER");
    _teneur = qEnvironmentVariable("MEMOLI_WINDOWS_TENIR_RACCOURCI");
    _installateur = qEnvironmentVariable("MEMOLI_WINDOWS_INSTALLATEUR");
    _prefixe = qEnvironmentVariable("WINEPREFIX");
    QVERIFY2(QFileInfo::exists(_dossier + QStringLiteral("/memoli.exe"))
                 && QFileInfo::exists(_teneur) && QFileInfo::exists(_installateur)
                 && !_prefixe.isEmpty(),
             "set MEMOLI_WINDOWS_DOSSIER, MEMOLI_WINDOWS_TENIR_RACCOURCI, "
             "MEMOLI_WINDOWS_INSTALLATEUR and a private WINEPREFIX, as scripts/windows.sh does");
}

void TestWindowsE2e::init()
{
    ServeurX::Options options;
    options.ecran = QStringLiteral("1280x800x24");
    options.plateau = true;
    options.plateau_fixe = true;
    _x = std::make_unique<ServeurX>(options);
    QVERIFY2(_x->pret(), "Xvfb did not start");
    _memoli = std::make_unique<MemoliWine>(*_x, _dossier, _prefixe);
    QVERIFY2(_memoli->pret(), "wine did not start in the prefix");
}

void TestWindowsE2e::cleanup()
{
    if (QTest::currentTestFailed() && _memoli && !_memoli->sortie().isEmpty())
        qInfo().noquote() << "memoli.exe wrote:\n" << _memoli->sortie();
    _memoli.reset();
    _x.reset();
}

bool TestWindowsE2e::semer(int notes)
{
    return _memoli->ecrire(ETAT, etat_seme(notes));
}

bool TestWindowsE2e::demarrer(int notes)
{
    QElapsedTimer chrono;
    chrono.start();
    _memoli->lancer();
    const bool montrees = notes_visibles(notes, 120000);
    _duree_ms = chrono.elapsed();
    return montrees;
}

bool TestWindowsE2e::notes_visibles(int notes, int delai_ms)
{
    if (attendre([&] { return _memoli->notes_visibles() == notes; }, delai_ms))
        return true;
    qWarning("%d notes shown, not %d", _memoli->notes_visibles(), notes);
    return false;
}

bool TestWindowsE2e::quitter()
{
    // A hundred windows under wine on a busy machine take long to close.
    return _memoli->choisir_dans_le_menu(QUITTER) && _memoli->attendre_fin(180000);
}

bool TestWindowsE2e::accepter_reglages(bool basculer)
{
    if (!_memoli->choisir_dans_le_menu(ENTREE_REGLAGES))
        return false;
    QString dialogue;
    if (!attendre([&] { return !(dialogue = _memoli->fenetres(REGLAGES).value(0)).isEmpty(); },
                  60000)) {
        qWarning("the settings dialog did not open");
        return false;
    }
    xdotool(*_x, {QStringLiteral("windowfocus"), dialogue});
    if (basculer) {
        // The check box is the fourth row of the form.
        const QRect g = geometrie(*_x, dialogue);
        xdotool(*_x, {QStringLiteral("mousemove"), QString::number(g.x() + 130),
                      QString::number(g.y() + 99), QStringLiteral("click"), QStringLiteral("1")});
    }
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("Return")});
    if (attendre([&] { return _memoli->aucune(REGLAGES); }, 60000))
        return true;
    qWarning("the settings dialog did not close");
    return false;
}

QString TestWindowsE2e::valeur(const QString& cle, const QString& nom)
{
    const QRegularExpression ligne(QStringLiteral("^\\s*%1\\s+REG_\\w+\\s+(.*)$").arg(nom),
                                   QRegularExpression::MultilineOption);
    const QString sortie =
        _memoli
            ->wine({QStringLiteral("reg"), QStringLiteral("query"), cle, QStringLiteral("/v"), nom})
            .remove(u'\r');
    return ligne.match(sortie).captured(1).trimmed();
}

QString TestWindowsE2e::dossier_wine(const QString& variable)
{
    const QString windows = _memoli->wine(
        {QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("echo"), variable});
    return QDir::cleanPath(
        _memoli->commande(QStringLiteral("winepath"), {QStringLiteral("-u"), windows}));
}

QJsonValue TestWindowsE2e::demarrage_auto()
{
    return _memoli->etat().object().value(u"reglages").toObject().value(u"demarrage_auto");
}

void TestWindowsE2e::notes_semees_montrees()
{
    QVERIFY(semer(2));
    QVERIFY2(demarrer(2), "the seeded notes were not shown");
    QVERIFY2(QFileInfo::exists(_memoli->fichier(JOURNAL)), "no journal.log");
    QVERIFY2(!QFileInfo::exists(_memoli->fichier(SAUVEGARDE)),
             "the state was written before anything changed");
}

void TestWindowsE2e::second_lancement_reveille_le_premier()
{
    QVERIFY(semer(2));
    QVERIFY(demarrer(2));
    QVERIFY2(_memoli->cliquer_icone_jusqua(1, [&] { return _memoli->notes_visibles() == 0; }),
             "a click on the tray icon did not hide the notes");
    QVERIFY2(_memoli->lancer_second(), "the second launch did not exit with 0");
    QVERIFY2(notes_visibles(2), "the second launch did not wake the first");
    QVERIFY2(_memoli->en_cours(), "the first instance ended");
}

void TestWindowsE2e::commandes_par_le_tube()
{
    // With none running, --quitter starts nothing and says so.
    QVERIFY(semer(1));
    int code = -1;
    _memoli->wine({_memoli->executable(), QStringLiteral("--quitter")}, &code);
    QCOMPARE(code, 1);
    QVERIFY(!QFileInfo::exists(_memoli->fichier(QStringLiteral("journal.log"))));
    code = -1;
    const QString version =
        _memoli->wine({_memoli->executable(), QStringLiteral("--version")}, &code);
    QCOMPARE(code, 0);
    QVERIFY2(version.startsWith(u"Memoli "), qPrintable(version));

    // The running instance gets the commands over its named pipe, a text longer than one
    // read of the pipe included.
    QVERIFY(demarrer(1));
    const QString texte = QStringLiteral("du pain, des œufs\n").repeated(600);
    QVERIFY2(_memoli->lancer_second({QStringLiteral("--nouvelle-note"), texte}),
             "--nouvelle-note failed");
    QVERIFY2(notes_visibles(2), "--nouvelle-note made no note");
    QVERIFY2(_memoli->lancer_second({QStringLiteral("--quitter")}), "--quitter failed");
    QVERIFY(_memoli->attendre_fin());
    const QJsonArray notes = _memoli->etat().object().value(u"notes").toArray();
    QCOMPARE(notes.size(), 2);
    QCOMPARE(notes.at(1).toObject().value(u"texte").toString(), texte);
}

void TestWindowsE2e::wm_close_ecrit_en_crlf()
{
    QVERIFY(semer(2));
    const QByteArray seme = _memoli->lire(ETAT);
    QVERIFY(demarrer(2));
    _memoli->wine(
        {QStringLiteral("taskkill"), QStringLiteral("/im"), QStringLiteral("memoli.exe")});
    QVERIFY(_memoli->attendre_fin());
    QCOMPARE(_memoli->lire(SAUVEGARDE), seme);
    const QJsonArray notes = _memoli->etat().object().value(u"notes").toArray();
    QCOMPARE(notes.size(), 2);
    QCOMPARE(notes.at(1).toObject().value(u"id").toString(), QStringLiteral("n1"));
    QVERIFY2(crlf_seulement(_memoli->lire(ETAT)), "notes.json has bare LF line ends");
    // The snapshot taken at start, the first one, is a state file like notes.json: CR LF too.
    const QStringList instantanes = QDir(_memoli->fichier(QStringLiteral("historique")))
                                        .entryList({QStringLiteral("notes-*.json")}, QDir::Files);
    QCOMPARE(instantanes.size(), 1);
    const QByteArray instantane =
        _memoli->lire(QStringLiteral("historique/") + instantanes.front());
    QVERIFY2(crlf_seulement(instantane), "the snapshot has bare LF line ends");
    QCOMPARE(QJsonDocument::fromJson(instantane).object().value(u"notes").toArray().size(), 2);
}

void TestWindowsE2e::fichier_illisible_et_fin_de_session()
{
    QVERIFY(_memoli->ecrire(ETAT, "pas du JSON"));
    _memoli->lancer();
    QVERIFY2(attendre([&] { return !_memoli->icone().isEmpty(); }, 60000), "no tray icon");
    const QStringList mis_de_cote =
        QDir(_memoli->dossier_donnees())
            .entryList({QStringLiteral("notes.json.corrompu-*")}, QDir::Files);
    QCOMPARE(mis_de_cote.size(), 1);
    QCOMPARE(_memoli->lire(mis_de_cote.front()), QByteArray("pas du JSON"));
    const QByteArray journal = _memoli->lire(JOURNAL);
    QVERIFY2(journal.contains("ERROR memoli.depot: fichier principal illisible"), journal);
    QVERIFY2(crlf_seulement(journal), "journal.log has bare LF line ends");
    QVERIFY2(!QFileInfo::exists(_memoli->fichier(ETAT)),
             "the state was written before anything changed");

    // A menu that opens and closes shows the program past its start, in its event loop; the
    // end of the session must then write the state even with no note window open.
    QVERIFY(_memoli->ouvrir_menu());
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("Escape")});
    QVERIFY2(attendre([&] { return _memoli->menu_ferme(); }, 30000), "the tray menu did not close");
    _memoli->commande(QStringLiteral("wineboot"), {QStringLiteral("--end-session")});
    QVERIFY(_memoli->attendre_fin());
    const QJsonValue notes = _memoli->etat().object().value(u"notes");
    QVERIFY2(notes.isArray() && notes.toArray().isEmpty(),
             "the end of the session did not write the state");
}

void TestWindowsE2e::raccourcis_globaux()
{
    QVERIFY(semer(1));
    QVERIFY(demarrer(1));
    QVERIFY(_memoli->touches_dans_une_note(NOUVELLE));
    QVERIFY2(notes_visibles(2), "Ctrl+Alt+Shift+N did not create a note");
    QVERIFY(_memoli->touches_dans_une_note(MASQUER));
    QVERIFY2(notes_visibles(0), "Ctrl+Alt+N did not hide the notes");
    QVERIFY(quitter());
}

void TestWindowsE2e::raccourci_pris_ailleurs_signale()
{
    const Teneur teneur(*_memoli, _teneur, NOUVELLE);
    QCOMPARE(teneur.resultat(), QStringLiteral("pris"));
    QVERIFY(semer(1));
    QVERIFY(demarrer(1));
    QVERIFY2(attendre([&] { return !_memoli->notices().isEmpty(); }, 60000),
             "no notice of the refused shortcut");
    QVERIFY(_memoli->touches_dans_une_note(MASQUER));
    QVERIFY2(notes_visibles(0), "Ctrl+Alt+N did not hide the notes");
    QVERIFY(quitter());
}

void TestWindowsE2e::reglages_valeur_run()
{
    const QString attendue = u'"' + _memoli->chemin_windows() + u'"';
    QVERIFY(semer(1));
    QVERIFY(demarrer(1));

    // Written when the key is missing.
    _memoli->wine({QStringLiteral("reg"), QStringLiteral("delete"), CLE_RUN, QStringLiteral("/f")});
    QVERIFY(accepter_reglages(true));
    QVERIFY2(attendre([&] { return !valeur_run().isEmpty(); }, 30000), "no Run value written");
    QCOMPARE(valeur_run(), attendue);
    QVERIFY2(attendre([&] { return demarrage_auto() == QJsonValue(true); }, 30000),
             "the switch was not saved at once");

    // Rewritten when another program changed it.
    _memoli->wine({QStringLiteral("reg"), QStringLiteral("add"), CLE_RUN, QStringLiteral("/v"),
                   QStringLiteral("MemoliDesk"), QStringLiteral("/d"), QStringLiteral("autre"),
                   QStringLiteral("/f")});
    QVERIFY(accepter_reglages(false));
    QVERIFY2(attendre([&] { return valeur_run() == attendue; }, 30000),
             "the Run value was not rewritten");

    // Deleted, then deleting it again when it is missing is no failure.
    QVERIFY(accepter_reglages(true));
    QVERIFY2(attendre([&] { return valeur_run().isEmpty(); }, 30000),
             "the Run value was not deleted");
    QVERIFY2(attendre([&] { return demarrage_auto() == QJsonValue(false); }, 30000),
             "the switch was not saved at once");
    // The settings are saved after the value is handled: a new main file means it is done.
    QVERIFY(QFile::remove(_memoli->fichier(ETAT)));
    QVERIFY(accepter_reglages(false));
    QVERIFY2(attendre([&] { return QFileInfo::exists(_memoli->fichier(ETAT)); }, 30000),
             "the settings were not saved");
    QVERIFY2(!_memoli->lire(JOURNAL).contains("écriture impossible"),
             "deleting a missing value failed");
    QVERIFY(quitter());
}

void TestWindowsE2e::quitter_et_temps_de_demarrage_data()
{
    QTest::addColumn<int>("notes");
    QTest::newRow("1 note") << 1;
    QTest::newRow("100 notes") << 100;
}

void TestWindowsE2e::quitter_et_temps_de_demarrage()
{
    QFETCH(int, notes);
    QVERIFY(semer(notes));
    QVERIFY(demarrer(notes));
    // A figure to compare between builds, not a limit.
    qInfo("start time at %d notes: %lld ms", notes, _duree_ms);
    QVERIFY(quitter());
    QVERIFY2(QFileInfo::exists(_memoli->fichier(SAUVEGARDE)), "Quitter did not write the state");
}

void TestWindowsE2e::installer_mettre_a_jour_desinstaller()
{
    const QString dossier =
        dossier_wine(QStringLiteral("%LOCALAPPDATA%")) + QStringLiteral("/Programs/Memoli");
    const QString raccourci = dossier_wine(QStringLiteral("%APPDATA%"))
                            + QStringLiteral("/Microsoft/Windows/Start Menu/Programs/Memoli.lnk");
    // From here on, the program is the installed one.
    _memoli = std::make_unique<MemoliWine>(*_x, dossier, _prefixe);
    QVERIFY(_memoli->pret());
    QVERIFY(semer(1));
    const QString setup = QStringLiteral("Z:") + QString(_installateur).replace(u'/', u'\\');

    QElapsedTimer chrono;
    chrono.start();
    int code = -1;
    _memoli->wine({setup, QStringLiteral("/S")}, &code);
    QCOMPARE(code, 0);
    qInfo("silent install: %lld ms", chrono.elapsed());
    for (const QString& fichier :
         {QStringLiteral("memoli.exe"), QStringLiteral("uninstall.exe"),
          QStringLiteral("platforms/qwindows.dll"), QStringLiteral("translations/qtbase_fr.qm")})
        QVERIFY2(QFileInfo::exists(dossier + u'/' + fichier), qPrintable(fichier));
    QVERIFY2(QFileInfo::exists(raccourci), "no Start menu shortcut");
    const QString installe =
        _memoli->wine({QStringLiteral("winepath"), QStringLiteral("-w"), dossier});
    const QString exe = installe + QStringLiteral("\\memoli.exe");
    QCOMPARE(valeur(CLE_DESINSTALLATION, QStringLiteral("DisplayName")), QStringLiteral("Memoli"));
    QVERIFY(!valeur(CLE_DESINSTALLATION, QStringLiteral("DisplayVersion")).isEmpty());
    QCOMPARE(valeur(CLE_DESINSTALLATION, QStringLiteral("Publisher")),
             QStringLiteral("Memoli developers"));
    QCOMPARE(valeur(CLE_DESINSTALLATION, QStringLiteral("DisplayIcon")),
             exe + QStringLiteral(",0"));
    QCOMPARE(valeur(CLE_DESINSTALLATION, QStringLiteral("InstallLocation")), installe);
    QVERIFY(valeur(CLE_DESINSTALLATION, QStringLiteral("EstimatedSize")).toUInt(nullptr, 16)
            > 1000);
    const QString desinstallation = u'"' + installe + QStringLiteral("\\uninstall.exe\"");
    QCOMPARE(valeur(CLE_DESINSTALLATION, QStringLiteral("UninstallString")), desinstallation);
    QCOMPARE(valeur(CLE_DESINSTALLATION, QStringLiteral("QuietUninstallString")),
             desinstallation + QStringLiteral(" /S"));
    QCOMPARE(valeur_run(), u'"' + exe + u'"');

    // The installed program shows the note; its settings take the start with Windows from the
    // installer, and speak French (the capture is for a person to look at).
    QVERIFY2(demarrer(1), "the installed program did not show the seeded note");
    QVERIFY(_memoli->choisir_dans_le_menu(ENTREE_REGLAGES));
    QString dialogue;
    QVERIFY(attendre([&] { return !(dialogue = _memoli->fenetres(REGLAGES).value(0)).isEmpty(); },
                     60000));
    const QString capture =
        QFileInfo(_installateur).absolutePath() + QStringLiteral("/reglages-installe.png");
    executer(*_x, QStringLiteral("import"), {QStringLiteral("-window"), dialogue, capture});
    qInfo().noquote() << "settings dialog of the installed program:" << capture;
    xdotool(*_x, {QStringLiteral("windowfocus"), dialogue});
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY(attendre([&] { return demarrage_auto() == QJsonValue(true); }, 30000));
    QVERIFY2(!_memoli->lire(JOURNAL).contains("traduction"), _memoli->lire(JOURNAL).constData());
    QCOMPARE(valeur_run(), u'"' + exe + u'"');

    // What the previous version installed and this one does not carry goes with the upgrade;
    // what its list does not name, or names outside the folder, stays.
    const QString liste = dossier + QStringLiteral("/fichiers-installes.txt");
    QVERIFY2(QFileInfo::exists(liste), "the install left no list of its files");
    const QStringList anciens{QStringLiteral("ancienne.dll"), QStringLiteral("styles/ancien.dll")};
    const QStringList gardes{QStringLiteral("a-moi.txt"), QStringLiteral("../hors.txt")};
    for (const QString& fichier : anciens + gardes) {
        QFile f(dossier + u'/' + fichier);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    {
        QFile f(liste);
        QVERIFY(f.open(QIODevice::Append));
        f.write("ancienne.dll\r\nstyles\\ancien.dll\r\n..\\hors.txt\r\n");
    }

    // An upgrade while it runs: it quits (saving), its files are replaced, it runs again, and
    // the notes are untouched.
    const QByteArray avant = _memoli->lire(ETAT);
    chrono.restart();
    code = -1;
    _memoli->wine({setup, QStringLiteral("/S")}, &code);
    QCOMPARE(code, 0);
    qInfo("silent upgrade: %lld ms", chrono.elapsed());
    QVERIFY2(_memoli->attendre_fin(), "the running program was not asked to quit");
    QVERIFY2(notes_visibles(1), "the upgrade did not start the program again");
    QCOMPARE(_memoli->lire(ETAT), avant);
    for (const QString& fichier : anciens)
        QVERIFY2(!QFileInfo::exists(dossier + u'/' + fichier), qPrintable(fichier));
    for (const QString& fichier : gardes)
        QVERIFY2(QFile::remove(dossier + u'/' + fichier), qPrintable(fichier));
    QVERIFY(QFileInfo::exists(dossier + QStringLiteral("/platforms/qwindows.dll")));

    // The quiet uninstall, as "Apps & features" or winget runs it. The uninstaller works from
    // a copy of itself and returns at once: wait for its work.
    chrono.restart();
    _memoli->wine({installe + QStringLiteral("\\uninstall.exe"), QStringLiteral("/S")});
    QVERIFY2(
        attendre([&] { return !QFileInfo::exists(dossier); }, 120000),
        qPrintable(QDir(dossier).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ')));
    qInfo("quiet uninstall: %lld ms", chrono.elapsed());
    QVERIFY2(notes_visibles(0), "the program still runs");
    QVERIFY(!QFileInfo::exists(raccourci));
    QCOMPARE(valeur(CLE_DESINSTALLATION, QStringLiteral("DisplayName")), QString());
    QCOMPARE(valeur_run(), QString());
    QCOMPARE(_memoli->lire(ETAT), avant);
}

void TestWindowsE2e::papier_comme_windows_data()
{
    QTest::addColumn<QString>("clair");  // AppsUseLightTheme
    QTest::addColumn<QString>("papier"); // the yellow paper seen

    QTest::newRow("dark app mode: dark paper") << "0"
                                               << "srgb(74,68,36)";
    QTest::newRow("light app mode: light paper") << "1"
                                                 << "srgb(254,243,167)";
}

// With "comme le système", the papers follow Windows' app mode, read from the registry.
void TestWindowsE2e::papier_comme_windows()
{
    QFETCH(QString, clair);
    QFETCH(QString, papier);
    int code = -1;
    _memoli->wine(
        {QStringLiteral("reg"), QStringLiteral("add"),
         QStringLiteral(R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize)"),
         QStringLiteral("/v"), QStringLiteral("AppsUseLightTheme"), QStringLiteral("/t"),
         QStringLiteral("REG_DWORD"), QStringLiteral("/d"), clair, QStringLiteral("/f")},
        &code);
    QCOMPARE(code, 0);
    QVERIFY(_memoli->ecrire(
        ETAT, R"({"version": 1, "reglages": {"zone": [0, 0, 1280, 740], "papier": "systeme"},)"
              R"( "notes": [{"id": "n0", "texte": "note", "x": 20, "y": 20, "largeur": 200,)"
              R"( "hauteur": 150}], "corbeille": []})"));
    QVERIFY(demarrer(1));
    // Inside the paper, below its text.
    QString pixel;
    QVERIFY2(attendre(
                 [&] {
                     pixel = executer(*_x, QStringLiteral("import"),
                                      {QStringLiteral("-window"), QStringLiteral("root"),
                                       QStringLiteral("-crop"), QStringLiteral("1x1+120+140"),
                                       QStringLiteral("txt:-")});
                     return pixel.contains(papier);
                 },
                 60000),
             qPrintable(pixel));
    QVERIFY(quitter());
}

// The data folder chosen in the registry, where the settings keep it, and notes.json replaced
// there behind the program's back (a new file renamed over it, as sync tools do): merged into
// the running notes.
void TestWindowsE2e::dossier_choisi_et_fichier_remplace()
{
    QTemporaryDir synchro;
    QVERIFY(synchro.isValid());
    const QString fichier = synchro.filePath(QStringLiteral("notes.json"));
    int code = -1;
    _memoli->wine({QStringLiteral("reg"), QStringLiteral("add"), CLE_DOSSIER, QStringLiteral("/v"),
                   QStringLiteral("dossier"), QStringLiteral("/d"),
                   QStringLiteral("Z:") + QDir::toNativeSeparators(synchro.path()),
                   QStringLiteral("/f")},
                  &code);
    QCOMPARE(code, 0);
    QVERIFY(ecrire_fichier(fichier, etat_seme(1)));
    QVERIFY(demarrer(1));

    QByteArray ailleurs = etat_seme(2);
    ailleurs.replace("\"note 0\"", "\"note 0 d'ailleurs\"");
    QVERIFY(ecrire_fichier(fichier + QStringLiteral(".sync"), ailleurs));
    QCOMPARE(std::rename(QFile::encodeName(fichier + QStringLiteral(".sync")).constData(),
                         QFile::encodeName(fichier).constData()),
             0);
    QVERIFY(notes_visibles(2, 60000));
    QVERIFY(quitter());
    const QJsonArray notes =
        QJsonDocument::fromJson(lire_fichier(fichier)).object().value(u"notes").toArray();
    QCOMPARE(notes.size(), 2);
    QCOMPARE(notes.at(0).toObject().value(u"texte").toString(),
             QStringLiteral("note 0 d'ailleurs"));
    QVERIFY2(!QFileInfo::exists(_memoli->fichier(ETAT)), "written to the local folder too");
}

void TestWindowsE2e::dossier_choisi_dans_les_reglages()
{
    // Through the settings and Windows' own folder chooser, as a user does: the choice
    // reaches the registry, and the notes follow into the folder.
    QTemporaryDir synchro;
    QVERIFY(synchro.isValid());
    QVERIFY(semer(1));
    QVERIFY(demarrer(1));
    QVERIFY(_memoli->choisir_dans_le_menu(ENTREE_REGLAGES));
    QString dialogue;
    QVERIFY2(attendre([&] { return !(dialogue = _memoli->fenetres(REGLAGES).value(0)).isEmpty(); },
                      60000),
             "the settings dialog did not open");
    const QRect g = geometrie(*_x, dialogue);
    const auto cliquer = [&](int x, int y) {
        xdotool(*_x, {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                      QStringLiteral("click"), QStringLiteral("1")});
    };
    // "Dossier des notes…", right of the folder's path.
    cliquer(g.right() - 65, g.y() + 163);
    // The chooser, whatever wine's language calls it: the program's one large window that
    // is not the settings.
    QRect choix;
    QVERIFY2(attendre(
                 [&] {
                     for (const Fenetre& f : fenetres_de_classe(*_x, QStringLiteral("memoli.exe"))
                                                 .value_or(QList<Fenetre>()))
                         if (f.titre != REGLAGES && f.geometrie.width() > 500)
                             choix = f.geometrie;
                     return choix.isValid();
                 },
                 60000),
             "the folder chooser did not open");
    const auto choix_ferme = [&] {
        const auto toutes = fenetres_de_classe(*_x, QStringLiteral("memoli.exe"));
        return toutes && std::none_of(toutes->begin(), toutes->end(), [](const Fenetre& f) {
                   return f.geometrie.width() > 500;
               });
    };
    // Its file name field, left of the file type's list at the bottom. The chooser shows
    // before it takes keys: typed again until it answers.
    bool ferme = false;
    for (int essai = 0; essai < 3 && !ferme; ++essai) {
        cliquer(choix.right() - 343, choix.bottom() - 42);
        xdotool(*_x, {QStringLiteral("key"), QStringLiteral("ctrl+a")});
        xdotool(*_x, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                      _memoli->chemin_windows(synchro.path())});
        xdotool(*_x, {QStringLiteral("key"), QStringLiteral("Return")});
        ferme = attendre(choix_ferme, 20000);
    }
    QVERIFY2(ferme, "the folder chooser did not close");
    // The dialog has the keyboard again: Return is its "OK".
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY2(attendre([&] { return _memoli->aucune(REGLAGES); }, 60000),
             "the settings dialog did not close");

    // Qt keeps the path with forward slashes.
    QCOMPARE(valeur(CLE_DOSSIER, QStringLiteral("dossier")),
             QStringLiteral("Z:") + QDir::cleanPath(synchro.path()));
    const QString fichier = synchro.filePath(QStringLiteral("notes.json"));
    QVERIFY(attendre([&] {
        return QJsonDocument::fromJson(lire_fichier(fichier))
                   .object()
                   .value(u"notes")
                   .toArray()
                   .size()
            == 1;
    }));
    QVERIFY(quitter());
}

QTEST_GUILESS_MAIN(TestWindowsE2e)
#include "TestWindowsE2e.moc"

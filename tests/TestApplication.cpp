#include "app.h"
#include "canal.h"
#include "editeur_note.h"
#include "fenetre_note.h"
#include "gestionnaire.h"
#include "historique_ui.h"
#include "journal.h"
#include "outils.h"
#include "plateau.h"
#include "raccourci.h"
#include "reglages_ui.h"
#include "toutes_les_notes.h"
#include "zone_editeur.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#include <aclapi.h>
#include <windows.h>
#else
#include <QLocalSocket>

#include <unistd.h>
#endif

namespace {

// What the settings command does, step by step, and what each step could see of the others.
QStringList etapes;
Etat* etat_vu = nullptr;
QString fichier_etat;

QString temoin()
{
    const Rect& z = etat_vu->reglages.zone;
    return QStringLiteral("[%1 %2 zone %3,%4,%5,%6%7]")
        .arg(etat_vu->reglages.raccourci_masquer, etat_vu->reglages.raccourci_nouvelle)
        .arg(z.x)
        .arg(z.y)
        .arg(z.largeur)
        .arg(z.hauteur)
        .arg(QFile::exists(fichier_etat) ? QStringLiteral(" saved") : QString());
}

class FauxDemarrage : public Demarrage
{
public:
    explicit FauxDemarrage(bool inscrit = false)
        : _inscrit(inscrit)
    {
    }
    bool inscrit() const override { return _inscrit; }
    void appliquer(bool actif) override
    {
        etapes << QStringLiteral("start with the session %1 %2")
                      .arg(actif ? u"on" : u"off", temoin());
    }

private:
    bool _inscrit;
};

// Accepts every shortcut and writes each registration among the steps, to pin its order.
class PlateformeQuiConsigne : public PlateformeRaccourcis
{
public:
    bool enregistrer(int identifiant, unsigned, unsigned) override
    {
        etapes << QStringLiteral("shortcut %1 %2").arg(identifiant).arg(temoin());
        return true;
    }
    void liberer(int) override {}
    std::optional<int> identifiant_presse(const QByteArray&, void*) override
    {
        return std::nullopt;
    }
};

QByteArray lire(const QString& chemin)
{
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Notes, as each window it watches is hidden, whether the state file held `texte` by then.
class TemoinMasquage : public QObject
{
public:
    explicit TemoinMasquage(QByteArray texte)
        : _texte(std::move(texte))
    {
    }

    bool eventFilter(QObject* objet, QEvent* evenement) override
    {
        if (evenement->type() == QEvent::Hide)
            etapes << QStringLiteral("%1 hidden, %2")
                          .arg(static_cast<FenetreNote*>(objet)->note().id,
                               lire(fichier_etat).contains(_texte) ? u"saved" : u"not saved");
        return false;
    }

private:
    QByteArray _texte;
};

template <typename T>
QList<T*> fenetres_de()
{
    QList<T*> trouvees;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            trouvees << t;
    return trouvees;
}

// A client of the channel that writes raw bytes, as an older version or a hostile program
// would: Qt's local socket on Linux, the pipe's own calls on Windows, where neither the
// program nor its tests load a network module.
class ClientBrut
{
public:
    ClientBrut() = default;
    ClientBrut(const ClientBrut&) = delete;
    ClientBrut& operator=(const ClientBrut&) = delete;
    ~ClientBrut() { fermer(); }

    bool connecter(const QString& nom)
    {
#ifdef Q_OS_WIN
        const std::wstring chemin = (QStringLiteral("\\\\.\\pipe\\") + nom).toStdWString();
        if (!WaitNamedPipeW(chemin.c_str(), 5000))
            return false;
        _tube = CreateFileW(chemin.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
        if (_tube == INVALID_HANDLE_VALUE)
            _tube = nullptr;
        return _tube;
#else
        _socket.connectToServer(nom);
        return _socket.waitForConnected(5000);
#endif
    }

    // Returns at once: the instance reads in the same event loop as the test.
    void ecrire(const QByteArray& octets)
    {
#ifdef Q_OS_WIN
        if (octets.isEmpty())
            return;
        _envoi = octets;
        _ecriture = OVERLAPPED{};
        _ecriture_lancee =
            WriteFile(_tube, _envoi.constData(), DWORD(_envoi.size()), nullptr, &_ecriture)
            || GetLastError() == ERROR_IO_PENDING;
#else
        _socket.write(octets);
        _socket.flush();
#endif
    }

    // Whether the instance still holds the connection.
    bool connecte()
    {
#ifdef Q_OS_WIN
        DWORD disponibles = 0;
        return _tube && PeekNamedPipe(_tube, nullptr, 0, nullptr, &disponibles, nullptr);
#else
        return _socket.state() != QLocalSocket::UnconnectedState;
#endif
    }

    void fermer()
    {
#ifdef Q_OS_WIN
        if (!_tube)
            return;
        if (_ecriture_lancee) {
            CancelIoEx(_tube, &_ecriture);
            DWORD octets;
            GetOverlappedResult(_tube, &_ecriture, &octets, TRUE);
            _ecriture_lancee = false;
        }
        CloseHandle(_tube);
        _tube = nullptr;
#else
        _socket.disconnectFromServer();
#endif
    }

#ifdef Q_OS_WIN
    // Whether the pipe's access list lets this user in, and nobody else.
    bool reserve_a_l_utilisateur() const
    {
        PACL acces = nullptr;
        PSECURITY_DESCRIPTOR descripteur = nullptr;
        if (GetSecurityInfo(_tube, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &acces, nullptr, &descripteur)
            != ERROR_SUCCESS)
            return false;
        const std::unique_ptr<void, decltype(&LocalFree)> garde(descripteur, &LocalFree);
        void* entree = nullptr;
        if (!acces || acces->AceCount != 1 || !GetAce(acces, 0, &entree))
            return false;
        const auto* permis = static_cast<const ACCESS_ALLOWED_ACE*>(entree);
        if (permis->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
            return false;

        HANDLE jeton = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &jeton))
            return false;
        DWORD taille = 0;
        GetTokenInformation(jeton, TokenUser, nullptr, 0, &taille);
        std::vector<BYTE> utilisateur(taille);
        const bool lu = GetTokenInformation(jeton, TokenUser, utilisateur.data(), taille, &taille);
        CloseHandle(jeton);
        return lu
            && EqualSid(const_cast<DWORD*>(&permis->SidStart),
                        reinterpret_cast<TOKEN_USER*>(utilisateur.data())->User.Sid);
    }
#endif

private:
#ifdef Q_OS_WIN
    HANDLE _tube = nullptr;
    OVERLAPPED _ecriture{};
    bool _ecriture_lancee = false;
    QByteArray _envoi;
#else
    QLocalSocket _socket;
#endif
};

} // namespace

class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void guichet_un_seul();
    void guichet_canal_abandonne();
    void guichet_messages_data();
    void guichet_messages();
    void noms_du_canal_data();
    void noms_du_canal();
    void ramener_la_zone_data();
    void ramener_la_zone();
    void commandes_et_menu();
    void toutes_les_notes();
    void historique_apres_un_incident();
    void reglages_data();
    void reglages();
    void demarrage_repris_du_systeme_data();
    void demarrage_repris_du_systeme();
    void quitter();
    void dossier_disparu_data();
    void dossier_disparu();
    void arret_sans_enregistrement();

private:
    QString nom_canal() const { return _dossier->filePath(QStringLiteral("canal")); }
    bool ecrire_etat(const QByteArray& contenu);

    std::unique_ptr<QTemporaryDir> _dossier;
};

void TestApplication::init()
{
    _dossier = std::make_unique<QTemporaryDir>();
    qputenv("APPDATA", _dossier->path().toLocal8Bit());
    // The per-user settings (the chosen data folder) of this test alone, never the user's: in
    // a file, since Windows keeps its native ones in the registry, which has no such path.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       _dossier->filePath(QStringLiteral("config")));
}

void TestApplication::cleanup()
{
    // The application opened its journal in the data folder.
    journal::fermer();
    _dossier.reset();
}

bool TestApplication::ecrire_etat(const QByteArray& contenu)
{
    QDir().mkpath(_dossier->filePath(QStringLiteral("MemoliDesk")));
    QFile f(_dossier->filePath(QStringLiteral("MemoliDesk/notes.json")));
    return f.open(QIODevice::WriteOnly) && f.write(contenu) == contenu.size();
}

void TestApplication::guichet_un_seul()
{
    Guichet premier(nom_canal());
    QVERIFY(premier.prendre_la_main());
    QVERIFY(premier.ecoute());
#ifdef Q_OS_WIN
    // A pipe has no permission bits: the name is this user's own, stable from one launch to
    // the next.
    const QStringList noms = noms_canal_utilisateur(NOM_CANAL);
    QCOMPARE(noms.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^MemoliDesk-instance-unique-[0-9a-f]{12}$"))
                 .match(noms.front())
                 .hasMatch(),
             qPrintable(noms.front()));
    QCOMPARE(noms_canal_utilisateur(NOM_CANAL), noms);
#else
    // Only this user may connect to the channel.
    QCOMPARE(QFileInfo(nom_canal()).permissions()
                 & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif

    QSignalSpy reveils(&premier, &Guichet::commande);
    for (int i = 0; i < 3; ++i) {
        Guichet suivant(nom_canal());
        QVERIFY(!suivant.prendre_la_main());
        QVERIFY(!suivant.ecoute());
        QTRY_COMPARE(reveils.size(), i + 1);
    }

#ifdef Q_OS_WIN
    // The pipe is this user's alone, and made as the first of its name: a name held already,
    // by a squatter or by the instance, is never joined.
    ClientBrut client;
    QVERIFY(client.connecter(nom_canal()));
    QVERIFY(client.reserve_a_l_utilisateur());
    client.fermer();
    QTRY_COMPARE(reveils.size(), 4);
    // Wine lets a second "first instance" of a name be made; Windows refuses it.
    if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
        ServeurCanal second;
        QString erreur;
        QVERIFY(!second.ecouter(nom_canal(), erreur));
        QVERIFY(!erreur.isEmpty());
    }
#endif

    // Twice, as the stop routine may run twice; then a new launch is an instance again.
    premier.fermer();
    premier.fermer();
    QVERIFY(!QFile::exists(nom_canal()));
    Guichet apres(nom_canal());
    QVERIFY(apres.prendre_la_main());
    QVERIFY(apres.ecoute());
}

void TestApplication::guichet_canal_abandonne()
{
    // What an instance killed without closing its channel leaves behind.
    QFile reste(nom_canal());
    QVERIFY(reste.open(QIODevice::WriteOnly));
    reste.close();
    Guichet guichet(nom_canal());
    QVERIFY(guichet.prendre_la_main());
    QVERIFY(guichet.ecoute());
}

void TestApplication::guichet_messages_data()
{
    // What a client sends, whether it then closes, and the command the instance must act on.
    QTest::addColumn<QByteArray>("envoi");
    QTest::addColumn<bool>("ferme");
    QTest::addColumn<bool>("attendue");
    QTest::addColumn<Commande>("commande");

    const auto message = [](Commande::Action action, const QString& texte = {}) {
        return message_de({action, texte});
    };
    const Commande note{Commande::Action::NouvelleNote, QStringLiteral("pain\n[ ] lait « ok »")};
    // Only a plain knock closes at once: a command's sender waits for the instance to close,
    // since closing first can lose the bytes on a Windows pipe.
    QTest::newRow("plain knock: a wake") << QByteArray() << true << true << Commande{};
    QTest::newRow("new note with text") << message_de(note) << false << true << note;
    const Commande longue{Commande::Action::NouvelleNote,
                          QStringLiteral("du pain, des œufs\n").repeated(2000)};
    QTest::newRow("text that takes several reads") << message_de(longue) << false << true << longue;
    QTest::newRow("toggle") << message(Commande::Action::Basculer) << false << true
                            << Commande{Commande::Action::Basculer, {}};
    QTest::newRow("show") << message(Commande::Action::Afficher) << false << true
                          << Commande{Commande::Action::Afficher, {}};
    QTest::newRow("quit") << message(Commande::Action::Quitter) << false << true
                          << Commande{Commande::Action::Quitter, {}};
    QTest::newRow("garbage") << QByteArray("\x01\xff pas du JSON\n") << false << false
                             << Commande{};
    QTest::newRow("unknown command") << QByteArray(R"({"commande": "effacer-tout"})"
                                                   "\n")
                                     << false << false << Commande{};
    QTest::newRow("text on another command")
        << QByteArray(R"({"commande": "basculer", "texte": "x"})"
                      "\n")
        << false << false << Commande{};
    QTest::newRow("half a message, then nothing")
        << message(Commande::Action::Basculer).chopped(3) << false << false << Commande{};
#ifndef Q_OS_WIN
    // A Windows pipe may drop what a client wrote just before closing: the instance then sees
    // a plain knock.
    QTest::newRow("half a message, then closed")
        << message(Commande::Action::Basculer).chopped(3) << true << false << Commande{};
#endif
    QTest::newRow("1 MB without a line end")
        << QByteArray(1 << 20, 'a') << false << false << Commande{};
    QTest::newRow("client that never sends nor closes")
        << QByteArray() << false << false << Commande{};
}

void TestApplication::guichet_messages()
{
    QFETCH(QByteArray, envoi);
    QFETCH(bool, ferme);
    QFETCH(bool, attendue);
    QFETCH(Commande, commande);
    Guichet guichet(nom_canal());
    QVERIFY(guichet.prendre_la_main());
    QSignalSpy recues(&guichet, &Guichet::commande);

    ClientBrut client;
    QVERIFY(client.connecter(nom_canal()));
    client.ecrire(envoi);
    if (ferme)
        client.fermer();

    // Meanwhile the instance answers another launch at once: nobody holds its event loop. The
    // launch waits for the instance to close the connection, so it runs beside this loop.
    const Commande basculer{Commande::Action::Basculer, {}};
    bool transmise = false;
    std::thread lancement([&] { transmise = Guichet(nom_canal()).transmettre(basculer); });
    QTRY_VERIFY_WITH_TIMEOUT(!recues.isEmpty(), 15000);
    lancement.join();
    QVERIFY(transmise);
    if (attendue) {
        QTRY_COMPARE(recues.size(), 2);
        QList<Commande> lues{recues.at(0).at(0).value<Commande>(),
                             recues.at(1).at(0).value<Commande>()};
        QVERIFY2(lues.contains(commande), "the client's command was not carried out");
        lues.removeOne(commande);
        QCOMPARE(lues.constFirst(), basculer);
    } else {
        QTRY_COMPARE(recues.size(), 1);
        QCOMPARE(recues.at(0).at(0).value<Commande>(), basculer);
        // Dropped within the delay, whatever the client does.
        QTRY_VERIFY_WITH_TIMEOUT(!client.connecte(), DELAI_MESSAGE_MS + 10000);
        QCOMPARE(recues.size(), 1);
    }
}

void TestApplication::noms_du_canal_data()
{
    QTest::addColumn<bool>("runtime");         // XDG_RUNTIME_DIR set to a private folder
    QTest::addColumn<int>("longueur_tmp");     // of the temporary folder's path
    QTest::addColumn<QStringList>("attendus"); // with %r, %t and %u for the folders and uid

    const QString nom = QStringLiteral("MemoliDesk-instance-unique");
    QTest::newRow("private runtime folder")
        << true << 0 << QStringList{QStringLiteral("%r/") + nom};
    // Another user can hold the shared name: the user's own folder comes next.
    QTest::newRow("no runtime folder")
        << false << 0
        << QStringList{QStringLiteral("%t/") + nom + QStringLiteral("-%u"),
                       QStringLiteral("%t/MemoliDesk-%u/") + nom};
    // A socket path that long cannot listen.
    QTest::newRow("temporary folder too long")
        << false << 120 << QStringList{QStringLiteral("/tmp/MemoliDesk-%u/") + nom};
}

void TestApplication::noms_du_canal()
{
#ifdef Q_OS_WIN
    QSKIP("a named pipe has one name");
#else
    QFETCH(bool, runtime);
    QFETCH(int, longueur_tmp);
    QFETCH(QStringList, attendus);
    const QByteArray ancien_runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray ancien_tmp = qgetenv("TMPDIR");
    QString tmp = _dossier->filePath(QStringLiteral("t"));
    if (longueur_tmp > 0)
        tmp += u'/' + QString(longueur_tmp - int(tmp.size()) - 1, u'l');
    QVERIFY(QDir().mkpath(tmp));
    const QString dossier_runtime = _dossier->filePath(QStringLiteral("r"));
    QVERIFY(QDir().mkpath(dossier_runtime));
    qputenv("TMPDIR", QFile::encodeName(tmp));
    if (runtime)
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dossier_runtime));
    else
        qunsetenv("XDG_RUNTIME_DIR");
    const QStringList noms = noms_canal_utilisateur(NOM_CANAL);
    qputenv("XDG_RUNTIME_DIR", ancien_runtime);
    qputenv("TMPDIR", ancien_tmp);

    QStringList attendus_complets;
    for (QString a : std::as_const(attendus))
        attendus_complets << a.replace(QStringLiteral("%r"), dossier_runtime)
                                 .replace(QStringLiteral("%t"), QDir(tmp).canonicalPath())
                                 .replace(QStringLiteral("%u"), QString::number(::getuid()));
    QCOMPARE(noms, attendus_complets);
#endif
}

void TestApplication::ramener_la_zone_data()
{
    QTest::addColumn<Rect>("zone");
    QTest::addColumn<QList<Rect>>("ecransRestants");
    QTest::addColumn<QList<Rect>>("notes");
    QTest::addColumn<Rect>("zoneAttendue");
    QTest::addColumn<QList<Rect>>("notesAttendues");

    const Rect hd{0, 0, 1920, 1080};
    QTest::newRow("second 1920 screen gone")
        << Rect{1920, 0, 1920, 1080} << QList<Rect>{hd}
        << QList<Rect>{{2020, 100, 240, 200}, {3500, 800, 240, 200}} << hd
        << QList<Rect>{{100, 100, 240, 200}, {1580, 800, 240, 200}};
    QTest::newRow("1366 primary left")
        << Rect{1366, 0, 1920, 1080} << QList<Rect>{{0, 0, 1366, 768}}
        << QList<Rect>{{2500, 500, 300, 250}} << Rect{0, 0, 1366, 768}
        << QList<Rect>{{764, 319, 300, 250}};
    QTest::newRow("zone still overlaps the primary")
        << Rect{0, 0, 3840, 1080} << QList<Rect>{hd} << QList<Rect>{{3500, 800, 240, 200}}
        << Rect{0, 0, 3840, 1080} << QList<Rect>{{3500, 800, 240, 200}};
    QTest::newRow("removed screen did not hold the zone")
        << hd << QList<Rect>{hd, {-1280, 0, 1280, 1024}} << QList<Rect>{{3000, 10, 240, 200}} << hd
        << QList<Rect>{{3000, 10, 240, 200}};
    QTest::newRow("last screen gone")
        << Rect{1920, 0, 1920, 1080} << QList<Rect>{} << QList<Rect>{{2020, 100, 240, 200}}
        << Rect{1920, 0, 1920, 1080} << QList<Rect>{{2020, 100, 240, 200}};
}

void TestApplication::ramener_la_zone()
{
    QFETCH(Rect, zone);
    QFETCH(QList<Rect>, ecransRestants);
    QFETCH(QList<Rect>, notes);
    QFETCH(Rect, zoneAttendue);
    QFETCH(QList<Rect>, notesAttendues);

    Etat etat;
    etat.reglages.zone = zone;
    for (int i = 0; i < notes.size(); ++i)
        etat.notes.push_back(note_en(QString::number(i), notes[i]));
    Depot depot(_dossier->path());
    Gestionnaire gestionnaire(etat, depot, std::make_unique<FauxMinuteur>());
    gestionnaire.demarrer();

    const bool change = ::ramener_la_zone(
        gestionnaire, etat.reglages, ListeEcrans(ecransRestants.begin(), ecransRestants.end()));
    QCOMPARE(change, zoneAttendue != zone);
    QCOMPARE(gestionnaire.zone(), zoneAttendue);
    QList<Rect> obtenues;
    for (const FenetreNote* f : gestionnaire.fenetres()) {
        QCOMPARE(f->zone, zoneAttendue);
        obtenues << f->note().geometrie();
    }
    QCOMPARE(obtenues, notesAttendues);
}

void TestApplication::commandes_et_menu()
{
    QVERIFY(ecrire_etat(R"({"notes": [{"id": "a", "x": 10, "y": 10}], "corbeille": []})"));
    Guichet guichet(nom_canal());
    QVERIFY(guichet.prendre_la_main());
    Application application(*qApp, guichet);
    application.demarrer();
    Gestionnaire& gestionnaire = application.gestionnaire();
    Plateau& plateau = application.plateau();
    QAction* basculer = plateau.action_basculer();
    QAction* restaurer = plateau.action_restaurer();
    QVERIFY(!restaurer->isEnabled());

    // Hide and show from the menu and from a click on the icon.
    basculer->trigger();
    QVERIFY(!gestionnaire.visible());
    QCOMPARE(basculer->text(), QStringLiteral("Afficher les memoli"));
    emit plateau.activated(QSystemTrayIcon::Trigger);
    QVERIFY(gestionnaire.visible());
    QCOMPARE(basculer->text(), QStringLiteral("Masquer les memoli"));

    // A new note while hidden shows everything again.
    basculer->trigger();
    plateau.menu()->actions().at(0)->trigger();
    QCOMPARE(application.etat().notes.size(), std::size_t(2));
    QVERIFY(gestionnaire.visible());
    QCOMPARE(basculer->text(), QStringLiteral("Masquer les memoli"));

    // A deletion from the note's own close button is seen when the menu opens.
    emit gestionnaire.fenetres().front()->suppression_demandee(QStringLiteral("a"));
    QVERIFY(!restaurer->isEnabled());
    emit plateau.menu()->aboutToShow();
    QVERIFY(restaurer->isEnabled());
    restaurer->trigger();
    QCOMPARE(application.etat().notes.back().id, QStringLiteral("a"));
    QVERIFY(!restaurer->isEnabled());

    // A knock from a later launch shows the notes.
    basculer->trigger();
    emit guichet.commande({});
    QVERIFY(gestionnaire.visible());
    QCOMPARE(basculer->text(), QStringLiteral("Masquer les memoli"));
}

void TestApplication::toutes_les_notes()
{
    QVERIFY(ecrire_etat(R"({"notes": [{"id": "a", "x": 10, "y": 10}], "corbeille": []})"));
    Guichet guichet(nom_canal());
    QVERIFY(guichet.prendre_la_main());
    Application application(*qApp, guichet);
    application.demarrer();
    QAction* entree = nullptr;
    for (QAction* a : application.plateau().menu()->actions())
        if (a->text() == QStringLiteral("Toutes les notes…"))
            entree = a;
    QVERIFY(entree);

    entree->trigger();
    const QList<FenetreToutes*> ouvertes = fenetres_de<FenetreToutes>();
    QCOMPARE(ouvertes.size(), 1);
    QPointer<FenetreToutes> fenetre = ouvertes.front();
    fenetre->champ()->setText(QStringLiteral("pain"));
    fenetre->liste()->setFocus();

    // Again from the tray, maximised then minimised, and by Ctrl+F in a note: the same window,
    // as the user left it but back from the taskbar, ready for a new search.
    fenetre->showMaximized();
    entree->trigger();
    QVERIFY(fenetre->isMaximized());
    fenetre->showMinimized();
    entree->trigger();
    QVERIFY(!fenetre->isMinimized());
    emit application.gestionnaire().fenetres().front()->recherche_demandee();
    QCOMPARE(fenetres_de<FenetreToutes>(), ouvertes);
    QTRY_VERIFY(fenetre->champ()->hasFocus());
    QCOMPARE(fenetre->champ()->selectedText(), QStringLiteral("pain"));

    // Closed, it is gone; its place and size come back with the next one. Nothing found: the
    // longest message does not widen the window.
    fenetre->showNormal();
    fenetre->setGeometry(40, 50, 480, 500);
    fenetre->close();
    QTRY_VERIFY(!fenetre);
    entree->trigger();
    QCOMPARE(fenetres_de<FenetreToutes>().size(), 1);
    QCOMPARE(fenetres_de<FenetreToutes>().front()->geometry(), QRect(40, 50, 480, 500));
    QCOMPARE(fenetres_de<FenetreToutes>().front()->champ()->text(), QString());
}

void TestApplication::historique_apres_un_incident()
{
    // The main file unreadable, its backup one note short of the last snapshot.
    QVERIFY(ecrire_etat("pas du JSON"));
    const QString dossier = _dossier->filePath(QStringLiteral("MemoliDesk"));
    QFile bak(QDir(dossier).filePath(QStringLiteral("notes.json.bak")));
    QVERIFY(bak.open(QIODevice::WriteOnly));
    bak.write(R"({"notes": [{"id": "a", "texte": "Gardée", "x": 10, "y": 10}]})");
    bak.close();
    Etat avant;
    avant.notes.push_back(note_en(QStringLiteral("a"), {10, 10, 240, 200}));
    avant.notes.back().texte = QStringLiteral("Gardée");
    avant.notes.push_back(note_en(QStringLiteral("b"), {300, 10, 240, 200}));
    avant.notes.back().texte = QStringLiteral("Perdue avec le fichier");
    QVERIFY(Historique(dossier).prendre(avant));

    Guichet guichet(nom_canal());
    QVERIFY(guichet.prendre_la_main());
    Application application(*qApp, guichet);
    application.demarrer();
    // Without a tray, the notice goes to the journal: it names the copy, and where to look.
    QFile journal(QDir(dossier).filePath(journal::NOM_JOURNAL));
    QVERIFY(journal.open(QIODevice::ReadOnly));
    const QString lu = QString::fromUtf8(journal.readAll());
    QVERIFY2(lu.contains(QStringLiteral("la copie de secours a été rétablie. Copie rétablie : "
                                        "notes.json.bak, enregistrée le ")),
             qPrintable(lu));
    QVERIFY(lu.contains(QStringLiteral("« Historique… » montre ce qui diffère")));

    QAction* entree = nullptr;
    for (QAction* a : application.plateau().menu()->actions())
        if (a->text() == QStringLiteral("Historique…"))
            entree = a;
    QVERIFY(entree);
    entree->trigger();
    const QList<FenetreHistorique*> ouvertes = fenetres_de<FenetreHistorique>();
    QCOMPARE(ouvertes.size(), 1);
    FenetreHistorique* fenetre = ouvertes.front();
    // What the restored copy lacks, under what happened.
    QCOMPARE(fenetre->differences()->count(), 1);
    QVERIFY(fenetre->differences()->item(0)->text().startsWith(
        QStringLiteral("Supprimée : Perdue avec le fichier")));
    bool dit = false;
    for (const QLabel* l : fenetre->findChildren<QLabel*>())
        dit |= l->isVisible() && l->text().startsWith(QStringLiteral("Au démarrage : Le fichier"));
    QVERIFY(dit);
    entree->trigger();
    QCOMPARE(fenetres_de<FenetreHistorique>(), ouvertes);
}

void TestApplication::reglages_data()
{
    QTest::addColumn<bool>("masquees");
    QTest::addColumn<bool>("dessiner");
    QTest::addColumn<QString>("bouton");

    QTest::newRow("new zone and shortcuts") << false << true << QStringLiteral("ok");
    QTest::newRow("notes hidden meanwhile") << true << true << QStringLiteral("ok");
    QTest::newRow("nothing changed") << false << false << QStringLiteral("ok");
    QTest::newRow("cancelled after drawing") << false << true << QStringLiteral("cancel");
}

void TestApplication::reglages()
{
    QFETCH(bool, masquees);
    QFETCH(bool, dessiner);
    QFETCH(QString, bouton);
    const bool accepte = bouton == u"ok";

    // The second note sticks out of the zone: placed as stored until the zone is applied.
    QVERIFY(ecrire_etat(R"({"reglages": {"zone": [0, 0, 800, 600]}, "notes": [
        {"id": "a", "x": 100, "y": 100}, {"id": "b", "x": 700, "y": 300}], "corbeille": []})"));
    Guichet guichet(nom_canal());
    QVERIFY(guichet.prendre_la_main());
    Application application(*qApp, guichet, std::make_unique<FauxDemarrage>(),
                            std::make_unique<PlateformeQuiConsigne>());
    Etat& etat = application.etat();
    const Reglages* const live = &etat.reglages;
    etat_vu = &etat;
    fichier_etat = _dossier->filePath(QStringLiteral("MemoliDesk/notes.json"));
    application.demarrer();
    QVERIFY(QFile::remove(fichier_etat));
    if (masquees)
        application.plateau().action_basculer()->trigger();
    etapes.clear();

    const Rect ancienne = etat.reglages.zone;
    const Rect dessinee{50, 40, 400, 300};
    const Rect zone = accepte && dessiner ? dessinee : ancienne;
    int dialogues_vus = 0;
    // Runs inside the dialog's own loop, and inside the overlay's for the drawing.
    QTimer::singleShot(0, this, [&] {
        const QList<DialogueReglages*> ouverts = fenetres_de<DialogueReglages>();
        if (ouverts.size() != 1)
            return;
        DialogueReglages* dialogue = ouverts.front();
        // A second request brings this one forward instead of opening another.
        emit application.plateau().reglages();
        dialogues_vus = fenetres_de<DialogueReglages>().size();
        if (dessiner) {
            QTimer::singleShot(0, this, [&] {
                for (SelecteurZone* selecteur : fenetres_de<SelecteurZone>()) {
                    selecteur->debuter({50, 40});
                    selecteur->etendre({450, 340});
                    selecteur->valider();
                }
            });
            QTest::mouseClick(dialogue->findChild<QPushButton*>(), Qt::LeftButton);
        }
        dialogue->champ_masquer->setText(QStringLiteral(" Ctrl+Alt+H "));
        dialogue->champ_nouvelle->setText(QStringLiteral("Ctrl+Alt+J"));
        dialogue->case_demarrage->setChecked(true);
        const auto quel = accepte ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel;
        QTest::mouseClick(dialogue->findChild<QDialogButtonBox*>()->button(quel), Qt::LeftButton);
    });
    emit application.plateau().reglages();
    QCOMPARE(dialogues_vus, 1);

    if (!accepte) {
        QCOMPARE(etapes, QStringList());
        QCOMPARE(etat.reglages, Reglages{ancienne});
        QVERIFY(!QFile::exists(fichier_etat));
        return;
    }
    // The live settings first, then the switch, the zone, the shortcuts, and the save last.
    const QString avant = QStringLiteral("[Ctrl+Alt+H Ctrl+Alt+J zone %1,%2,%3,%4]")
                              .arg(ancienne.x)
                              .arg(ancienne.y)
                              .arg(ancienne.largeur)
                              .arg(ancienne.hauteur);
    const QString apres = QStringLiteral("[Ctrl+Alt+H Ctrl+Alt+J zone %1,%2,%3,%4]")
                              .arg(zone.x)
                              .arg(zone.y)
                              .arg(zone.largeur)
                              .arg(zone.hauteur);
    QCOMPARE(etapes, (QStringList{QStringLiteral("start with the session on ") + avant,
                                  QStringLiteral("shortcut 1 ") + apres,
                                  QStringLiteral("shortcut 2 ") + apres}));
    QCOMPARE(&etat.reglages, live);
    QCOMPARE(etat.reglages.raccourci_masquer, QStringLiteral("Ctrl+Alt+H"));
    QVERIFY(etat.reglages.demarrage_auto);
    QCOMPARE(application.gestionnaire().zone(), zone);
    QCOMPARE(application.gestionnaire().visible(), !masquees);
    for (const FenetreNote* fenetre : application.gestionnaire().fenetres()) {
        const Rect g = fenetre->note().geometrie();
        QCOMPARE(fenetre->zone, zone);
        QCOMPARE(fenetre->isVisible(), !masquees);
        const std::unique_ptr<char[]> texte(QTest::toString(g));
        QVERIFY2(g.x >= zone.x && g.y >= zone.y && g.x + g.largeur <= zone.x + zone.largeur
                     && g.y + g.hauteur <= zone.y + zone.hauteur,
                 texte.get());
    }
    const QByteArray ecrit = [&] {
        QFile f(fichier_etat);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(ecrit.contains(QStringLiteral("\"raccourci_masquer\": \"Ctrl+Alt+H\"").toUtf8()));
    QVERIFY(ecrit.contains(QStringLiteral("\"demarrage_auto\": true").toUtf8()));
}

void TestApplication::demarrage_repris_du_systeme_data()
{
    QTest::addColumn<bool>("enregistre");
    QTest::addColumn<bool>("inscrit");
    QTest::newRow("entry added by an installer") << false << true;
    QTest::newRow("entry removed outside the program") << true << false;
    QTest::newRow("both agree") << true << true;
}

void TestApplication::demarrage_repris_du_systeme()
{
    QFETCH(bool, enregistre);
    QFETCH(bool, inscrit);
    const QByteArray contenu = QByteArray(R"({"reglages": {"demarrage_auto": )")
                             + (enregistre ? "true" : "false")
                             + R"(}, "notes": [], "corbeille": []})";
    QVERIFY(ecrire_etat(contenu));
    Guichet guichet(nom_canal());
    QVERIFY(guichet.prendre_la_main());
    etapes.clear();
    Application application(*qApp, guichet, std::make_unique<FauxDemarrage>(inscrit),
                            std::make_unique<PlateformeQuiConsigne>());
    QCOMPARE(application.etat().reglages.demarrage_auto, inscrit);
    // Nothing is written, nor applied, for it at start: the next save carries it.
    QCOMPARE(lire(_dossier->filePath(QStringLiteral("MemoliDesk/notes.json"))), contenu);
    QCOMPARE(etapes, QStringList());
}

void TestApplication::quitter()
{
    const QByteArray ancien = R"({"notes": [{"id": "a", "x": 10, "y": 10},
        {"id": "b", "x": 300, "y": 10}], "corbeille": []})";
    ecrire_etat(ancien);
    fichier_etat = _dossier->filePath(QStringLiteral("MemoliDesk/notes.json"));
    Guichet guichet(nom_canal());
    QVERIFY(guichet.prendre_la_main());
    Application application(*qApp, guichet, std::make_unique<FauxDemarrage>(),
                            std::make_unique<PlateformeQuiConsigne>());
    etat_vu = &application.etat();
    application.demarrer();
    // A change still waiting for the deferred save when the quit comes.
    application.gestionnaire().fenetres().front()->editeur()->setPlainText(
        QStringLiteral("changée"));
    TemoinMasquage temoin(QStringLiteral("changée").toUtf8());
    for (FenetreNote* fenetre : application.gestionnaire().fenetres())
        fenetre->installEventFilter(&temoin);
    etapes.clear();

    QTimer::singleShot(0, &application, [&application] { emit application.plateau().quitter(); });
    // Only keeps a broken quit from hanging the run.
    QTimer::singleShot(60000, &application, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);

    // Saved before any note went away, and once: the backup still holds the state from before.
    QCOMPARE(etapes,
             (QStringList{QStringLiteral("a hidden, saved"), QStringLiteral("b hidden, saved")}));
    QVERIFY(!application.gestionnaire().visible());
    QCOMPARE(lire(fichier_etat + QStringLiteral(".bak")), ancien);
    QVERIFY(!guichet.ecoute());
}

void TestApplication::dossier_disparu_data()
{
    QTest::addColumn<bool>("choisi");
    QTest::newRow("local folder: made again") << false;
    QTest::newRow("chosen folder: the local one until it is back") << true;
}

void TestApplication::dossier_disparu()
{
#ifdef Q_OS_WIN
    QSKIP("Windows keeps a folder while a program holds a file or a watch in it");
#endif
    QFETCH(bool, choisi);
    const QByteArray etat = R"({"notes": [{"id": "a", "x": 10, "y": 10}], "corbeille": []})";
    QVERIFY(ecrire_etat(etat));
    const QString local = _dossier->filePath(QStringLiteral("MemoliDesk"));
    const QString partage = _dossier->filePath(QStringLiteral("Partage"));
    if (choisi) {
        QVERIFY(QDir().mkpath(partage));
        QFile f(partage + QStringLiteral("/notes.json"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(etat) == etat.size());
        QSettings(QSettings::defaultFormat(), QSettings::UserScope, QStringLiteral("Memoli"),
                  QStringLiteral("Memoli"))
            .setValue(QStringLiteral("donnees/dossier"), partage);
    }
    Guichet guichet(nom_canal());
    QVERIFY(guichet.prendre_la_main());
    Application application(*qApp, guichet, std::make_unique<FauxDemarrage>());
    application.demarrer();
    Gestionnaire& gestionnaire = application.gestionnaire();
    const QString dossier = choisi ? partage : local;
    QVERIFY(lire(dossier + QStringLiteral("/notes.json")).contains("\"a\""));

    QVERIFY(QDir(dossier).removeRecursively());
    gestionnaire.fenetres().front()->editeur()->setPlainText(QStringLiteral("tapée"));
    QVERIFY(gestionnaire.enregistrer_maintenant());
    QVERIFY(lire(local + QStringLiteral("/notes.json")).contains("tapée"));
    // A chosen folder is never made again in its place: it may be a drive not mounted.
    QCOMPARE(QFileInfo::exists(partage), false);
    if (!choisi)
        return;

    // Back: the notes go there again, what was typed meanwhile with them.
    QVERIFY(QDir().mkpath(partage));
    QTRY_VERIFY_WITH_TIMEOUT(lire(partage + QStringLiteral("/notes.json")).contains("tapée"),
                             30000);
    gestionnaire.fenetres().front()->editeur()->setPlainText(QStringLiteral("retour"));
    QVERIFY(gestionnaire.enregistrer_maintenant());
    QVERIFY(lire(partage + QStringLiteral("/notes.json")).contains("retour"));
    QVERIFY(lire(local + QStringLiteral("/notes.json")).contains("tapée"));
}

void TestApplication::arret_sans_enregistrement()
{
#ifdef Q_OS_WIN
    QSKIP("Windows keeps a folder while a program holds a file or a watch in it");
#endif
    QVERIFY(ecrire_etat(R"({"notes": [{"id": "a", "x": 10, "y": 10}], "corbeille": []})"));
    Guichet guichet(nom_canal());
    QVERIFY(guichet.prendre_la_main());
    Application application(*qApp, guichet, std::make_unique<FauxDemarrage>());
    application.demarrer();
    // A file in the data folder's place: it cannot be made again.
    const QString local = _dossier->filePath(QStringLiteral("MemoliDesk"));
    QVERIFY(QDir(local).removeRecursively());
    QFile occupe(local);
    QVERIFY(occupe.open(QIODevice::WriteOnly));
    occupe.close();

    QTimer::singleShot(0, &application, [&application] { emit application.plateau().quitter(); });
    QTimer::singleShot(60000, &application, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
    const std::optional<QString> echec = application.echec_de_l_arret();
    QVERIFY(echec);
    QVERIFY2(echec->contains(QDir::toNativeSeparators(local + QStringLiteral("/journal.log"))),
             qPrintable(*echec));
}

QTEST_MAIN(TestApplication)
#include "TestApplication.moc"

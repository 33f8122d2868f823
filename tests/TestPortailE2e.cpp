// The global shortcuts of the real program in a Wayland session: held by the desktop through
// its portal, here a stand-in (portail_factice.py) on the private session bus, or by X key
// grabs when no portal serves them.

#include "e2e.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>

using namespace e2e;

namespace {

const QByteArray ETAT = R"({"version": 1, "reglages": {"zone": [0, 0, 1920, 1080]}, "notes": [
 {"id": "a", "texte": "une", "x": 100, "y": 100}], "corbeille": []})";
const QString TITRE_DIALOGUE = QStringLiteral("^Réglages des memoli$");
const QString REPLI = QStringLiteral("WARNING memoli.raccourci: portail des raccourcis "
                                     "indisponible");

QString ligne_de_refus(const QString& texte)
{
    return QStringLiteral("WARNING memoli.raccourci: le bureau a refusé '%1'").arg(texte);
}

// The stand-in for the desktop's portal, on the server's session bus until destroyed. That
// bus starts nothing on demand: without one of these, the program finds no portal.
class PortailFactice
{
public:
    PortailFactice(const ServeurX& x, const QStringList& options)
        : _connexion(QStringLiteral("portail-factice-%1").arg(quintptr(this)))
    {
        lier_a_ce_processus(_processus);
        _processus.setProcessEnvironment(x.environnement());
        _processus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The system's own Python, which has the D-Bus and GLib modules.
        _processus.start(QStringLiteral("/usr/bin/python3"),
                         QStringList{QStringLiteral(PORTAIL_FACTICE)} + options);
        attendre(
            [this] {
                _processus.waitForReadyRead(100);
                _sortie += _processus.readAllStandardOutput();
                return pret() || _processus.state() == QProcess::NotRunning;
            },
            30000);
        QDBusConnection::connectToBus(
            x.environnement().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), _connexion);
    }
    ~PortailFactice()
    {
        QDBusConnection::disconnectFromBus(_connexion);
        _processus.terminate();
        if (!_processus.waitForFinished(5000))
            _processus.kill();
    }

    bool pret() const { return _sortie.contains("pret\n"); }
    QDBusMessage controler(const QString& methode, const QVariantList& arguments = {}) const
    {
        QDBusMessage appel = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/portail_factice"),
            QStringLiteral("org.example.PortailFactice"), methode);
        appel.setArguments(arguments);
        return QDBusConnection(_connexion).call(appel, QDBus::Block, 15000);
    }
    // The bindings asked for, each a list of [id, description, preferred trigger].
    QJsonArray demandes() const
    {
        return QJsonDocument::fromJson(
                   controler(QStringLiteral("Demandes")).arguments().value(0).toString().toUtf8())
            .array();
    }
    // Presses a shortcut bound in the last session; false when none is bound under that id.
    bool activer(const QString& identifiant) const
    {
        return controler(QStringLiteral("Activer"), {identifiant}).type()
            == QDBusMessage::ReplyMessage;
    }

private:
    QString _connexion;
    QProcess _processus;
    QByteArray _sortie;
};

} // namespace

class TestPortailE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void liaison_et_activation();
    void reglages_montrent_le_bureau();
    void refus_data();
    void refus();
    void plasma_5();
    void sans_plateau_tait_les_refus();
    void portail_relance();
    void portail_tardif();
    void sans_portail_data();
    void sans_portail();
    void papier_comme_le_bureau_data();
    void papier_comme_le_bureau();

private:
    void demarrer(bool plateau, bool portail, const QStringList& arguments = {},
                  const QByteArray& etat = ETAT);
    QString ouvrir_reglages();
    QString journal() const
    {
        return QString::fromUtf8(_memoli->lire(QStringLiteral("journal.log")));
    }
    int notes_ecrites() const
    {
        return int(_memoli->etat().object().value(u"notes").toArray().size());
    }

    std::unique_ptr<ServeurX> _x;
    std::unique_ptr<Accessibilite> _a11y;
    std::unique_ptr<PortailFactice> _portail;
    std::unique_ptr<Memoli> _memoli;
    QString _icone;
};

void TestPortailE2e::initTestCase()
{
    // Every program started here runs in a Wayland session, as far as it can tell: the X
    // server stands for XWayland.
    qputenv("XDG_SESSION_TYPE", "wayland");
}

void TestPortailE2e::cleanup()
{
    _memoli.reset();
    _portail.reset();
    _a11y.reset();
    _x.reset();
}

// With `portail`, a stand-in started first with `arguments`.
void TestPortailE2e::demarrer(bool plateau, bool portail, const QStringList& arguments,
                              const QByteArray& etat)
{
    ServeurX::Options options;
    options.plateau = plateau;
    options.accessibilite = plateau;
    _x = std::make_unique<ServeurX>(options);
    QVERIFY2(_x->pret(), "Xvfb did not start");
    if (plateau) {
        _a11y = std::make_unique<Accessibilite>(*_x);
        QVERIFY2(_a11y->pret(), "no accessibility bus");
    }
    if (portail) {
        _portail = std::make_unique<PortailFactice>(*_x, arguments);
        QVERIFY2(_portail->pret(), "the stand-in portal did not start");
    }
    _memoli = std::make_unique<Memoli>(*_x);
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), etat));
    _memoli->lancer();
    if (plateau) {
        _icone = attendre_icone(*_x);
        QVERIFY2(!_icone.isEmpty(), "no tray icon");
    }
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 1; }, 30000));
}

QString TestPortailE2e::ouvrir_reglages()
{
    if (!choisir_dans_le_menu(*_x, *_a11y, _icone, QStringLiteral("Réglages…")))
        return QString();
    return attendre_fenetres(*_x, TITRE_DIALOGUE, 1, 20000).value(0);
}

void TestPortailE2e::liaison_et_activation()
{
    demarrer(false, true);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(attendre([&] { return _portail->demandes().size() == 1; }, 30000));
    const auto raccourci = [](const char* id, const char* description, const char* declencheur) {
        return QJsonArray{QLatin1String(id), QString::fromUtf8(description),
                          QLatin1String(declencheur)};
    };
    QCOMPARE(_portail->demandes().at(0).toArray(),
             (QJsonArray{raccourci("basculer", "Masquer / afficher", "CTRL+ALT+n"),
                         raccourci("nouvelle-note", "Nouvelle note", "CTRL+ALT+SHIFT+n")}));

    // No X grab beside the portal: it would act a second time whenever an XWayland window
    // has the keyboard. This press would make a note that the count at the end would show.
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+n")});

    QVERIFY(_portail->activer(QStringLiteral("nouvelle-note")));
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }));
    QVERIFY(_portail->activer(QStringLiteral("basculer")));
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 0; }));
    // While hidden, a new note brings every note back.
    QVERIFY(_portail->activer(QStringLiteral("nouvelle-note")));
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 3; }));

    QVERIFY(_memoli->terminer(SIGTERM));
    QCOMPARE(notes_ecrites(), 3);
    QVERIFY2(!journal().contains(REPLI), qPrintable(journal()));
}

void TestPortailE2e::reglages_montrent_le_bureau()
{
    demarrer(true, true);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(attendre([&] { return _portail->demandes().size() == 1; }, 30000));
    QVERIFY2(!ouvrir_reglages().isEmpty(), "no settings dialog");
    // Under each field, in the desktop's words.
    const QString attribue = QStringLiteral("Attribué par le bureau : %1");
    QVERIFY(!_a11y->chercher(attribue.arg(QStringLiteral("CTRL+ALT+n (factice)"))).isEmpty());
    QVERIFY(!_a11y->chercher(attribue.arg(QStringLiteral("CTRL+ALT+SHIFT+n (factice)"))).isEmpty());
    // The user gives the hide/show shortcut other keys in the desktop's settings.
    QCOMPARE(_portail
                 ->controler(QStringLiteral("Changer"),
                             {QStringLiteral("basculer"), QStringLiteral("Logo+M")})
                 .type(),
             QDBusMessage::ReplyMessage);
    QVERIFY(!_a11y->chercher(attribue.arg(QStringLiteral("Logo+M"))).isEmpty());

    // A new combination: bound in a session of its own, the old one closed.
    const QString arriere = QStringLiteral("shift+Tab");
    for (const QString& touche : {arriere, arriere, arriere, arriere})
        xdotool(*_x, {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), touche});
    xdotool(*_x, {QStringLiteral("type"), QStringLiteral("Ctrl+Alt+H")});
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY(attendre([&] { return _portail->demandes().size() == 2; }, 30000));
    QCOMPARE(_portail->demandes().at(1).toArray().at(0).toArray().at(2).toString(),
             QStringLiteral("CTRL+ALT+h"));
    QVERIFY(attendre([&] {
        return _portail->controler(QStringLiteral("SessionsOuvertes")).arguments().value(0) == 1u;
    }));
    QVERIFY(_portail->activer(QStringLiteral("basculer")));
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 0; }));
    QVERIFY(_memoli->terminer(SIGTERM));
}

void TestPortailE2e::refus_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("refusees");
    QTest::addColumn<QString>("lie");

    QTest::newRow("declined by the user")
        << QStringList{QStringLiteral("--refuser")}
        << QStringList{QStringLiteral("Ctrl+Alt+N"), QStringLiteral("Ctrl+Alt+Shift+N")}
        << QString();
    QTest::newRow("one left out of the bound list")
        << QStringList{QStringLiteral("--omettre"), QStringLiteral("nouvelle-note")}
        << QStringList{QStringLiteral("Ctrl+Alt+Shift+N")} << QStringLiteral("basculer");
    QTest::newRow("each answer before its call's reply")
        << QStringList{QStringLiteral("--omettre"), QStringLiteral("nouvelle-note"),
                       QStringLiteral("--repondre-avant")}
        << QStringList{QStringLiteral("Ctrl+Alt+Shift+N")} << QStringLiteral("basculer");
}

void TestPortailE2e::refus()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, refusees);
    QFETCH(QString, lie);
    demarrer(true, true, options);
    if (QTest::currentTestFailed())
        return;
    QStringList vues;
    QVERIFY2(
        attendre(
            [&] {
                vues = notices(*_x);
                return vues.size() == 1;
            },
            30000),
        qPrintable(QStringLiteral("%1 notice(s); journal:\n%2").arg(vues.size()).arg(journal())));
    const QString lignes = journal();
    for (const QString& texte : std::as_const(refusees))
        QVERIFY2(lignes.contains(ligne_de_refus(texte)), qPrintable(lignes));
    QCOMPARE(lignes.count(QStringLiteral(" a refusé ")), refusees.size());
    // Refused is not failed: X11 does not take over.
    QVERIFY(!lignes.contains(REPLI));
    // The desktop refused: nothing says that another program holds the keys.
    QVERIFY(!lignes.contains(QStringLiteral("déjà pris")));
    QVERIFY(!_a11y
                 ->chercher(QStringLiteral("Raccourci refusé par le bureau : %1")
                                .arg(refusees.join(QStringLiteral(", "))))
                 .isEmpty());

    if (!lie.isEmpty()) {
        QVERIFY(_portail->activer(lie));
        QVERIFY(attendre([&] { return notes_visibles(*_x) == 0; }));
    }
    QVERIFY(_memoli->terminer(SIGTERM));
}

void TestPortailE2e::plasma_5()
{
    // A portal that binds only the shortcuts its session was opened with, filed under the
    // session's token, and ignores those given to the binding.
    demarrer(false, true, {QStringLiteral("--plasma-5")});
    if (QTest::currentTestFailed())
        return;
    QVERIFY(attendre([&] { return _portail->activer(QStringLiteral("nouvelle-note")); }, 30000));
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }));

    // The keys the user gives a shortcut in the desktop's settings are still its keys once the
    // program has started again.
    QCOMPARE(_portail
                 ->controler(QStringLiteral("Changer"),
                             {QStringLiteral("basculer"), QStringLiteral("Logo+M")})
                 .type(),
             QDBusMessage::ReplyMessage);
    QVERIFY(_memoli->terminer(SIGTERM));
    _memoli->lancer();
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }, 30000));
    QVERIFY(attendre([&] { return _portail->activer(QStringLiteral("basculer")); }, 30000));
    QCOMPARE(_portail->controler(QStringLiteral("Declencheur"), {QStringLiteral("basculer")})
                 .arguments()
                 .value(0)
                 .toString(),
             QStringLiteral("Logo+M"));
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 0; }));
    QVERIFY(_memoli->terminer(SIGTERM));
    const QString lignes = journal();
    QVERIFY2(!lignes.contains(QStringLiteral(" a refusé ")) && !lignes.contains(REPLI),
             qPrintable(lignes));
}

void TestPortailE2e::sans_plateau_tait_les_refus()
{
    // No tray, so the way to the commands is told: not by a shortcut the desktop refused.
    ServeurX::Options options;
    options.accessibilite = true;
    _x = std::make_unique<ServeurX>(options);
    QVERIFY2(_x->pret(), "Xvfb did not start");
    _a11y = std::make_unique<Accessibilite>(*_x);
    QVERIFY2(_a11y->pret(), "no accessibility bus");
    _portail = std::make_unique<PortailFactice>(
        *_x, QStringList{QStringLiteral("--omettre"), QStringLiteral("nouvelle-note")});
    QVERIFY2(_portail->pret(), "the stand-in portal did not start");
    _memoli = std::make_unique<Memoli>(*_x);
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), ETAT));
    _memoli->lancer();
    const QString texte =
        QStringLiteral(
            "Ce bureau n'affiche pas d'icône de notification : les commandes de Memoli sont "
            "ailleurs.\n\n"
            "• Dans le menu des applications, l'entrée Memoli propose « Nouvelle note » et "
            "« Afficher ou masquer les notes ».\n"
            "• Ctrl+Alt+N masque ou montre les notes.\n"
            "• En ligne de commande : memoli --nouvelle-note, memoli --basculer, memoli --quitter "
            "(memoli --aide pour le détail). Ces commandes se lient aux raccourcis du bureau.\n\n"
            "Les avis de Memoli vont dans son journal : %1\n\n"
            "Ce message ne s'affichera plus.")
            .arg(_memoli->fichier(QStringLiteral("journal.log")));
    QVERIFY2(!_a11y->chercher(texte, 60000).isEmpty(), qPrintable(journal()));
    QVERIFY(_memoli->terminer(SIGTERM));
}

void TestPortailE2e::portail_relance()
{
    demarrer(false, true);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(attendre([&] { return _portail->demandes().size() == 1; }, 30000));

    // The portal ends (an update, a crash) and comes back: its sessions are gone with it.
    _portail.reset();
    QVERIFY(attendre([&] { return journal().contains(QStringLiteral("a quitté le bus")); }));
    _portail = std::make_unique<PortailFactice>(*_x, QStringList{});
    QVERIFY2(_portail->pret(), "the stand-in portal did not start again");
    QVERIFY(attendre([&] { return _portail->activer(QStringLiteral("nouvelle-note")); }, 30000));
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }));
    QVERIFY(_memoli->terminer(SIGTERM));
    const QString lignes = journal();
    QVERIFY2(lignes.contains(QStringLiteral("portail des raccourcis revenu : nouvelle session"))
                 && !lignes.contains(REPLI),
             qPrintable(lignes));
}

void TestPortailE2e::portail_tardif()
{
    // No portal at start: X grabs hold the shortcuts until one comes.
    demarrer(false, false);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(attendre([&] { return journal().count(REPLI) == 1; }, 30000));
    _portail = std::make_unique<PortailFactice>(*_x, QStringList{});
    QVERIFY2(_portail->pret(), "the stand-in portal did not start");
    QVERIFY(attendre([&] { return _portail->activer(QStringLiteral("nouvelle-note")); }, 30000));
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }));

    // The grabs are let go: this press would make a note that the count at the end would show.
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+n")});
    QVERIFY(_portail->activer(QStringLiteral("nouvelle-note")));
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 3; }));
    QVERIFY(_memoli->terminer(SIGTERM));
    QCOMPARE(notes_ecrites(), 3);
    QVERIFY2(journal().contains(QStringLiteral("portail des raccourcis apparu")),
             qPrintable(journal()));
}

void TestPortailE2e::sans_portail_data()
{
    QTest::addColumn<bool>("portail");

    QTest::newRow("no portal on the bus") << false;
    QTest::newRow("a portal without global shortcuts") << true;
}

void TestPortailE2e::sans_portail()
{
    QFETCH(bool, portail);
    demarrer(true, portail, {QStringLiteral("--sans-raccourcis")});
    if (QTest::currentTestFailed())
        return;
    // X grabs take over, and work, once the program says so.
    QVERIFY(attendre([&] { return journal().count(REPLI) == 1; }));
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+n")});
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }));
    QCOMPARE(journal().count(REPLI), qsizetype(1));

    // Placed again from the settings: straight onto X11, without a word more.
    QVERIFY2(!ouvrir_reglages().isEmpty(), "no settings dialog");
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY(
        attendre([&] { return attendre_fenetres(*_x, TITRE_DIALOGUE, 1, 100).isEmpty(); }, 30000));
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 0; }));
    QVERIFY(_memoli->terminer(SIGTERM));
    QCOMPARE(journal().count(REPLI), qsizetype(1));
    QVERIFY2(!journal().contains(QStringLiteral("RegisterHotKey")), qPrintable(journal()));
}

void TestPortailE2e::papier_comme_le_bureau_data()
{
    QTest::addColumn<QString>("schema"); // the portal's color-scheme
    QTest::addColumn<QString>("papier"); // the yellow paper seen

    QTest::newRow("dark desktop: dark paper") << "1"
                                              << "srgb(74,68,36)";
    QTest::newRow("light desktop: light paper") << "2"
                                                << "srgb(254,243,167)";
    QTest::newRow("no preference: light paper") << "0"
                                                << "srgb(254,243,167)";
}

void TestPortailE2e::papier_comme_le_bureau()
{
    QFETCH(QString, schema);
    QFETCH(QString, papier);
    QByteArray etat = ETAT;
    etat.replace("1080]}", R"(1080], "papier": "systeme"})");
    demarrer(false, true, {QStringLiteral("--schema-couleur"), schema}, etat);
    if (QTest::currentTestFailed())
        return;
    // One pixel of the note below its text, as the screen shows it.
    QString pixel;
    QVERIFY2(attendre([&] {
                 pixel = executer(*_x, QStringLiteral("import"),
                                  {QStringLiteral("-window"), QStringLiteral("root"),
                                   QStringLiteral("-crop"), QStringLiteral("1x1+220+260"),
                                   QStringLiteral("txt:-")});
                 return pixel.contains(papier);
             }),
             qPrintable(pixel));
    QVERIFY(_memoli->terminer(SIGTERM));
    QCOMPARE(_memoli->etat().object().value(u"reglages").toObject().value(u"papier").toString(),
             QStringLiteral("systeme"));
}

QTEST_GUILESS_MAIN(TestPortailE2e)
#include "TestPortailE2e.moc"

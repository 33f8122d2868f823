// Commands from the command line, carried to the running instance of the real program (or
// starting it), and what its channel does with clients that send anything else.

#include "e2e.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QMap>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

using namespace e2e;

namespace {

const QByteArray ETAT = R"({"version": 1, "reglages": {"zone": [0, 0, 1920, 1080]}, "notes": [
 {"id": "a", "texte": "une", "x": 100, "y": 100}], "corbeille": []})";

QStringList textes(const QJsonDocument& etat)
{
    QStringList liste;
    for (const QJsonValue& note : etat.object().value(u"notes").toArray())
        liste << note.toObject().value(u"texte").toString();
    return liste;
}

} // namespace

class TestCommandesE2e : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sans_instance_data();
    void sans_instance();
    void quitter_sans_instance();
    void avec_instance();
    void textes_et_erreurs_data();
    void textes_et_erreurs();
    void sans_ecran_data();
    void sans_ecran();
    void clients_hostiles();
    void flot_de_messages_illisibles();
    void actions_de_l_entree_de_bureau();
    void sans_zone_de_notification();

private:
    Memoli::Lancement lancer(const QStringList& arguments) { return _memoli->relancer(arguments); }
    void demarrer();

    std::unique_ptr<ServeurX> _x;
    std::unique_ptr<Memoli> _memoli;
};

void TestCommandesE2e::init()
{
    _x = std::make_unique<ServeurX>();
    QVERIFY2(_x->pret(), "Xvfb did not start");
    _memoli = std::make_unique<Memoli>(*_x);
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), ETAT));
}

void TestCommandesE2e::cleanup()
{
    _memoli.reset();
    _x.reset();
}

void TestCommandesE2e::demarrer()
{
    _memoli->lancer();
    QVERIFY(_memoli->attendre_demarrage());
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 1; }));
}

void TestCommandesE2e::sans_instance_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("notes");
    QTest::newRow("a new note with its text")
        << QStringList{QStringLiteral("--nouvelle-note"), QStringLiteral("acheter du pain")}
        << QStringList{QStringLiteral("une"), QStringLiteral("acheter du pain")};
    QTest::newRow("show: a plain start")
        << QStringList{QStringLiteral("--afficher")} << QStringList{QStringLiteral("une")};
    QTest::newRow("toggle: a plain start, notes shown")
        << QStringList{QStringLiteral("--basculer")} << QStringList{QStringLiteral("une")};
}

void TestCommandesE2e::sans_instance()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, notes);
    _memoli->lancer(arguments);
    QVERIFY(_memoli->attendre_demarrage());
    QVERIFY(attendre([&] { return notes_visibles(*_x) == notes.size(); }));
    QVERIFY(_memoli->terminer(SIGTERM));
    QCOMPARE(textes(_memoli->etat()), notes);
}

void TestCommandesE2e::quitter_sans_instance()
{
    const Memoli::Lancement r = lancer({QStringLiteral("--quitter")});
    QCOMPARE(r.code, 1);
    // Nothing started: no journal, no window.
    QCOMPARE(QDir(_memoli->dossier_donnees()).entryList(QDir::Files),
             QStringList{QStringLiteral("notes.json")});
    QCOMPARE(notes_visibles(*_x), 0);
}

void TestCommandesE2e::avec_instance()
{
    demarrer();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(lancer({QStringLiteral("--nouvelle-note"), QStringLiteral("lait\n[ ] œufs")}).code, 0);
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }));
    QCOMPARE(lancer({QStringLiteral("--basculer")}).code, 0);
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 0; }));
    QCOMPARE(lancer({QStringLiteral("--afficher")}).code, 0);
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }));
    // A plain launch still wakes it, as it always did.
    QCOMPARE(lancer({QStringLiteral("--basculer")}).code, 0);
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 0; }));
    QCOMPARE(lancer({}).code, 0);
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }));

    // The instance has saved and is ending by the time the command returns.
    QCOMPARE(lancer({QStringLiteral("--quitter")}).code, 0);
    QVERIFY(_memoli->processus().waitForFinished(15000));
    QCOMPARE(_memoli->processus().exitStatus(), QProcess::NormalExit);
    QCOMPARE(_memoli->processus().exitCode(), 0);
    QCOMPARE(textes(_memoli->etat()),
             (QStringList{QStringLiteral("une"), QStringLiteral("lait\n[ ] œufs")}));
}

void TestCommandesE2e::textes_et_erreurs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("sortie");
    QTest::addColumn<QByteArray>("erreurs");
    QTest::newRow("help") << QStringList{QStringLiteral("--aide")} << 0
                          << QByteArray("Utilisation : memoli [OPTION]\n") << QByteArray();
    QTest::newRow("help, English spelling")
        << QStringList{QStringLiteral("--help")} << 0
        << QByteArray("Utilisation : memoli [OPTION]\n") << QByteArray();
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                             << QByteArray("Memoli ") << QByteArray();
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("--effacer-tout")} << 2 << QByteArray()
        << QByteArray("memoli : option inconnue « --effacer-tout » (voir memoli --aide)\n");
}

void TestCommandesE2e::textes_et_erreurs()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QByteArray, sortie);
    QFETCH(QByteArray, erreurs);
    demarrer();
    if (QTest::currentTestFailed())
        return;
    const QByteArray journal = _memoli->lire(QStringLiteral("journal.log"));
    const Memoli::Lancement r = lancer(arguments);
    QCOMPARE(r.code, code);
    QVERIFY2(r.sortie.startsWith(sortie), r.sortie.constData());
    if (erreurs.isEmpty())
        QCOMPARE(r.erreurs, QByteArray());
    else
        QCOMPARE(r.erreurs, erreurs);
    // Nothing was sent: the instance carries on as it was.
    QVERIFY(_memoli->terminer(SIGTERM));
    QCOMPARE(textes(_memoli->etat()), QStringList{QStringLiteral("une")});
    QVERIFY(!_memoli->lire(QStringLiteral("journal.log")).mid(journal.size()).contains("canal"));
}

void TestCommandesE2e::sans_ecran_data()
{
    QTest::addColumn<bool>("instance");
    QTest::addColumn<QStringList>("arguments");
    // DISPLAY as the launch has it: none when null.
    QTest::addColumn<QString>("affichage");
    QTest::addColumn<int>("code");
    // The start of what it prints.
    QTest::addColumn<QByteArray>("sortie");
    QTest::addColumn<QByteArray>("erreurs");
    // Notes shown afterwards; -1 when the instance ended.
    QTest::addColumn<int>("visibles");
    QTest::addColumn<QStringList>("restantes");

    const QStringList une{QStringLiteral("une")};
    const QString aucun;
    const QString mort = QStringLiteral(":4999");
    const auto args = [](std::initializer_list<const char*> mots) {
        QStringList liste;
        for (const char* mot : mots)
            liste << QString::fromUtf8(mot);
        return liste;
    };
    const QByteArray inconnue("memoli : option inconnue « --effacer-tout » (voir memoli --aide)\n");
    const QByteArray sans_display(
        "Memoli ne peut pas démarrer sans écran : la variable DISPLAY est vide.\n");

    // A running instance is reached through the channel alone.
    QTest::newRow("running: new note")
        << true << args({"--nouvelle-note", "du lait"}) << aucun << 0 << QByteArray()
        << QByteArray() << 2 << QStringList{QStringLiteral("une"), QStringLiteral("du lait")};
    QTest::newRow("running: toggle")
        << true << args({"--basculer"}) << aucun << 0 << QByteArray() << QByteArray() << 0 << une;
    QTest::newRow("running: quit")
        << true << args({"--quitter"}) << aucun << 0 << QByteArray() << QByteArray() << -1 << une;
    QTest::newRow("running: toggle, display that does not answer")
        << true << args({"--basculer"}) << mort << 0 << QByteArray() << QByteArray() << 0 << une;
    QTest::newRow("running: toggle, Wayland platform asked")
        << true << args({"-platform", "wayland", "--basculer"}) << aucun << 0 << QByteArray()
        << QByteArray() << 0 << une;
    QTest::newRow("running: unknown option")
        << true << args({"--effacer-tout"}) << aucun << 2 << QByteArray() << inconnue << 1 << une;
    QTest::newRow("running: help")
        << true << args({"--aide"}) << aucun << 0 << QByteArray("Utilisation : memoli")
        << QByteArray() << 1 << une;

    // None running: only what would start the program needs a display.
    QTest::newRow("none: quit") << false << args({"--quitter"}) << aucun << 1 << QByteArray()
                                << QByteArray() << 0 << une;
    QTest::newRow("none: unknown option")
        << false << args({"--effacer-tout"}) << aucun << 2 << QByteArray() << inconnue << 0 << une;
    QTest::newRow("none: version") << false << args({"--version"}) << aucun << 0
                                   << QByteArray("Memoli ") << QByteArray() << 0 << une;
    QTest::newRow("none: plain start")
        << false << args({}) << aucun << 1 << QByteArray() << sans_display << 0 << une;
    QTest::newRow("none: new note starts") << false << args({"--nouvelle-note", "du lait"}) << aucun
                                           << 1 << QByteArray() << sans_display << 0 << une;
    QTest::newRow("none: display that does not answer")
        << false << args({"--afficher"}) << mort << 1 << QByteArray()
        << QByteArray("Memoli ne peut pas démarrer sans écran : l'écran X11 :4999 ne répond "
                      "pas.\n")
        << 0 << une;
    QTest::newRow("none: Wayland platform asked")
        << false << args({"-platform", "wayland"}) << aucun << 1 << QByteArray()
        << QByteArray("Memoli ne peut pas démarrer sans écran : aucun compositeur Wayland sur ")
        << 0 << une;
}

void TestCommandesE2e::sans_ecran()
{
    QFETCH(bool, instance);
    QFETCH(QStringList, arguments);
    QFETCH(QString, affichage);
    QFETCH(int, code);
    QFETCH(QByteArray, sortie);
    QFETCH(QByteArray, erreurs);
    QFETCH(int, visibles);
    QFETCH(QStringList, restantes);
    if (instance) {
        demarrer();
        if (QTest::currentTestFailed())
            return;
    }
    // As from cron, ssh or a systemd timer: neither X11 nor Wayland, no platform chosen.
    const Memoli::Lancement r = _memoli->relancer(arguments, [&](QProcessEnvironment& env) {
        for (const char* nom :
             {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(nom));
        if (!affichage.isNull())
            env.insert(QStringLiteral("DISPLAY"), affichage);
    });
    QCOMPARE(r.code, code);
    QVERIFY2(r.sortie.startsWith(sortie), r.sortie.constData());
    QVERIFY2(erreurs.isEmpty() ? r.erreurs.isEmpty() : r.erreurs.startsWith(erreurs),
             r.erreurs.constData());

    if (!instance) {
        // Nothing started: no journal, no window.
        QCOMPARE(QDir(_memoli->dossier_donnees()).entryList(QDir::Files),
                 QStringList{QStringLiteral("notes.json")});
        QCOMPARE(notes_visibles(*_x), 0);
    } else if (visibles < 0) {
        QVERIFY(_memoli->processus().waitForFinished(15000));
        QCOMPARE(_memoli->processus().exitStatus(), QProcess::NormalExit);
        QCOMPARE(_memoli->processus().exitCode(), 0);
    } else {
        QVERIFY(attendre([&] { return notes_visibles(*_x) == visibles; }));
        QVERIFY(_memoli->terminer(SIGTERM));
    }
    QCOMPARE(textes(_memoli->etat()), restantes);
}

void TestCommandesE2e::clients_hostiles()
{
    demarrer();
    if (QTest::currentTestFailed())
        return;
    const QString canal =
        _memoli->dossier_runtime() + QStringLiteral("/MemoliDesk-instance-unique");
    const auto client = [&](const QByteArray& envoi, bool fermer) {
        auto c = std::make_unique<QLocalSocket>();
        c->connectToServer(canal);
        if (!c->waitForConnected(5000))
            return std::unique_ptr<QLocalSocket>();
        c->write(envoi);
        c->waitForBytesWritten(1000);
        if (fermer)
            c->disconnectFromServer();
        return c;
    };
    const auto muet = client({}, false);
    const auto flot = client(QByteArray(1 << 20, 'x'), false);
    const char bruit_brut[] = "\x00\xff{\"commande\": \n";
    const auto bruit = client(QByteArray(bruit_brut, sizeof bruit_brut - 1), true);
    QVERIFY(muet && flot && bruit);

    // Meanwhile the notes take typing and the commands act.
    const QString note = attendre_fenetres(*_x, QStringLiteral("^Memoli$")).value(0);
    const QRect g = geometrie(*_x, note);
    xdotool(*_x, {QStringLiteral("mousemove"), QString::number(g.center().x()),
                  QString::number(g.center().y()), QStringLiteral("click"), QStringLiteral("1")});
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("ctrl+End")});
    xdotool(*_x, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"),
                  QStringLiteral(" deux")});
    QCOMPARE(lancer({QStringLiteral("--nouvelle-note"), QStringLiteral("trois")}).code, 0);
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }));

    // Each of them is dropped and told of in the journal.
    QVERIFY(attendre(
        [&] { return _memoli->lire(QStringLiteral("journal.log")).count("commande ignorée") == 3; },
        30000));
    QVERIFY(_memoli->terminer(SIGTERM));
    QCOMPARE(textes(_memoli->etat()),
             (QStringList{QStringLiteral("une deux"), QStringLiteral("trois")}));
}

void TestCommandesE2e::flot_de_messages_illisibles()
{
    demarrer();
    if (QTest::currentTestFailed())
        return;
    const QString canal =
        _memoli->dossier_runtime() + QStringLiteral("/MemoliDesk-instance-unique");
    const int nombre = 300;
    for (int i = 0; i < nombre; ++i) {
        QLocalSocket client;
        client.connectToServer(canal);
        QVERIFY(client.waitForConnected(5000));
        client.write("pas une commande\n");
        QVERIFY(client.waitForBytesWritten(5000));
        client.disconnectFromServer();
    }

    // Each one is told, in a few lines: the first, then how many times it came again.
    const QRegularExpression repete(QStringLiteral(R"(\(répété (\d+) fois\)$)"));
    qsizetype lignes = 0;
    const auto comptes = [&] {
        int total = 0;
        lignes = 0;
        for (const QByteArray& ligne : _memoli->lire(QStringLiteral("journal.log")).split('\n')) {
            const QString texte = QString::fromUtf8(ligne).trimmed();
            if (!texte.contains(u"commande ignorée sur le canal : message illisible"))
                continue;
            ++lignes;
            const QRegularExpressionMatch m = repete.match(texte);
            total += m.hasMatch() ? m.captured(1).toInt() : 1;
        }
        return total;
    };
    QVERIFY2(attendre([&] { return comptes() == nombre; }, 60000),
             _memoli->lire(QStringLiteral("journal.log")).constData());
    QVERIFY2(lignes <= 20, _memoli->lire(QStringLiteral("journal.log")).constData());
    QVERIFY(_memoli->terminer(SIGTERM));
}

void TestCommandesE2e::actions_de_l_entree_de_bureau()
{
    // What an application menu or a dock without a tray runs: each action's Exec line.
    QFile entree(QStringLiteral(ENTREE_DE_BUREAU));
    QVERIFY(entree.open(QIODevice::ReadOnly));
    QMap<QString, QStringList> actions;
    QString groupe;
    for (const QByteArray& brute : entree.readAll().split('\n')) {
        const QString ligne = QString::fromUtf8(brute);
        if (ligne.startsWith(u"[Desktop Action "))
            groupe = ligne.mid(16).chopped(1);
        else if (!groupe.isEmpty() && ligne.startsWith(u"Exec=memoli "))
            actions[groupe] = ligne.mid(12).split(u' ');
    }
    QCOMPARE(actions.keys(),
             (QStringList{QStringLiteral("basculer"), QStringLiteral("nouvelle-note")}));

    demarrer();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(lancer(actions.value(QStringLiteral("nouvelle-note"))).code, 0);
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }));
    QCOMPARE(lancer(actions.value(QStringLiteral("basculer"))).code, 0);
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 0; }));
    QVERIFY(_memoli->terminer(SIGTERM));
}

void TestCommandesE2e::sans_zone_de_notification()
{
    // No tray host on this server. An unreadable state file makes a start-up notice.
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), "pas du JSON"));
    _memoli->lancer();
    QVERIFY(_memoli->attendre_demarrage());
    const auto journal = [&] { return _memoli->lire(QStringLiteral("journal.log")); };
    QVERIFY(attendre([&] { return journal().contains("avis sans zone de notification : "); }));

    // Once the panel had time to come, the way to the commands is told, without taking the
    // keyboard.
    const QString titre = QStringLiteral("^Memoli sans zone de notification$");
    const QString boite = attendre_fenetres(*_x, titre, 1, 60000).value(0);
    QVERIFY(!boite.isEmpty());
    QVERIFY(xdotool(*_x, {QStringLiteral("getwindowfocus")}) != boite);
    QVERIFY(_memoli->terminer(SIGTERM));

    // Only once.
    _memoli->lancer();
    QVERIFY(_memoli->attendre_demarrage());
    QVERIFY(attendre([&] { return journal().count("pas de zone de notification") == 2; }, 60000));
    QVERIFY(attendre_fenetres(*_x, titre, 1, 2000).isEmpty());
    QVERIFY(_memoli->terminer(SIGTERM));
}

QTEST_GUILESS_MAIN(TestCommandesE2e)
#include "TestCommandesE2e.moc"

// The real program, started and stopped the way a session does it.

#include "e2e.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <csignal>

using namespace e2e;

namespace {

const QByteArray ETAT_UNE_NOTE = R"({"version": 1, "reglages": {"zone": [0, 0, 1920, 1080]},
 "notes": [{"id": "n1", "texte": "sauvée", "x": 100, "y": 100}], "corbeille": []})";

} // namespace

class TestDemarrageE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void premier_demarrage_puis_arret_data();
    void premier_demarrage_puis_arret();
    void fichier_illisible_mis_de_cote();
    void demarrage_impossible_data();
    void demarrage_impossible();

private:
    std::unique_ptr<ServeurX> _x;
};

void TestDemarrageE2e::initTestCase()
{
    _x = std::make_unique<ServeurX>();
    QVERIFY2(_x->pret(), "Xvfb did not start");
}

void TestDemarrageE2e::premier_demarrage_puis_arret_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestDemarrageE2e::premier_demarrage_puis_arret()
{
    QFETCH(int, signal);
    Memoli memoli(*_x);
    memoli.lancer();
    QVERIFY(memoli.attendre_demarrage());
    QVERIFY(!QFile::exists(memoli.fichier(QStringLiteral("notes.json"))));

    QVERIFY(memoli.terminer(signal, 0));
    // The journal exists even with nothing in it; the stop wrote the first state file,
    // whose zone is the screen's.
    QVERIFY(QFile::exists(memoli.fichier(QStringLiteral("journal.log"))));
    QCOMPARE(memoli.lire(QStringLiteral("journal.log")), QByteArray());
    const QJsonObject etat = memoli.etat().object();
    QCOMPARE(etat.value(u"reglages").toObject().value(u"zone").toArray(),
             (QJsonArray{0, 0, 1920, 1080}));
    QCOMPARE(etat.value(u"notes").toArray().size(), 0);
}

void TestDemarrageE2e::fichier_illisible_mis_de_cote()
{
    Memoli memoli(*_x);
    const QByteArray illisible = "{\"notes\": [";
    QVERIFY(memoli.ecrire(QStringLiteral("notes.json"), illisible));
    QVERIFY(memoli.ecrire(QStringLiteral("notes.json.bak"), ETAT_UNE_NOTE));
    memoli.lancer();
    QVERIFY(memoli.attendre_demarrage());
    QVERIFY(memoli.terminer(SIGTERM, 0));

    const QStringList mis_de_cote =
        QDir(memoli.dossier_donnees()).entryList({QStringLiteral("notes.json.corrompu-*")});
    QCOMPARE(mis_de_cote.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^notes\\.json\\.corrompu-\\d{8}-\\d{6}$"))
                .match(mis_de_cote.front())
                .hasMatch());
    QCOMPARE(memoli.lire(mis_de_cote.front()), illisible);

    // The backup's notes were written back as the main file at the stop.
    const QJsonArray notes = memoli.etat().object().value(u"notes").toArray();
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.at(0).toObject().value(u"texte").toString(), QStringLiteral("sauvée"));
    QVERIFY(memoli.lire(QStringLiteral("journal.log"))
                .contains("ERROR memoli.depot: fichier principal illisible : "));
}

void TestDemarrageE2e::demarrage_impossible_data()
{
    // Obstacles that stop root as well as anyone: a file where a folder must go, and the
    // other way round.
    QTest::addColumn<bool>("appdata_fichier");
    QTest::addColumn<int>("erreur");
    QTest::newRow("APPDATA names a file: no data folder") << true << ENOTDIR;
    QTest::newRow("a folder in the journal's place") << false << EISDIR;
}

void TestDemarrageE2e::demarrage_impossible()
{
    // The user is told why, in the system's own words, and the program ends with status 1
    // without writing anything.
    QFETCH(bool, appdata_fichier);
    QFETCH(int, erreur);
    QTemporaryDir racine;
    const QString fichier = racine.filePath(QStringLiteral("fichier"));
    QFile f(fichier);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    Memoli memoli(*_x);
    QString cause;
    QDir temoin;
    if (appdata_fichier) {
        memoli.definir_appdata(fichier);
        cause = QStringLiteral("création du dossier %1/MemoliDesk").arg(fichier);
        temoin = QDir(racine.path());
    } else {
        QVERIFY(QDir().mkpath(memoli.fichier(QStringLiteral("journal.log"))));
        cause = QStringLiteral("ouverture de ") + memoli.fichier(QStringLiteral("journal.log"));
        temoin = QDir(memoli.dossier_donnees());
    }
    const QStringList avant = temoin.entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    memoli.lancer();
    // A sanitizer build on a busy machine can take many seconds to show the box.
    const QStringList boites = attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 1, 60000);
    QCOMPARE(boites.size(), 1);
    // A key that comes as the box shows can come before its default button: press again
    // until the program ends.
    QVERIFY(attendre(
        [&] {
            xdotool(*_x, {QStringLiteral("key"), QStringLiteral("--window"), boites.front(),
                          QStringLiteral("Return")});
            return memoli.processus().waitForFinished(500);
        },
        10000));
    QCOMPARE(memoli.processus().exitCode(), 1);
    const QString sortie = QString::fromLocal8Bit(memoli.processus().readAllStandardError());
    const QString attendu = QStringLiteral("Memoli ne peut pas démarrer : %1 : %2\n")
                                .arg(cause, qt_error_string(erreur));
    QVERIFY2(sortie.contains(attendu), qPrintable(sortie));
    QCOMPARE(temoin.entryList(QDir::NoDotAndDotDot | QDir::AllEntries), avant);
    // The server may show the box a moment after the process is gone, and give its window's
    // id to the next program: the next row must not find it.
    QVERIFY(attendre(
        [this] { return attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 1, 0).isEmpty(); }));
}

QTEST_GUILESS_MAIN(TestDemarrageE2e)
#include "TestDemarrageE2e.moc"

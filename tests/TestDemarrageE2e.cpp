// The real program, started and stopped the way a session does it.

#include "e2e.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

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
    void dossier_impossible();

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

void TestDemarrageE2e::dossier_impossible()
{
    // APPDATA names a file, so the data folder cannot be made: the user is told, and the
    // program ends with status 1 without writing anything.
    QTemporaryDir racine;
    const QString fichier = racine.filePath(QStringLiteral("fichier"));
    QFile f(fichier);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    Memoli memoli(*_x);
    memoli.definir_appdata(fichier);
    memoli.lancer();
    const QStringList boites = attendre_fenetres(*_x, QStringLiteral("^Memoli$"));
    QCOMPARE(boites.size(), 1);
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("--window"), boites.front(),
                  QStringLiteral("Return")});
    QVERIFY(memoli.processus().waitForFinished(10000));
    QCOMPARE(memoli.processus().exitCode(), 1);
    QVERIFY(memoli.processus().readAllStandardError().contains("Memoli ne peut pas démarrer"));
    QCOMPARE(QDir(racine.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1);
}

QTEST_GUILESS_MAIN(TestDemarrageE2e)
#include "TestDemarrageE2e.moc"

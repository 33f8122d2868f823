// A monitor removed for real: one 3840x1080 X screen split into two monitors, the right one
// then deleted with xrandr.

#include "e2e.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <csignal>

using namespace e2e;

Q_DECLARE_METATYPE(QList<QRect>)

class TestEcransE2e : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void ecran_retire_data();
    void ecran_retire();

private:
    int xrandr(const QStringList& arguments);

    std::unique_ptr<ServeurX> _x;
};

void TestEcransE2e::init()
{
    ServeurX::Options options;
    options.ecran = QStringLiteral("3840x1080x24");
    options.plateau = true;
    _x = std::make_unique<ServeurX>(options);
    QVERIFY2(_x->pret(), "Xvfb did not start");
    QCOMPARE(xrandr({QStringLiteral("--setmonitor"), QStringLiteral("LEFT"),
                     QStringLiteral("1920/508x1080/286+0+0"), QStringLiteral("screen")}),
             0);
    QCOMPARE(xrandr({QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
                     QStringLiteral("1920/508x1080/286+1920+0"), QStringLiteral("none")}),
             0);
}

void TestEcransE2e::cleanup()
{
    _x.reset();
}

int TestEcransE2e::xrandr(const QStringList& arguments)
{
    int code = -1;
    executer(*_x, QStringLiteral("xrandr"), arguments, &code);
    return code;
}

void TestEcransE2e::ecran_retire_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QList<QRect>>("apres");
    QTest::addColumn<QByteArray>("zoneApres");
    QTest::addColumn<int>("nombreNotices");

    QTest::newRow("zone on the removed monitor")
        << QByteArray("[1920, 0, 1920, 1080]")
        << QList<QRect>{{100, 100, 240, 200}, {1580, 800, 240, 200}}
        << QByteArray("[0,0,1920,1080]") << 1;
    QTest::newRow("zone spanning both monitors")
        << QByteArray("[0, 0, 3840, 1080]")
        << QList<QRect>{{2020, 100, 240, 200}, {3500, 800, 240, 200}}
        << QByteArray("[0,0,3840,1080]") << 0;
}

void TestEcransE2e::ecran_retire()
{
    QFETCH(QByteArray, zone);
    QFETCH(QList<QRect>, apres);
    QFETCH(QByteArray, zoneApres);
    QFETCH(int, nombreNotices);

    Memoli memoli(*_x);
    QVERIFY(memoli.ecrire(QStringLiteral("notes.json"),
                          R"({"reglages": {"zone": )" + zone + R"(}, "notes": [
 {"id": "a", "x": 2020, "y": 100, "largeur": 240, "hauteur": 200},
 {"id": "b", "x": 3500, "y": 800, "largeur": 240, "hauteur": 200}]})"));
    memoli.lancer();
    QVERIFY(!attendre_icone(*_x).isEmpty());
    const QStringList fenetres = attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 2);
    QCOMPARE(fenetres.size(), 2);

    QCOMPARE(xrandr({QStringLiteral("--delmonitor"), QStringLiteral("RIGHT")}), 0);
    QList<QRect> attendues;
    for (const QRect& note : apres)
        attendues << fenetre_de_note(*_x, note);
    QList<QRect> vues;
    QVERIFY(attendre([&] {
        vues.clear();
        for (const QString& f : fenetres)
            vues << geometrie(*_x, f);
        std::sort(vues.begin(), vues.end(),
                  [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
        return vues == attendues;
    }));
    QTest::qWait(500);
    QCOMPARE(notices(*_x).size(), nombreNotices);

    QVERIFY(memoli.terminer(SIGTERM));
    const QJsonArray lue =
        memoli.etat().object().value(u"reglages").toObject().value(u"zone").toArray();
    QCOMPARE(QJsonDocument(lue).toJson(QJsonDocument::Compact), zoneApres);
}

QTEST_GUILESS_MAIN(TestEcransE2e)
#include "TestEcransE2e.moc"

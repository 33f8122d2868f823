#include "outils.h"
#include "zone.h"

#include <QTest>

class TestZone : public QObject
{
    Q_OBJECT

private slots:
    void confiner_data();
    void confiner();
    void confiner_sans_debordement();
    void pas_clavier_data();
    void pas_clavier();
    void remapper_data();
    void remapper();
    void zone_utilisable_data();
    void zone_utilisable();
    void centrer_data();
    void centrer();
};

void TestZone::confiner_data()
{
    QTest::addColumn<Rect>("rect");
    QTest::addColumn<Rect>("zone");
    QTest::addColumn<int>("hauteurMin");
    QTest::addColumn<Rect>("attendu");

    const Rect ecran{0, 0, 1920, 1080};
    QTest::newRow("inside") << Rect{100, 100, 240, 200} << ecran << 90 << Rect{100, 100, 240, 200};
    QTest::newRow("bottom clamp, left snap")
        << Rect{5, 1000, 240, 200} << ecran << 90 << Rect{0, 880, 240, 200};
    QTest::newRow("right snap") << Rect{1670, 500, 240, 200} << ecran << 90
                                << Rect{1680, 500, 240, 200};
    QTest::newRow("13 px: no snap")
        << Rect{500, 13, 240, 200} << ecran << 90 << Rect{500, 13, 240, 200};
    QTest::newRow("12 px: snap") << Rect{500, 12, 240, 200} << ecran << 90
                                 << Rect{500, 0, 240, 200};
    QTest::newRow("left edge wins")
        << Rect{105, 100, 140, 100} << Rect{100, 100, 150, 400} << 90 << Rect{100, 100, 140, 100};
    QTest::newRow("zone narrower than a note")
        << Rect{50, 50, 240, 200} << Rect{0, 0, 100, 300} << 90 << Rect{0, 50, 140, 200};
    QTest::newRow("zone left of primary")
        << Rect{-10, 10, 240, 200} << Rect{-1920, 0, 1920, 1080} << 90 << Rect{-240, 0, 240, 200};
    QTest::newRow("collapsed keeps 38")
        << Rect{300, 300, 240, 38} << ecran << 38 << Rect{300, 300, 240, 38};
    QTest::newRow("default minimum 90")
        << Rect{300, 300, 240, 38} << ecran << 90 << Rect{300, 300, 240, 90};
    QTest::newRow("bigger than the zone")
        << Rect{2000, 1200, 3000, 50} << ecran << 90 << Rect{0, 990, 1920, 90};
}

void TestZone::confiner()
{
    QFETCH(Rect, rect);
    QFETCH(Rect, zone);
    QFETCH(int, hauteurMin);
    QFETCH(Rect, attendu);
    QCOMPARE(::confiner(rect, zone, AIMANT, hauteurMin), attendu);
}

void TestZone::confiner_sans_debordement()
{
    // Values from a hand-edited file at the ends of the 32-bit range must not overflow.
    const int max = std::numeric_limits<int>::max();
    const int min = std::numeric_limits<int>::min();
    QCOMPARE(::confiner({max, max, max, max}, {0, 0, 1920, 1080}), (Rect{0, 0, 1920, 1080}));
    QCOMPARE(::confiner({min, min, 240, 200}, {max - 100, 0, 1000, 1080}),
             (Rect{max - 100, 0, 240, 200}));
    QCOMPARE(::remapper({max, min, 240, 200}, {min, min, max, max}, {0, 0, 1920, 1080}),
             (Rect{1680, 0, 240, 200}));
}

void TestZone::pas_clavier_data()
{
    QTest::addColumn<Rect>("rect");
    QTest::addColumn<QPoint>("pas");
    QTest::addColumn<Rect>("attendu");

    QTest::newRow("plain step") << Rect{100, 100, 240, 200} << QPoint(12, -12)
                                << Rect{112, 88, 240, 200};
    QTest::newRow("left edge: past the snap")
        << Rect{0, 100, 240, 200} << QPoint(12, 0) << Rect{13, 100, 240, 200};
    QTest::newRow("top edge: past the snap")
        << Rect{100, 0, 240, 200} << QPoint(0, 12) << Rect{100, 13, 240, 200};
    QTest::newRow("right edge: past the snap")
        << Rect{1680, 100, 240, 200} << QPoint(-12, 0) << Rect{1667, 100, 240, 200};
    QTest::newRow("bottom edge: past the snap")
        << Rect{100, 880, 240, 200} << QPoint(0, -12) << Rect{100, 867, 240, 200};
    QTest::newRow("13 px from the edge: back onto it")
        << Rect{13, 100, 240, 200} << QPoint(-12, 0) << Rect{0, 100, 240, 200};
    QTest::newRow("toward the edge within reach: onto it")
        << Rect{1660, 100, 240, 200} << QPoint(12, 0) << Rect{1680, 100, 240, 200};
    QTest::newRow("far outside, toward the zone: clamped onto the edge")
        << Rect{-500, 100, 240, 200} << QPoint(12, 0) << Rect{0, 100, 240, 200};
    QTest::newRow("against the edge, into it: stays")
        << Rect{0, 100, 240, 200} << QPoint(-12, 0) << Rect{0, 100, 240, 200};
    QTest::newRow("as wide as the zone: stays")
        << Rect{0, 100, 1920, 200} << QPoint(12, 0) << Rect{0, 100, 1920, 200};
}

void TestZone::pas_clavier()
{
    QFETCH(Rect, rect);
    QFETCH(QPoint, pas);
    QFETCH(Rect, attendu);
    QCOMPARE(::pas_clavier(rect, pas.x(), pas.y(), {0, 0, 1920, 1080}), attendu);
}

void TestZone::remapper_data()
{
    QTest::addColumn<Rect>("rect");
    QTest::addColumn<Rect>("ancienne");
    QTest::addColumn<Rect>("nouvelle");
    QTest::addColumn<Rect>("attendu");

    QTest::newRow("fractions carried over")
        << Rect{100, 100, 240, 200} << Rect{0, 0, 1920, 1080} << Rect{1920, 0, 1280, 1024}
        << Rect{1947, 90, 240, 200};
    QTest::newRow("halves to even: 320.5, 275.5")
        << Rect{100, 100, 241, 151} << Rect{0, 0, 1024, 768} << Rect{0, 0, 2048, 1536}
        << Rect{320, 276, 241, 151};
    QTest::newRow("halves to even: 322.5") << Rect{101, 100, 241, 151} << Rect{0, 0, 1024, 768}
                                           << Rect{0, 0, 2048, 1536} << Rect{322, 276, 241, 151};
    QTest::newRow("clamped after the move") << Rect{1600, 800, 300, 250} << Rect{0, 0, 1920, 1080}
                                            << Rect{0, 0, 800, 600} << Rect{500, 350, 300, 250};
    QTest::newRow("empty old zone") << Rect{300, 200, 240, 200} << Rect{0, 0, 0, 0}
                                    << Rect{100, 50, 800, 600} << Rect{100, 50, 240, 200};
    QTest::newRow("same zone raises to 90") << Rect{300, 200, 240, 38} << Rect{0, 0, 1920, 1080}
                                            << Rect{0, 0, 1920, 1080} << Rect{300, 200, 240, 90};
    QTest::newRow("lost screen, 1920 pair")
        << Rect{3500, 800, 240, 200} << Rect{1920, 0, 1920, 1080} << Rect{0, 0, 1920, 1080}
        << Rect{1580, 800, 240, 200};
    QTest::newRow("lost screen, 1366") << Rect{2500, 500, 300, 250} << Rect{1366, 0, 1920, 1080}
                                       << Rect{0, 0, 1366, 768} << Rect{764, 319, 300, 250};
}

void TestZone::remapper()
{
    QFETCH(Rect, rect);
    QFETCH(Rect, ancienne);
    QFETCH(Rect, nouvelle);
    QFETCH(Rect, attendu);
    QCOMPARE(::remapper(rect, ancienne, nouvelle), attendu);
}

void TestZone::zone_utilisable_data()
{
    QTest::addColumn<Rect>("zone");
    QTest::addColumn<bool>("gardee");

    // Screens (0, 0, 2560, 1440) and (2560, 0, 1920, 1080).
    QTest::newRow("too narrow") << Rect{0, 0, 199, 1000} << false;
    QTest::newRow("exactly the minimum") << Rect{0, 0, 200, 150} << true;
    QTest::newRow("too low") << Rect{0, 0, 800, 149} << false;
    QTest::newRow("off every screen") << Rect{5000, 0, 800, 600} << false;
    QTest::newRow("overlaps the second screen") << Rect{4400, 100, 800, 600} << true;
    QTest::newRow("touches an edge only") << Rect{0, 1440, 800, 600} << false;
    QTest::newRow("a 20 px strip") << Rect{-780, 0, 800, 600} << true;
}

void TestZone::zone_utilisable()
{
    QFETCH(Rect, zone);
    QFETCH(bool, gardee);
    const ListeEcrans ecrans{{0, 0, 2560, 1440}, {2560, 0, 1920, 1080}};
    const Rect defaut = ecrans.front();
    QCOMPARE(::zone_utilisable(zone, ecrans, defaut), gardee ? zone : defaut);
    QVERIFY(!intersecte(zone, {}));
}

void TestZone::centrer_data()
{
    QTest::addColumn<Rect>("zone");
    QTest::addColumn<Rect>("attendu");

    QTest::newRow("1920") << Rect{0, 0, 1920, 1080} << Rect{840, 440, 240, 200};
    QTest::newRow("1366") << Rect{0, 0, 1366, 768} << Rect{563, 284, 240, 200};
    QTest::newRow("odd halves dropped") << Rect{0, 0, 1365, 767} << Rect{562, 283, 240, 200};
    QTest::newRow("snaps to both edges") << Rect{0, 0, 250, 210} << Rect{0, 0, 240, 200};
    QTest::newRow("cut to the zone") << Rect{10, 10, 199, 150} << Rect{10, 10, 199, 150};
    QTest::newRow("negative, odd difference")
        << Rect{-1280, -200, 1280, 1024} << Rect{-760, 212, 240, 200};
}

void TestZone::centrer()
{
    QFETCH(Rect, zone);
    QFETCH(Rect, attendu);
    QCOMPARE(::centrer(240, 200, zone), attendu);
}

QTEST_GUILESS_MAIN(TestZone)
#include "TestZone.moc"

#include "outils.h"
#include "zone_editeur.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <optional>

namespace {

// One step of a gesture: "press x y", "move x y", "release x y" (overlay positions) or
// "key <name>".
using Geste = QStringList;

// A move while a button is held, as the window system sends it: QTest::mouseMove on a
// widget carries no button.
void glisser(QWidget& widget, const QPoint& point)
{
    QMouseEvent mouvement(QEvent::MouseMove, point, widget.mapToGlobal(point), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &mouvement);
}

// Plays the gesture; a step it does not know fails the test, rather than being taken for a
// move.
void jouer(SelecteurZone& selecteur, const Geste& geste)
{
    static const QHash<QString, Qt::Key> touches{{QStringLiteral("Escape"), Qt::Key_Escape},
                                                 {QStringLiteral("Return"), Qt::Key_Return},
                                                 {QStringLiteral("Enter"), Qt::Key_Enter},
                                                 {QStringLiteral("A"), Qt::Key_A},
                                                 {QStringLiteral("Space"), Qt::Key_Space}};
    for (const QString& pas : geste) {
        const QStringList mots = pas.split(u' ');
        const QString& action = mots.at(0);
        if (action == u"key" && mots.size() == 2 && touches.contains(mots.at(1))) {
            QTest::keyClick(&selecteur, touches.value(mots.at(1)));
            continue;
        }
        bool x_lu = false;
        bool y_lu = false;
        const QPoint point =
            mots.size() == 3 ? QPoint(mots.at(1).toInt(&x_lu), mots.at(2).toInt(&y_lu)) : QPoint();
        QVERIFY2(x_lu && y_lu, qPrintable(QStringLiteral("unknown step: ") + pas));
        if (action == u"press")
            QTest::mousePress(&selecteur, Qt::LeftButton, {}, point);
        else if (action == u"release")
            QTest::mouseRelease(&selecteur, Qt::LeftButton, {}, point);
        else if (action == u"move")
            glisser(selecteur, point);
        else
            QFAIL(qPrintable(QStringLiteral("unknown step: ") + pas));
    }
}

bool proche(const QColor& lu, const QColor& attendu)
{
    return qAbs(lu.red() - attendu.red()) <= 2 && qAbs(lu.green() - attendu.green()) <= 2
        && qAbs(lu.blue() - attendu.blue()) <= 2 && qAbs(lu.alpha() - attendu.alpha()) <= 2;
}

const QColor VOILE(0, 0, 0, 120);

// The bounding box of whatever is drawn on the dimmed part, outside `sauf`.
QRect encre(const QImage& image, const QRect& sauf = {})
{
    QRect boite;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!sauf.contains(x, y) && !proche(image.pixelColor(x, y), VOILE))
                boite |= QRect(x, y, 1, 1);
    return boite;
}

} // namespace

class TestZoneEditeur : public QObject
{
    Q_OBJECT

private slots:
    void rectangle_entre_data();
    void rectangle_entre();
    void est_acceptable_data();
    void est_acceptable();
    void automate_data();
    void automate();
    void position_sur_le_bureau();
    void peinture_data();
    void peinture();
    void instruction_data();
    void instruction();
    void dimensions_data();
    void dimensions();
    void demander_zone_data();
    void demander_zone();
};

void TestZoneEditeur::rectangle_entre_data()
{
    QTest::addColumn<QPoint>("depart");
    QTest::addColumn<QPoint>("arrivee");
    QTest::addColumn<Rect>("attendu");

    QTest::newRow("down right") << QPoint(100, 100) << QPoint(300, 250) << Rect{100, 100, 200, 150};
    QTest::newRow("up left") << QPoint(300, 250) << QPoint(100, 100) << Rect{100, 100, 200, 150};
    QTest::newRow("up right") << QPoint(100, 250) << QPoint(300, 100) << Rect{100, 100, 200, 150};
    QTest::newRow("one pixel") << QPoint(7, 9) << QPoint(7, 9) << Rect{7, 9, 0, 0};
    QTest::newRow("left of the primary")
        << QPoint(-1910, 20) << QPoint(-100, 500) << Rect{-1910, 20, 1810, 480};
}

void TestZoneEditeur::rectangle_entre()
{
    QFETCH(QPoint, depart);
    QFETCH(QPoint, arrivee);
    QFETCH(Rect, attendu);
    QCOMPARE(::rectangle_entre(depart, arrivee), attendu);
}

void TestZoneEditeur::est_acceptable_data()
{
    QTest::addColumn<Rect>("rect");
    QTest::addColumn<bool>("attendu");

    QTest::newRow("200 x 150") << Rect{0, 0, 200, 150} << true;
    QTest::newRow("199 x 150") << Rect{0, 0, 199, 150} << false;
    QTest::newRow("200 x 149") << Rect{0, 0, 200, 149} << false;
    QTest::newRow("0 x 0") << Rect{5, 5, 0, 0} << false;
    QTest::newRow("two screens") << Rect{-1920, 0, 3840, 1080} << true;
}

void TestZoneEditeur::est_acceptable()
{
    QFETCH(Rect, rect);
    QFETCH(bool, attendu);
    QCOMPARE(::est_acceptable(rect), attendu);
}

void TestZoneEditeur::automate_data()
{
    QTest::addColumn<Geste>("geste");
    QTest::addColumn<std::optional<Rect>>("choisie");
    QTest::addColumn<std::optional<Rect>>("trace");

    const std::optional<Rect> rien;
    const std::optional<Rect> zone = Rect{100, 100, 200, 150};
    const QString press = QStringLiteral("press 100 100");
    const QString release = QStringLiteral("release 300 250");
    const QString move = QStringLiteral("move 300 250");
    const QString move_etroit = QStringLiteral("move 299 250");
    const QString echap = QStringLiteral("key Escape");

    QTest::newRow("drag and release") << Geste{press, move, release} << zone << zone;
    QTest::newRow("drag backwards")
        << Geste{QStringLiteral("press 300 250"), QStringLiteral("move 100 100"),
                 QStringLiteral("release 100 100")}
        << zone << zone;
    QTest::newRow("199 wide: refused, stays drawn")
        << Geste{press, move_etroit, QStringLiteral("release 299 250")} << rien
        << std::optional<Rect>(Rect{100, 100, 199, 150});
    QTest::newRow("149 high: refused")
        << Geste{press, QStringLiteral("move 300 249"), QStringLiteral("release 300 249")} << rien
        << std::optional<Rect>(Rect{100, 100, 200, 149});
    QTest::newRow("refused, then a new press starts over")
        << Geste{press, move_etroit, QStringLiteral("release 299 250"),
                 QStringLiteral("press 400 300")}
        << rien << std::optional<Rect>(Rect{400, 300, 0, 0});
    QTest::newRow("refused, then a new drag") << Geste{press,
                                                       move_etroit,
                                                       QStringLiteral("release 299 250"),
                                                       QStringLiteral("press 400 300"),
                                                       QStringLiteral("move 700 500"),
                                                       QStringLiteral("release 700 500")}
                                              << std::optional<Rect>(Rect{400, 300, 300, 200})
                                              << std::optional<Rect>(Rect{400, 300, 300, 200});
    QTest::newRow("click without moving") << Geste{press, QStringLiteral("release 100 100")} << rien
                                          << std::optional<Rect>(Rect{100, 100, 0, 0});
    QTest::newRow("a second press during a drag starts over")
        << Geste{press, move, QStringLiteral("press 50 60")} << rien
        << std::optional<Rect>(Rect{50, 60, 0, 0});
    QTest::newRow("move without a press") << Geste{move} << rien << rien;
    QTest::newRow("Return during the drag")
        << Geste{press, move, QStringLiteral("key Return")} << zone << zone;
    QTest::newRow("keypad Enter during the drag")
        << Geste{press, move, QStringLiteral("key Enter")} << zone << zone;
    QTest::newRow("Return on a refused drag")
        << Geste{press, move_etroit, QStringLiteral("key Return")} << rien
        << std::optional<Rect>(Rect{100, 100, 199, 150});
    QTest::newRow("Return before any press") << Geste{QStringLiteral("key Return")} << rien << rien;
    QTest::newRow("other keys do nothing")
        << Geste{press, move, QStringLiteral("key A"), QStringLiteral("key Space")} << rien << zone;
    QTest::newRow("Escape before any press") << Geste{echap} << rien << rien;
    QTest::newRow("Escape during a drag") << Geste{press, move, echap} << rien << rien;
    QTest::newRow("Escape after a refused drag")
        << Geste{press, move_etroit, QStringLiteral("release 299 250"), echap} << rien << rien;
}

void TestZoneEditeur::automate()
{
    QFETCH(Geste, geste);
    QFETCH(std::optional<Rect>, choisie);
    QFETCH(std::optional<Rect>, trace);

    SelecteurZone selecteur({0, 0, 800, 600});
    selecteur.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selecteur));
    QSignalSpy choix(&selecteur, &SelecteurZone::zone_choisie);

    jouer(selecteur, geste);
    if (QTest::currentTestFailed())
        return;

    const bool ferme = choisie || geste.last() == u"key Escape";
    QCOMPARE(selecteur.isVisible(), !ferme);
    QCOMPARE(choix.size(), choisie ? 1 : 0);
    if (choisie)
        QCOMPARE(choix.front().front().value<Rect>(), *choisie);
    QCOMPARE(selecteur.trace(), trace);
}

void TestZoneEditeur::position_sur_le_bureau()
{
    // A desktop whose top-left corner lies on a screen left of the primary one.
    SelecteurZone selecteur({-1920, 0, 3840, 1080});
    selecteur.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selecteur));
    QCOMPARE(selecteur.geometry(), QRect(-1920, 0, 3840, 1080));
    QTest::mousePress(&selecteur, Qt::LeftButton, {}, QPoint(10, 20));
    QCOMPARE(selecteur.trace(), std::optional<Rect>(Rect{-1910, 20, 0, 0}));
    glisser(selecteur, QPoint(2110, 520));
    QCOMPARE(selecteur.trace(), std::optional<Rect>(Rect{-1910, 20, 2100, 500}));
}

void TestZoneEditeur::peinture_data()
{
    QTest::addColumn<QPoint>("arrivee");
    QTest::addColumn<QColor>("contour");

    QTest::newRow("acceptable: white") << QPoint(300, 250) << QColor(0xff, 0xff, 0xff);
    QTest::newRow("too narrow: light red") << QPoint(299, 250) << QColor(0xff, 0x8a, 0x8a);
    QTest::newRow("too low: light red") << QPoint(300, 249) << QColor(0xff, 0x8a, 0x8a);
}

void TestZoneEditeur::peinture()
{
    QFETCH(QPoint, arrivee);
    QFETCH(QColor, contour);

    SelecteurZone selecteur({0, 0, 800, 600});
    selecteur.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selecteur));
    const QColor& voile = VOILE;
    const auto compte = [](const QImage& image, const QRect& zone, const QColor& couleur) {
        int n = 0;
        for (int y = zone.top(); y <= zone.bottom(); ++y)
            for (int x = zone.left(); x <= zone.right(); ++x)
                n += proche(image.pixelColor(x, y), couleur) ? 1 : 0;
        return n;
    };

    // Before any press: everything dimmed, the instruction in white near the top, nothing in
    // the middle.
    QImage image = selecteur.grab().toImage();
    QVERIFY(proche(image.pixelColor(5, 5), voile));
    QVERIFY(proche(image.pixelColor(400, 300), voile));
    QVERIFY(compte(image, QRect(0, 0, 800, 200), Qt::white) > 20);
    QCOMPARE(compte(image, QRect(0, 200, 800, 400), Qt::white), 0);

    selecteur.debuter({100, 100});
    selecteur.etendre(arrivee);
    image = selecteur.grab().toImage();
    // Dimmed outside, the desktop itself inside, the outline in the verdict's colour.
    for (const QPoint& dehors : {QPoint(5, 5), QPoint(95, 150), QPoint(150, 400), QPoint(700, 300)})
        QVERIFY2(proche(image.pixelColor(dehors), voile),
                 qPrintable(image.pixelColor(dehors).name(QColor::HexArgb)));
    for (const QPoint& dedans : {QPoint(150, 200), QPoint(290, 240), QPoint(110, 240)})
        QCOMPARE(image.pixelColor(dedans).alpha(), 0);
    for (const QPoint& bord :
         {QPoint(100, 180), QPoint(200, 100), QPoint(arrivee.x(), 180), QPoint(200, arrivee.y())})
        QVERIFY2(proche(image.pixelColor(bord), contour),
                 qPrintable(image.pixelColor(bord).name(QColor::HexArgb)));
    // The size text sits at the top left inside the rectangle; no instruction any more (looked
    // for right of the rectangle, clear of its outline).
    QVERIFY(compte(image, QRect(106, 106, 80, 20), contour) > 20);
    QCOMPARE(compte(image, QRect(310, 0, 490, 200), Qt::white), 0);
}

void TestZoneEditeur::instruction_data()
{
    QTest::addColumn<Rect>("bureau");

    // The offscreen platform's primary screen: 800 × 800 at the origin.
    QTest::newRow("one screen") << Rect{0, 0, 800, 800};
    QTest::newRow("primary right of another screen") << Rect{-800, 0, 1600, 800};
    QTest::newRow("primary left of another screen") << Rect{0, 0, 1600, 800};
}

void TestZoneEditeur::instruction()
{
    QFETCH(Rect, bureau);
    SelecteurZone selecteur(bureau);
    selecteur.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selecteur));

    // Whole, centred across the primary screen, in its upper third: never on the seam between
    // two screens, nor over the settings dialog in the middle of the primary one.
    const QRect texte = encre(selecteur.grab().toImage());
    const QRect primaire =
        QGuiApplication::primaryScreen()->geometry().translated(-bureau.x, -bureau.y);
    const QRect attendu =
        QFontMetrics(selecteur.font())
            .tightBoundingRect(QStringLiteral("Trace la zone d'affichage — Échap pour annuler"));
    const QByteArray vu = QStringLiteral("%1,%2 %3×%4")
                              .arg(texte.x())
                              .arg(texte.y())
                              .arg(texte.width())
                              .arg(texte.height())
                              .toUtf8();
    // Whole: fonts drawn without their real glyphs (wine) leave a little less ink than the
    // metrics say, while a clipped text loses a word or more.
    QVERIFY2(texte.width() >= attendu.width() * 85 / 100, vu.constData());
    QVERIFY2(qAbs(texte.center().x() - primaire.center().x()) <= 3, vu.constData());
    QVERIFY2(texte.top() > primaire.top()
                 && texte.bottom() < primaire.top() + primaire.height() / 3,
             vu.constData());
}

void TestZoneEditeur::dimensions_data()
{
    QTest::addColumn<QPoint>("depart");
    QTest::addColumn<QPoint>("arrivee");
    QTest::addColumn<QString>("texte");

    QTest::newRow("click without moving")
        << QPoint(100, 100) << QPoint(100, 100) << QStringLiteral("0 × 0");
    QTest::newRow("too small to hold it")
        << QPoint(100, 100) << QPoint(140, 118) << QStringLiteral("40 × 18");
    QTest::newRow("in the bottom right corner")
        << QPoint(790, 594) << QPoint(796, 598) << QStringLiteral("6 × 4");
    QTest::newRow("on the left edge, at the bottom")
        << QPoint(0, 590) << QPoint(3, 599) << QStringLiteral("3 × 9");
}

void TestZoneEditeur::dimensions()
{
    QFETCH(QPoint, depart);
    QFETCH(QPoint, arrivee);
    QFETCH(QString, texte);

    SelecteurZone selecteur({0, 0, 800, 600});
    selecteur.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selecteur));
    selecteur.debuter(depart);
    selecteur.etendre(arrivee);

    // Written out in full beside the rectangle, whose outline is left out of the count.
    const QRect trace = QRect(depart, arrivee).normalized().adjusted(-3, -3, 3, 3);
    const QRect ecrit = encre(selecteur.grab().toImage(), trace);
    const QRect attendu = QFontMetrics(selecteur.font()).tightBoundingRect(texte);
    QVERIFY2(!ecrit.isEmpty(), "no size shown");
    QVERIFY2(ecrit.width() >= attendu.width() * 85 / 100 && ecrit.height() >= attendu.height() / 2,
             qPrintable(QStringLiteral("%1×%2 drawn, %3×%4 expected")
                            .arg(ecrit.width())
                            .arg(ecrit.height())
                            .arg(attendu.width())
                            .arg(attendu.height())));
}

void TestZoneEditeur::demander_zone_data()
{
    QTest::addColumn<Geste>("geste");
    QTest::addColumn<std::optional<Rect>>("attendu");

    QTest::newRow("drawn") << Geste{QStringLiteral("press 100 100"), QStringLiteral("move 300 250"),
                                    QStringLiteral("key Return")}
                           << std::optional<Rect>(Rect{100, 100, 200, 150});
    QTest::newRow("refused, then Escape")
        << Geste{QStringLiteral("press 100 100"), QStringLiteral("move 120 120"),
                 QStringLiteral("key Return"), QStringLiteral("key Escape")}
        << std::optional<Rect>();
}

void TestZoneEditeur::demander_zone()
{
    QFETCH(Geste, geste);
    QFETCH(std::optional<Rect>, attendu);

    // The overlay exists only while demander_zone waits: act on it from inside that wait.
    QPointer<SelecteurZone> vu;
    QRect geometrie;
    Qt::WindowModality modalite = Qt::NonModal;
    Qt::WindowFlags drapeaux;
    QTimer::singleShot(0, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* s = qobject_cast<SelecteurZone*>(w); s && s->isVisible())
                vu = s;
        if (!vu)
            return;
        geometrie = vu->geometry();
        modalite = vu->windowModality();
        drapeaux = vu->windowFlags();
        jouer(*vu, geste);
        // A failed step must not leave the overlay waiting for ever.
        if (QTest::currentTestFailed())
            vu->close();
    });
    const std::optional<Rect> zone = ::demander_zone();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!vu); // deleted before demander_zone returns
    QCOMPARE(zone, attendu);
    QCOMPARE(geometrie, QGuiApplication::primaryScreen()->virtualGeometry());
    QCOMPARE(modalite, Qt::ApplicationModal);
    QVERIFY(drapeaux.testFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
}

QTEST_MAIN(TestZoneEditeur)
#include "TestZoneEditeur.moc"

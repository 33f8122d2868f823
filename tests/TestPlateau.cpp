#include "plateau.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

class TestPlateau : public QObject
{
    Q_OBJECT

private slots:
    void icone_data();
    void icone();
    void menu();
    void entrees_emettent();
    void mettre_a_jour();
    void activation_data();
    void activation();
};

void TestPlateau::icone_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QColor>("couleur");

    QTest::newRow("transparent corner") << QPoint(2, 2) << QColor(0, 0, 0, 0);
    QTest::newRow("cut corner stays transparent") << QPoint(54, 54) << QColor(0, 0, 0, 0);
    QTest::newRow("sheet") << QPoint(30, 45) << QColor(0xFE, 0xF3, 0xA7);
    QTest::newRow("fold") << QPoint(45, 45) << QColor(0xe8, 0xd9, 0x8a);
    // A 1-pixel antialiased line on y = 20 covers half of rows 19 and 20: grey over paper.
    QTest::newRow("ruled line") << QPoint(32, 20) << QColor(0xb4, 0xaf, 0x89);
    QTest::newRow("between the lines") << QPoint(32, 25) << QColor(0xFE, 0xF3, 0xA7);
}

void TestPlateau::icone()
{
    QFETCH(QPoint, point);
    QFETCH(QColor, couleur);
    const QImage image = icone_memoli().pixmap(64, 64).toImage();
    QCOMPARE(image.size(), QSize(64, 64));
    const QColor lu = image.pixelColor(point);
    if (couleur.alpha() == 0) {
        QCOMPARE(lu.alpha(), 0);
        return;
    }
    QVERIFY2(qAbs(lu.red() - couleur.red()) <= 40 && qAbs(lu.green() - couleur.green()) <= 40
                 && qAbs(lu.blue() - couleur.blue()) <= 40 && lu.alpha() > 200,
             qPrintable(lu.name(QColor::HexArgb)));
}

void TestPlateau::menu()
{
    Plateau plateau;
    QCOMPARE(plateau.toolTip(), QStringLiteral("Memoli"));
    QCOMPARE(plateau.contextMenu(), plateau.menu());
    QStringList textes;
    for (const QAction* a : plateau.menu()->actions()) {
        textes << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QVERIFY(!a->isCheckable());
        QVERIFY(a->shortcut().isEmpty());
        QCOMPARE(a->isEnabled(), a != plateau.action_restaurer());
    }
    QCOMPARE(textes,
             (QStringList{QStringLiteral("Nouvelle note"), QStringLiteral("Masquer les memoli"),
                          QStringLiteral("Restaurer la dernière note supprimée"),
                          QStringLiteral("-"), QStringLiteral("Toutes les notes\u2026"),
                          QStringLiteral("Historique\u2026"), QStringLiteral("-"),
                          QStringLiteral("Réglages\u2026"), QStringLiteral("Quitter")}));
}

void TestPlateau::entrees_emettent()
{
    Plateau plateau;
    plateau.action_restaurer()->setEnabled(true);
    const QList<void (Plateau::*)()> signaux{
        &Plateau::nouvelle,   &Plateau::basculer, &Plateau::restaurer, &Plateau::toutes,
        &Plateau::historique, &Plateau::reglages, &Plateau::quitter};
    QList<QAction*> entrees = plateau.menu()->actions();
    entrees.removeIf([](const QAction* a) { return a->isSeparator(); });
    QCOMPARE(entrees.size(), signaux.size());
    for (int i = 0; i < signaux.size(); ++i) {
        std::vector<std::unique_ptr<QSignalSpy>> espions;
        for (auto signal : signaux)
            espions.push_back(std::make_unique<QSignalSpy>(&plateau, signal));
        entrees[i]->trigger();
        for (int j = 0; j < signaux.size(); ++j)
            QCOMPARE(espions[j]->size(), i == j ? 1 : 0);
    }
}

void TestPlateau::mettre_a_jour()
{
    Plateau plateau;
    plateau.mettre_a_jour(false, true);
    QCOMPARE(plateau.action_basculer()->text(), QStringLiteral("Afficher les memoli"));
    QVERIFY(plateau.action_restaurer()->isEnabled());
    plateau.mettre_a_jour(true, false);
    QCOMPARE(plateau.action_basculer()->text(), QStringLiteral("Masquer les memoli"));
    QVERIFY(!plateau.action_restaurer()->isEnabled());
}

void TestPlateau::activation_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("raison");
    QTest::addColumn<int>("bascules");
    QTest::newRow("click") << QSystemTrayIcon::Trigger << 1;
    QTest::newRow("context click") << QSystemTrayIcon::Context << 0;
    QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << 0;
    QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << 0;
}

void TestPlateau::activation()
{
    QFETCH(QSystemTrayIcon::ActivationReason, raison);
    QFETCH(int, bascules);
    Plateau plateau;
    QSignalSpy espion(&plateau, &Plateau::basculer);
    emit plateau.activated(raison);
    QCOMPARE(espion.size(), bascules);
}

QTEST_MAIN(TestPlateau)
#include "TestPlateau.moc"

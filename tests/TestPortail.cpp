#include "combinaison.h"
#include "raccourci_portail.h"

#include <QTest>

// What the desktop's portal is asked for: the pure translation of our combinations into its
// trigger syntax. The portal itself is tried end to end, against a stand-in (TestPortailE2e).
class TestPortail : public QObject
{
    Q_OBJECT

private slots:
    void declencheur_data();
    void declencheur();
};

void TestPortail::declencheur_data()
{
    QTest::addColumn<QString>("combinaison");
    QTest::addColumn<QString>("declencheur");

    const auto ligne = [](const char* nom, const char* combinaison, const char* declencheur) {
        QTest::newRow(nom) << QString::fromUtf8(combinaison) << QString::fromUtf8(declencheur);
    };
    ligne("a letter is its lower-case keysym", "Ctrl+Alt+N", "CTRL+ALT+n");
    ligne("with Shift the key stays on its base level", "Ctrl+Alt+Shift+N", "CTRL+ALT+SHIFT+n");
    ligne("modifiers in one order, however written", "shift+win+alt+ctrl+a",
          "CTRL+ALT+SHIFT+LOGO+a");
    ligne("Meta is the logo key", "Meta+Z", "LOGO+z");
    ligne("a digit is its own keysym", "Alt+5", "ALT+5");
    ligne("function keys", "Control+Maj+F5", "CTRL+SHIFT+F5");
    ligne("the last function key", "Win+F24", "LOGO+F24");
    ligne("leading zeros gone", "Ctrl+Alt+F01", "CTRL+ALT+F1");
    ligne("F alone is the letter", "Ctrl+F", "CTRL+f");
    ligne("a Latin-1 letter by its lower-case code point", "Ctrl+É", "CTRL+U00E9");
    ligne("a Cyrillic letter likewise", "Ctrl+Alt+Ж", "CTRL+ALT+U0436");
    ligne("a letter without case as it is", "Ctrl+中", "CTRL+U4E2D");
    ligne("a digit of another script by its code point", "Alt+٣", "ALT+U0663");
}

void TestPortail::declencheur()
{
    QFETCH(QString, combinaison);
    QFETCH(QString, declencheur);
    const std::optional<Combinaison> lue = analyser_combinaison(combinaison);
    QVERIFY(lue);
    QCOMPARE(declencheur_portail(lue->modificateurs, lue->code), declencheur);
}

QTEST_GUILESS_MAIN(TestPortail)
#include "TestPortail.moc"

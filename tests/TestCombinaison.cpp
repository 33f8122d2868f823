#include "combinaison.h"

#include <QTest>

class TestCombinaison : public QObject
{
    Q_OBJECT

private slots:
    void lecture_data();
    void lecture();
    void litteral_data();
    void litteral();
};

void TestCombinaison::lecture_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<bool>("lisible");
    QTest::addColumn<unsigned>("modificateurs");
    QTest::addColumn<unsigned>("code");

    const auto lue = [](const char* nom, const QString& texte, unsigned m, unsigned code) {
        QTest::newRow(nom) << texte << true << (m | MOD_NOREPEAT) << code;
    };
    const auto illisible = [](const char* nom, const QString& texte) {
        QTest::newRow(nom) << texte << false << 0u << 0u;
    };
    lue("défaut masquer", QStringLiteral("Ctrl+Alt+N"), MOD_CONTROL | MOD_ALT, 78);
    lue("défaut nouvelle", QStringLiteral("Ctrl+Alt+Shift+N"), MOD_CONTROL | MOD_ALT | MOD_SHIFT,
        78);
    lue("casse et espaces", QStringLiteral("  ctrl + ALT + n  "), MOD_CONTROL | MOD_ALT, 78);
    lue("espaces Unicode", QStringLiteral("\u3000Ctrl\u00a0+\tn\u2028"), MOD_CONTROL, 78);
    lue("control maj F5", QStringLiteral("Control+Maj+F5"), MOD_CONTROL | MOD_SHIFT, 116);
    lue("win F24", QStringLiteral("Win+F24"), MOD_WIN, 135);
    lue("meta", QStringLiteral("meta+a"), MOD_WIN, 65);
    lue("zéro en tête", QStringLiteral("Ctrl+Alt+F01"), MOD_CONTROL | MOD_ALT, 112);
    lue("chiffre", QStringLiteral("Alt+5"), MOD_ALT, 53);
    lue("F seul est une lettre", QStringLiteral("Ctrl+F"), MOD_CONTROL, 70);
    lue("mot répété", QStringLiteral("Ctrl+Ctrl+N"), MOD_CONTROL, 78);
    lue("segments vides", QStringLiteral("Ctrl++ +N"), MOD_CONTROL, 78);
    lue("lettre accentuée", QStringLiteral("Ctrl+Alt+é"), MOD_CONTROL | MOD_ALT, 0xc9);
    lue("lettre grecque", QStringLiteral("Alt+ω"), MOD_ALT, 0x3a9);
    lue("lettre en titre", QStringLiteral("Alt+ǅ"), MOD_ALT, 0x1c4);
    lue("hors du plan de base", QStringLiteral("Alt+𝐀"), MOD_ALT, 0x1d400);
    lue("chiffre arabe", QStringLiteral("Alt+٣"), MOD_ALT, 0x663);
    lue("exposant seul", QStringLiteral("Alt+²"), MOD_ALT, 0xb2);
    lue("F en chiffres arabes", QStringLiteral("Ctrl+F١٢"), MOD_CONTROL, 123);
    lue("F en chiffres devanagari", QStringLiteral("Ctrl+F०५"), MOD_CONTROL, 116);
    illisible("vide", QString());
    illisible("un segment", QStringLiteral("N"));
    illisible("plus final", QStringLiteral("Ctrl+"));
    illisible("touche plus", QStringLiteral("Ctrl++"));
    illisible("pas de touche", QStringLiteral("Ctrl+Alt"));
    illisible("F0", QStringLiteral("Ctrl+F0"));
    illisible("F25", QStringLiteral("Ctrl+F25"));
    illisible("F très long", QStringLiteral("Ctrl+F99999999999999999999"));
    illisible("nom de touche", QStringLiteral("Ctrl+Espace"));
    illisible("mot inconnu", QStringLiteral("Strg+N"));
    illisible("majuscule de deux lettres", QStringLiteral("Ctrl+ß"));
    illisible("minuscule de deux lettres", QStringLiteral("Ctrl+İ"));
    illisible("F en exposant", QStringLiteral("Ctrl+F²"));
    illisible("symbole", QStringLiteral("Ctrl+€"));
    illisible("chiffre romain", QStringLiteral("Ctrl+Ⅳ"));
}

void TestCombinaison::lecture()
{
    QFETCH(QString, texte);
    QFETCH(bool, lisible);
    QFETCH(unsigned, modificateurs);
    QFETCH(unsigned, code);

    const auto lue = analyser_combinaison(texte);
    QCOMPARE(lue.has_value(), lisible);
    if (lue) {
        QCOMPARE(lue->modificateurs, modificateurs);
        QCOMPARE(lue->code, code);
    }
}

void TestCombinaison::litteral_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("attendu");

    QTest::newRow("simple") << QStringLiteral("Ctrl+Alt+N") << QStringLiteral("'Ctrl+Alt+N'");
    QTest::newRow("apostrophe") << QStringLiteral("l'été") << QStringLiteral("\"l'été\"");
    QTest::newRow("deux guillemets") << QStringLiteral("a'b\"c") << QStringLiteral("'a\\'b\"c'");
    QTest::newRow("guillemet double") << QStringLiteral("a\"b") << QStringLiteral("'a\"b'");
    QTest::newRow("barre oblique inverse") << QStringLiteral("a\\b") << QStringLiteral("'a\\\\b'");
    QTest::newRow("tab, ligne, retour")
        << QStringLiteral("a\tb\nc\rd") << QStringLiteral("'a\\tb\\nc\\rd'");
    QTest::newRow("contrôles") << QStringLiteral("\x01\x1f\x7f\u0085")
                               << QStringLiteral("'\\x01\\x1f\\x7f\\x85'");
    QTest::newRow("séparateurs") << QStringLiteral("a b\u00a0c\u2028\u3000")
                                 << QStringLiteral("'a b\\xa0c\\u2028\\u3000'");
    QTest::newRow("format") << QStringLiteral("\u00ad\u200b\U000e0001")
                            << QStringLiteral("'\\xad\\u200b\\U000e0001'");
    QTest::newRow("usage privé et non attribué") << QStringLiteral("\ue000\u0378\U0010ffff")
                                                 << QStringLiteral("'\\ue000\\u0378\\U0010ffff'");
    QTest::newRow("demi-paire seule")
        << QString(QChar(0xd800)) + u'x' << QStringLiteral("'\\ud800x'");
    QTest::newRow("imprimables") << QStringLiteral("é€ω٣😀") << QStringLiteral("'é€ω٣😀'");
}

void TestCombinaison::litteral()
{
    QFETCH(QString, texte);
    QFETCH(QString, attendu);
    QCOMPARE(::litteral(texte), attendu);
}

QTEST_GUILESS_MAIN(TestCombinaison)
#include "TestCombinaison.moc"

/*
 * Checks a text search that ignores case, accents and typographic variants, at two levels. plier
 * turns a text into a folded form that two spellings share; Requete takes what was typed, tells
 * through trouve_dans whether a folded text holds its words, and gives through occurrences the
 * spans to highlight in the unfolded text. Both tests are table-driven: a _data slot fills the
 * rows, and the slot of the same name runs once for each row. QFETCH finds a column by its name
 * and type, so the two slots must change together.
 */
#include "recherche.h"

#include <QTest>

class TestRecherche : public QObject
{
    Q_OBJECT

private slots:
    void plier_data();
    void plier();
    void correspondance_data();
    void correspondance();
};

void TestRecherche::plier_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("plie");

    QTest::newRow("case") << QStringLiteral("MaIsOn") << QStringLiteral("maison");
    QTest::newRow("accents") << QStringLiteral("Été à Noël, où ça ?")
                             << QStringLiteral("ete a noel, ou ca ?");
    QTest::newRow("capital with accent") << QStringLiteral("ÉCOLE Ÿ") << QStringLiteral("ecole y");
    QTest::newRow("œ and æ spelled out, either case")
        << QStringLiteral("Œuvre cœur Æther") << QStringLiteral("oeuvre coeur aether");
    // One letter can fold to two, so the folded text may be longer than the original: "Straße" has
    // 6 characters and "strasse" 7. Positions in one are therefore not positions in the other.
    QTest::newRow("ß, capital ẞ") << QStringLiteral("Straße STRAẞE")
                                  << QStringLiteral("strasse strasse");
    QTest::newRow("typographic ligature") << QStringLiteral("ﬁn ﬀ") << QStringLiteral("fin ff");
    QTest::newRow("letters with a stroke")
        << QStringLiteral("Øre Łódź") << QStringLiteral("ore lodz");
    // Each base letter is followed by the combining accent U+0301, so the input has 5 code units
    // and folds to 3.
    QTest::newRow("decomposed accent")
        << QStringLiteral("e\u0301te\u0301") << QStringLiteral("ete");
    QTest::newRow("apostrophes") << QStringLiteral("l’été l'an") << QStringLiteral("l'ete l'an");
    QTest::newRow("white space of any kind")
        << QStringLiteral("a\tb\nc\u00A0d\u2009e") << QStringLiteral("a b c d e");
    QTest::newRow("soft hyphen and joiners dropped")
        << QStringLiteral("ma\u00ADison\u200D") << QStringLiteral("maison");
    QTest::newRow("beyond the BMP, kept") << QStringLiteral("a😀b") << QStringLiteral("a😀b");
    QTest::newRow("empty") << QString() << QString();
}

void TestRecherche::plier()
{
    QFETCH(QString, texte);
    QFETCH(QString, plie);
    // Filled with one entry for each code unit of the folded text. The entries may repeat but
    // never go down, since a letter such as œ yields two units.
    std::vector<int> origines;
    // The leading :: is needed: inside this class the plain name plier finds the test slot, not
    // the function under test.
    QCOMPARE(::plier(texte, &origines), plie);
    QCOMPARE(origines.size(), std::size_t(plie.size()));
    QVERIFY(std::is_sorted(origines.begin(), origines.end()));
    // The list is optional, and leaving it out must not change the folded text.
    QCOMPARE(::plier(texte), plie);
}

void TestRecherche::correspondance_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("saisie");
    QTest::addColumn<bool>("trouve");
    // What is highlighted: the parts of the note's own text.
    QTest::addColumn<QStringList>("surlignes");

    const QString courses = QStringLiteral("Courses\nacheter du lait et du pain");
    QTest::newRow("ete finds Été") << QStringLiteral("Bilan de l'Été") << QStringLiteral("ete")
                                   << true << QStringList{QStringLiteral("Été")};
    QTest::newRow("noel finds Noël") << QStringLiteral("Cadeaux de Noël") << QStringLiteral("noel")
                                     << true << QStringList{QStringLiteral("Noël")};
    QTest::newRow("oe finds œ") << QStringLiteral("Le cœur") << QStringLiteral("coeur") << true
                                << QStringList{QStringLiteral("cœur")};
    QTest::newRow("œ finds oe") << QStringLiteral("Une oeuvre") << QStringLiteral("Œuvre") << true
                                << QStringList{QStringLiteral("oeuvre")};
    // "sœur" folds to "soeur", and "so" ends between the two letters that came from œ. Half a
    // character cannot be highlighted, so the span widens to "sœ".
    QTest::newRow("half of a ligature highlights it whole")
        << QStringLiteral("sœur") << QStringLiteral("so") << true
        << QStringList{QStringLiteral("sœ")};
    QTest::newRow("accented request finds plain text")
        << QStringLiteral("ETE 2024") << QStringLiteral("été") << true
        << QStringList{QStringLiteral("ETE")};
    QTest::newRow("case") << courses << QStringLiteral("LAIT") << true
                          << QStringList{QStringLiteral("lait")};
    QTest::newRow("every occurrence")
        << QStringLiteral("Pain, pain, PAIN") << QStringLiteral("pain") << true
        << QStringList{QStringLiteral("Pain"), QStringLiteral("pain"), QStringLiteral("PAIN")};
    QTest::newRow("several words, any order, in text order")
        << courses << QStringLiteral("pain  lait") << true
        << QStringList{QStringLiteral("lait"), QStringLiteral("pain")};
    QTest::newRow("several words, title and text")
        << courses << QStringLiteral("courses pain") << true
        << QStringList{QStringLiteral("Courses"), QStringLiteral("pain")};
    // The two answers are independent: the request as a whole fails for want of "beurre", yet
    // occurrences still reports "lait".
    QTest::newRow("several words, one missing: no match")
        << courses << QStringLiteral("lait beurre") << false << QStringList{QStringLiteral("lait")};
    // "abcd" covers positions 0 to 3 and "cdef" 2 to 5; the shared part must not be reported
    // twice, so one span of length 6 is expected.
    QTest::newRow("overlapping words merge")
        << QStringLiteral("abcdef") << QStringLiteral("abcd cdef") << true
        << QStringList{QStringLiteral("abcdef")};
    QTest::newRow("after a character beyond the BMP")
        << QStringLiteral("😀 Noël 😀 fête") << QStringLiteral("fete noel") << true
        << QStringList{QStringLiteral("Noël"), QStringLiteral("fête")};
    QTest::newRow("empty request matches, highlights nothing")
        << courses << QString() << true << QStringList();
    QTest::newRow("white space alone is empty")
        << courses << QStringLiteral(" \t ") << true << QStringList();
    QTest::newRow("empty note, some request")
        << QString() << QStringLiteral("a") << false << QStringList();
}

void TestRecherche::correspondance()
{
    QFETCH(QString, texte);
    QFETCH(QString, saisie);
    QFETCH(bool, trouve);
    QFETCH(QStringList, surlignes);
    const Requete requete(saisie);
    QCOMPARE(requete.trouve_dans(::plier(texte)), trouve);
    QStringList lus;
    // The spans index the original text, not its folded form, so cutting them out with mid gives
    // the note's own spelling back.
    for (const Plage& p : requete.occurrences(texte))
        lus << texte.mid(p.debut, p.longueur);
    QCOMPARE(lus, surlignes);
}

QTEST_GUILESS_MAIN(TestRecherche)
#include "TestRecherche.moc"

#include "modele.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>

#include <nlohmann/json.hpp>

namespace {

JsonLu analyser(const char* texte)
{
    return JsonLu::parse(texte);
}

const QString P0 = QStringLiteral("[ ] ");
const QString P1 = QStringLiteral("[x] ");
const QString PX = QStringLiteral("[X] ");

} // namespace

class TestModele : public QObject
{
    Q_OBJECT

private slots:
    void lignes_case_data();
    void lignes_case();
    void titre_data();
    void titre();
    void nouvelle();
    void note_depuis_dict_data();
    void note_depuis_dict();
    void etat_depuis_dict_echoue_data();
    void etat_depuis_dict_echoue();
    void etat_vide_data();
    void etat_vide();
    void zone_lue_data();
    void zone_lue();
    void reglages_de_mauvais_type();
    void ids_invalides_ou_repetes();
    void aller_retour();
    void zoom_voisin_data();
    void zoom_voisin();
    void contraste_data();
    void contraste();
    void zoom_lu_data();
    void zoom_lu();
};

void TestModele::lignes_case_data()
{
    QTest::addColumn<QString>("ligne");
    QTest::addColumn<bool>("estCase");
    QTest::addColumn<bool>("cochee");
    QTest::addColumn<QString>("basculee");
    QTest::addColumn<QString>("transformee");

    const QString w = QStringLiteral("pain");
    QTest::newRow("unticked") << P0 + w << true << false << P1 + w << w;
    QTest::newRow("ticked") << P1 + w << true << true << P0 + w << w;
    QTest::newRow("prefix alone") << P0 << true << false << P1 << QString();
    QTest::newRow("empty") << QString() << false << false << QString() << P0;
    QTest::newRow("plain") << w << false << false << w << P0 + w;
    for (const QString& sans : {QStringLiteral("[ ]"), QStringLiteral("[x]")})
        QTest::newRow(qPrintable(QStringLiteral("no trailing space ") + sans))
            << sans << false << false << sans << P0 + sans;
    QTest::newRow("upper-case X") << PX + w << false << false << PX + w << P0 + PX + w;
    QTest::newRow("indented") << u' ' + P0 + w << false << false << u' ' + P0 + w
                              << P0 + u' ' + P0 + w;
    const QString tab = QStringLiteral("[ ]\tpain");
    QTest::newRow("tab for the space") << tab << false << false << tab << P0 + tab;
    QTest::newRow("two prefixes") << P0 + P1 + w << true << false << P1 + P1 + w << P1 + w;
}

void TestModele::lignes_case()
{
    QFETCH(QString, ligne);
    QFETCH(bool, estCase);
    QFETCH(bool, cochee);
    QFETCH(QString, basculee);
    QFETCH(QString, transformee);
    QCOMPARE(est_ligne_case(ligne), estCase);
    QCOMPARE(est_cochee(ligne), cochee);
    QCOMPARE(basculer_case(ligne), basculee);
    QCOMPARE(transformer_en_case(ligne), transformee);
    if (!estCase)
        QCOMPARE(transformer_en_case(transformer_en_case(ligne)), ligne);
}

void TestModele::titre_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("attendu");

    const QString emoji = QStringLiteral("\U0001F600");
    const QString quarante(40, u'a');
    QTest::newRow("empty") << QString() << TITRE_VIDE;
    QTest::newRow("only blanks") << QStringLiteral("\n  \t\r\n \u3000") << TITRE_VIDE;
    QTest::newRow("first line") << QStringLiteral("un\ndeux") << QStringLiteral("un");
    QTest::newRow("trimmed") << QStringLiteral("   un   ") << QStringLiteral("un");
    QTest::newRow("line separator") << QStringLiteral("\u2028un") << QStringLiteral("un");
    QTest::newRow("every boundary")
        << QStringLiteral("\x0b\x0c\x1c\x1d\x1e\u0085\u2029\r\nun") << QStringLiteral("un");
    QTest::newRow("unticked item") << P0 + QStringLiteral("pain") << QStringLiteral("pain");
    QTest::newRow("ticked item") << P1 + QStringLiteral("pain") << QStringLiteral("pain");
    QTest::newRow("indented item")
        << QStringLiteral("  ") + P1 + QStringLiteral("   pain") << QStringLiteral("pain");
    QTest::newRow("one prefix removed")
        << P0 + P1 + QStringLiteral("pain") << P1 + QStringLiteral("pain");
    QTest::newRow("upper-case X") << PX + QStringLiteral("pain") << PX + QStringLiteral("pain");
    QTest::newRow("empty item is kept") << P0 + QStringLiteral("\nun") << QStringLiteral("[ ]");
    QTest::newRow("empty ticked item") << P1 + QStringLiteral("   ") << QStringLiteral("[x]");
    QTest::newRow("40 characters") << quarante << quarante;
    QTest::newRow("41 characters") << quarante + u'b' << quarante + QChar(0x2026);
    QTest::newRow("item of 45") << P0 + QString(45, u'c') << QString(40, u'c') + QChar(0x2026);
    QTest::newRow("cut keeps a space at 40")
        << QString(39, u'd') + QStringLiteral(" suite") << QString(39, u'd') + u' ' + QChar(0x2026);
    QTest::newRow("outside the BMP") << emoji.repeated(41) << emoji.repeated(40) + QChar(0x2026);
    QTest::newRow("U+001F inside") << QStringLiteral("un\x1f"
                                                     "deux")
                                   << QStringLiteral("un\x1f"
                                                     "deux");
    QTest::newRow("U+001F at the ends") << QStringLiteral("\x1fun\x1f") << QStringLiteral("un");
}

void TestModele::titre()
{
    QFETCH(QString, texte);
    QFETCH(QString, attendu);
    QCOMPARE(::titre(texte), attendu);
}

void TestModele::nouvelle()
{
    const Note n = Note::nouvelle(10.9, -3.2);
    QCOMPARE(n.x, 10);
    QCOMPARE(n.y, -3);
    QVERIFY(
        QRegularExpression(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
            .match(n.id)
            .hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                .match(n.modifiee_le)
                .hasMatch());
    QCOMPARE(n.largeur, 240);
    QCOMPARE(n.hauteur, 200);
    QCOMPARE(n.hauteur_depliee, 200);
    QCOMPARE(n.couleur, QStringLiteral("jaune"));
    QVERIFY(!n.repliee && n.texte.isEmpty());
    QVERIFY(Note::nouvelle(0, 0).id != n.id);
}

void TestModele::note_depuis_dict_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("couleur");
    QTest::addColumn<QList<int>>("geometrie"); // x, y, largeur, hauteur, hauteur_depliee
    QTest::addColumn<bool>("repliee");

    const QList<int> defaut{0, 0, 240, 200, 200};
    QTest::newRow("id only") << QByteArray(R"({"id":"a"})") << QString() << QStringLiteral("jaune")
                             << defaut << false;
    QTest::newRow("palette colour kept") << QByteArray(R"({"id":"a","couleur":"bleu"})")
                                         << QString() << QStringLiteral("bleu") << defaut << false;
    for (const char* c : {R"("Bleu")", R"("")", R"("marron")", R"(["bleu"])", "3"})
        QTest::newRow(c) << (QByteArray(R"({"id":"a","couleur":)") + c + '}') << QString()
                         << QStringLiteral("jaune") << defaut << false;
    QTest::newRow("unknown and mis-cased keys dropped")
        << QByteArray(R"({"ID":"b","id":"a","Texte":"x","autre":1})") << QString()
        << QStringLiteral("jaune") << defaut << false;
    QTest::newRow("fractions truncated toward zero") << QByteArray(
        R"({"id":"a","x":10.9,"y":-3.7,"largeur":300.5,"hauteur":99.99,"hauteur_depliee":-0.5})")
                                                     << QString() << QStringLiteral("jaune")
                                                     << QList<int>{10, -3, 300, 99, 0} << false;
    QTest::newRow("clamped to 32 bits")
        << QByteArray(R"({"id":"a","x":1e12,"y":-99999999999,"largeur":18446744073709551615})")
        << QString() << QStringLiteral("jaune")
        << QList<int>{std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
                      std::numeric_limits<int>::max(), 200, 200}
        << false;
    QTest::newRow("wrong types take defaults") << QByteArray(
        R"({"id":"a","texte":null,"x":"12","y":true,"largeur":[1],"repliee":"oui","modifiee_le":5})")
                                               << QString() << QStringLiteral("jaune") << defaut
                                               << false;
    QTest::newRow("everything given") << QByteArray(
        R"({"modifiee_le":"t","hauteur_depliee":180,"repliee":true,"couleur":"rose","hauteur":38,"largeur":250,"y":-20,"x":-1900,"texte":"a\nb","id":"a"})")
                                      << QStringLiteral("a\nb") << QStringLiteral("rose")
                                      << QList<int>{-1900, -20, 250, 38, 180} << true;
}

void TestModele::note_depuis_dict()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, texte);
    QFETCH(QString, couleur);
    QFETCH(QList<int>, geometrie);
    QFETCH(bool, repliee);

    const Note n = Note::depuis_dict(analyser(json.constData()));
    QCOMPARE(n.id, QStringLiteral("a"));
    QCOMPARE(n.texte, texte);
    QCOMPARE(n.couleur, couleur);
    QCOMPARE((QList<int>{n.x, n.y, n.largeur, n.hauteur, n.hauteur_depliee}), geometrie);
    QCOMPARE(n.repliee, repliee);
    // Whatever came in, the note goes out with exactly its ten members.
    QCOMPARE(n.en_dict().size(), std::size_t(10));
}

void TestModele::etat_depuis_dict_echoue_data()
{
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("note without id") << QByteArray(R"({"notes":[{"texte":"x"}]})");
    QTest::newRow("trash note without id") << QByteArray(R"({"corbeille":[{}]})");
    QTest::newRow("notes as text") << QByteArray(R"({"notes":"x"})");
    QTest::newRow("notes as number") << QByteArray(R"({"notes":2})");
    QTest::newRow("notes true") << QByteArray(R"({"notes":true})");
    QTest::newRow("notes as object") << QByteArray(R"({"notes":{"id":"a"}})");
    for (const char* e : {"null", "1", "true", R"("a")", "[]"})
        QTest::newRow(qPrintable(QStringLiteral("note element %1").arg(QLatin1String(e))))
            << (QByteArray(R"({"corbeille":[)") + e + "]}");
    QTest::newRow("settings as text") << QByteArray(R"({"reglages":"x"})");
    QTest::newRow("settings as number") << QByteArray(R"({"reglages":1})");
    QTest::newRow("settings true") << QByteArray(R"({"reglages":true})");
    QTest::newRow("settings as array") << QByteArray(R"({"reglages":[1]})");
    for (const char* z : {"null", "3", "false", R"("0,0,1,1")", R"({"x":1})", R"(["a",0,0,0])",
                          R"([1.5,null,0,0])", R"([[1],0,0,0])", R"(["1.5",0,0,0])"})
        QTest::newRow(qPrintable(QStringLiteral("zone %1").arg(QLatin1String(z))))
            << (QByteArray(R"({"reglages":{"zone":)") + z + "}}");
}

void TestModele::etat_depuis_dict_echoue()
{
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(ErreurConversion, Etat::depuis_dict(analyser(json.constData())));
}

void TestModele::etat_vide_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("members that count as absent")
        << QByteArray(R"({"reglages":null,"notes":false,"corbeille":{}})");
    QTest::newRow("zero, empty text and array")
        << QByteArray(R"({"reglages":0,"notes":"","corbeille":[]})");
    QTest::newRow("any version") << QByteArray(R"({"version":"x","reglages":{}})");
}

void TestModele::etat_vide()
{
    QFETCH(QByteArray, json);
    QCOMPARE(Etat::depuis_dict(analyser(json.constData())), Etat::vide());
}

void TestModele::zone_lue_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QList<int>>("attendu");

    QTest::newRow("mixed kinds") << QByteArray(R"([10.9, " 20 ", -3.7, 1080])")
                                 << QList<int>{10, 20, -3, 1080};
    QTest::newRow("booleans and signs")
        << QByteArray(R"([true, false, "+7", "-8"])") << QList<int>{1, 0, 7, -8};
    QTest::newRow("clamped") << QByteArray(R"([1e15, "-99999999999999999999", 0, 5])")
                             << QList<int>{std::numeric_limits<int>::max(),
                                           std::numeric_limits<int>::min(), 0, 5};
    QTest::newRow("three elements: default")
        << QByteArray("[1, 2, 3]") << QList<int>{0, 0, 1920, 1080};
    QTest::newRow("empty: default") << QByteArray("[]") << QList<int>{0, 0, 1920, 1080};
}

void TestModele::zone_lue()
{
    QFETCH(QByteArray, zone);
    QFETCH(QList<int>, attendu);
    const Reglages r = Reglages::depuis_dict(analyser(("{\"zone\":" + zone + '}').constData()));
    QCOMPARE((QList<int>{r.zone.x, r.zone.y, r.zone.largeur, r.zone.hauteur}), attendu);
}

void TestModele::reglages_de_mauvais_type()
{
    const Reglages r = Reglages::depuis_dict(analyser(
        R"({"raccourci_masquer":4,"raccourci_nouvelle":"Ctrl+K","demarrage_auto":"oui","Zone":[1,2,3,4]})"));
    QCOMPARE(r.raccourci_masquer, QStringLiteral("Ctrl+Alt+N"));
    QCOMPARE(r.raccourci_nouvelle, QStringLiteral("Ctrl+K"));
    QVERIFY(!r.demarrage_auto);
    QCOMPARE(r.zone, (Rect{0, 0, 1920, 1080}));
}

void TestModele::ids_invalides_ou_repetes()
{
    // Windows are keyed by id: a repeated or unusable id must not cost a note.
    const Etat e = Etat::depuis_dict(analyser(
        R"({"notes":[{"id":"a","texte":"1"},{"id":"a","texte":"2"},{"id":7,"texte":"3"}],
            "corbeille":[{"id":"a","texte":"4"},{"id":"b"}]})"));
    QCOMPARE(e.notes.size(), std::size_t(3));
    QCOMPARE(e.corbeille.size(), std::size_t(2));
    QSet<QString> ids;
    for (const ListeNotes* l : {&e.notes, &e.corbeille})
        for (const Note& n : *l) {
            QCOMPARE(n.id.size(), n.id == u"a" || n.id == u"b" ? 1 : 36);
            ids.insert(n.id);
        }
    QCOMPARE(ids.size(), 5);
    QCOMPARE(e.notes.front().id, QStringLiteral("a"));
    QCOMPARE(e.notes.front().texte, QStringLiteral("1"));
}

void TestModele::aller_retour()
{
    Etat e;
    e.reglages.zone = {-1920, 10, 1920, 1080};
    e.reglages.raccourci_masquer = QStringLiteral("Alt+Maj+é");
    e.reglages.demarrage_auto = true;
    Note n = Note::nouvelle(5, 6);
    n.texte = QStringLiteral("[x] ligne\n\t\"é\" \U0001F600");
    n.couleur = QStringLiteral("violet");
    n.repliee = true;
    e.notes.push_back(n);
    e.corbeille.push_back(Note::nouvelle(1, 2));
    e.corbeille.push_back(Note::nouvelle(3, 4));

    const Json objet = e.en_dict();
    std::vector<std::string> cles;
    for (auto it = objet.begin(); it != objet.end(); ++it)
        cles.push_back(it.key());
    QCOMPARE(cles, (std::vector<std::string>{"version", "reglages", "notes", "corbeille"}));
    QCOMPARE(Etat::depuis_dict(JsonLu::parse(objet.dump())), e);
}

void TestModele::zoom_voisin_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("plus");
    QTest::addColumn<int>("moins");

    QTest::newRow("100: one step each way") << 100 << 110 << 90;
    QTest::newRow("three steps up from 100 reach 150") << 125 << 150 << 110;
    QTest::newRow("50: the floor holds") << 50 << 67 << 50;
    QTest::newRow("300: the ceiling holds") << 300 << 300 << 250;
    QTest::newRow("between steps: to the nearest step each way") << 130 << 150 << 125;
}

void TestModele::zoom_voisin()
{
    QFETCH(int, zoom);
    QFETCH(int, plus);
    QFETCH(int, moins);
    QCOMPARE(::zoom_voisin(zoom, 1), plus);
    QCOMPARE(::zoom_voisin(zoom, -1), moins);
    QCOMPARE(::zoom_voisin(::zoom_voisin(::zoom_voisin(100, 1), 1), 1), 150);
}

namespace {

// Relative luminance of a #rrggbb or #rgb colour, as WCAG 2 defines it.
double luminance(const QString& couleur)
{
    QString hex = couleur.mid(1);
    if (hex.size() == 3)
        hex = QString(hex[0]) + hex[0] + hex[1] + hex[1] + hex[2] + hex[2];
    double l = 0;
    const double poids[] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
        const double c = hex.mid(2 * i, 2).toInt(nullptr, 16) / 255.0;
        l += poids[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return l;
}

} // namespace

void TestModele::contraste_data()
{
    QTest::addColumn<QString>("encre");
    QTest::addColumn<QString>("papier");

    for (const auto& [nom, clair] : PALETTE) {
        const QString sombre = couleur_papier(nom, true);
        const QByteArray n = nom.toUtf8();
        QTest::addRow("%s: text on dark", n.constData()) << ENCRES_SOMBRES.texte << sombre;
        QTest::addRow("%s: ticked line on dark", n.constData()) << ENCRES_SOMBRES.cochee << sombre;
        QTest::addRow("%s: title on dark", n.constData()) << ENCRES_SOMBRES.titre << sombre;
        QTest::addRow("%s: text on light", n.constData()) << ENCRES_CLAIRES.texte << clair;
        QTest::addRow("%s: title on light", n.constData()) << ENCRES_CLAIRES.titre << clair;
    }
}

// Text on every paper reaches WCAG AA for normal text, 4.5:1.
void TestModele::contraste()
{
    QFETCH(QString, encre);
    QFETCH(QString, papier);
    QVERIFY(!papier.isEmpty());
    const double a = luminance(encre), b = luminance(papier);
    const double rapport = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
    QVERIFY2(rapport >= 4.5, qPrintable(QString::number(rapport, 'f', 2)));
}

void TestModele::zoom_lu_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QString>("papier");

    QTest::newRow("absent: 100, light")
        << QByteArray(R"({"notes":[{"id":"a"}]})") << 100 << "clair";
    QTest::newRow("given") << QByteArray(
        R"({"reglages":{"papier":"sombre"},"notes":[{"id":"a","zoom":175}]})")
                           << 175 << "sombre";
    QTest::newRow("between steps kept, system paper")
        << QByteArray(R"({"reglages":{"papier":"systeme"},"notes":[{"id":"a","zoom":130}]})") << 130
        << "systeme";
    QTest::newRow("out of range: clamped; unknown paper: light")
        << QByteArray(R"({"reglages":{"papier":"Sombre"},"notes":[{"id":"a","zoom":1e9}]})") << 300
        << "clair";
    QTest::newRow("below range: clamped")
        << QByteArray(R"({"notes":[{"id":"a","zoom":-4}]})") << 50 << "clair";
    QTest::newRow("wrong types: defaults")
        << QByteArray(R"({"reglages":{"papier":true},"notes":[{"id":"a","zoom":"200"}]})") << 100
        << "clair";
}

void TestModele::zoom_lu()
{
    QFETCH(QByteArray, json);
    QFETCH(int, zoom);
    QFETCH(QString, papier);
    const Etat e = Etat::depuis_dict(JsonLu::parse(json.toStdString()));
    QCOMPARE(e.notes.front().zoom, zoom);
    QCOMPARE(QString::fromLatin1(nom_papier(e.reglages.papier)), papier);
}

QTEST_GUILESS_MAIN(TestModele)
#include "TestModele.moc"

// Zoom and keyboard use of the real program's notes, with real keyboard input.

#include "e2e.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <csignal>

using namespace e2e;

namespace {

QByteArray etat_avec(const QByteArray& notes)
{
    return R"({"version": 1, "reglages": {"zone": [0, 0, 1920, 1080]}, "notes": [)" + notes
         + R"(], "corbeille": []})";
}

const QByteArray NOTE_A =
    R"({"id": "a", "texte": "[ ] pain\nlait", "x": 300, "y": 200, "largeur": 240, "hauteur": 200})";
const QByteArray NOTE_B =
    R"({"id": "b", "texte": "deux", "x": 900, "y": 200, "largeur": 240, "hauteur": 200})";
const QByteArray NOTE_C =
    R"({"id": "c", "texte": "trois", "x": 1500, "y": 200, "largeur": 240, "hauteur": 200})";

QJsonObject note(const QJsonDocument& etat, int i)
{
    return etat.object().value(u"notes").toArray().at(i).toObject();
}

} // namespace

class TestConfortE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void zoom_garde_au_redemarrage();
    void deplacer_et_redimensionner_au_clavier();
    void redimensionner_au_clavier_sous_openbox();
    void ctrl_tab_passe_a_la_note_suivante();
    void ctrl_maj_tab_revient_a_la_note_precedente_data();
    void ctrl_maj_tab_revient_a_la_note_precedente();
    void lecteur_d_ecran();

private:
    void demarrer(const QByteArray& notes, int fenetres);
    void cliquer_dans(const QPoint& p);
    void touches(const QStringList& combinaisons);
    // Waits until the saved state satisfies `condition`; the state then.
    QJsonDocument attendre_etat(const std::function<bool(const QJsonDocument&)>& condition);

    std::unique_ptr<ServeurX> _x;
    std::unique_ptr<Memoli> _memoli;
    QStringList _fenetres;
};

void TestConfortE2e::initTestCase()
{
    _x = std::make_unique<ServeurX>();
    QVERIFY2(_x->pret(), "Xvfb did not start");
}

void TestConfortE2e::init()
{
    _memoli = std::make_unique<Memoli>(*_x);
}

void TestConfortE2e::cleanup()
{
    _memoli.reset();
}

void TestConfortE2e::demarrer(const QByteArray& notes, int fenetres)
{
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), etat_avec(notes)));
    _memoli->lancer();
    _fenetres = attendre_fenetres(*_x, QStringLiteral("^Memoli$"), fenetres);
    QCOMPARE(_fenetres.size(), fenetres);
}

void TestConfortE2e::cliquer_dans(const QPoint& p)
{
    xdotool(*_x, {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                  QStringLiteral("click"), QStringLiteral("1")});
}

void TestConfortE2e::touches(const QStringList& combinaisons)
{
    xdotool(*_x, QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")}
                     + combinaisons);
}

QJsonDocument
TestConfortE2e::attendre_etat(const std::function<bool(const QJsonDocument&)>& condition)
{
    QJsonDocument etat;
    attendre([&] {
        etat = _memoli->etat();
        return !etat.isNull() && condition(etat);
    });
    return etat;
}

void TestConfortE2e::zoom_garde_au_redemarrage()
{
    demarrer(NOTE_A, 1);
    if (QTest::currentTestFailed())
        return;
    cliquer_dans({300 + 120, 200 + 120});
    touches(
        {QStringLiteral("ctrl+equal"), QStringLiteral("ctrl+equal"), QStringLiteral("ctrl+equal")});
    QJsonDocument etat =
        attendre_etat([](const QJsonDocument& e) { return note(e, 0).contains(u"zoom"); });
    QCOMPARE(note(etat, 0).value(u"zoom").toInt(), 150);
    QCOMPARE(note(etat, 0).value(u"texte").toString(), QStringLiteral("[ ] pain\nlait"));
    QVERIFY(_memoli->terminer(SIGTERM));

    // Started again, the note is at 150 %: one more step gives the next one above it.
    _memoli->lancer();
    _fenetres = attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 1);
    QCOMPARE(_fenetres.size(), 1);
    cliquer_dans({300 + 120, 200 + 120});
    touches({QStringLiteral("ctrl+equal")});
    etat = attendre_etat(
        [](const QJsonDocument& e) { return note(e, 0).value(u"zoom").toInt() != 150; });
    QCOMPARE(note(etat, 0).value(u"zoom").toInt(), 175);
    // Ctrl+0: back to 100 %, which the file no longer mentions.
    touches({QStringLiteral("ctrl+0")});
    etat = attendre_etat([](const QJsonDocument& e) { return !note(e, 0).contains(u"zoom"); });
    QVERIFY(!note(etat, 0).contains(u"zoom"));
    QVERIFY(_memoli->terminer(SIGTERM));
}

void TestConfortE2e::deplacer_et_redimensionner_au_clavier()
{
    demarrer(NOTE_A, 1);
    if (QTest::currentTestFailed())
        return;
    cliquer_dans({300 + 120, 200 + 120});
    // Two steps left and one up, then wider by one step and lower by two.
    touches({QStringLiteral("alt+Left"), QStringLiteral("alt+Left"), QStringLiteral("alt+Up"),
             QStringLiteral("alt+shift+Right"), QStringLiteral("alt+shift+Up"),
             QStringLiteral("alt+shift+Up")});
    const QRect attendue(276, 188, 252, 176);
    QVERIFY(attendre(
        [&] { return geometrie(*_x, _fenetres.front()) == fenetre_de_note(*_x, attendue); }));
    const QJsonDocument etat = attendre_etat(
        [](const QJsonDocument& e) { return note(e, 0).value(u"hauteur").toInt() == 176; });
    const QJsonObject n = note(etat, 0);
    QCOMPARE(QRect(n.value(u"x").toInt(), n.value(u"y").toInt(), n.value(u"largeur").toInt(),
                   n.value(u"hauteur").toInt()),
             attendue);
    QCOMPARE(n.value(u"texte").toString(), QStringLiteral("[ ] pain\nlait"));

    // Held against the zone's corner: the note stops there.
    for (int i = 0; i < 4; ++i)
        touches(QStringList(8, QStringLiteral("alt+Left"))
                + QStringList(8, QStringLiteral("alt+Up")));
    QVERIFY(attendre([&] {
        return geometrie(*_x, _fenetres.front()) == fenetre_de_note(*_x, {0, 0, 252, 176});
    }));
    // One step away from both edges, then collapsed: the note stays where the keys left it.
    touches({QStringLiteral("alt+Right"), QStringLiteral("alt+Down"), QStringLiteral("ctrl+w")});
    QVERIFY(attendre([&] {
        return geometrie(*_x, _fenetres.front()) == fenetre_de_note(*_x, {13, 13, 252, 38});
    }));
    QVERIFY(_memoli->terminer(SIGTERM));
    QCOMPARE(note(_memoli->etat(), 0).value(u"x").toInt(), 13);
    QCOMPARE(note(_memoli->etat(), 0).value(u"y").toInt(), 13);
    QVERIFY(note(_memoli->etat(), 0).value(u"repliee").toBool());
}

void TestConfortE2e::redimensionner_au_clavier_sous_openbox()
{
    // openbox binds Alt+Shift+arrows to its desktops: Alt and the letters resize there.
    ServeurX::Options options;
    options.gestionnaire_fenetres = true;
    ServeurX x(options);
    QVERIFY2(x.pret(), "Xvfb did not start");
    Memoli memoli(x);
    QVERIFY(memoli.ecrire(QStringLiteral("notes.json"), etat_avec(NOTE_A)));
    memoli.lancer();
    const QString fenetre = attendre_fenetres(x, QStringLiteral("^Memoli$"), 1).value(0);
    QVERIFY(!fenetre.isEmpty());
    xdotool(x, {QStringLiteral("mousemove"), QStringLiteral("420"), QStringLiteral("320"),
                QStringLiteral("click"), QStringLiteral("1")});
    // Keys sent before the window manager gives the note the keyboard would be lost.
    QVERIFY(attendre([&] { return xdotool(x, {QStringLiteral("getwindowfocus")}) == fenetre; }));
    xdotool(x, {QStringLiteral("key"), QStringLiteral("ctrl+End")});
    xdotool(x, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"),
                QStringLiteral("!")});
    QVERIFY(attendre(
        [&] { return note(memoli.etat(), 0).value(u"texte").toString() == u"[ ] pain\nlait!"; }));
    // Wider by two steps and narrower by one, taller by two and shorter by one.
    xdotool(x, {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"),
                QStringLiteral("alt+l"), QStringLiteral("alt+l"), QStringLiteral("alt+j"),
                QStringLiteral("alt+k"), QStringLiteral("alt+k"), QStringLiteral("alt+i")});
    const auto taille_ecrite = [&memoli] {
        const QJsonObject n = note(memoli.etat(), 0);
        return QSize(n.value(u"largeur").toInt(), n.value(u"hauteur").toInt());
    };
    QVERIFY(attendre([&] { return taille_ecrite() == QSize(252, 212); }));
    QVERIFY(memoli.terminer(SIGTERM));
    QCOMPARE(taille_ecrite(), QSize(252, 212));
    QCOMPARE(note(memoli.etat(), 0).value(u"texte").toString(), QStringLiteral("[ ] pain\nlait!"));
}

void TestConfortE2e::ctrl_tab_passe_a_la_note_suivante()
{
    demarrer(NOTE_A + ',' + NOTE_B, 2);
    if (QTest::currentTestFailed())
        return;
    cliquer_dans({300 + 120, 200 + 120});
    touches({QStringLiteral("ctrl+Tab"), QStringLiteral("ctrl+End")});
    xdotool(*_x, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"),
                  QStringLiteral("!")});
    const QJsonDocument etat = attendre_etat(
        [](const QJsonDocument& e) { return note(e, 1).value(u"texte").toString() != u"deux"; });
    QCOMPARE(note(etat, 1).value(u"texte").toString(), QStringLiteral("deux!"));
    QCOMPARE(note(etat, 0).value(u"texte").toString(), QStringLiteral("[ ] pain\nlait"));
    QVERIFY(_memoli->terminer(SIGTERM));
}

void TestConfortE2e::ctrl_maj_tab_revient_a_la_note_precedente_data()
{
    QTest::addColumn<bool>("gestionnaire");
    QTest::newRow("without a window manager") << false;
    QTest::newRow("under openbox") << true;
}

void TestConfortE2e::ctrl_maj_tab_revient_a_la_note_precedente()
{
    QFETCH(bool, gestionnaire);
    ServeurX::Options options;
    options.gestionnaire_fenetres = gestionnaire;
    ServeurX x(options);
    QVERIFY2(x.pret(), "Xvfb did not start");
    Memoli memoli(x);
    QVERIFY(memoli.ecrire(QStringLiteral("notes.json"),
                          etat_avec(NOTE_A + ',' + NOTE_B + ',' + NOTE_C)));
    memoli.lancer();
    QCOMPARE(attendre_fenetres(x, QStringLiteral("^Memoli$"), 3).size(), 3);

    // From the first note, back round the end to the last; then forth to the first again.
    xdotool(x, {QStringLiteral("mousemove"), QStringLiteral("420"), QStringLiteral("320"),
                QStringLiteral("click"), QStringLiteral("1")});
    // Keys sent before the first note has the keyboard would be lost.
    QVERIFY(attendre([&] {
        const QString focus = xdotool(x, {QStringLiteral("getwindowfocus")});
        return geometrie(x, focus).contains(QPoint(420, 320));
    }));
    const auto taper = [&x](const QString& touches, const QString& texte) {
        xdotool(x, {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), touches,
                    QStringLiteral("ctrl+End")});
        xdotool(x,
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), texte});
    };
    taper(QStringLiteral("ctrl+shift+Tab"), QStringLiteral("!"));
    QVERIFY(
        attendre([&] { return note(memoli.etat(), 2).value(u"texte").toString() == u"trois!"; }));
    taper(QStringLiteral("ctrl+Tab"), QStringLiteral("?"));
    QVERIFY(attendre(
        [&] { return note(memoli.etat(), 0).value(u"texte").toString() == u"[ ] pain\nlait?"; }));
    QVERIFY(memoli.terminer(SIGTERM));
    QCOMPARE(note(memoli.etat(), 1).value(u"texte").toString(), QStringLiteral("deux"));
}

void TestConfortE2e::lecteur_d_ecran()
{
    // A server of its own, with an accessibility bus; the program shows its widgets there.
    ServeurX::Options options;
    options.accessibilite = true;
    ServeurX x(options);
    QVERIFY2(x.pret(), "Xvfb did not start");
    Accessibilite a11y(x);
    QVERIFY2(a11y.pret(), "no accessibility bus");
    Memoli memoli(x);
    QVERIFY(memoli.ecrire(
        QStringLiteral("notes.json"),
        etat_avec(NOTE_A + ',' + QByteArray(NOTE_B).replace("}", R"(, "couleur": "bleu"})"))));
    memoli.lancer();
    QCOMPARE(attendre_fenetres(x, QStringLiteral("^Memoli$"), 2).size(), 2);

    // Each note by its colour and title, the buttons of its header by what they do.
    QVERIFY(!a11y.chercher(QStringLiteral("Note jaune : pain")).isEmpty());
    QVERIFY(!a11y.chercher(QStringLiteral("Note bleu : deux")).isEmpty());
    QVERIFY(!a11y.chercher(QStringLiteral("Supprimer la note")).isEmpty());
    QVERIFY(!a11y.chercher(QStringLiteral("Redimensionner la note")).isEmpty());

    // The caret on the checklist line: its state is heard, and its change after Ctrl+Espace.
    const auto texte_decrit = [&a11y](const char* etat) {
        return a11y.decrit(QStringLiteral("Texte de la note"),
                           [etat](const QString& d) { return d == QString::fromUtf8(etat); });
    };
    xdotool(x, {QStringLiteral("mousemove"), QStringLiteral("420"), QStringLiteral("245"),
                QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY(texte_decrit("Case non cochée"));
    xdotool(x, {QStringLiteral("key"), QStringLiteral("ctrl+space")});
    QVERIFY(texte_decrit("Case cochée"));
    QVERIFY(memoli.terminer(SIGTERM));
    QCOMPARE(note(memoli.etat(), 0).value(u"texte").toString(), QStringLiteral("[x] pain\nlait"));
}

QTEST_GUILESS_MAIN(TestConfortE2e)
#include "TestConfortE2e.moc"

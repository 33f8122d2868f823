// Note windows of the real program, driven with real pointer and keyboard input.

#include "e2e.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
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
const QByteArray NOTE_DEHORS =
    R"({"id": "b", "texte": "dehors", "x": 1800, "y": 1000, "largeur": 240, "hauteur": 200})";

QJsonObject note(const QJsonDocument& etat, const QString& liste, int i)
{
    return etat.object().value(liste).toArray().at(i).toObject();
}

QRect geometrie_de(const QJsonObject& n)
{
    return {n.value(u"x").toInt(), n.value(u"y").toInt(), n.value(u"largeur").toInt(),
            n.value(u"hauteur").toInt()};
}

} // namespace

class TestNotesE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void ouvertes_ou_elles_etaient();
    void case_et_frappe_en_une_ecriture();
    void deplacement_confine();
    void double_clic_replie();
    void ombre_selon_le_compositeur();
    void fermer_met_a_la_corbeille();
    void arret_ecrit_tout_de_suite();
    void fin_du_serveur_x_ecrit_tout_de_suite_data();
    void fin_du_serveur_x_ecrit_tout_de_suite();

private:
    void demarrer(const QByteArray& notes, int fenetres);
    void souris(const QPoint& p, const QStringList& actions);
    // Waits for notes.json to differ from `avant`.
    QJsonDocument attendre_ecriture(const QByteArray& avant);

    std::unique_ptr<ServeurX> _x;
    std::unique_ptr<Memoli> _memoli;
    QStringList _fenetres;
};

void TestNotesE2e::initTestCase()
{
    _x = std::make_unique<ServeurX>();
    QVERIFY2(_x->pret(), "Xvfb did not start");
}

void TestNotesE2e::init()
{
    _memoli = std::make_unique<Memoli>(*_x);
}

void TestNotesE2e::cleanup()
{
    _memoli.reset();
}

void TestNotesE2e::demarrer(const QByteArray& notes, int fenetres)
{
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), etat_avec(notes)));
    _memoli->lancer();
    _fenetres = attendre_fenetres(*_x, QStringLiteral("^Memoli$"), fenetres);
    QCOMPARE(_fenetres.size(), fenetres);
}

void TestNotesE2e::souris(const QPoint& p, const QStringList& actions)
{
    xdotool(*_x,
            QStringList{QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}
                + actions);
}

QJsonDocument TestNotesE2e::attendre_ecriture(const QByteArray& avant)
{
    // Between the two renames of a save there is no notes.json: wait for a whole new one.
    attendre([&] {
        const QByteArray octets = _memoli->lire(QStringLiteral("notes.json"));
        return octets != avant && !QJsonDocument::fromJson(octets).isNull();
    });
    return _memoli->etat();
}

void TestNotesE2e::ouvertes_ou_elles_etaient()
{
    demarrer(NOTE_A + ',' + NOTE_DEHORS, 2);
    if (QTest::currentTestFailed())
        return;
    QList<QRect> vues;
    for (const QString& f : _fenetres)
        vues << geometrie(*_x, f);
    // The second note lies partly off the zone and the screen, and is opened there.
    QVERIFY(vues.contains(fenetre_de_note(*_x, {300, 200, 240, 200})));
    QVERIFY(vues.contains(fenetre_de_note(*_x, {1800, 1000, 240, 200})));
    QVERIFY(_memoli->terminer(SIGTERM));
}

void TestNotesE2e::case_et_frappe_en_une_ecriture()
{
    demarrer(NOTE_A, 1);
    if (QTest::currentTestFailed())
        return;
    const QByteArray avant = _memoli->lire(QStringLiteral("notes.json"));
    // The checkbox of the first line: paper at +8, editor padding 8 and document margin 4.
    souris({300 + 24, 200 + 45}, {QStringLiteral("click"), QStringLiteral("1")});
    // The caret did not move on the toggle: put it at the end of the text before typing.
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("ctrl+End")});
    xdotool(*_x, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                  QStringLiteral(" frais")});
    const QJsonDocument etat = attendre_ecriture(avant);
    QCOMPARE(note(etat, QStringLiteral("notes"), 0).value(u"texte").toString(),
             QStringLiteral("[x] pain\nlait frais"));
    // One write for the whole burst: the backup still holds the file as it was seeded.
    QCOMPARE(_memoli->lire(QStringLiteral("notes.json.bak")), avant);
    QVERIFY(_memoli->terminer(SIGTERM));
}

void TestNotesE2e::deplacement_confine()
{
    demarrer(NOTE_A, 1);
    if (QTest::currentTestFailed())
        return;
    const QByteArray avant = _memoli->lire(QStringLiteral("notes.json"));
    // Drag by the header far past the zone's bottom right corner.
    souris({300 + 100, 200 + 19}, {QStringLiteral("mousedown"), QStringLiteral("1")});
    for (const QPoint& p : {QPoint(800, 600), QPoint(1500, 1000), QPoint(1905, 1070)})
        souris(p, {});
    xdotool(*_x, {QStringLiteral("mouseup"), QStringLiteral("1")});
    const QJsonDocument etat = attendre_ecriture(avant);
    QCOMPARE(geometrie_de(note(etat, QStringLiteral("notes"), 0)), QRect(1680, 880, 240, 200));
    QCOMPARE(geometrie(*_x, _fenetres.front()), fenetre_de_note(*_x, {1680, 880, 240, 200}));
    QVERIFY(_memoli->terminer(SIGTERM));
}

void TestNotesE2e::double_clic_replie()
{
    demarrer(NOTE_A, 1);
    if (QTest::currentTestFailed())
        return;
    const QByteArray avant = _memoli->lire(QStringLiteral("notes.json"));
    souris({300 + 100, 200 + 19}, {QStringLiteral("click"), QStringLiteral("--repeat"),
                                   QStringLiteral("2"), QStringLiteral("1")});
    const QJsonDocument etat = attendre_ecriture(avant);
    const QJsonObject n = note(etat, QStringLiteral("notes"), 0);
    QVERIFY(n.value(u"repliee").toBool());
    QCOMPARE(n.value(u"hauteur").toInt(), 38);
    QCOMPARE(n.value(u"hauteur_depliee").toInt(), 200);
    QVERIFY(attendre([&] {
        return geometrie(*_x, _fenetres.front()) == fenetre_de_note(*_x, {300, 200, 240, 38});
    }));
    QVERIFY(_memoli->terminer(SIGTERM));
}

void TestNotesE2e::ombre_selon_le_compositeur()
{
    QVERIFY(executer(*_x, QStringLiteral("xsetroot"),
                     {QStringLiteral("-solid"), QStringLiteral("#3060a0")})
                .isEmpty());
    demarrer(NOTE_A, 1);
    if (QTest::currentTestFailed())
        return;
    const QString fenetre = _fenetres.front();
    // The colour of one pixel of the screen, as ImageMagick writes it: "srgb(48,96,160)".
    const auto pixel = [this](const QPoint& p) {
        const QString ligne =
            executer(*_x, QStringLiteral("import"),
                     {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                      QStringLiteral("1x1+%1+%2").arg(p.x()).arg(p.y()), QStringLiteral("txt:-")});
        return ligne.mid(ligne.lastIndexOf(QStringLiteral("srgb(")));
    };
    // In the left margin, halfway down; and on the paper beside it.
    const QPoint marge(300 + 2, 200 + 100), papier(300 + 12, 200 + 100);
    // Once the paper is painted.
    QString jaune;
    QVERIFY(attendre([&] {
        jaune = pixel(papier);
        return !jaune.isEmpty() && jaune != u"srgb(48,96,160)" && jaune != u"srgb(0,0,0)";
    }));
    const auto sans_ombre = [&] {
        return geometrie(*_x, fenetre) == QRect(308, 208, 224, 184)
            && pixel(marge) == u"srgb(48,96,160)" && pixel(papier) == jaune;
    };
    // No compositor: the window is the paper alone, with the desktop around it, not black.
    QVERIFY(attendre(sans_ombre));

    QProcess compositeur;
    lier_a_ce_processus(compositeur);
    compositeur.setProcessEnvironment(_x->environnement());
    compositeur.start(QStringLiteral("xcompmgr"), QStringList());
    QVERIFY(compositeur.waitForStarted(5000));
    // A compositor comes: the margin and its shadow are back around the same paper.
    QVERIFY(attendre([&] {
        // Grey under a shadow, never black.
        const QString ombre = pixel(marge);
        const QStringList canaux = ombre.mid(5, ombre.size() - 6).split(u',');
        return geometrie(*_x, fenetre) == QRect(300, 200, 240, 200) && canaux.size() == 3
            && std::all_of(canaux.begin(), canaux.end(),
                           [](const QString& canal) { return canal.toInt() > 40; })
            && pixel(papier) == jaune;
    }));
    compositeur.terminate();
    QVERIFY(compositeur.waitForFinished(15000));
    // It goes: the margin goes with it.
    QVERIFY(attendre(sans_ombre));

    // The note itself never moved.
    QVERIFY(_memoli->terminer(SIGTERM));
    QCOMPARE(geometrie_de(note(_memoli->etat(), QStringLiteral("notes"), 0)),
             QRect(300, 200, 240, 200));
}

void TestNotesE2e::fermer_met_a_la_corbeille()
{
    demarrer(NOTE_A + ',' + NOTE_DEHORS, 2);
    if (QTest::currentTestFailed())
        return;
    const QByteArray avant = _memoli->lire(QStringLiteral("notes.json"));
    // The close button sits at the right end of the header.
    souris({300 + 240 - 19, 200 + 19}, {QStringLiteral("click"), QStringLiteral("1")});
    const QJsonDocument etat = attendre_ecriture(avant);
    QCOMPARE(etat.object().value(u"notes").toArray().size(), 1);
    QCOMPARE(note(etat, QStringLiteral("corbeille"), 0).value(u"id").toString(),
             QStringLiteral("a"));
    QCOMPARE(attendre_fenetres(*_x, QStringLiteral("^Memoli$")).size(), 1);
    QVERIFY(_memoli->terminer(SIGTERM));
}

void TestNotesE2e::arret_ecrit_tout_de_suite()
{
    demarrer(NOTE_A, 1);
    if (QTest::currentTestFailed())
        return;
    souris({300 + 100, 200 + 120}, {QStringLiteral("click"), QStringLiteral("1")});
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("ctrl+End")});
    xdotool(*_x, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"),
                  QStringLiteral("é!")});
    // Well within the save delay: only the stop can have written it.
    QVERIFY(_memoli->terminer(SIGTERM));
    QCOMPARE(note(_memoli->etat(), QStringLiteral("notes"), 0).value(u"texte").toString(),
             QStringLiteral("[ ] pain\nlaité!"));
}

void TestNotesE2e::fin_du_serveur_x_ecrit_tout_de_suite_data()
{
    QTest::addColumn<bool>("ecrit_avant");   // a deferred save has written during the run
    QTest::addColumn<QString>("en_attente"); // typed after it, within the save delay
    QTest::addColumn<QString>("texte");

    QTest::newRow("before any save")
        << false << QStringLiteral("é!") << QStringLiteral("[ ] pain\nlaité!");
    // The first save builds what the writer keeps for later: the exit hook runs after
    // whatever was built since its registration is destroyed.
    QTest::newRow("after a save, changes pending")
        << true << QStringLiteral("?") << QStringLiteral("[ ] pain\nlaité!?");
    QTest::newRow("after a save, nothing pending")
        << true << QString() << QStringLiteral("[ ] pain\nlaité!");
}

void TestNotesE2e::fin_du_serveur_x_ecrit_tout_de_suite()
{
    QFETCH(bool, ecrit_avant);
    QFETCH(QString, en_attente);
    QFETCH(QString, texte);
    // A server of its own: this test ends it.
    ServeurX x;
    QVERIFY2(x.pret(), "Xvfb did not start");
    // "é" gets a key of its own before the program reads the keymap: otherwise xdotool maps
    // one just for the keystroke, and a program slow to learn of it drops the character.
    int code = -1;
    executer(x, QStringLiteral("xmodmap"),
             {QStringLiteral("-e"), QStringLiteral("keycode 248 = eacute Eacute")}, &code);
    QCOMPARE(code, 0);
    Memoli memoli(x);
    QVERIFY(memoli.ecrire(QStringLiteral("notes.json"), etat_avec(NOTE_A)));
    memoli.lancer();
    QCOMPARE(attendre_fenetres(x, QStringLiteral("^Memoli$")).size(), 1);
    xdotool(x, {QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("320"),
                QStringLiteral("click"), QStringLiteral("1")});
    xdotool(x, {QStringLiteral("key"), QStringLiteral("ctrl+End")});
    const auto taper = [&x](const QString& t) {
        xdotool(x, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"), t});
    };
    if (ecrit_avant) {
        const QByteArray avant = memoli.lire(QStringLiteral("notes.json"));
        taper(QStringLiteral("é!"));
        QVERIFY(
            attendre([&] { return memoli.lire(QStringLiteral("notes.json")) != avant; }, 15000));
    }
    if (!en_attente.isEmpty())
        taper(en_attente);
    // Well within the save delay; Qt then ends the program with exit() from its event loop.
    x.tuer();
    QVERIFY(memoli.processus().waitForFinished(60000));
    // A file the next start can read: valid UTF-8 and JSON throughout.
    const QByteArray octets = memoli.lire(QStringLiteral("notes.json"));
    QVERIFY2(!memoli.etat().isNull(), octets.left(200).constData());
    QCOMPARE(note(memoli.etat(), QStringLiteral("notes"), 0).value(u"texte").toString(), texte);
}

QTEST_GUILESS_MAIN(TestNotesE2e)
#include "TestNotesE2e.moc"

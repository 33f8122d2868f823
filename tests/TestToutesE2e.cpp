// The window "Toutes les notes" of the real program among 200 notes, opened from the tray menu
// and by Ctrl+F in a note, searched with the real keyboard.

#include "e2e.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <csignal>

using namespace e2e;

namespace {

const QString TITRE = QStringLiteral("^Toutes les notes$");
const QString ENTREE = QStringLiteral("Toutes les notes…");
constexpr int NOTES = 197;
constexpr int CIBLE = 150; // collapsed, like every seventh
const QString TEXTE_CIBLE =
    QStringLiteral("Liste pour l'Été\nacheter des Marrons glacés\npréparer la bûche");
const QRect GEOMETRIE_CORBEILLE(700, 400, 260, 180);

QRect place(int i)
{
    return {20 + (i % 20) * 90, 20 + (i / 20) * 90, 240, 200};
}

bool repliee(int i)
{
    return i % 7 == 3;
}

QJsonObject note(const QString& id, const QString& texte, const QRect& g, bool plie = false)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("texte"), texte},
            {QStringLiteral("x"), g.x()},
            {QStringLiteral("y"), g.y()},
            {QStringLiteral("largeur"), g.width()},
            {QStringLiteral("hauteur"), plie ? 38 : g.height()},
            {QStringLiteral("couleur"), QStringLiteral("vert")},
            {QStringLiteral("repliee"), plie},
            {QStringLiteral("hauteur_depliee"), g.height()},
            {QStringLiteral("modifiee_le"), QStringLiteral("2026-03-12T14:05:00")}};
}

// 197 notes on the desktop, some collapsed, and 3 in the trash.
QByteArray etat()
{
    QJsonArray notes;
    for (int i = 0; i < NOTES; ++i)
        notes.append(note(QStringLiteral("n%1").arg(i),
                          i == CIBLE ? TEXTE_CIBLE
                                     : QStringLiteral("Note %1\nune ligne de texte, été comme "
                                                      "hiver\nencore une")
                                           .arg(i),
                          place(i), repliee(i)));
    const QJsonArray corbeille{
        note(QStringLiteral("c1"), QStringLiteral("Brouillon"), {100, 100, 240, 200}),
        note(QStringLiteral("c2"), QStringLiteral("Vieux grimoire\nformules"), GEOMETRIE_CORBEILLE),
        note(QStringLiteral("c3"), QStringLiteral("Ancienne liste"), {100, 100, 240, 200})};
    return QJsonDocument(
               QJsonObject{{QStringLiteral("version"), 1},
                           {QStringLiteral("reglages"),
                            QJsonObject{{QStringLiteral("zone"), QJsonArray{0, 0, 1920, 1080}}}},
                           {QStringLiteral("notes"), notes},
                           {QStringLiteral("corbeille"), corbeille}})
        .toJson();
}

QJsonObject trouver(const QJsonDocument& document, const QString& liste, const QString& id)
{
    for (const QJsonValue& n : document.object().value(liste).toArray())
        if (n.toObject().value(u"id").toString() == id)
            return n.toObject();
    return {};
}

} // namespace

class TestToutesE2e : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void chercher_amener_restaurer();
    void au_dessus_des_notes();

private:
    void cliquer(const QPoint& p);
    void xdo(const QStringList& arguments) { xdotool(*_x, arguments); }
    // The window, once shown with the keyboard in it, for the X server and for the program;
    // empty after a timeout.
    QString attendre_la_fenetre();

    std::unique_ptr<ServeurX> _x;
    std::unique_ptr<Accessibilite> _a11y;
    std::unique_ptr<Memoli> _memoli;
};

void TestToutesE2e::cleanup()
{
    _memoli.reset();
    _a11y.reset();
    _x.reset();
}

void TestToutesE2e::cliquer(const QPoint& p)
{
    xdo({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
         QStringLiteral("click"), QStringLiteral("1")});
}

QString TestToutesE2e::attendre_la_fenetre()
{
    QString fenetre;
    attendre(
        [&] {
            fenetre = attendre_fenetres(*_x, TITRE, 1, 1000).value(0);
            return !fenetre.isEmpty()
                && xdotool(*_x, {QStringLiteral("getwindowfocus"), QStringLiteral("-f")}) == fenetre
                && geometrie(*_x, fenetre).contains(_a11y->focalise());
        },
        30000);
    return fenetre;
}

void TestToutesE2e::chercher_amener_restaurer()
{
    ServeurX::Options options;
    options.plateau = true;
    options.accessibilite = true;
    _x = std::make_unique<ServeurX>(options);
    QVERIFY2(_x->pret(), "Xvfb did not start");
    _a11y = std::make_unique<Accessibilite>(*_x);
    QVERIFY2(_a11y->pret(), "no accessibility bus");
    _memoli = std::make_unique<Memoli>(*_x);
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), etat()));
    _memoli->lancer();
    const QString icone = attendre_icone(*_x, 60000);
    QVERIFY2(!icone.isEmpty(), "no tray icon");
    QVERIFY(attendre([&] { return notes_visibles(*_x) == NOTES; }, 60000));

    // Ctrl+F in a note (the last one, above the others), then Escape.
    cliquer(place(NOTES - 1).center());
    xdo({QStringLiteral("key"), QStringLiteral("ctrl+f")});
    const QString par_la_note = attendre_la_fenetre();
    QVERIFY2(!par_la_note.isEmpty(), "Ctrl+F opened no window");
    xdo({QStringLiteral("key"), QStringLiteral("Escape")});
    QVERIFY(attendre([&] { return attendre_fenetres(*_x, TITRE, 1, 200).isEmpty(); }));

    // Notes hidden, then the window from the tray menu; the collapsed note found by two words
    // typed without their accents, and Enter.
    cliquer(geometrie(*_x, icone).center());
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 0; }, 30000));
    QVERIFY(choisir_dans_le_menu(*_x, *_a11y, icone, ENTREE));
    const QString fenetre = attendre_la_fenetre();
    QVERIFY2(!fenetre.isEmpty(), "the tray menu opened no window");
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"),
         QStringLiteral("glaces marrons")});
    xdo({QStringLiteral("key"), QStringLiteral("Return")});

    // Every note shown again; the keyboard in that note, expanded, where the first match is.
    QVERIFY(attendre([&] { return notes_visibles(*_x) == NOTES; }, 30000));
    QVERIFY(attendre([&] {
        const QString focus =
            xdotool(*_x, {QStringLiteral("getwindowfocus"), QStringLiteral("-f")});
        return focus != fenetre && geometrie(*_x, focus) == fenetre_de_note(*_x, place(CIBLE));
    }));
    // Keys follow the program's own focus, which moves once it has read the X server's.
    QVERIFY(attendre([&] { return place(CIBLE).contains(_a11y->focalise()); }));
    xdo({QStringLiteral("type"), QStringLiteral("#")});

    // A second opening brings the same window forward, its field ready for a new search; a
    // note of the trash comes back with Enter.
    QVERIFY(choisir_dans_le_menu(*_x, *_a11y, icone, ENTREE));
    QCOMPARE(attendre_la_fenetre(), fenetre);
    QCOMPARE(attendre_fenetres(*_x, TITRE).size(), 1);
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"),
         QStringLiteral("grimoire")});
    xdo({QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY(attendre([&] { return notes_visibles(*_x) == NOTES + 1; }, 30000));

    QVERIFY(_memoli->terminer(SIGTERM));
    const QJsonDocument ecrit = _memoli->etat();
    const QJsonObject cible =
        trouver(ecrit, QStringLiteral("notes"), QStringLiteral("n%1").arg(CIBLE));
    QString attendu = TEXTE_CIBLE;
    attendu.insert(TEXTE_CIBLE.indexOf(QStringLiteral("Marrons")), u'#');
    QCOMPARE(cible.value(u"texte").toString(), attendu);
    QCOMPARE(cible.value(u"repliee").toBool(), false);
    QCOMPARE(cible.value(u"hauteur").toInt(), 200);
    const QJsonObject restauree = trouver(ecrit, QStringLiteral("notes"), QStringLiteral("c2"));
    QCOMPARE(QRect(restauree.value(u"x").toInt(), restauree.value(u"y").toInt(),
                   restauree.value(u"largeur").toInt(), restauree.value(u"hauteur").toInt()),
             GEOMETRIE_CORBEILLE);
    QVERIFY(trouver(ecrit, QStringLiteral("corbeille"), QStringLiteral("c2")).isEmpty());
    QCOMPARE(ecrit.object().value(u"corbeille").toArray().size(), 2);
}

void TestToutesE2e::au_dessus_des_notes()
{
    // Under a window manager, which raises a note when it is shown or given the keyboard.
    ServeurX::Options options;
    options.gestionnaire_fenetres = true;
    options.plateau = true;
    options.accessibilite = true;
    _x = std::make_unique<ServeurX>(options);
    QVERIFY2(_x->pret(), "Xvfb did not start");
    _a11y = std::make_unique<Accessibilite>(*_x);
    QVERIFY2(_a11y->pret(), "no accessibility bus");
    _memoli = std::make_unique<Memoli>(*_x);
    QJsonArray notes;
    for (int i = 0; i < 3; ++i)
        notes.append(note(QStringLiteral("n%1").arg(i), QStringLiteral("Note %1").arg(i),
                          {560 + i * 200, 340, 240, 200}));
    notes.append(
        note(QStringLiteral("cible"), QStringLiteral("Marrons glacés"), {100, 100, 240, 200}));
    QVERIFY(_memoli->ecrire(
        QStringLiteral("notes.json"),
        QJsonDocument(
            QJsonObject{{QStringLiteral("version"), 1},
                        {QStringLiteral("reglages"),
                         QJsonObject{{QStringLiteral("zone"), QJsonArray{0, 0, 1920, 1080}}}},
                        {QStringLiteral("notes"), notes},
                        {QStringLiteral("corbeille"),
                         QJsonArray{note(QStringLiteral("c2"), QStringLiteral("Vieux grimoire"),
                                         GEOMETRIE_CORBEILLE)}}})
            .toJson()));
    _memoli->lancer();
    const QString icone = attendre_icone(*_x, 60000);
    QVERIFY2(!icone.isEmpty(), "no tray icon");
    QStringList fenetres_notes = attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 4, 30000);
    QCOMPARE(fenetres_notes.size(), 4);
    QString cible;
    for (const QString& f : std::as_const(fenetres_notes))
        if (geometrie(*_x, f).contains(QPoint(220, 200)))
            cible = f;
    QVERIFY(!cible.isEmpty());

    // The keyboard in the window for the X server, then for the program. The window
    // manager's frame shifts what the program tells of its window's place: the field is
    // compared with itself.
    const auto clavier_dans_la_recherche = [&](const QString& fenetre) {
        return attendre(
            [&] {
                return xdotool(*_x, {QStringLiteral("getwindowfocus"), QStringLiteral("-f")})
                        == fenetre
                    && _a11y->focalise() == _a11y->chercher(QStringLiteral("Recherche"));
            },
            30000);
    };
    QVERIFY(choisir_dans_le_menu(*_x, *_a11y, icone, ENTREE));
    const QString fenetre = attendre_fenetres(*_x, TITRE, 1, 30000).value(0);
    QVERIFY2(!fenetre.isEmpty(), "the tray menu opened no window");
    QVERIFY(clavier_dans_la_recherche(fenetre));
    QVERIFY2(attendre([&] { return au_dessus(*_x, fenetre, fenetres_notes); }, 30000),
             "a note hides the window once opened");

    // A note brought forward takes the keyboard, and the window stays above it.
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"),
         QStringLiteral("marrons")});
    xdo({QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY(attendre(
        [&] {
            return xdotool(*_x, {QStringLiteral("getwindowfocus"), QStringLiteral("-f")}) == cible;
        },
        30000));
    QVERIFY2(attendre([&] { return au_dessus(*_x, fenetre, fenetres_notes); }, 30000),
             "the note brought forward hides the window");

    // A note back from the trash: shown, and under the window.
    QVERIFY(choisir_dans_le_menu(*_x, *_a11y, icone, ENTREE));
    QVERIFY(clavier_dans_la_recherche(fenetre));
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"),
         QStringLiteral("grimoire")});
    xdo({QStringLiteral("key"), QStringLiteral("Return")});
    fenetres_notes = attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 5, 30000);
    QCOMPARE(fenetres_notes.size(), 5);
    QVERIFY2(attendre([&] { return au_dessus(*_x, fenetre, fenetres_notes); }, 30000),
             "the restored note hides the window");
    QVERIFY(_memoli->terminer(SIGTERM));
}

QTEST_GUILESS_MAIN(TestToutesE2e)
#include "TestToutesE2e.moc"

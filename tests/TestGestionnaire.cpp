#include "editeur_note.h"
#include "fenetre_note.h"
#include "gestionnaire.h"
#include "outils.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

class TestGestionnaire : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cascade_data();
    void cascade();
    void nouvelle_quand_masquees();
    void six_suppressions();
    void restaurer_dans_une_zone_changee();
    void appliquer_zone_masquees_et_repliees();
    void modification_d_une_note_repliee();
    void enregistrer_maintenant_ecrit_toujours();
    void fermeture_par_le_systeme();

private:
    Gestionnaire& gestionnaire();

    std::unique_ptr<QTemporaryDir> _dossier;
    std::unique_ptr<Depot> _depot;
    Etat _etat;
    FauxMinuteur* _minuteur = nullptr;
    std::unique_ptr<Gestionnaire> _gestionnaire;
};

void TestGestionnaire::init()
{
    _dossier = std::make_unique<QTemporaryDir>();
    _depot = std::make_unique<Depot>(_dossier->path());
    _etat = Etat::vide();
}

void TestGestionnaire::cleanup()
{
    _gestionnaire.reset();
    _depot.reset();
    _dossier.reset();
}

Gestionnaire& TestGestionnaire::gestionnaire()
{
    if (!_gestionnaire) {
        auto minuteur = std::make_unique<FauxMinuteur>();
        _minuteur = minuteur.get();
        _gestionnaire = std::make_unique<Gestionnaire>(_etat, *_depot, std::move(minuteur));
        _gestionnaire->demarrer();
    }
    return *_gestionnaire;
}

void TestGestionnaire::cascade_data()
{
    QTest::addColumn<Rect>("zone");
    QTest::addColumn<QList<Rect>>("attendues");

    QTest::newRow("1920 zone, cycle of five")
        << Rect{0, 0, 1920, 1080}
        << QList<Rect>{{840, 440, 240, 200}, {864, 464, 240, 200}, {888, 488, 240, 200},
                       {912, 512, 240, 200}, {936, 536, 240, 200}, {840, 440, 240, 200}};
    QTest::newRow("small zone pulls back and snaps")
        << Rect{0, 0, 300, 180} << QList<Rect>{{30, 0, 240, 180}, {60, 0, 240, 180}};
}

void TestGestionnaire::cascade()
{
    QFETCH(Rect, zone);
    QFETCH(QList<Rect>, attendues);
    _etat.reglages.zone = zone;
    for (const Rect& attendue : attendues) {
        FenetreNote* f = gestionnaire().nouvelle_note();
        QCOMPARE(f->note().geometrie(), attendue);
        QCOMPARE(f->geometrie(), attendue);
    }
    QCOMPARE(_etat.notes.size(), std::size_t(attendues.size()));
}

void TestGestionnaire::nouvelle_quand_masquees()
{
    _etat.notes.push_back(note_en(QStringLiteral("a"), {10, 10, 240, 200}));
    gestionnaire().basculer_visibilite();
    QVERIFY(!gestionnaire().fenetre(QStringLiteral("a"))->isVisible());
    FenetreNote* f = gestionnaire().nouvelle_note();
    QVERIFY(gestionnaire().visible());
    QVERIFY(gestionnaire().fenetre(QStringLiteral("a"))->isVisible());
    QVERIFY(f->isVisible());
    QTRY_VERIFY(f->editeur()->hasFocus());
    QVERIFY(_minuteur->actif);
}

void TestGestionnaire::six_suppressions()
{
    for (int i = 0; i < 7; ++i)
        _etat.notes.push_back(note_en(QString::number(i), {10 * i, 10, 240, 200}));
    // A trash read from the file with more than five notes is kept as it is...
    _etat.corbeille.push_back(note_en(QStringLiteral("v1"), {}));
    for (int i = 0; i < 6; ++i)
        _etat.corbeille.push_back(note_en(QStringLiteral("v%1").arg(i + 2), {}));
    gestionnaire();
    QCOMPARE(_etat.corbeille.size(), std::size_t(7));

    // ...and cut to the five most recent deletions by the next one.
    QPointer<FenetreNote> premiere = gestionnaire().fenetre(QStringLiteral("0"));
    for (int i = 0; i < 6; ++i)
        gestionnaire().supprimer(QString::number(i));
    QStringList ids;
    for (const Note& n : _etat.corbeille)
        ids << n.id;
    QCOMPARE(ids, (QStringList{QStringLiteral("5"), QStringLiteral("4"), QStringLiteral("3"),
                               QStringLiteral("2"), QStringLiteral("1")}));
    QCOMPARE(_etat.notes.size(), std::size_t(1));
    QCOMPARE(gestionnaire().fenetres().size(), std::size_t(1));
    // Closed at once, destroyed once back in the event loop.
    QVERIFY(premiere && !premiere->isVisible());
    QTRY_VERIFY(!premiere);

    // An unknown id still cuts the trash and asks for a save.
    const int demarrages = _minuteur->demarrages;
    gestionnaire().supprimer(QStringLiteral("inconnue"));
    QCOMPARE(_minuteur->demarrages, demarrages + 1);
}

void TestGestionnaire::restaurer_dans_une_zone_changee()
{
    _etat.notes.push_back(note_en(QStringLiteral("a"), {1500, 800, 240, 200}));
    _etat.notes.push_back(note_en(QStringLiteral("b"), {100, 100, 240, 200}));
    gestionnaire().supprimer(QStringLiteral("a"));
    gestionnaire().basculer_visibilite();
    _etat.reglages.zone = {0, 0, 1024, 768};
    FenetreNote* f = gestionnaire().restaurer_derniere();
    QVERIFY(f);
    QCOMPARE(f->note().geometrie(), (Rect{784, 568, 240, 200}));
    QCOMPARE(f->geometrie(), f->note().geometrie());
    QVERIFY(gestionnaire().visible() && f->isVisible());
    QCOMPARE(_etat.notes.back().id, QStringLiteral("a"));
    QVERIFY(_etat.corbeille.empty());
    QVERIFY(!gestionnaire().restaurer_derniere());
}

void TestGestionnaire::appliquer_zone_masquees_et_repliees()
{
    Note repliee = note_en(QStringLiteral("r"), {300, 200, 240, 38});
    repliee.repliee = true;
    _etat.notes.push_back(repliee);
    _etat.notes.push_back(note_en(QStringLiteral("n"), {100, 100, 240, 200}));
    gestionnaire().basculer_visibilite();
    QSignalSpy modifiee(gestionnaire().fenetre(QStringLiteral("n")), &FenetreNote::modifiee);

    const Rect nouvelle{1920, 0, 1280, 1024};
    gestionnaire().appliquer_zone(nouvelle);
    QCOMPARE(_etat.reglages.zone, nouvelle);
    QCOMPARE(gestionnaire().fenetre(QStringLiteral("n"))->note().geometrie(),
             (Rect{1947, 90, 240, 200}));
    // A collapsed note comes out at least 90 high, still collapsed.
    const Note& r = gestionnaire().fenetre(QStringLiteral("r"))->note();
    QCOMPARE(r.hauteur, 90);
    QVERIFY(r.repliee);
    for (const FenetreNote* f : gestionnaire().fenetres()) {
        QCOMPARE(f->zone, nouvelle);
        QVERIFY(!f->isVisible());
    }
    QCOMPARE(modifiee.size(), 0);
    QVERIFY(_minuteur->actif);
}

void TestGestionnaire::modification_d_une_note_repliee()
{
    Note n = note_en(QStringLiteral("r"), {300, 200, 240, 38});
    n.repliee = true;
    n.texte = QStringLiteral("ancien");
    _etat.notes.push_back(n);
    FenetreNote* f = gestionnaire().fenetre(QStringLiteral("r"));
    f->editeur()->setPlainText(QStringLiteral("nouveau titre\nsuite"));
    QCOMPARE(f->findChild<QLabel*>()->text(), QStringLiteral("nouveau titre"));
    QVERIFY(_minuteur->actif);
}

void TestGestionnaire::enregistrer_maintenant_ecrit_toujours()
{
    gestionnaire();
    QVERIFY(!QFile::exists(_depot->chemin()));
    gestionnaire().enregistrer_maintenant();
    QVERIFY(QFile::exists(_depot->chemin()));
    QVERIFY(!_minuteur->actif);
}

void TestGestionnaire::fermeture_par_le_systeme()
{
    _etat.notes.push_back(note_en(QStringLiteral("a"), {100, 100, 240, 200}));
    FenetreNote* f = gestionnaire().fenetre(QStringLiteral("a"));
    QVERIFY(f->isVisible());
    // A close from the window system only hides; the next "show all" brings it back.
    f->windowHandle()->close();
    QVERIFY(!f->isVisible());
    QCOMPARE(gestionnaire().fenetre(QStringLiteral("a")), f);
    QCOMPARE(_etat.notes.size(), std::size_t(1));
    gestionnaire().montrer();
    QVERIFY(f->isVisible());
}

QTEST_MAIN(TestGestionnaire)
#include "TestGestionnaire.moc"

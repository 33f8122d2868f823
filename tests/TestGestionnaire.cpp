/*
 * Drives a Gestionnaire through real Qt windows and checks three things side by side: the notes
 * and trash in the shared Etat, the windows that show them, and the save timer. A test first fills
 * _etat, then calls gestionnaire(), which builds and starts the object under test on that state.
 * Time is replaced by a FauxMinuteur, so a test reads whether a save is pending, or fires it,
 * without waiting. Files go to a temporary directory that is renewed for each test. Checks on
 * focus and on destroyed windows use the QTRY macros, because those effects need the event loop to
 * run.
 */
#include "editeur_note.h"
#include "fenetre_note.h"
#include "gestionnaire.h"
#include "historique.h"
#include "outils.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QWindow>

// Qt Test finds the private slots through the meta-object and runs them in order of declaration. A
// slot named like a test with the suffix _data supplies its rows, and is not run as a test itself.
class TestGestionnaire : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test, and around each row of a test that has
    // data, so no row sees the notes or files of the one before.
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
    void restaurer_une_note_choisie();
    void ramener_data();
    void ramener();
    void remplacer();
    void historique_suivi();
    void amener_data();
    void amener();
    void ctrl_f_dans_une_note();
    void ctrl_tab_entre_les_notes();
    void papier_sombre_pour_toutes();

private:
    // Builds the object on the first call and returns the same one afterwards. What a test puts in
    // _etat before that call is therefore what the application would find at start.
    Gestionnaire& gestionnaire();

    std::unique_ptr<QTemporaryDir> _dossier;
    std::unique_ptr<Depot> _depot;
    // Given to the Gestionnaire and read back by the tests: its operations show up here directly,
    // and a test may also change a setting here between two calls.
    Etat _etat;
    // Not owned: it points into the timer held by the Gestionnaire. Valid only between the first
    // call to gestionnaire() in a test and cleanup(), so a test must make that call before reading
    // it.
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
    // The order matters: the Gestionnaire works on *_depot, and the Depot on a path inside the
    // directory, so each goes before what it relies on. Destroying the QTemporaryDir removes the
    // files.
    _gestionnaire.reset();
    _depot.reset();
    _dossier.reset();
}

Gestionnaire& TestGestionnaire::gestionnaire()
{
    if (!_gestionnaire) {
        auto minuteur = std::make_unique<FauxMinuteur>();
        // The pointer is taken before the move, since minuteur is empty once ownership has passed
        // to the Gestionnaire.
        _minuteur = minuteur.get();
        _gestionnaire = std::make_unique<Gestionnaire>(_etat, *_depot, std::move(minuteur));
        _gestionnaire->demarrer();
    }
    return *_gestionnaire;
}

// The first note is centred: (1920 - 240) / 2 = 840 and (1080 - 200) / 2 = 440. Each next one is
// 24 further right and down, and the sixth is back at the first place even though a note is still
// there.
void TestGestionnaire::cascade_data()
{
    QTest::addColumn<Rect>("zone");
    QTest::addColumn<QList<Rect>>("attendues");

    QTest::newRow("1920 zone, cycle of five")
        << Rect{0, 0, 1920, 1080}
        << QList<Rect>{{840, 440, 240, 200}, {864, 464, 240, 200}, {888, 488, 240, 200},
                       {912, 512, 240, 200}, {936, 536, 240, 200}, {840, 440, 240, 200}};
    // The height is cut from 200 to the 180 of the zone, which leaves y at 0. The first x is (300
    // - 240) / 2 = 30. The second would be 54, but comes out at 60, where its right edge touches
    // that of the zone.
    QTest::newRow("small zone pulls back and snaps")
        << Rect{0, 0, 300, 180} << QList<Rect>{{30, 0, 240, 180}, {60, 0, 240, 180}};
}

void TestGestionnaire::cascade()
{
    QFETCH(Rect, zone);
    QFETCH(QList<Rect>, attendues);
    _etat.reglages.zone = zone;
    // The expected places depend on the order of creation, so all notes of a row come from the
    // same Gestionnaire. The recorded geometry and that of the window are compared separately, as
    // either could be wrong alone.
    for (const Rect& attendue : attendues) {
        FenetreNote* f = gestionnaire().nouvelle_note();
        QCOMPARE(f->note().geometrie(), attendue);
        QCOMPARE(f->geometrie(), attendue);
    }
    QCOMPARE(_etat.notes.size(), std::size_t(attendues.size()));
}

// Creating a note while all are hidden shows the others again too, gives the new editor the
// keyboard and leaves a save pending.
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
    // Called only to start on the prepared state: starting must not shorten the trash.
    gestionnaire();
    QCOMPARE(_etat.corbeille.size(), std::size_t(7));

    // ...and cut to the five most recent deletions by the next one.
    QPointer<FenetreNote> premiere = gestionnaire().fenetre(QStringLiteral("0"));
    // Notes 0 to 5 go, 6 stays. The most recent deletion is at the front of the trash, so five
    // places hold 5, 4, 3, 2, 1, while 0 and the seven older entries drop out.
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
    // A QPointer becomes null when its object is destroyed, which makes the deferred deletion
    // visible without touching a dead window.
    QTRY_VERIFY(!premiere);

    // An unknown id still cuts the trash and asks for a save.
    const int demarrages = _minuteur->demarrages;
    gestionnaire().supprimer(QStringLiteral("inconnue"));
    QCOMPARE(_minuteur->demarrages, demarrages + 1);
}

// A note comes back inside the zone as it is at the time of restoring, not as it was at the time
// of deletion.
void TestGestionnaire::restaurer_dans_une_zone_changee()
{
    _etat.notes.push_back(note_en(QStringLiteral("a"), {1500, 800, 240, 200}));
    _etat.notes.push_back(note_en(QStringLiteral("b"), {100, 100, 240, 200}));
    gestionnaire().supprimer(QStringLiteral("a"));
    gestionnaire().basculer_visibilite();
    // Set directly in the state, so that no note is moved by the change itself and only the
    // restoring has to deal with it.
    _etat.reglages.zone = {0, 0, 1024, 768};
    FenetreNote* f = gestionnaire().restaurer_derniere();
    QVERIFY(f);
    // Pulled back to the nearest place that fits: 1024 - 240 = 784 and 768 - 200 = 568, with its
    // size unchanged.
    QCOMPARE(f->note().geometrie(), (Rect{784, 568, 240, 200}));
    QCOMPARE(f->geometrie(), f->note().geometrie());
    QVERIFY(gestionnaire().visible() && f->isVisible());
    QCOMPARE(_etat.notes.back().id, QStringLiteral("a"));
    QVERIFY(_etat.corbeille.empty());
    // With the trash empty there is nothing to restore, and the result is null.
    QVERIFY(!gestionnaire().restaurer_derniere());
}

void TestGestionnaire::appliquer_zone_masquees_et_repliees()
{
    Note repliee = note_en(QStringLiteral("r"), {300, 200, 240, 38});
    repliee.repliee = true;
    _etat.notes.push_back(repliee);
    _etat.notes.push_back(note_en(QStringLiteral("n"), {100, 100, 240, 200}));
    gestionnaire().basculer_visibilite();
    // Watches for the signal that a window emits for a change to its note; the move to a new zone
    // must not pass for one.
    QSignalSpy modifiee(gestionnaire().fenetre(QStringLiteral("n")), &FenetreNote::modifiee);

    const Rect nouvelle{1920, 0, 1280, 1024};
    gestionnaire().appliquer_zone(nouvelle);
    QCOMPARE(_etat.reglages.zone, nouvelle);
    // The centre of the note is scaled, not its corner. The numbers fit a starting zone of 1920 by
    // 1080: the centre (220, 200) becomes about (146.7, 189.6), and taking off half the size gives
    // (27, 90), then 1920 is added to x.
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
    // No note signalled a change, yet the new places and the new zone have to be saved.
    QVERIFY(_minuteur->actif);
}

void TestGestionnaire::modification_d_une_note_repliee()
{
    Note n = note_en(QStringLiteral("r"), {300, 200, 240, 38});
    n.repliee = true;
    n.texte = QStringLiteral("ancien");
    _etat.notes.push_back(n);
    FenetreNote* f = gestionnaire().fenetre(QStringLiteral("r"));
    // The editor is hidden while the note is collapsed, but its text can still change, and the
    // label must follow with the first line only.
    f->editeur()->setPlainText(QStringLiteral("nouveau titre\nsuite"));
    QCOMPARE(f->findChild<QLabel*>()->text(), QStringLiteral("nouveau titre"));
    QVERIFY(_minuteur->actif);
}

void TestGestionnaire::enregistrer_maintenant_ecrit_toujours()
{
    gestionnaire();
    // Starting writes nothing by itself, so the file found below can only come from the explicit
    // save.
    QVERIFY(!QFile::exists(_depot->chemin()));
    gestionnaire().enregistrer_maintenant();
    QVERIFY(QFile::exists(_depot->chemin()));
    // An immediate save leaves no delayed one behind it.
    QVERIFY(!_minuteur->actif);
}

// The close goes through the QWindow, as one from the platform does, and not through the
// Gestionnaire. The note must stay in the list and keep the same window object.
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

void TestGestionnaire::restaurer_une_note_choisie()
{
    for (const char* id : {"a", "b", "c"})
        _etat.notes.push_back(note_en(QLatin1String(id), {100, 100, 240, 200}));
    _etat.notes.front().poser({700, 300, 260, 180});
    // Deleted in the order a, b, c, so the trash reads c, b, a and the note asked for below is the
    // oldest.
    for (const char* id : {"a", "b", "c"})
        gestionnaire().supprimer(QLatin1String(id));
    // Created after the deletions so that their signals are not counted. One restoring gives one
    // signal, and a failed one gives none.
    QSignalSpy liste(&gestionnaire(), &Gestionnaire::liste_changee);

    // Not the last deleted: the one asked for, where it was, the others kept in their order.
    FenetreNote* f = gestionnaire().restaurer(QStringLiteral("a"));
    QVERIFY(f && f->isVisible());
    QCOMPARE(f->geometrie(), (Rect{700, 300, 260, 180}));
    QCOMPARE(_etat.notes.back().id, QStringLiteral("a"));
    QStringList restes;
    for (const Note& n : _etat.corbeille)
        restes << n.id;
    QCOMPARE(restes, (QStringList{QStringLiteral("c"), QStringLiteral("b")}));
    QCOMPARE(liste.size(), 1);
    QVERIFY(!gestionnaire().restaurer(QStringLiteral("a")));
    QCOMPARE(liste.size(), 1);
}

// The row says where note "a" is now: on the desktop, in the trash or in neither. An old version
// takes its own id back only in the last case, since otherwise two notes would share it.
void TestGestionnaire::ramener_data()
{
    QTest::addColumn<QString>("ou");
    QTest::addColumn<Rect>("actuelle");
    QTest::addColumn<Rect>("version");
    QTest::addColumn<Rect>("attendue");
    QTest::addColumn<bool>("meme_id");
    const Rect ailleurs{500, 600, 260, 180};
    // Placed against the current note, at its height on screen and with the size of the version: x
    // is 100 + 240 = 340.
    QTest::newRow("on the desktop: on its right, a new id")
        << "bureau" << Rect{100, 100, 240, 200} << ailleurs << Rect{340, 100, 260, 180} << false;
    // On the right it would end at 1600 + 240 + 260 = 2100, past the edge at 1920, so it goes to
    // 1600 - 260 = 1340.
    QTest::newRow("on the desktop by the zone's right edge: on its left")
        << "bureau" << Rect{1600, 100, 240, 200} << ailleurs << Rect{1340, 100, 260, 180} << false;
    QTest::newRow("in the trash: where it was, a new id")
        << "corbeille" << Rect{} << ailleurs << ailleurs << false;
    QTest::newRow("gone: where it was, its id")
        << "nulle part" << Rect{} << ailleurs << ailleurs << true;
    // Only x is out of range: 1920 - 260 = 1660, and y stays at 600.
    QTest::newRow("gone, beyond the zone: brought into it")
        << "nulle part" << Rect{} << Rect{3000, 600, 260, 180} << Rect{1660, 600, 260, 180} << true;
}

void TestGestionnaire::ramener()
{
    QFETCH(QString, ou);
    QFETCH(Rect, actuelle);
    QFETCH(Rect, version);
    QFETCH(Rect, attendue);
    QFETCH(bool, meme_id);
    if (ou == u"bureau")
        _etat.notes.push_back(note_en(QStringLiteral("a"), actuelle));
    else if (ou == u"corbeille")
        _etat.corbeille.push_back(note_en(QStringLiteral("a"), actuelle));
    _etat.notes.push_back(note_en(QStringLiteral("b"), {0, 0, 240, 200}));
    gestionnaire();
    QSignalSpy liste(&gestionnaire(), &Gestionnaire::liste_changee);
    Note ancienne = note_en(QStringLiteral("a"), version);
    ancienne.texte = QStringLiteral("le texte d'avant");

    FenetreNote* f = gestionnaire().ramener(ancienne);
    QVERIFY(f && f->isVisible());
    const Note& ramenee = _etat.notes.back();
    // Addresses are compared: the window must work on the note in the list itself, since edits to
    // a copy would never reach the saved state.
    QCOMPARE(&f->note(), &ramenee);
    QCOMPARE(ramenee.texte, ancienne.texte);
    QCOMPARE(ramenee.geometrie(), attendue);
    QCOMPARE(ramenee.id == QStringLiteral("a"), meme_id);
    // The kept id "a" has 1 character, a newly made one has 36.
    QCOMPARE(ramenee.id.size(), qsizetype(meme_id ? 1 : 36));
    // Nothing else moved.
    QCOMPARE(_etat.notes.size(), std::size_t(ou == u"bureau" ? 3 : 2));
    QCOMPARE(_etat.corbeille.size(), std::size_t(ou == u"corbeille" ? 1 : 0));
    QCOMPARE(liste.size(), 1);
    QVERIFY(_minuteur->actif);
}

// Covers the three cases at once: "a" disappears, "b" exists on both sides with another text and
// place, and "c" is new.
void TestGestionnaire::remplacer()
{
    _etat.reglages.zone = {0, 0, 1600, 900};
    for (const char* id : {"a", "b"})
        _etat.notes.push_back(note_en(QLatin1String(id), {100, 100, 240, 200}));
    _etat.corbeille.push_back(note_en(QStringLiteral("t"), {}));
    gestionnaire();
    QPointer<FenetreNote> a = gestionnaire().fenetre(QStringLiteral("a"));
    QSignalSpy liste(&gestionnaire(), &Gestionnaire::liste_changee);

    Etat autre;
    autre.reglages.zone = {0, 0, 800, 600};
    autre.notes.push_back(note_en(QStringLiteral("b"), {3000, 50, 240, 200}));
    autre.notes.back().texte = QStringLiteral("b d'avant");
    autre.notes.push_back(note_en(QStringLiteral("c"), {400, 50, 240, 200}));
    autre.corbeille.push_back(note_en(QStringLiteral("u"), {}));
    gestionnaire().remplacer(autre);

    QCOMPARE(_etat.notes, autre.notes);
    QCOMPARE(_etat.corbeille, autre.corbeille);
    // The settings are this desktop's: they stay.
    QCOMPARE(_etat.reglages.zone, (Rect{0, 0, 1600, 900}));
    QVERIFY(!gestionnaire().fenetre(QStringLiteral("a")));
    QTRY_VERIFY(!a);
    // A window per note, on the notes now in the list, where they were recorded, as at start.
    const std::vector<FenetreNote*> fenetres = gestionnaire().fenetres();
    QCOMPARE(fenetres.size(), std::size_t(2));
    QCOMPARE(&fenetres[0]->note(), &_etat.notes.front());
    QCOMPARE(fenetres[0]->editeur()->toPlainText(), QStringLiteral("b d'avant"));
    QCOMPARE(fenetres[0]->geometrie(), (Rect{3000, 50, 240, 200}));
    QVERIFY(fenetres[1]->isVisible());
    QCOMPARE(liste.size(), 1);
    QVERIFY(_minuteur->actif);
}

// The trash holds five notes, so with eleven deletions 0 to 5 are pushed out for good. The history
// has to keep the last version of each of them.
void TestGestionnaire::historique_suivi()
{
    for (int i = 0; i < 11; ++i)
        _etat.notes.push_back(note_en(QString::number(i), {10 * i, 10, 240, 200}));
    Historique historique(_dossier->path());
    gestionnaire().suivre(&historique);

    // A save takes the first snapshot.
    gestionnaire().supprimer(QStringLiteral("0"));
    // Fires the pending save by hand. The snapshot it takes holds all the notes with an empty
    // text, with "0" already in the trash.
    _minuteur->expirer();
    QCOMPARE(historique.instantanes().size(), std::size_t(1));

    // Every version that leaves the full trash is in a snapshot, without one for each.
    for (Note& n : _etat.notes)
        n.texte = QStringLiteral("revue");
    // The timer is not fired here, so further snapshots come from the deletions. Deleting 5 pushes
    // out "0", which the first snapshot has. Deleting 6 pushes out "1", whose text "revue" it
    // lacks, so a second is needed. That one also covers 2 to 5, which leave later.
    for (int i = 1; i < 11; ++i)
        gestionnaire().supprimer(QString::number(i));
    QCOMPARE(_etat.corbeille.size(), std::size_t(TAILLE_CORBEILLE));
    QSet<QString> gardees;
    const std::vector<Instantane> liste = historique.instantanes();
    for (const Instantane& i : liste) {
        const std::optional<Etat> etat = Historique::lire(i);
        QVERIFY(etat);
        // A note counts as kept whether it was on the desktop or in the trash at that time. Id and
        // text are joined, so an older text of the same note does not pass for the right version.
        for (const ListeNotes* notes : {&etat->notes, &etat->corbeille})
            for (const Note& n : *notes)
                gardees.insert(n.id + u' ' + n.texte);
    }
    // The space ends the key because the text of "0" was still empty when it was deleted.
    QVERIFY(gardees.contains(QStringLiteral("0 ")));
    for (int i = 1; i < 6; ++i)
        QVERIFY2(gardees.contains(QStringLiteral("%1 revue").arg(i)),
                 qPrintable(QString::number(i)));
    QCOMPARE(liste.size(), std::size_t(2));
}

void TestGestionnaire::amener_data()
{
    QTest::addColumn<bool>("masquees");
    QTest::addColumn<bool>("fermee");
    QTest::addColumn<bool>("repliee");

    QTest::newRow("shown, expanded") << false << false << false;
    QTest::newRow("notes hidden") << true << false << false;
    QTest::newRow("closed by the window system") << false << true << false;
    QTest::newRow("collapsed") << false << false << true;
    QTest::newRow("hidden and collapsed") << true << false << true;
}

void TestGestionnaire::amener()
{
    QFETCH(bool, masquees);
    QFETCH(bool, fermee);
    QFETCH(bool, repliee);
    // A height of 38 with an expanded height of 220 shows which one is used: only the collapsed
    // rows may come out at 220, the others keep 38.
    Note n = note_en(QStringLiteral("a"), {100, 100, 240, 38});
    n.texte = QStringLiteral("Courses\nlait\npain");
    n.repliee = repliee;
    n.hauteur_depliee = 220;
    _etat.notes.push_back(n);
    _etat.notes.push_back(note_en(QStringLiteral("b"), {400, 100, 240, 200}));
    FenetreNote* f = gestionnaire().fenetre(QStringLiteral("a"));
    if (masquees)
        gestionnaire().masquer();
    if (fermee)
        f->windowHandle()->close();
    // Hiding and closing are nothing to save. This also makes the later check on the timer speak
    // for amener() alone.
    QVERIFY(!_minuteur->actif);

    // Position 13 is the start of "pain": "Courses" and its line break take 0 to 7, "lait" and its
    // own take 8 to 12.
    QCOMPARE(gestionnaire().amener(QStringLiteral("a"), 13), f);
    QVERIFY(gestionnaire().visible());
    QVERIFY(f->isVisible() && gestionnaire().fenetre(QStringLiteral("b"))->isVisible());
    QVERIFY(!f->note().repliee && f->editeur()->isVisible());
    QCOMPARE(f->geometrie().hauteur, repliee ? 220 : 38);
    // Expanding is a change to save; the rest is not.
    QCOMPARE(_minuteur->actif, repliee);
    QTRY_VERIFY(f->editeur()->hasFocus());
    QCOMPARE(f->editeur()->textCursor().position(), 13);
    QVERIFY(!f->editeur()->textCursor().hasSelection());

    // A position past the end stops at it, none leaves the caret; an unknown note is nothing
    // to bring.
    gestionnaire().amener(QStringLiteral("a"), 1000);
    // The text has 17 characters, so 1000 is brought down to 17. The next call gives no position
    // and must leave the caret there.
    QCOMPARE(f->editeur()->textCursor().position(), int(n.texte.size()));
    gestionnaire().amener(QStringLiteral("a"));
    QCOMPARE(f->editeur()->textCursor().position(), int(n.texte.size()));
    QVERIFY(!gestionnaire().amener(QStringLiteral("inconnue")));
}

void TestGestionnaire::ctrl_f_dans_une_note()
{
    Note n = note_en(QStringLiteral("a"), {100, 100, 240, 200});
    _etat.notes.push_back(n);
    FenetreNote* f = gestionnaire().fenetre(QStringLiteral("a"));
    QSignalSpy recherche(&gestionnaire(), &Gestionnaire::recherche_demandee);
    f->activateWindow();
    // The window must be active before keys are sent, as focus and shortcuts depend on it.
    QVERIFY(QTest::qWaitForWindowActive(f));
    QTest::keyClick(f->editeur(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(recherche.size(), 1);
    // The shortcut must not also reach the editor as typed text.
    QCOMPARE(f->note().texte, QString());
    // Collapsed, the editor hidden: the window takes it.
    f->basculer_repli();
    QTest::keyClick(f, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(recherche.size(), 2);
}

void TestGestionnaire::ctrl_tab_entre_les_notes()
{
    for (const char* id : {"a", "b", "c", "d"})
        _etat.notes.push_back(note_en(QString::fromLatin1(id), {100, 100, 240, 200}));
    // "d" is the last note and collapsed, so reaching it tests both the round trip and the focus
    // of a note whose editor is hidden.
    _etat.notes.back().repliee = true;
    FenetreNote* a = gestionnaire().fenetre(QStringLiteral("a"));
    FenetreNote* c = gestionnaire().fenetre(QStringLiteral("c"));
    FenetreNote* d = gestionnaire().fenetre(QStringLiteral("d"));
    // Closed by the window system: passed over.
    gestionnaire().fenetre(QStringLiteral("b"))->windowHandle()->close();
    a->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(a));

    // The order is that of the list: from "a" the next is "c", as "b" is closed.
    QTest::keyClick(a->editeur(), Qt::Key_Tab, Qt::ControlModifier);
    QTRY_VERIFY(c->editeur()->hasFocus());
    // A collapsed note takes the keyboard itself, and stays collapsed.
    QTest::keyClick(c->editeur(), Qt::Key_Tab, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::focusWidget(), d);
    QVERIFY(d->note().repliee);
    // Round the end, both ways.
    QTest::keyClick(d, Qt::Key_Tab, Qt::ControlModifier);
    QTRY_VERIFY(a->editeur()->hasFocus());
    // Qt delivers Shift+Tab as Key_Backtab, so the way back needs this key and not Key_Tab with
    // Shift.
    QTest::keyClick(a->editeur(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::focusWidget(), d);
    QTest::keyClick(d, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(c->editeur()->hasFocus());
    // Moving between notes changes none of them.
    QVERIFY(!_minuteur->actif);
}

// The choice reaches windows already open, is kept for those opened later, and can be undone for
// all of them.
void TestGestionnaire::papier_sombre_pour_toutes()
{
    _etat.notes.push_back(note_en(QStringLiteral("a"), {100, 100, 240, 200}));
    gestionnaire().rendre_sombre(true);
    QVERIFY(gestionnaire().fenetre(QStringLiteral("a"))->sombre());
    // A note opened afterwards comes dark too; a setting is no change to a note.
    QVERIFY(gestionnaire().nouvelle_note()->sombre());
    gestionnaire().rendre_sombre(false);
    for (const FenetreNote* f : gestionnaire().fenetres())
        QVERIFY(!f->sombre());
}

// Supplies main() with a QApplication, which the widgets need. The class is declared in a .cpp, so
// its generated meta-object code has to be included after it.
QTEST_MAIN(TestGestionnaire)
#include "TestGestionnaire.moc"

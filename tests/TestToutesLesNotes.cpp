#include "editeur_note.h"
#include "fenetre_note.h"
#include "fiches.h"
#include "gestionnaire.h"
#include "outils.h"
#include "toutes_les_notes.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

namespace {

Note note(const QString& id, const QString& texte, bool repliee = false)
{
    Note n = note_en(id, {100, 100, 240, repliee ? 38 : 200});
    n.texte = texte;
    n.repliee = repliee;
    n.modifiee_le = QStringLiteral("2026-03-12T14:05:00");
    return n;
}

// Ids separated by spaces.
QStringList ids(const char* liste)
{
    return QString::fromUtf8(liste).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

class TestToutesLesNotes : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void liste();
    void recherche_data();
    void recherche();
    void amener_la_note_trouvee();
    void restaurer_depuis_la_corbeille();
    void clavier();
    void supprimer_data();
    void supprimer();
    void suit_les_notes_sans_tout_refaire();

private:
    // The rows as ids, "#" for the trash's heading.
    QStringList lignes() const;
    QString courante() const;
    void touche(QWidget* cible, Qt::Key touche);

    std::unique_ptr<QTemporaryDir> _dossier;
    std::unique_ptr<Depot> _depot;
    Etat _etat;
    std::unique_ptr<Gestionnaire> _gestionnaire;
    std::unique_ptr<FenetreToutes> _fenetre;
    std::unique_ptr<QAbstractItemModelTester> _testeur;
};

void TestToutesLesNotes::init()
{
    _dossier = std::make_unique<QTemporaryDir>();
    _depot = std::make_unique<Depot>(_dossier->path());
    _etat = Etat::vide();
    _etat.notes = {
        note(QStringLiteral("courses"), QStringLiteral("Courses\n[ ] lait\n[x] pain")),
        note(QStringLiteral("ete"), QStringLiteral("Été 2026\nvacances\nà la mer"), true),
        note(QStringLiteral("noel"), QStringLiteral("Idées pour Noël\n\nun livre, du "
                                                    "pain d'épices"))};
    _etat.corbeille = {note(QStringLiteral("vieille"), QStringLiteral("Vieille liste\npain"))};
    _etat.corbeille.front().poser({700, 300, 260, 180});

    _gestionnaire =
        std::make_unique<Gestionnaire>(_etat, *_depot, std::make_unique<FauxMinuteur>());
    _gestionnaire->demarrer();
    _fenetre = std::make_unique<FenetreToutes>(*_gestionnaire);
    // Checks every signal of the model against its rows, all through the test.
    _testeur = std::make_unique<QAbstractItemModelTester>(
        _fenetre->modele(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    _fenetre->confirmer = [](const QString&, const QString&) { return true; };
    _fenetre->show();
    _fenetre->activateWindow();
    // Shortcuts of the window, Ctrl+F, need it active.
    QVERIFY(QTest::qWaitForWindowActive(_fenetre.get()));
    _fenetre->champ()->setFocus();
}

void TestToutesLesNotes::cleanup()
{
    _testeur.reset();
    _fenetre.reset();
    _gestionnaire.reset();
    _depot.reset();
    _dossier.reset();
}

QStringList TestToutesLesNotes::lignes() const
{
    QStringList ids;
    const ModeleFiches* modele = _fenetre->modele();
    for (int i = 0; i < modele->rowCount(); ++i)
        ids << (modele->fiche(i) ? modele->fiche(i)->id : QStringLiteral("#"));
    return ids;
}

QString TestToutesLesNotes::courante() const
{
    const ModeleFiches::Fiche* f =
        _fenetre->modele()->fiche(_fenetre->liste()->currentIndex().row());
    return f ? f->id : QString();
}

void TestToutesLesNotes::touche(QWidget* cible, Qt::Key touche)
{
    QTest::keyClick(cible, touche);
}

void TestToutesLesNotes::liste()
{
    FenetreToutes& f = *_fenetre;
    QCOMPARE(f.windowTitle(), QStringLiteral("Toutes les notes"));
    // Above the notes, which stay on top of every other window.
    QVERIFY(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(lignes(),
             (QStringList{QStringLiteral("courses"), QStringLiteral("ete"), QStringLiteral("noel"),
                          QStringLiteral("#"), QStringLiteral("vieille")}));
    QCOMPARE(courante(), QStringLiteral("courses"));
    QCOMPARE(f.findChild<QLabel*>()->text(), QStringLiteral("4 notes, dont 1 dans la corbeille"));

    // The title as a collapsed note shows it, the next lines with something in them.
    const ModeleFiches& modele = *f.modele();
    const ModeleFiches::Apercu& noel = modele.apercu(*modele.fiche(2));
    QCOMPARE(noel.titre, QStringLiteral("Idées pour Noël"));
    QCOMPARE(noel.lignes, QStringList{QStringLiteral("un livre, du pain d'épices")});
    QCOMPARE(modele.apercu(*modele.fiche(0)).lignes,
             (QStringList{QStringLiteral("[ ] lait"), QStringLiteral("[x] pain")}));
    QCOMPARE(modele.index(1).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("Été 2026 repliée"));
    QCOMPARE(modele.index(3).data().toString(), QStringLiteral("Corbeille"));
    QVERIFY(!modele.flags(modele.index(3)).testFlag(Qt::ItemIsSelectable));
    QCOMPARE(modele.index(4).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("Vieille liste dans la corbeille"));
    QCOMPARE(modele.index(0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Créée le 12 mars 2026 à 14:05"));
    QCOMPARE(date_courte(QStringLiteral("2026-03-12T14:05:00")), QStringLiteral("12 mars 2026"));
    QCOMPARE(date_courte(QString()), QString());
    // Rows are drawn by hand: a paint that reads a field wrongly shows here.
    QVERIFY(!f.liste()->viewport()->grab().isNull());
}

void TestToutesLesNotes::recherche_data()
{
    QTest::addColumn<QString>("saisie");
    QTest::addColumn<QStringList>("attendues");
    QTest::addColumn<QString>("etat");

    QTest::newRow("blind to accents, the trash under its heading")
        << QStringLiteral("PAIN") << ids("courses noel # vieille")
        << QStringLiteral("3 notes sur 4");
    QTest::newRow("every word") << QStringLiteral("pain noel") << ids("noel")
                                << QStringLiteral("1 note sur 4");
    QTest::newRow("title and text")
        << QStringLiteral("ete mer") << ids("ete") << QStringLiteral("1 note sur 4");
    QTest::newRow("only the trash: no heading chosen")
        << QStringLiteral("vieille") << ids("# vieille") << QStringLiteral("1 note sur 4");
    QTest::newRow("nothing") << QStringLiteral("beurre") << QStringList{}
                             << QStringLiteral("Aucune note ne correspond à la recherche.");
}

void TestToutesLesNotes::recherche()
{
    QFETCH(QString, saisie);
    QFETCH(QStringList, attendues);
    QFETCH(QString, etat);
    FenetreToutes& f = *_fenetre;
    QTest::keyClicks(f.champ(), saisie);
    QCOMPARE(lignes(), attendues);
    attendues.removeAll(QStringLiteral("#"));
    QCOMPARE(courante(), attendues.value(0));
    QCOMPARE(f.findChild<QLabel*>()->text(), etat);
    QVERIFY(!f.liste()->viewport()->grab().isNull());
    // Back to every note.
    f.champ()->clear();
    QCOMPARE(lignes().size(), 5);
}

void TestToutesLesNotes::amener_la_note_trouvee()
{
    FenetreToutes& f = *_fenetre;
    _gestionnaire->masquer();
    // Enter: hidden and collapsed, the note comes forward, the caret at the first match.
    QTest::keyClicks(f.champ(), QStringLiteral("mer vacances"));
    touche(f.champ(), Qt::Key_Return);
    FenetreNote* ete = _gestionnaire->fenetre(QStringLiteral("ete"));
    QVERIFY(_gestionnaire->visible() && ete->isVisible());
    QVERIFY(!ete->note().repliee);
    QTRY_VERIFY(ete->editeur()->hasFocus());
    QCOMPARE(ete->editeur()->textCursor().position(), int(QStringLiteral("Été 2026\n").size()));

    // A double click does the same.
    f.champ()->setText(QStringLiteral("epices"));
    const QRect rangee = f.liste()->visualRect(f.modele()->index(0));
    // The events of a real double click: QTest's alone lacks the first press.
    QTest::mouseClick(f.liste()->viewport(), Qt::LeftButton, {}, rangee.center());
    QTest::mouseDClick(f.liste()->viewport(), Qt::LeftButton, {}, rangee.center());
    QTest::mouseRelease(f.liste()->viewport(), Qt::LeftButton, {}, rangee.center());
    FenetreNote* noel = _gestionnaire->fenetre(QStringLiteral("noel"));
    QTRY_VERIFY(noel->editeur()->hasFocus());
    QCOMPARE(noel->editeur()->textCursor().position(), int(noel->note().texte.indexOf(u'é', 20)));
}

void TestToutesLesNotes::restaurer_depuis_la_corbeille()
{
    FenetreToutes& f = *_fenetre;
    // From the last desktop note, Down steps over the heading.
    for (int i = 0; i < 3; ++i)
        touche(f.champ(), Qt::Key_Down);
    QCOMPARE(courante(), QStringLiteral("vieille"));
    const auto* bouton = f.findChild<QPushButton*>(QStringLiteral("activer"));
    QCOMPARE(bouton->text(), QStringLiteral("Restaurer"));
    touche(f.champ(), Qt::Key_Return);

    // Back where it was, listed with the desktop's notes and still chosen; the heading is gone.
    QCOMPARE(_etat.notes.back().id, QStringLiteral("vieille"));
    QVERIFY(_etat.corbeille.empty());
    FenetreNote* vieille = _gestionnaire->fenetre(QStringLiteral("vieille"));
    QVERIFY(vieille && vieille->isVisible());
    QCOMPARE(vieille->geometrie(), (Rect{700, 300, 260, 180}));
    QCOMPARE(lignes(), (QStringList{QStringLiteral("courses"), QStringLiteral("ete"),
                                    QStringLiteral("noel"), QStringLiteral("vieille")}));
    QCOMPARE(courante(), QStringLiteral("vieille"));
    QCOMPARE(bouton->text(), QStringLiteral("Afficher"));
}

void TestToutesLesNotes::clavier()
{
    FenetreToutes& f = *_fenetre;
    // The arrows move in the list while the field keeps the keyboard; Up steps over the
    // heading too.
    touche(f.champ(), Qt::Key_PageDown);
    QCOMPARE(courante(), QStringLiteral("vieille"));
    touche(f.champ(), Qt::Key_Up);
    QCOMPARE(courante(), QStringLiteral("noel"));
    QVERIFY(f.champ()->hasFocus());

    // Typing in the list goes on in the field.
    f.liste()->setFocus();
    QTest::keyClicks(f.liste(), QStringLiteral("la"));
    QCOMPARE(f.champ()->text(), QStringLiteral("la"));
    QVERIFY(f.champ()->hasFocus());
    touche(f.liste(), Qt::Key_Backspace);
    QCOMPARE(f.champ()->text(), QStringLiteral("l"));

    // Ctrl+F from the list goes back to the field, its text chosen.
    f.liste()->setFocus();
    QTest::keyClick(f.liste(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(f.champ()->hasFocus() && f.champ()->selectedText() == QStringLiteral("l"));

    // Escape closes.
    touche(f.champ(), Qt::Key_Escape);
    QVERIFY(!f.isVisible());
}

void TestToutesLesNotes::supprimer_data()
{
    QTest::addColumn<bool>("depuisLaListe");
    QTest::addColumn<QString>("saisie");
    QTest::addColumn<int>("caret");
    QTest::addColumn<bool>("accepte");
    QTest::addColumn<bool>("demande");
    QTest::addColumn<QStringList>("corbeille");

    const QStringList avant{QStringLiteral("vieille")};
    const QStringList apres{QStringLiteral("ete"), QStringLiteral("vieille")};
    QTest::newRow("list, accepted") << true << QStringLiteral("ete") << 3 << true << true << apres;
    QTest::newRow("list, refused") << true << QStringLiteral("ete") << 3 << false << true << avant;
    QTest::newRow("field, caret at the end")
        << false << QStringLiteral("ete") << 3 << true << true << apres;
    // Delete edits the text while there is some after the caret.
    QTest::newRow("field, text after the caret")
        << false << QStringLiteral("ete") << 1 << true << false << avant;
    QTest::newRow("trash note: nothing")
        << true << QStringLiteral("vieille") << 7 << true << false << avant;
}

void TestToutesLesNotes::supprimer()
{
    QFETCH(bool, depuisLaListe);
    QFETCH(QString, saisie);
    QFETCH(int, caret);
    QFETCH(bool, accepte);
    QFETCH(bool, demande);
    QFETCH(QStringList, corbeille);
    FenetreToutes& f = *_fenetre;
    QStringList questions;
    f.confirmer = [&](const QString& titre, const QString& perdue) {
        questions << titre << perdue;
        return accepte;
    };
    QTest::keyClicks(f.champ(), saisie);
    f.champ()->setCursorPosition(caret);
    touche(depuisLaListe ? static_cast<QWidget*>(f.liste()) : f.champ(), Qt::Key_Delete);
    const QStringList attendues{QStringLiteral("Été 2026"), QString()};
    QCOMPARE(questions, demande ? attendues : QStringList());
    QStringList ids;
    for (const Note& n : _etat.corbeille)
        ids << n.id;
    QCOMPARE(ids, corbeille);
}

void TestToutesLesNotes::suit_les_notes_sans_tout_refaire()
{
    FenetreToutes& f = *_fenetre;
    QTest::keyClicks(f.champ(), QStringLiteral("pain"));
    const ModeleFiches& modele = *f.modele();
    QSignalSpy remises(&modele, &QAbstractItemModel::modelReset);
    QSignalSpy changees(&modele, &QAbstractItemModel::dataChanged);
    QSignalSpy otees(&modele, &QAbstractItemModel::rowsRemoved);
    QSignalSpy ajoutees(&modele, &QAbstractItemModel::rowsInserted);

    // Typing in a note: one update for the burst, of its row alone.
    EditeurNote* courses = _gestionnaire->fenetre(QStringLiteral("courses"))->editeur();
    courses->moveCursor(QTextCursor::Start);
    QTest::keyClicks(courses, QStringLiteral("Les "));
    QCOMPARE(modele.apercu(*modele.fiche(0)).titre, QStringLiteral("Courses"));
    QTRY_COMPARE(modele.apercu(*modele.fiche(0)).titre, QStringLiteral("Les Courses"));
    QCOMPARE(changees.size(), 1);
    QCOMPARE(changees.at(0).at(0).value<QModelIndex>().row(), 0);
    QCOMPARE(changees.at(0).at(1).value<QModelIndex>().row(), 0);

    // A note that no longer matches leaves, one that now does comes in its place.
    courses->selectAll();
    QTest::keyClicks(courses, QStringLiteral("beurre"));
    _gestionnaire->fenetre(QStringLiteral("ete"))->editeur()->setPlainText(QStringLiteral("pain"));
    QTRY_COMPARE(lignes(), (QStringList{QStringLiteral("ete"), QStringLiteral("noel"),
                                        QStringLiteral("#"), QStringLiteral("vieille")}));
    QCOMPARE(otees.size(), 1);
    QCOMPARE(ajoutees.size(), 1);

    // A new note, then a deletion: their own rows move.
    _gestionnaire->nouvelle_note(QStringLiteral("pain perdu"));
    const QString nouvelle = _etat.notes.back().id;
    QCOMPARE(lignes(), (QStringList{QStringLiteral("ete"), QStringLiteral("noel"), nouvelle,
                                    QStringLiteral("#"), QStringLiteral("vieille")}));
    _gestionnaire->supprimer(QStringLiteral("noel"));
    QCOMPARE(lignes(), (QStringList{QStringLiteral("ete"), nouvelle, QStringLiteral("#"),
                                    QStringLiteral("noel"), QStringLiteral("vieille")}));
    QCOMPARE(f.findChild<QLabel*>()->text(), QStringLiteral("4 notes sur 5"));
    QCOMPARE(remises.size(), 0);
    QCOMPARE(otees.size(), 2);
    QCOMPARE(ajoutees.size(), 3);

    // Typing beyond the lines a row shows changes nothing in sight: no repaint.
    f.champ()->clear();
    EditeurNote* ete = _gestionnaire->fenetre(QStringLiteral("ete"))->editeur();
    ete->setPlainText(QStringLiteral("pain\nune\ndeux\ntrois"));
    f.modele()->suivre_maintenant();
    changees.clear();
    ete->moveCursor(QTextCursor::End);
    QTest::keyClicks(ete, QStringLiteral(" encore"));
    f.modele()->suivre_maintenant();
    QCOMPARE(changees.size(), 0);
    ete->moveCursor(QTextCursor::Start);
    QTest::keyClicks(ete, QStringLiteral("du "));
    f.modele()->suivre_maintenant();
    QCOMPARE(changees.size(), 1);
}

QTEST_MAIN(TestToutesLesNotes)
#include "TestToutesLesNotes.moc"

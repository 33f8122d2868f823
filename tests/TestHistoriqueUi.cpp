#include "fenetre_note.h"
#include "gestionnaire.h"
#include "historique_ui.h"
#include "outils.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

Note note(const QString& id, const QString& texte)
{
    Note n = note_en(id, {100, 100, 240, 200});
    n.texte = texte;
    return n;
}

QPushButton* bouton(const QWidget& fenetre, const QString& texte)
{
    for (QPushButton* b : fenetre.findChildren<QPushButton*>())
        if (b->text() == texte)
            return b;
    return nullptr;
}

// The rows' first lines.
QStringList lignes(const QListWidget* liste)
{
    QStringList l;
    for (int i = 0; i < liste->count(); ++i)
        l << liste->item(i)->text().section(u'\n', 0, 0);
    return l;
}

} // namespace

class TestHistoriqueUi : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void il_y_a_data();
    void il_y_a();
    void resume_data();
    void resume();
    void restaurer_des_notes();
    void revenir_puis_annuler();
    void sans_copie_du_present_rien_ne_change();

private:
    // The notes, a snapshot of them, then slips; false when the snapshot could not be taken.
    bool preparer();
    FenetreHistorique& fenetre();

    std::unique_ptr<QTemporaryDir> _dossier;
    std::unique_ptr<Depot> _depot;
    std::unique_ptr<Historique> _historique;
    Etat _etat;
    FauxMinuteur* _minuteur = nullptr;
    std::unique_ptr<Gestionnaire> _gestionnaire;
    std::unique_ptr<FenetreHistorique> _fenetre;
};

void TestHistoriqueUi::init()
{
    _dossier = std::make_unique<QTemporaryDir>();
}

bool TestHistoriqueUi::preparer()
{
    _depot = std::make_unique<Depot>(_dossier->path());
    _historique = std::make_unique<Historique>(_dossier->path());
    // The snapshot: a note to empty, one to delete, one that left the trash since, one kept.
    _etat = Etat::vide();
    _etat.notes = {note(QStringLiteral("videe"), QStringLiteral("Courses\npain, lait")),
                   note(QStringLiteral("jetee"), QStringLiteral("Appeler Élodie")),
                   note(QStringLiteral("gardee"), QStringLiteral("Rien ne change"))};
    _etat.corbeille = {note(QStringLiteral("sortie"), QStringLiteral("Vieux brouillon"))};
    if (!_historique->prendre(_etat))
        return false;
    auto minuteur = std::make_unique<FauxMinuteur>();
    _minuteur = minuteur.get();
    _gestionnaire = std::make_unique<Gestionnaire>(_etat, *_depot, std::move(minuteur));
    _gestionnaire->demarrer();
    // Then the slips: one note emptied, one deleted, the trash's old note dropped, one added.
    _etat.notes.front().texte.clear();
    _gestionnaire->supprimer(QStringLiteral("jetee"));
    _etat.corbeille.pop_back();
    _gestionnaire->nouvelle_note(QStringLiteral("Nouvelle idée"));
    return true;
}

void TestHistoriqueUi::cleanup()
{
    _fenetre.reset();
    _gestionnaire.reset();
    _historique.reset();
    _depot.reset();
    _dossier.reset();
}

FenetreHistorique& TestHistoriqueUi::fenetre()
{
    if (!_fenetre) {
        _fenetre = std::make_unique<FenetreHistorique>(*_gestionnaire, *_historique);
        _fenetre->confirmer = [](const QString&) { return true; };
        _fenetre->show();
    }
    return *_fenetre;
}

void TestHistoriqueUi::il_y_a_data()
{
    QTest::addColumn<qint64>("secondes");
    QTest::addColumn<QString>("texte");
    QTest::newRow("59 s") << qint64(59) << QStringLiteral("à l'instant");
    QTest::newRow("a minute") << qint64(60) << QStringLiteral("il y a 1 minute");
    QTest::newRow("59 min") << qint64(3599) << QStringLiteral("il y a 59 minutes");
    QTest::newRow("3 h") << qint64(3 * 3600 + 59) << QStringLiteral("il y a 3 heures");
    QTest::newRow("a day") << JOUR_S << QStringLiteral("il y a 1 jour");
    QTest::newRow("13 days") << 14 * JOUR_S - 1 << QStringLiteral("il y a 13 jours");
    QTest::newRow("14 days") << 14 * JOUR_S << QStringLiteral("il y a 2 semaines");
    QTest::newRow("61 days") << 61 * JOUR_S << QStringLiteral("il y a 2 mois");
    QTest::newRow("a year") << 365 * JOUR_S << QStringLiteral("il y a plus d'un an");
    QTest::newRow("in the future (clock set back)")
        << qint64(-500) << QStringLiteral("à l'instant");
}

void TestHistoriqueUi::il_y_a()
{
    QFETCH(qint64, secondes);
    QFETCH(QString, texte);
    QCOMPARE(::il_y_a(secondes), texte);
}

void TestHistoriqueUi::resume_data()
{
    QTest::addColumn<QList<int>>("sortes");
    QTest::addColumn<QString>("texte");
    QTest::newRow("nothing") << QList<int>{} << QStringLiteral("Identique à maintenant");
    QTest::newRow("one of each") << QList<int>{
        2, 0, 1,
        3} << QStringLiteral("1 note modifiée, 1 supprimée, 1 sortie de la corbeille, 1 ajoutée");
    QTest::newRow("several, \"notes\" on the first count only")
        << QList<int>{1, 1, 3} << QStringLiteral("2 notes supprimées, 1 ajoutée");
}

void TestHistoriqueUi::resume()
{
    QFETCH(QList<int>, sortes);
    QFETCH(QString, texte);
    std::vector<Difference> liste;
    for (const int s : sortes)
        liste.push_back({Difference::Sorte(s), note(QStringLiteral("a"), {}), {}, {}, false});
    QCOMPARE(::resume(liste), texte);
}

void TestHistoriqueUi::restaurer_des_notes()
{
    QVERIFY(preparer());
    FenetreHistorique& f = fenetre();
    QCOMPARE(f.instantanes()->count(), 1);
    QTRY_COMPARE(
        f.instantanes()->item(0)->text().section(u'\n', 1),
        QStringLiteral("1 note modifiée, 1 supprimée, 1 sortie de la corbeille, 1 ajoutée"));
    QCOMPARE(lignes(f.differences()),
             (QStringList{QStringLiteral("Modifiée : Courses"),
                          QStringLiteral("Dans la corbeille : Appeler Élodie"),
                          QStringLiteral("Sortie de la corbeille : Vieux brouillon"),
                          QStringLiteral("Ajoutée depuis : Nouvelle idée")}));
    QCOMPARE(f.differences()->item(0)->text(),
             QString::fromUtf8(
                 "Modifiée : Courses\n   alors : Courses↵pain, lait\n   maintenant : (vide)"));
    QPushButton* restaurer = bouton(f, QStringLiteral("Restaurer cette note"));
    // An added note has no earlier version.
    f.differences()->setCurrentRow(3);
    QVERIFY(!restaurer->isEnabled());

    // The emptied note: its text back in a note beside it; the note itself stays as it is.
    f.differences()->setCurrentRow(0);
    restaurer->click();
    const Note& copie = _etat.notes.back();
    QCOMPARE(copie.texte, QStringLiteral("Courses\npain, lait"));
    QVERIFY(copie.id != QStringLiteral("videe"));
    QCOMPARE(copie.x, _etat.notes.front().x + _etat.notes.front().largeur);
    QCOMPARE(_etat.notes.front().texte, QString());
    // The deleted one: back from the trash itself, no copy; the one gone from the trash: back.
    f.differences()->setCurrentRow(1);
    restaurer->click();
    QVERIFY(_etat.corbeille.empty());
    QCOMPARE(_etat.notes.back().id, QStringLiteral("jetee"));
    QCOMPARE(lignes(f.differences()),
             (QStringList{QStringLiteral("Modifiée : Courses"),
                          QStringLiteral("Sortie de la corbeille : Vieux brouillon"),
                          QStringLiteral("Ajoutée depuis : Nouvelle idée"),
                          QStringLiteral("Ajoutée depuis : Courses")}));
    f.differences()->setCurrentRow(1);
    restaurer->click();
    QCOMPARE(_etat.notes.back().id, QStringLiteral("sortie"));
    QCOMPARE(_etat.notes.size(), std::size_t(6));
    QCOMPARE(_gestionnaire->fenetres().size(), std::size_t(6));
    QVERIFY(_minuteur->actif);
}

void TestHistoriqueUi::revenir_puis_annuler()
{
    QVERIFY(preparer());
    _minuteur->expirer();
    const Etat avant = _etat;
    FenetreHistorique& f = fenetre();
    QString demande;
    f.confirmer = [&demande](const QString& date) {
        demande = date;
        return false;
    };
    QPushButton* revenir = bouton(f, QStringLiteral("Revenir à cet état…"));
    // Asked first: a refusal changes nothing.
    revenir->click();
    QVERIFY(demande.contains(QString::number(QDate::currentDate().year())));
    QCOMPARE(_etat, avant);
    QCOMPARE(_historique->instantanes().size(), std::size_t(1));

    f.confirmer = [](const QString&) { return true; };
    const Instantane alors = _historique->instantanes().front();
    revenir->click();
    QCOMPARE(_etat.notes, Historique::lire(alors)->notes);
    QCOMPARE(_etat.corbeille, Historique::lire(alors)->corbeille);
    // Saved at once, and the present before it kept, listed first.
    QCOMPARE(_depot->charger().first, _etat);
    const std::vector<Instantane> liste = _historique->instantanes();
    QCOMPARE(liste.size(), std::size_t(2));
    QCOMPARE(liste.front().motif, Instantane::Motif::AvantRetour);
    QVERIFY(
        f.instantanes()->item(0)->text().contains(QStringLiteral("avant un retour en arrière")));
    QCOMPARE(f.instantanes()->currentRow(), 0);

    // Undone the same way.
    revenir->click();
    QCOMPARE(_etat.notes, avant.notes);
    QCOMPARE(_etat.corbeille, avant.corbeille);
    QCOMPARE(_gestionnaire->fenetres().size(), avant.notes.size());
    QCOMPARE(_historique->instantanes().size(), std::size_t(3));
}

void TestHistoriqueUi::sans_copie_du_present_rien_ne_change()
{
    QVERIFY(preparer());
    FenetreHistorique& f = fenetre();
    const Etat avant = _etat;
    // The folder replaced by a file: no snapshot of the present can be written.
    QVERIFY(QDir(_historique->dossier()).removeRecursively());
    QFile bouchon(_historique->dossier());
    QVERIFY(bouchon.open(QIODevice::WriteOnly));
    bouchon.close();
    bouton(f, QStringLiteral("Revenir à cet état…"))->click();
    QCOMPARE(_etat, avant);
    bool dit = false;
    for (const QLabel* l : f.findChildren<QLabel*>())
        dit |= l->text().contains(QStringLiteral("rien n'a été remplacé"));
    QVERIFY(dit);
}

QTEST_MAIN(TestHistoriqueUi)
#include "TestHistoriqueUi.moc"

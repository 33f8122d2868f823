#include "depot.h"
#include "fusion.h"
#include "synchro.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

const QStringList CHAMPS = {QStringLiteral("texte"), QStringLiteral("geometrie"),
                            QStringLiteral("couleur"), QStringLiteral("repli"),
                            QStringLiteral("zoom")};

// One note through every merge case of one field: its value 0, 1 or 2 of that field.
void varier(const QString& champ, Note& note, int valeur)
{
    if (champ == QStringLiteral("texte")) {
        note.texte = QStringLiteral("Courses %1\npain").arg(valeur);
    } else if (champ == QStringLiteral("geometrie")) {
        note.x = 100 + valeur;
        note.hauteur = 200 + valeur;
    } else if (champ == QStringLiteral("couleur")) {
        note.couleur = PALETTE[std::size_t(valeur)].first;
    } else if (champ == QStringLiteral("zoom")) {
        note.zoom = ZOOM_DEFAUT + 25 * valeur;
    } else {
        note.repliee = valeur > 0;
        note.hauteur_depliee = 200 + valeur;
    }
}

Note note_de(const QString& champ, int valeur)
{
    Note note;
    note.id = QStringLiteral("n");
    note.modifiee_le = QStringLiteral("2026-01-01T10:00:00");
    varier(champ, note, valeur);
    return note;
}

// A side of the merge for the note "n", beside a note "autre" that no side touches:
// "0".."2" on the desktop with that value, "c0".."c2" in the trash, "-" nowhere.
Etat cote(const QString& champ, const QString& code)
{
    Etat etat;
    Note autre = note_de(champ, 0);
    autre.id = QStringLiteral("autre");
    etat.notes.push_back(autre);
    if (code == QStringLiteral("-"))
        return etat;
    const bool corbeille = code.startsWith(u'c');
    (corbeille ? etat.corbeille : etat.notes).push_back(note_de(champ, code.back().digitValue()));
    return etat;
}

// The same code for a merged state: "1+2" is value 1 on the desktop beside a marked copy of
// value 2.
QString decrire(const QString& champ, const Etat& etat)
{
    QStringList parties;
    for (const auto& [liste, prefixe] :
         {std::pair{&etat.notes, QString()}, std::pair{&etat.corbeille, QStringLiteral("c")}})
        for (const Note& n : *liste) {
            if (n.id == QStringLiteral("autre"))
                continue;
            bool trouve = false;
            for (int v = 0; v < 3 && !trouve; ++v) {
                Note attendue = note_de(champ, v);
                if (n.id != attendue.id)
                    attendue.texte = marquer_conflit(attendue.texte);
                attendue.id = n.id;
                if (n.id != QStringLiteral("n"))
                    attendue.poser({attendue.x + DECALAGE_CONFLIT, attendue.y + DECALAGE_CONFLIT,
                                    attendue.largeur, attendue.hauteur});
                if (n == attendue) {
                    parties << prefixe + QString::number(v);
                    trouve = true;
                }
            }
            if (!trouve)
                parties << QStringLiteral("?");
        }
    return parties.isEmpty() ? QStringLiteral("-") : parties.join(u'+');
}

Note note(const QString& id, const QString& texte = {})
{
    Note n;
    n.id = id;
    n.texte = texte.isEmpty() ? id : texte;
    return n;
}

QStringList ids(const ListeNotes& liste)
{
    QStringList l;
    for (const Note& n : liste)
        l << n.id;
    return l;
}

ListeNotes notes(const QStringList& ids)
{
    ListeNotes l;
    for (const QString& id : ids)
        l.push_back(note(id));
    return l;
}

// A machine whose notes.json a sync tool carries: it writes and merges as the program does.
struct Poste
{
    explicit Poste(const QString& chemin)
        : chemin(chemin)
        , synchro(chemin)
    {
    }

    bool ecrire()
    {
        const std::string octets = Depot::texte(etat);
        QFile f(chemin);
        if (!f.open(QIODevice::WriteOnly) || f.write(octets.data(), qint64(octets.size())) < 0)
            return false;
        f.close();
        synchro.retenir(etat, octets);
        return true;
    }

    // The sync tool brings the other machine's file over ours, a second later.
    bool recevoir(const Poste& autre)
    {
        QFile::remove(chemin);
        QFile f(chemin);
        return QFile::copy(autre.chemin, chemin) && f.open(QIODevice::ReadWrite)
            && f.setFileTime(QDateTime::currentDateTime().addSecs(1),
                             QFileDevice::FileModificationTime);
    }

    // Merges what the file holds, as the program does when it changed; the conflicts.
    int fusionner_le_fichier()
    {
        Synchro::Releve releve = synchro.examiner();
        if (releve.constat != Synchro::Releve::Constat::Change)
            return -1;
        BilanFusion bilan = fusionner(synchro.base(), etat, releve.etat, synchro.anciennes());
        synchro.retenir(releve);
        etat = std::move(bilan.etat);
        return bilan.conflits;
    }

    QString chemin;
    Synchro synchro;
    Etat etat;
};

} // namespace

class TestFusion : public QObject
{
    Q_OBJECT

private slots:
    void champs_data();
    void champs();
    void sans_base_data();
    void sans_base();
    void reglages_data();
    void reglages();
    void corbeille_data();
    void corbeille();
    void copie_de_conflit();
    void meme_contenu_dans_un_autre_ordre();
    void version_ancienne_revenue();
    void meme_note_sur_deux_machines();
    void modifiee_a_la_main();
    void etat_ramene();
    void marque_data();
    void marque();
    void noms_de_copies_data();
    void noms_de_copies();
};

void TestFusion::champs_data()
{
    QTest::addColumn<QString>("champ");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("nous");
    QTest::addColumn<QString>("eux");
    QTest::addColumn<QString>("attendu");

    // base, ours, theirs, merged text, merged other field (where they differ: a conflict).
    const struct
    {
        const char* base;
        const char* nous;
        const char* eux;
        const char* texte;
        const char* autre;
    } cas[] = {
        // On the desktop in the base: unchanged, changed, deleted (to the trash, or gone).
        {"0", "0", "0", "0", "0"},
        {"0", "0", "1", "1", "1"},
        {"0", "1", "0", "1", "1"},
        {"0", "1", "1", "1", "1"},
        {"0", "1", "2", "1+2", "1"},
        {"0", "0", "c0", "c0", "c0"},
        {"0", "c0", "0", "c0", "c0"},
        {"0", "1", "c0", "1", "1"},
        {"0", "c0", "2", "2", "2"},
        {"0", "c0", "c0", "c0", "c0"},
        {"0", "0", "-", "c0", "c0"},
        {"0", "-", "0", "c0", "c0"},
        {"0", "1", "-", "1", "1"},
        {"0", "-", "2", "2", "2"},
        {"0", "c0", "-", "c0", "c0"},
        {"0", "-", "-", "-", "-"},
        // In the trash in the base: restored, dropped.
        {"c0", "c0", "c0", "c0", "c0"},
        {"c0", "0", "c0", "0", "0"},
        {"c0", "c0", "0", "0", "0"},
        {"c0", "1", "c0", "1", "1"},
        {"c0", "-", "c0", "-", "-"},
        {"c0", "c0", "-", "-", "-"},
        {"c0", "0", "-", "0", "0"},
        {"c0", "-", "2", "2", "2"},
        // Not in the base: added on one side, or on both under the same id.
        {"-", "1", "-", "1", "1"},
        {"-", "-", "2", "2", "2"},
        {"-", "c1", "-", "c1", "c1"},
        {"-", "1", "1", "1", "1"},
        {"-", "1", "2", "1+2", "1"},
        {"-", "c1", "2", "2+c1", "c1"},
    };
    for (const QString& champ : CHAMPS)
        for (const auto& c : cas)
            QTest::addRow("%s: %s/%s/%s", qPrintable(champ), c.base, c.nous, c.eux)
                << champ << QString::fromLatin1(c.base) << QString::fromLatin1(c.nous)
                << QString::fromLatin1(c.eux)
                << QString::fromLatin1(champ == QStringLiteral("texte") ? c.texte : c.autre);
}

void TestFusion::champs()
{
    QFETCH(QString, champ);
    QFETCH(QString, base);
    QFETCH(QString, nous);
    QFETCH(QString, eux);
    QFETCH(QString, attendu);

    const BilanFusion bilan = fusionner(cote(champ, base), cote(champ, nous), cote(champ, eux));
    QCOMPARE(decrire(champ, bilan.etat), attendu);
    QCOMPARE(bilan.conflits, int(attendu.count(u'+')));
    // The untouched note stays first and whole.
    QCOMPARE(bilan.etat.notes.front(), cote(champ, QStringLiteral("-")).notes.front());
}

void TestFusion::sans_base_data()
{
    QTest::addColumn<QString>("nous");
    QTest::addColumn<QString>("copie");
    QTest::addColumn<QString>("attendu");

    QTest::newRow("identical") << "1"
                               << "1"
                               << "1";
    QTest::newRow("only in the copy") << "-"
                                      << "2"
                                      << "2";
    QTest::newRow("only ours") << "1"
                               << "-"
                               << "1";
    QTest::newRow("texts differ") << "1"
                                  << "2"
                                  << "1+2";
    QTest::newRow("in our trash") << "c1"
                                  << "1"
                                  << "c1";
    QTest::newRow("in our trash, differing") << "c1"
                                             << "2"
                                             << "2+c1";
    QTest::newRow("in the copy's trash") << "1"
                                         << "c1"
                                         << "1";
    QTest::newRow("only in the copy's trash") << "-"
                                              << "c2"
                                              << "c2";
}

void TestFusion::sans_base()
{
    QFETCH(QString, nous);
    QFETCH(QString, copie);
    QFETCH(QString, attendu);

    const QString champ = QStringLiteral("texte");
    const BilanFusion bilan = fusionner_sans_base(cote(champ, nous), cote(champ, copie));
    QCOMPARE(decrire(champ, bilan.etat), attendu);
}

void TestFusion::reglages_data()
{
    QTest::addColumn<int>("reglage");
    QTest::addColumn<int>("nous");
    QTest::addColumn<int>("eux");
    QTest::addColumn<int>("attendu");

    const int cas[][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {1, 2, 1}};
    for (int reglage = 0; reglage < 5; ++reglage)
        for (const auto& c : cas)
            // A boolean setting has no third value, hence no conflict.
            if (reglage != 3 || c[1] < 2)
                QTest::addRow("setting %d: %d/%d", reglage, c[0], c[1])
                    << reglage << c[0] << c[1] << c[2];
}

void TestFusion::reglages()
{
    QFETCH(int, reglage);
    QFETCH(int, nous);
    QFETCH(int, eux);
    QFETCH(int, attendu);

    // Value 0 of every setting is its default; others change only the setting of the row.
    const auto avec = [reglage](int valeur) {
        Reglages r;
        if (valeur == 0)
            return r;
        if (reglage == 0)
            r.zone = {valeur, 0, 800, 600};
        else if (reglage == 1)
            r.raccourci_masquer = QStringLiteral("Ctrl+F%1").arg(valeur);
        else if (reglage == 2)
            r.raccourci_nouvelle = QStringLiteral("Alt+F%1").arg(valeur);
        else if (reglage == 3)
            r.demarrage_auto = true;
        else
            r.papier = valeur == 1 ? Papier::sombre : Papier::systeme;
        return r;
    };
    const auto etat = [&avec](int valeur) {
        Etat e;
        e.reglages = avec(valeur);
        return e;
    };
    // The zone and the start with the session are this machine's: ours.
    const bool local = reglage == 0 || reglage == 3;
    QCOMPARE(fusionner(etat(0), etat(nous), etat(eux)).etat.reglages, avec(local ? nous : attendu));
    // With no base, ours.
    QCOMPARE(fusionner_sans_base(etat(nous), etat(eux)).etat.reglages, avec(nous));
}

void TestFusion::corbeille_data()
{
    QTest::addColumn<QStringList>("base");
    QTest::addColumn<QStringList>("nous");
    QTest::addColumn<QStringList>("eux");
    QTest::addColumn<QStringList>("attendu");

    const auto l = [](const char* texte) {
        return QString::fromLatin1(texte).split(u' ', Qt::SkipEmptyParts);
    };
    QTest::newRow("unchanged") << l("a b") << l("a b") << l("a b") << l("a b");
    QTest::newRow("both deleted, ours first")
        << l("a b") << l("c a b") << l("e d a b") << l("c e d a b");
    QTest::newRow("newest five") << l("a b") << l("f c a b") << l("e d a b") << l("f c e d a");
    QTest::newRow("both full") << l("a b c d e") << l("f a b c d") << l("g a b c d")
                               << l("f g a b c");
    QTest::newRow("dropped on one side") << l("a b") << l("a") << l("c a b") << l("c a");
    QTest::newRow("emptied on one side") << l("a b") << l("") << l("a b") << l("");
    QTest::newRow("same note deleted on both") << l("a") << l("c a") << l("c a") << l("c a");
}

void TestFusion::corbeille()
{
    QFETCH(QStringList, base);
    QFETCH(QStringList, nous);
    QFETCH(QStringList, eux);
    QFETCH(QStringList, attendu);

    // Every note of the test is on the desktop of a side that does not hold it elsewhere:
    // the base holds each one, deleted ones from its desktop.
    const QStringList toutes = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f"),
                                QStringLiteral("g")};
    const auto etat = [&toutes](const QStringList& corbeille, const QStringList& ailleurs) {
        Etat e;
        e.corbeille = notes(corbeille);
        for (const QString& id : toutes)
            if (!corbeille.contains(id) && !ailleurs.contains(id))
                e.notes.push_back(note(id));
        return e;
    };
    // Dropped from a trash, a note is gone from that side.
    QStringList ailleurs_nous = base;
    QStringList ailleurs_eux = base;
    for (const QString& id : nous)
        ailleurs_nous.removeAll(id);
    for (const QString& id : eux)
        ailleurs_eux.removeAll(id);
    const Etat e_base = etat(base, {});
    const BilanFusion bilan = fusionner(e_base, etat(nous, ailleurs_nous), etat(eux, ailleurs_eux));
    QCOMPARE(ids(bilan.etat.corbeille), attendu);
    // The notes no side deleted are still on the desktop.
    QStringList bureau = toutes;
    for (const QStringList* l : {&base, &nous, &eux})
        for (const QString& id : *l)
            bureau.removeAll(id);
    QCOMPARE(ids(bilan.etat.notes), bureau);
}

void TestFusion::copie_de_conflit()
{
    Note base = note(QStringLiteral("n"), QStringLiteral("Courses\npain"));
    base.x = 300;
    base.y = 40;
    Etat b;
    b.notes = {base, note(QStringLiteral("m"))};
    Etat nous = b;
    nous.notes.front().texte = QStringLiteral("Courses\npain\nlait");
    Etat eux = b;
    eux.notes.front().texte = QStringLiteral("Courses\npain\nbeurre");
    eux.notes.front().couleur = QStringLiteral("rose");
    eux.notes.back().texte = QStringLiteral("m changée");

    const BilanFusion bilan = fusionner(b, nous, eux);
    QCOMPARE(bilan.conflits, 1);
    QCOMPARE(bilan.etat.notes.size(), std::size_t(3));
    auto it = bilan.etat.notes.begin();
    // Ours, with their colour; then theirs beside it, marked, under a fresh id.
    QCOMPARE(it->id, QStringLiteral("n"));
    QCOMPARE(it->texte, QStringLiteral("Courses\npain\nlait"));
    QCOMPARE(it->couleur, QStringLiteral("rose"));
    ++it;
    QVERIFY(it->id != QStringLiteral("n") && it->id != QStringLiteral("m") && !it->id.isEmpty());
    QCOMPARE(it->texte, QStringLiteral("Courses (conflit)\npain\nbeurre"));
    QCOMPARE(it->x, 300 + DECALAGE_CONFLIT);
    QCOMPARE(it->y, 40 + DECALAGE_CONFLIT);
    ++it;
    QCOMPARE(it->texte, QStringLiteral("m changée"));

    // Once written, the merged state is the base of both: merging again changes nothing.
    const BilanFusion encore = fusionner(bilan.etat, bilan.etat, bilan.etat);
    QCOMPARE(encore.etat, bilan.etat);
    QCOMPARE(encore.conflits, 0);
}

void TestFusion::meme_contenu_dans_un_autre_ordre()
{
    // Two machines that merged the same changes, each listing them in its own order: taken
    // for a difference, each would write its order back for the other, without end.
    Etat nous;
    nous.notes = notes({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    nous.corbeille = notes({QStringLiteral("x"), QStringLiteral("y")});
    Etat eux;
    eux.notes = notes({QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")});
    eux.corbeille = notes({QStringLiteral("y"), QStringLiteral("x")});
    QVERIFY(meme_contenu_partage(nous, eux));
    QVERIFY(meme_contenu_partage(fusionner(nous, nous, eux).etat, eux));
    eux.notes.back().texte = QStringLiteral("b changée");
    QVERIFY(!meme_contenu_partage(nous, eux));
    eux.notes.pop_back();
    QVERIFY(!meme_contenu_partage(nous, eux));
}

void TestFusion::version_ancienne_revenue()
{
    // Both machines started from `depart`; ours changed a, theirs b. A sync tool then brings
    // back theirs after our own write of a: against that write alone, a looks changed back
    // on their side, and our text would be lost.
    Etat depart;
    depart.notes = {note(QStringLiteral("a"), QStringLiteral("alpha")),
                    note(QStringLiteral("b"), QStringLiteral("beta"))};
    Etat nous = depart;
    nous.notes.front().texte = QStringLiteral("alpha vu d'ici");
    Etat eux = depart;
    eux.notes.back().texte = QStringLiteral("beta vu de là-bas");

    const Versions anciennes = {{QStringLiteral("a"), {depart.notes.front()}},
                                {QStringLiteral("b"), {depart.notes.back()}}};
    const Etat etat = fusionner(nous, nous, eux, anciennes).etat;
    QCOMPARE(etat.notes.size(), std::size_t(2));
    QCOMPARE(etat.notes.front().texte, QStringLiteral("alpha vu d'ici"));
    QCOMPARE(etat.notes.back().texte, QStringLiteral("beta vu de là-bas"));
    // A value no earlier base held is a change, taken as before.
    eux.notes.front().texte = QStringLiteral("alpha réécrite là-bas");
    QCOMPARE(fusionner(nous, nous, eux, anciennes).etat.notes.front().texte,
             eux.notes.front().texte);
    // Put back on purpose over our latest version (an earlier state brought back there): a
    // change too.
    eux.notes.front() = depart.notes.front();
    eux.notes.front().origine = empreinte(nous.notes.front());
    QCOMPARE(fusionner(nous, nous, eux, anciennes).etat.notes.front().texte,
             QStringLiteral("alpha"));
}

void TestFusion::meme_note_sur_deux_machines()
{
    // Both machines hold the same notes; while they cannot sync, each changes note a and
    // writes. The sync tool then puts B's file in place of A's, with no conflict copy: against
    // A's own last write, a looks changed on B's side only, yet A's text must stay.
    QTemporaryDir dossier;
    QVERIFY(dossier.isValid());
    Poste a(dossier.filePath(QStringLiteral("a.json")));
    Poste b(dossier.filePath(QStringLiteral("b.json")));
    a.etat.notes = {note(QStringLiteral("a"), QStringLiteral("alpha")),
                    note(QStringLiteral("b"), QStringLiteral("beta"))};
    marquer_partagees(a.etat);
    QVERIFY(a.ecrire());
    QVERIFY(b.recevoir(a));
    QCOMPARE(b.fusionner_le_fichier(), 0);
    QVERIFY(b.ecrire());
    QVERIFY(a.recevoir(b));
    QCOMPARE(a.fusionner_le_fichier(), -1);

    // A types in several goes, writing each time.
    for (const QString& t : {QStringLiteral("alpha d'ici"), QStringLiteral("alpha vu d'ici")}) {
        a.etat.notes.front().texte = t;
        QVERIFY(a.ecrire());
    }
    b.etat.notes.front().texte = QStringLiteral("alpha vu de là-bas");
    QVERIFY(b.ecrire());
    // Only the changed note says what it derives from.
    const nlohmann::json ecrit = nlohmann::json::parse(Depot::texte(b.etat));
    QVERIFY(ecrit["notes"][0].contains("origine") && ecrit["notes"][0].contains("empreinte"));
    QVERIFY(!ecrit["notes"][1].contains("origine"));

    QVERIFY(a.recevoir(b));
    QCOMPARE(a.fusionner_le_fichier(), 1);
    const QStringList attendus = {QStringLiteral("alpha vu d'ici"),
                                  QStringLiteral("alpha vu de là-bas (conflit)"),
                                  QStringLiteral("beta")};
    QStringList textes;
    for (const Note& n : a.etat.notes)
        textes << n.texte;
    QCOMPARE(textes, attendus);

    // B takes A's merge whole: no third version, and both hold the same notes.
    QVERIFY(a.ecrire());
    QVERIFY(b.recevoir(a));
    QCOMPARE(b.fusionner_le_fichier(), 0);
    QVERIFY(meme_contenu_partage(a.etat, b.etat));
    // Then B's next change reaches A as a plain change.
    b.etat.notes.front().texte = QStringLiteral("alpha vu d'ici et de là-bas");
    QVERIFY(b.ecrire());
    QVERIFY(a.recevoir(b));
    QCOMPARE(a.fusionner_le_fichier(), 0);
    QVERIFY(meme_contenu_partage(a.etat, b.etat));
}

void TestFusion::etat_ramene()
{
    // A brings back an earlier state, which B held once: B takes it, rather than see an older
    // version of its file come back.
    QTemporaryDir dossier;
    QVERIFY(dossier.isValid());
    Poste a(dossier.filePath(QStringLiteral("a.json")));
    Poste b(dossier.filePath(QStringLiteral("b.json")));
    a.etat.notes = {note(QStringLiteral("a"), QStringLiteral("alpha"))};
    marquer_partagees(a.etat);
    const Etat plus_tot = a.etat;
    QVERIFY(a.ecrire());
    QVERIFY(b.recevoir(a));
    QCOMPARE(b.fusionner_le_fichier(), 0);
    a.etat.notes.front().texte = QStringLiteral("alpha changée");
    QVERIFY(a.ecrire());
    QVERIFY(b.recevoir(a));
    QCOMPARE(b.fusionner_le_fichier(), 0);
    QCOMPARE(b.etat.notes.front().texte, QStringLiteral("alpha changée"));

    Etat remis = plus_tot;
    deriver_du_present(a.etat, remis);
    a.etat = remis;
    QVERIFY(a.ecrire());
    QVERIFY(b.recevoir(a));
    QCOMPARE(b.fusionner_le_fichier(), 0);
    QCOMPARE(b.etat.notes.front().texte, QStringLiteral("alpha"));
}

void TestFusion::modifiee_a_la_main()
{
    // A note that says what it derives from, then changed in the file by hand: it derives
    // from what the program wrote, and the hand's text is taken.
    QTemporaryDir dossier;
    QVERIFY(dossier.isValid());
    Poste a(dossier.filePath(QStringLiteral("notes.json")));
    a.etat.notes = {note(QStringLiteral("a"), QStringLiteral("alpha"))};
    marquer_partagees(a.etat);
    QVERIFY(a.ecrire());
    a.etat.notes.front().texte = QStringLiteral("alpha d'ici");
    QVERIFY(a.ecrire());
    a.etat.notes.front().texte = QStringLiteral("alpha vu d'ici");
    QVERIFY(a.ecrire());

    QFile f(a.chemin);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray octets = f.readAll();
    f.close();
    octets.replace("alpha vu d'ici", "alpha corrigée à la main");
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(octets) > 0);
    f.close();
    QCOMPARE(a.fusionner_le_fichier(), 0);
    QCOMPARE(a.etat.notes.size(), std::size_t(1));
    QCOMPARE(a.etat.notes.front().texte, QStringLiteral("alpha corrigée à la main"));
}

void TestFusion::marque_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("marque");

    QTest::newRow("empty") << QString() << QStringLiteral(" (conflit)");
    QTest::newRow("one line") << QStringLiteral("pain") << QStringLiteral("pain (conflit)");
    QTest::newRow("lines") << QStringLiteral("a\nb") << QStringLiteral("a (conflit)\nb");
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb") << QStringLiteral("a (conflit)\r\nb");
    QTest::newRow("empty first line") << QStringLiteral("\nb") << QStringLiteral(" (conflit)\nb");
}

void TestFusion::marque()
{
    QFETCH(QString, texte);
    QFETCH(QString, marque);
    QCOMPARE(marquer_conflit(texte), marque);
}

void TestFusion::noms_de_copies_data()
{
    QTest::addColumn<QString>("nom");
    QTest::addColumn<bool>("copie");

    QTest::newRow("Syncthing") << "notes.sync-conflict-20260102-153000-ABCDEFG.json" << true;
    QTest::newRow("Syncthing, short id") << "notes.sync-conflict-20260102-153000-ABC.json" << false;
    QTest::newRow("Dropbox") << "notes (conflicted copy 2026-01-02).json" << true;
    QTest::newRow("Dropbox, named") << "notes (Jo's conflicted copy 2026-01-02).json" << true;
    QTest::newRow("Nextcloud") << "notes (conflicted copy 2026-01-02 153000).json" << true;
    QTest::newRow("computer name") << "notes-BUREAU-JO.json" << true;
    QTest::newRow("computer name too long") << "notes-ABCDEFGHIJKLMNOP.json" << false;
    QTest::newRow("the state file") << "notes.json" << false;
    QTest::newRow("temporary file") << "notes.json.tmp" << false;
    QTest::newRow("set aside") << "notes.json.corrompu-20260102-153000" << false;
    QTest::newRow("other text") << "notes (copie).json" << false;
    QTest::newRow("other extension") << "notes-BUREAU.json.bak" << false;
}

void TestFusion::noms_de_copies()
{
    QFETCH(QString, nom);
    QFETCH(bool, copie);
    QCOMPARE(est_copie_de_conflit(nom), copie);
}

QTEST_GUILESS_MAIN(TestFusion)
#include "TestFusion.moc"

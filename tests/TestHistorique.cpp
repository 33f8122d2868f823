#include "historique.h"

#include "depot.h"
#include "fichiers.h"
#include "journal.h"
#include "outils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QDateTime utc(const QString& iso)
{
    QDateTime d = QDateTime::fromString(iso, Qt::ISODate);
    d.setTimeSpec(Qt::UTC);
    return d;
}

QStringList liste(std::initializer_list<const char*> textes)
{
    QStringList l;
    for (const char* t : textes)
        l << QString::fromUtf8(t);
    return l;
}

QString texte(const char* t)
{
    return QString::fromUtf8(t);
}

// Wednesday.
const QDateTime MAINTENANT = utc(QStringLiteral("2026-06-17T12:00:00"));

// "a:texte;b:autre / c:jeté": the desktop's notes, then the trash's, by id and text.
Etat etat_de(const QString& description)
{
    Etat etat;
    const QStringList listes = description.split(QStringLiteral(" / "));
    for (int l = 0; l < listes.size(); ++l)
        for (const QString& n : listes[l].split(u';', Qt::SkipEmptyParts)) {
            Note note;
            note.id = n.section(u':', 0, 0);
            note.texte = n.section(u':', 1);
            (l == 0 ? etat.notes : etat.corbeille).push_back(note);
        }
    return etat;
}

// The test's clock: the time it is told.
struct Horloge
{
    QDateTime maintenant = MAINTENANT;
    Historique::Horloge fonction()
    {
        return [this] { return maintenant; };
    }
};

} // namespace

class TestHistorique : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void eclaircir_data();
    void eclaircir();
    void une_annee();
    void differences_data();
    void differences();
    void extraits_data();
    void extraits();
    void instantane_comme_le_fichier_principal();
    void quand_prendre();
    void echec_dit_une_fois_sans_gener_l_enregistrement();
    void restes_d_une_ecriture_interrompue();

private:
    QString chemin(const QString& nom) const { return QDir(_dossier->path()).filePath(nom); }
    QStringList erreurs() const;

    std::unique_ptr<QTemporaryDir> _dossier;
};

void TestHistorique::init()
{
    _dossier = std::make_unique<QTemporaryDir>();
    QVERIFY(_dossier->isValid());
    // Every record written as it comes, repeats too: these tests count the reports themselves.
    journal::configurer(_dossier->path(), 0);
}

void TestHistorique::cleanup()
{
    journal::fermer();
    _dossier.reset();
}

QStringList TestHistorique::erreurs() const
{
    QFile f(chemin(journal::NOM_JOURNAL));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lignes;
    for (const QString& ligne : QString::fromUtf8(f.readAll()).split(u'\n'))
        if (ligne.contains(QStringLiteral(" ERROR ")))
            lignes << ligne.section(QStringLiteral(" ERROR "), 1).trimmed();
    return lignes;
}

void TestHistorique::eclaircir_data()
{
    // Snapshots by UTC date, and which are kept at MAINTENANT (Wednesday 17 June 2026, noon):
    // x kept, . removed.
    QTest::addColumn<QStringList>("dates");
    QTest::addColumn<QString>("gardes");
    QTest::newRow("the last day: all, 24 h old included")
        << liste({"2026-06-17T11:59:00", "2026-06-17T08:00:00", "2026-06-16T13:00:00",
                  "2026-06-16T12:00:00"})
        << texte("xxxx");
    QTest::newRow("24 h and 1 s: the oldest of its day only")
        << liste({"2026-06-16T11:59:59", "2026-06-16T09:00:00", "2026-06-16T10:00:00"})
        << texte(".x.");
    QTest::newRow("a day straddling 24 h: the recent part all, the oldest of the rest")
        << liste({"2026-06-16T14:00:00", "2026-06-16T11:00:00", "2026-06-16T07:00:00"})
        << texte("x.x");
    QTest::newRow("one a day: midnight parts two days")
        << liste({"2026-06-14T23:59:59", "2026-06-15T00:00:00", "2026-06-15T06:00:00"})
        << texte("xx.");
    QTest::newRow("30 days: still one a day")
        << liste({"2026-05-18T12:00:00", "2026-05-19T09:00:00"}) << texte("xx");
    QTest::newRow("30 days and 1 s: one a week, the oldest")
        << liste({"2026-05-18T11:59:59", "2026-05-18T08:00:00"}) << texte(".x");
    QTest::newRow("weeks run Monday to Sunday")
        << liste({"2026-05-10T10:00:00", "2026-05-11T10:00:00", "2026-05-17T10:00:00"})
        << texte("xx.");
    QTest::newRow("a year: kept; a year and 1 s: removed")
        << liste({"2025-06-17T12:00:00", "2025-06-17T11:59:59"}) << texte("x.");
    QTest::newRow("dated after now (clock set back): kept")
        << liste({"2026-06-18T12:00:00", "2027-01-01T00:00:00"}) << texte("xx");
}

void TestHistorique::eclaircir()
{
    QFETCH(QStringList, dates);
    QFETCH(QString, gardes);
    std::vector<QDateTime> d;
    for (const QString& iso : dates)
        d.push_back(utc(iso));
    QString vu;
    for (const bool garde : a_garder(d, MAINTENANT))
        vu += garde ? u'x' : u'.';
    QCOMPARE(vu, gardes);

    // The same through the folder, on the clock's time.
    Horloge horloge;
    Historique historique(_dossier->path(), horloge.fonction());
    for (const QDateTime& date : d) {
        horloge.maintenant = date;
        QVERIFY(historique.prendre(Etat::vide()));
    }
    horloge.maintenant = MAINTENANT;
    historique.eclaircir();
    QStringList restes;
    for (const Instantane& i : historique.instantanes())
        restes << i.date.toString(Qt::ISODate);
    QStringList attendus;
    for (int i = 0; i < dates.size(); ++i)
        if (gardes[i] == u'x')
            attendus << utc(dates[i]).toString(Qt::ISODate);
    std::sort(attendus.begin(), attendus.end(), std::greater<>());
    QCOMPARE(restes, attendus);
}

void TestHistorique::une_annee()
{
    // A snapshot each hour from 9:00 to 17:00, every day for 400 days, thinned after each.
    std::vector<QDateTime> gardes;
    const QDateTime debut = MAINTENANT.addDays(-400);
    QDateTime maintenant;
    for (int jour = 0; jour <= 400; ++jour)
        for (int heure = 9; heure <= 17; ++heure) {
            maintenant = QDateTime(debut.date().addDays(jour), QTime(heure, 0), Qt::UTC);
            gardes.push_back(maintenant);
            const std::vector<bool> garde = a_garder(gardes, maintenant);
            std::vector<QDateTime> restes;
            for (std::size_t i = 0; i < gardes.size(); ++i)
                if (garde[i])
                    restes.push_back(gardes[i]);
            gardes = std::move(restes);
        }

    int dernier_jour = 0, par_jour = 0, par_semaine = 0;
    QSet<QDate> jours;
    QSet<std::pair<int, int>> semaines;
    for (const QDateTime& d : gardes) {
        const qint64 age = d.secsTo(maintenant);
        QVERIFY(age <= GARDER_UN_PAR_SEMAINE_S);
        if (age <= GARDER_TOUS_S) {
            ++dernier_jour;
        } else if (age <= GARDER_UN_PAR_JOUR_S) {
            ++par_jour;
            QVERIFY2(!jours.contains(d.date()), "two snapshots of one day");
            jours.insert(d.date());
        } else {
            ++par_semaine;
            int annee = 0;
            const int semaine = d.date().weekNumber(&annee);
            QVERIFY2(!semaines.contains({annee, semaine}), "two snapshots of one week");
            semaines.insert({annee, semaine});
        }
    }
    // The 9 of the last day plus 17:00 the day before; a day for each of the 29 days past it;
    // then the Mondays at 9:00 of the year, which the daily tier kept as their days' oldest.
    QCOMPARE(dernier_jour, 10);
    QCOMPARE(par_jour, 29);
    QVERIFY2(par_semaine >= 47 && par_semaine <= 48, qPrintable(QString::number(par_semaine)));
    for (const QDateTime& d : gardes)
        if (d.secsTo(maintenant) > GARDER_UN_PAR_JOUR_S)
            QCOMPARE(d.time(), QTime(9, 0));
    // The oldest lies close to a year back: the weekly tier reaches that far.
    QVERIFY(gardes.front().daysTo(maintenant) >= 358);
}

void TestHistorique::differences_data()
{
    QTest::addColumn<QString>("alors");
    QTest::addColumn<QString>("maintenant");
    // Kind, id, and "corbeille" for a removed note that the trash still holds.
    QTest::addColumn<QStringList>("attendues");
    QTest::newRow("same notes, moved or not: nothing")
        << texte("a:un;b:deux / c:trois") << texte("b:deux;a:un / c:trois") << liste({});
    QTest::newRow("a changed text")
        << texte("a:un;b:deux") << texte("a:un;b:deux!") << liste({"M b"});
    QTest::newRow("emptied") << texte("a:un") << texte("a:") << liste({"M a"});
    QTest::newRow("removed, in the trash or gone")
        << texte("a:un;b:deux;c:trois") << texte("b:deux / a:un")
        << liste({"S a corbeille", "S c"});
    QTest::newRow("dropped from the trash; still in it; restored")
        << texte("a:un / x:vieux;y:ancien;z:remis") << texte("a:un;z:remis / y:ancien")
        << liste({"E x", "A z"});
    QTest::newRow("added") << texte("a:un") << texte("b:deux;a:un") << liste({"A b"});
    QTest::newRow("in snapshot order, then dropped, then added")
        << texte("c:3;a:1;b:2 / t:vieux") << texte("d:4;b:2+;a:1+")
        << liste({"S c", "M a", "M b", "E t", "A d"});
}

void TestHistorique::differences()
{
    QFETCH(QString, alors);
    QFETCH(QString, maintenant);
    QFETCH(QStringList, attendues);
    QStringList vues;
    for (const Difference& d : ::differences(etat_de(alors), etat_de(maintenant))) {
        static const char16_t sortes[] = {u'M', u'S', u'E', u'A'};
        QString vue = QStringLiteral("%1 %2").arg(QChar(sortes[int(d.sorte)]), d.version.id);
        if (d.dans_la_corbeille)
            vue += QStringLiteral(" corbeille");
        vues << vue;
    }
    QCOMPARE(vues, attendues);
}

void TestHistorique::extraits_data()
{
    QTest::addColumn<QString>("alors");
    QTest::addColumn<QString>("maintenant");
    QTest::addColumn<QString>("avant");
    QTest::addColumn<QString>("apres");
    const QString long_debut = QString(30, u'a') + QStringLiteral("\nsuite");
    QTest::newRow("short: whole, line breaks shown")
        << texte("Courses\npain") << texte("Courses\npain, lait")
        << QString::fromUtf8("Courses↵pain") << QString::fromUtf8("Courses↵pain, lait");
    QTest::newRow("emptied") << texte("Courses") << texte("") << texte("Courses") << texte("");
    QTest::newRow("change far in: from shortly before it")
        << long_debut + QStringLiteral(" X") << long_debut + QStringLiteral(" Y")
        << QString::fromUtf8("…aaaaaaaaaaaaaaaaa↵suite X")
        << QString::fromUtf8("…aaaaaaaaaaaaaaaaa↵suite Y");
    QTest::newRow("change at the end: from shortly before it")
        << QString(100, u'b') << QString(100, u'b') + u'!' << QChar(0x2026) + QString(24, u'b')
        << QChar(0x2026) + QString(24, u'b') + u'!';
    QTest::newRow("change at the start of a long text: cut, marked")
        << u'a' + QString(100, u'b') << u'A' + QString(100, u'b')
        << u'a' + QString(79, u'b') + QChar(0x2026) << u'A' + QString(79, u'b') + QChar(0x2026);
    QTest::newRow("a character outside the BMP is never cut")
        << QString(20, u'c') + QString::fromUtf8("😀x")
        << QString(20, u'c') + QString::fromUtf8("😀y")
        << QString(20, u'c') + QString::fromUtf8("😀x")
        << QString(20, u'c') + QString::fromUtf8("😀y");
}

void TestHistorique::extraits()
{
    QFETCH(QString, alors);
    QFETCH(QString, maintenant);
    QFETCH(QString, avant);
    QFETCH(QString, apres);
    const std::vector<Difference> d = ::differences(etat_de(QStringLiteral("a:") + alors),
                                                    etat_de(QStringLiteral("a:") + maintenant));
    QCOMPARE(d.size(), std::size_t(1));
    QCOMPARE(d[0].avant, avant);
    QCOMPARE(d[0].apres, apres);
}

void TestHistorique::instantane_comme_le_fichier_principal()
{
    Etat etat = etat_de(QStringLiteral("a:Liste\n[ ] pain\n[x] été;b:\"cité\"\t😀 / c:jetée"));
    etat.reglages.zone = {10, 20, 1280, 1024};
    Depot depot(_dossier->path());
    depot.enregistrer(etat);
    Horloge horloge;
    Historique historique(_dossier->path(), horloge.fonction());
    QVERIFY(historique.prendre(etat));

    const std::vector<Instantane> liste = historique.instantanes();
    QCOMPARE(liste.size(), std::size_t(1));
    QCOMPARE(liste[0].date, MAINTENANT);
    QCOMPARE(QFileInfo(liste[0].chemin).fileName(),
             QStringLiteral("notes-20260617-120000-000Z.json"));
    // Byte for byte the main file: same layout, same line ends (CR LF on Windows).
    QFile instantane(liste[0].chemin), principal(depot.chemin());
    QVERIFY(instantane.open(QIODevice::ReadOnly) && principal.open(QIODevice::ReadOnly));
    const QByteArray octets = instantane.readAll();
    QCOMPARE(octets, principal.readAll());
    QVERIFY(octets.startsWith(
        QByteArray("{")
        + QByteArray(fichiers::FIN_DE_LIGNE.data(), qsizetype(fichiers::FIN_DE_LIGNE.size()))
        + " \"version\": 1,"));
    QCOMPARE(Historique::lire(liste[0]), std::optional<Etat>(etat));
    // Two in the same millisecond keep both, the later one named after.
    QVERIFY(historique.prendre(Etat::vide(), Instantane::Motif::AvantRetour));
    const std::vector<Instantane> deux = historique.instantanes();
    QCOMPARE(deux.size(), std::size_t(2));
    QCOMPARE(deux[0].motif, Instantane::Motif::AvantRetour);
    QCOMPARE(deux[0].date, MAINTENANT.addMSecs(1));
    QCOMPARE(Historique::lire(deux[1]), std::optional<Etat>(etat));
    QCOMPARE(QDir(historique.dossier()).entryList(QDir::Files).size(), 2);
}

void TestHistorique::quand_prendre()
{
    Horloge horloge;
    Historique historique(_dossier->path(), horloge.fonction());
    const auto nombre = [&] { return historique.instantanes().size(); };
    // Nothing to keep at a first start: not even the folder.
    historique.au_demarrage(Etat::vide());
    QVERIFY(!QFileInfo::exists(historique.dossier()));
    const Etat etat = etat_de(QStringLiteral("a:un"));
    historique.au_demarrage(etat);
    QCOMPARE(nombre(), std::size_t(1));

    // At the next start, a day after it: none; a day and a second: one. That run reads the
    // last one's date from the folder.
    Historique suivant(_dossier->path(), horloge.fonction());
    horloge.maintenant = MAINTENANT.addSecs(JOUR_S);
    suivant.au_demarrage(etat);
    QCOMPARE(nombre(), std::size_t(1));
    const QDateTime t1 = MAINTENANT.addSecs(JOUR_S + 1);
    horloge.maintenant = t1;
    suivant.au_demarrage(etat);
    QCOMPARE(nombre(), std::size_t(2));

    // At most one an hour while notes are saved.
    horloge.maintenant = t1.addSecs(INTERVALLE_INSTANTANES_S - 1);
    suivant.apres_enregistrement(etat, Depot::texte(etat));
    QCOMPARE(nombre(), std::size_t(2));
    horloge.maintenant = t1.addSecs(INTERVALLE_INSTANTANES_S);
    suivant.apres_enregistrement(etat, Depot::texte(etat));
    QCOMPARE(nombre(), std::size_t(3));
    // A clock set back: one an hour still, not a pause until it catches up.
    horloge.maintenant = t1.addSecs(-1);
    suivant.apres_enregistrement(etat, Depot::texte(etat));
    QCOMPARE(nombre(), std::size_t(4));

    // Before a note leaves the trash: only when the last snapshot lacks that version.
    Historique autre(_dossier->path(), horloge.fonction());
    horloge.maintenant = t1.addSecs(2 * INTERVALLE_INSTANTANES_S);
    Note jetee = etat.notes.front();
    autre.avant_perte(etat, jetee);
    QCOMPARE(nombre(), std::size_t(4));
    jetee.texte = QStringLiteral("un, revu");
    Etat avec = etat;
    avec.corbeille.push_back(jetee);
    autre.avant_perte(avec, jetee);
    QCOMPARE(nombre(), std::size_t(5));
    QCOMPARE(Historique::lire(autre.instantanes().front())->corbeille.back().texte, jetee.texte);
}

void TestHistorique::echec_dit_une_fois_sans_gener_l_enregistrement()
{
    // A file where the folder should be: no snapshot can be written.
    QFile bouchon(chemin(Historique::NOM_DOSSIER));
    QVERIFY(bouchon.open(QIODevice::WriteOnly));
    bouchon.close();
    Horloge horloge;
    Historique historique(_dossier->path(), horloge.fonction());
    Depot depot(_dossier->path());
    auto minuteur = std::make_unique<FauxMinuteur>();
    FauxMinuteur* faux = minuteur.get();
    Differeur differeur(depot, std::move(minuteur));
    differeur.apres_ecriture([&](const Etat& e, const std::string& octets) {
        historique.apres_enregistrement(e, octets);
    });

    Etat etat = etat_de(QStringLiteral("a:un"));
    for (int i = 0; i < 3; ++i) {
        etat.notes.front().texte += u'!';
        horloge.maintenant = horloge.maintenant.addSecs(2 * INTERVALLE_INSTANTANES_S);
        differeur.demander(etat);
        faux->expirer();
        QCOMPARE(Depot(_dossier->path()).charger().first, etat);
    }
    QCOMPARE(erreurs().size(), 1);
    QVERIFY(
        erreurs().front().startsWith(QStringLiteral("memoli.historique: échec de l'instantané")));

    // Once it works again, the next failure is told again.
    QVERIFY(QFile::remove(bouchon.fileName()));
    QVERIFY(historique.prendre(etat));
    QVERIFY(QDir(historique.dossier()).removeRecursively());
    QVERIFY(bouchon.open(QIODevice::WriteOnly));
    bouchon.close();
    QVERIFY(!historique.prendre(etat));
    QCOMPARE(erreurs().size(), 2);
}

void TestHistorique::restes_d_une_ecriture_interrompue()
{
    Horloge horloge;
    Historique historique(_dossier->path(), horloge.fonction());
    QVERIFY(historique.prendre(etat_de(QStringLiteral("a:un"))));
    const QDir dossier(historique.dossier());
    // What a kill mid-write leaves, and names the program never writes.
    for (const QString& nom :
         liste({"notes-20260617-110000-000Z.json.tmp", "notes-2026-06-17.json", "autre.json",
                "notes-20261317-110000-000Z.json", "notes-20260617-110000-000Z-autre.json"})) {
        QFile f(dossier.filePath(nom));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"notes\": [");
    }
    QCOMPARE(historique.instantanes().size(), std::size_t(1));
    historique.eclaircir();
    QVERIFY(!dossier.exists(QStringLiteral("notes-20260617-110000-000Z.json.tmp")));
    // Others' files are left alone.
    QVERIFY(dossier.exists(QStringLiteral("autre.json")));
    QCOMPARE(historique.instantanes().size(), std::size_t(1));
}

QTEST_GUILESS_MAIN(TestHistorique)
#include "TestHistorique.moc"

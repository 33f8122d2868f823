#include "fichiers.h"
#include "journal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <ios>
#include <memory>
#include <stdexcept>
#include <system_error>

Q_DECLARE_METATYPE(Niveau)
Q_DECLARE_METATYPE(std::exception_ptr)

namespace essai {
struct Panne : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
} // namespace essai

namespace {

const QString FIN =
    QString::fromLatin1(fichiers::FIN_DE_LIGNE.data(), qsizetype(fichiers::FIN_DE_LIGNE.size()));

const QRegularExpression ENTETE(
    QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} (\\w+) ([\\w.]+): (.*)$"));

QByteArray lire(const QString& chemin)
{
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::ReadOnly))
        return {};
    return fichier.readAll();
}

bool ecrire_fichier(const QString& chemin, const QByteArray& contenu)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && fichier.write(contenu) == contenu.size();
}

QStringList lignes(const QString& chemin)
{
    QStringList resultat = QString::fromUtf8(lire(chemin)).split(FIN);
    if (!resultat.isEmpty() && resultat.last().isEmpty())
        resultat.removeLast();
    return resultat;
}

} // namespace

class TestJournal : public QObject
{
    Q_OBJECT

public:
    // A run of this program as a child: see repetitions_a_la_sortie.
    static void initMain();

private slots:
    void init();
    void cleanup();

    void formater_data();
    void formater();
    void niveaux();
    void configurer();
    void rotation_data();
    void rotation();
    void rotation_impossible();
    void repetitions_data();
    void repetitions();
    void repetitions_a_la_fin_de_la_fenetre();
    void repetitions_a_la_sortie();
    void supprime_pendant_l_execution_data();
    void supprime_pendant_l_execution();
    void filet_data();
    void filet();

private:
    std::unique_ptr<QTemporaryDir> _dossier;
    QString _chemin;
};

void TestJournal::init()
{
    _dossier = std::make_unique<QTemporaryDir>();
    QVERIFY(_dossier->isValid());
    _chemin = _dossier->filePath(journal::NOM_JOURNAL);
    journal::configurer(_dossier->path());
}

void TestJournal::cleanup()
{
    journal::fermer();
    _dossier.reset();
}

void TestJournal::formater_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<Niveau>("niveau");
    QTest::addColumn<QString>("logger");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("attendu");

    QTest::newRow("heure sur un chiffre, 7 ms")
        << QDateTime(QDate(2024, 3, 5), QTime(9, 4, 7, 7)) << Niveau::Warning
        << QStringLiteral("memoli.raccourci") << QStringLiteral("combinaison illisible : 'x'")
        << QString()
        << QStringLiteral("2024-03-05 09:04:07,007 WARNING memoli.raccourci: "
                          "combinaison illisible : 'x'")
               + FIN;
    QTest::newRow("détails sans ligne vide")
        << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59, 999)) << Niveau::Critical
        << QStringLiteral("memoli") << QStringLiteral("exception non rattrapée")
        << QStringLiteral("trace\nstd::runtime_error: boom\n")
        << QStringLiteral("2023-12-31 23:59:59,999 CRITICAL memoli: exception non rattrapée") + FIN
               + QStringLiteral("trace") + FIN + QStringLiteral("std::runtime_error: boom") + FIN;
}

void TestJournal::formater()
{
    QFETCH(QDateTime, moment);
    QFETCH(Niveau, niveau);
    QFETCH(QString, logger);
    QFETCH(QString, message);
    QFETCH(QString, details);
    QFETCH(QString, attendu);

    QCOMPARE(journal::formater(moment, niveau, logger, message, details), attendu);
}

void TestJournal::niveaux()
{
    const Journal essai(QStringLiteral("memoli.essai"));
    essai.ecrire(Niveau::Debug, QStringLiteral("trace"));
    essai.ecrire(Niveau::Info, QStringLiteral("échec à l'écriture"));
    essai.error(QStringLiteral("erreur"), QStringLiteral("std::runtime_error: boom"));

    const QByteArray octets = lire(_chemin);
    QVERIFY(!octets.startsWith("\xEF\xBB\xBF"));
    const QStringList l = lignes(_chemin);
    QCOMPARE(l.size(), 3);
    const auto info = ENTETE.match(l[0]);
    QVERIFY2(info.hasMatch(), qPrintable(l[0]));
    QCOMPARE(info.captured(1), QStringLiteral("INFO"));
    QCOMPARE(info.captured(2), QStringLiteral("memoli.essai"));
    QCOMPARE(info.captured(3), QStringLiteral("échec à l'écriture"));
    QCOMPARE(ENTETE.match(l[1]).captured(1), QStringLiteral("ERROR"));
    QCOMPARE(l[2], QStringLiteral("std::runtime_error: boom"));
}

void TestJournal::configurer()
{
    // Created at once, before any record.
    QVERIFY(QFile::exists(_chemin));
    QCOMPARE(lire(_chemin).size(), 0);

    const Journal essai(QStringLiteral("memoli"));
    essai.warning(QStringLiteral("premier"));
    journal::configurer(_dossier->path()); // a second run
    essai.warning(QStringLiteral("second"));
    QStringList l = lignes(_chemin);
    QCOMPARE(l.size(), 2);
    QVERIFY(l[0].endsWith(QStringLiteral(": premier")));
    QVERIFY(l[1].endsWith(QStringLiteral(": second")));

    // A new destination replaces the old one.
    QTemporaryDir ailleurs;
    journal::configurer(ailleurs.path());
    essai.warning(QStringLiteral("ailleurs"));
    QCOMPARE(lignes(_chemin).size(), 2);
    QCOMPARE(lignes(ailleurs.filePath(journal::NOM_JOURNAL)).size(), 1);

    // Closed, it writes to no file any more.
    journal::fermer();
    const QString chemin_ailleurs = ailleurs.filePath(journal::NOM_JOURNAL);
    QVERIFY(QFile::remove(chemin_ailleurs));
    essai.ecrire(Niveau::Info, QStringLiteral("nulle part"));
    QVERIFY(!QFile::exists(chemin_ailleurs));

    QVERIFY_THROWS_EXCEPTION(std::system_error, journal::configurer(_dossier->filePath(
                                                    QStringLiteral("absent/encore"))));
}

void TestJournal::rotation_data()
{
    QTest::addColumn<qint64>("existant");
    QTest::addColumn<qint64>("longueur");
    QTest::addColumn<bool>("copie_existante");
    QTest::addColumn<bool>("rotation");

    const qint64 presque = journal::TAILLE_MAX - 50;
    QTest::newRow("dépasserait la limite") << presque << qint64(60) << false << true;
    QTest::newRow("copie .1 remplacée") << presque << qint64(60) << true << true;
    QTest::newRow("atteindrait juste la limite") << presque << qint64(50) << false << true;
    QTest::newRow("un octet sous la limite") << presque << qint64(49) << true << false;
    // Rotating an empty journal would only throw the older copy away.
    QTest::newRow("journal vide, enregistrement géant")
        << qint64(0) << journal::TAILLE_MAX + 10 << true << false;
}

void TestJournal::rotation()
{
    QFETCH(qint64, existant);
    QFETCH(qint64, longueur);
    QFETCH(bool, copie_existante);
    QFETCH(bool, rotation);

    const QByteArray ancien(existant, 'a');
    const QByteArray copie("ancienne copie\n");
    const QString chemin_copie = _chemin + QStringLiteral(".1");
    QVERIFY(ecrire_fichier(_chemin, ancien));
    if (copie_existante)
        QVERIFY(ecrire_fichier(chemin_copie, copie));

    const QString logger = QStringLiteral("t");
    const qint64 base =
        journal::formater(QDateTime::currentDateTime(), Niveau::Info, logger, {}).toUtf8().size();
    const QString message(longueur - base, u'x');
    Journal(logger).ecrire(Niveau::Info, message);

    const QByteArray actuel = lire(_chemin);
    if (rotation) {
        QCOMPARE(lire(chemin_copie), ancien);
        QCOMPARE(actuel.size(), longueur);
    } else {
        QVERIFY(actuel.startsWith(ancien));
        QCOMPARE(actuel.size(), existant + longueur);
        QCOMPARE(QFile::exists(chemin_copie), copie_existante);
        if (copie_existante)
            QCOMPARE(lire(chemin_copie), copie);
    }
    QVERIFY(actuel.endsWith(message.toUtf8() + FIN.toUtf8()));
}

void TestJournal::rotation_impossible()
{
    // journal.log.1 cannot be replaced (held open on Windows; a folder here, even for root).
    QVERIFY(QDir().mkpath(_chemin + QStringLiteral(".1/occupe")));
    const QByteArray ancien(journal::TAILLE_MAX - 50, 'a');
    QVERIFY(ecrire_fichier(_chemin, ancien));

    // Dropped, and the journal keeps its limit, however many records come.
    for (int i = 0; i < 3; ++i)
        Journal(QStringLiteral("t")).ecrire(Niveau::Info, QString(60, u'x'));
    QCOMPARE(lire(_chemin), ancien);

    // Once the copy can go, rotation resumes and records are written again.
    QVERIFY(QDir(_chemin + QStringLiteral(".1")).removeRecursively());
    const QString message = QStringLiteral("de nouveau ") + QString(60, u'y');
    Journal(QStringLiteral("t")).ecrire(Niveau::Info, message);
    QCOMPARE(lire(_chemin + QStringLiteral(".1")), ancien);
    QVERIFY(lire(_chemin).endsWith(message.toUtf8() + FIN.toUtf8()));
}

namespace {

// A record of the table: "LEVEL logger: message", its details after a line end.
void enregistrer(const QString& enregistrement)
{
    static const QMap<QString, Niveau> niveaux{{QStringLiteral("INFO"), Niveau::Info},
                                               {QStringLiteral("WARNING"), Niveau::Warning},
                                               {QStringLiteral("ERROR"), Niveau::Error}};
    const QString entete = enregistrement.section(u'\n', 0, 0);
    const QString debut = entete.section(QStringLiteral(": "), 0, 0);
    Journal(debut.section(u' ', 1))
        .ecrire(niveaux.value(debut.section(u' ', 0, 0)), entete.section(QStringLiteral(": "), 1),
                enregistrement.section(u'\n', 1));
}

// The journal's lines without their time stamps.
QStringList sans_horodatage(const QStringList& lignes)
{
    QStringList resultat;
    for (const QString& ligne : lignes) {
        const auto entete = ENTETE.match(ligne);
        resultat << (entete.hasMatch() ? entete.captured(1) + u' ' + entete.captured(2)
                                             + QStringLiteral(": ") + entete.captured(3)
                                       : ligne);
    }
    return resultat;
}

} // namespace

void TestJournal::repetitions_data()
{
    QTest::addColumn<int>("fenetre_ms");
    QTest::addColumn<QStringList>("enregistrements");
    // What the journal holds once closed.
    QTest::addColumn<QStringList>("attendu");

    const QString illisible =
        QStringLiteral("WARNING memoli.app: commande ignorée sur le canal : message illisible");
    const QString autre = QStringLiteral("INFO memoli.app: autre");
    const int heure = 3600 * 1000;
    QTest::newRow("a flood, then another record")
        << heure << QStringList(300, illisible) + QStringList{autre}
        << QStringList{illisible, illisible + QStringLiteral(" (répété 299 fois)"), autre};
    QTest::newRow("the count is not lost when the journal closes")
        << heure << QStringList(3, illisible)
        << QStringList{illisible, illisible + QStringLiteral(" (répété 2 fois)")};
    QTest::newRow("once is no repeat")
        << heure << QStringList{illisible, autre} << QStringList{illisible, autre};
    QTest::newRow("only consecutive records are counted")
        << heure << QStringList{illisible, autre, illisible, illisible}
        << QStringList{illisible, autre, illisible, illisible + QStringLiteral(" (répété 1 fois)")};
    QTest::newRow("another level, logger or details is another record")
        << heure
        << QStringList{QStringLiteral("WARNING t: a"),     QStringLiteral("ERROR t: a"),
                       QStringLiteral("ERROR u: a"),       QStringLiteral("ERROR u: a\nx: 1"),
                       QStringLiteral("ERROR u: a\nx: 2"), QStringLiteral("ERROR u: a\nx: 2")}
        << QStringList{
               QStringLiteral("WARNING t: a"), QStringLiteral("ERROR t: a"),
               QStringLiteral("ERROR u: a"),   QStringLiteral("ERROR u: a"),
               QStringLiteral("x: 1"),         QStringLiteral("ERROR u: a"),
               QStringLiteral("x: 2"),         QStringLiteral("ERROR u: a (répété 1 fois)")};
    // Past the window with nothing counted, a record is written whole.
    QTest::newRow("no window") << 0 << QStringList(3, illisible) << QStringList(3, illisible);
}

void TestJournal::repetitions()
{
    QFETCH(int, fenetre_ms);
    QFETCH(QStringList, enregistrements);
    QFETCH(QStringList, attendu);
    journal::configurer(_dossier->path(), fenetre_ms);
    for (const QString& enregistrement : std::as_const(enregistrements))
        enregistrer(enregistrement);
    journal::fermer();
    QCOMPARE(sans_horodatage(lignes(_chemin)), attendu);
}

void TestJournal::repetitions_a_la_fin_de_la_fenetre()
{
    journal::configurer(_dossier->path(), 200);
    const QString a = QStringLiteral("WARNING t: a");
    for (int i = 0; i < 5; ++i)
        enregistrer(a);
    QCOMPARE(sans_horodatage(lignes(_chemin)), QStringList{a});
    // Nothing else comes: the count is written once the window is over.
    const QStringList compte{a, a + QStringLiteral(" (répété 4 fois)")};
    QTRY_COMPARE_WITH_TIMEOUT(sans_horodatage(lignes(_chemin)), compte, 30000);
    // The count opens a new window.
    enregistrer(a);
    QCOMPARE(sans_horodatage(lignes(_chemin)), compte);
    QTRY_COMPARE_WITH_TIMEOUT(sans_horodatage(lignes(_chemin)),
                              compte + QStringList{a + QStringLiteral(" (répété 1 fois)")}, 30000);
}

void TestJournal::initMain()
{
    const QByteArray dossier = qgetenv("MEMOLI_ESSAI_JOURNAL_SORTIE");
    if (dossier.isEmpty())
        return;
    // As the program: the journal stays open, and the process leaves through exit() (which
    // is also what Qt does when the X server goes away).
    journal::configurer(QString::fromLocal8Bit(dossier));
    for (int i = 0; i < 3; ++i)
        enregistrer(QStringLiteral("WARNING t: a"));
    std::exit(0);
}

void TestJournal::repetitions_a_la_sortie()
{
    QProcess enfant;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MEMOLI_ESSAI_JOURNAL_SORTIE"), _dossier->path());
    enfant.setProcessEnvironment(env);
    enfant.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(enfant.waitForFinished(60000));
    QCOMPARE(enfant.exitStatus(), QProcess::NormalExit);
    QCOMPARE(enfant.exitCode(), 0);
    QCOMPARE(sans_horodatage(lignes(_chemin)),
             (QStringList{QStringLiteral("WARNING t: a"),
                          QStringLiteral("WARNING t: a (répété 2 fois)")}));
}

void TestJournal::supprime_pendant_l_execution_data()
{
    QTest::addColumn<bool>("avec_le_dossier");
    QTest::newRow("journal removed") << false;
    QTest::newRow("folder removed") << true;
}

void TestJournal::supprime_pendant_l_execution()
{
    QFETCH(bool, avec_le_dossier);
    const Journal essai(QStringLiteral("memoli"));
    essai.warning(QStringLiteral("avant"));
    // Windows keeps a folder that holds an open file; the file itself can go.
    const bool supprime =
        avec_le_dossier ? QDir(_dossier->path()).removeRecursively() : QFile::remove(_chemin);
    // Windows removes an open file only once it is closed.
    if (!supprime || QFile::exists(_chemin))
        QSKIP("this platform keeps the open journal");
    QVERIFY(!QFile::exists(_chemin));

    // Made again, with the records that follow.
    essai.warning(QStringLiteral("après"));
    const QStringList l = lignes(_chemin);
    QCOMPARE(l.size(), 1);
    QVERIFY(l[0].endsWith(QStringLiteral(": après")));
}

void TestJournal::filet_data()
{
    QTest::addColumn<std::exception_ptr>("echec");
    QTest::addColumn<QString>("nature");

    QTest::newRow("std::runtime_error") << std::make_exception_ptr(std::runtime_error("boom"))
                                        << QStringLiteral("std::runtime_error");
    QTest::newRow("message vide") << std::make_exception_ptr(std::out_of_range(""))
                                  << QStringLiteral("std::out_of_range");
    QTest::newRow("type du programme")
        << std::make_exception_ptr(essai::Panne("fichier perdu")) << QStringLiteral("essai::Panne");
    QTest::newRow("espace de noms de la bibliothèque")
        << std::make_exception_ptr(std::ios_base::failure("flux"))
        << QStringLiteral("std::ios_base::failure");
#if defined(__GNUC__) || defined(__clang__)
    QTest::newRow("hors std::exception") << std::make_exception_ptr(42) << QStringLiteral("int");
#endif
}

void TestJournal::filet()
{
    QFETCH(std::exception_ptr, echec);
    QFETCH(QString, nature);

    QString message;
    try {
        std::rethrow_exception(echec);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
        QCOMPARE(journal::details(e), nature + QStringLiteral(": ") + message);
    } catch (...) {
    }

    QStringList notices;
    journal::installer_filet([&notices](const QString& texte) { notices << texte; });
    journal::recevoir_echec(echec);
    journal::installer_filet({});

    QCOMPARE(notices, QStringList{nature + QStringLiteral(" : ") + message});
    const QStringList l = lignes(_chemin);
    QCOMPARE(l.size(), 2);
    const auto entete = ENTETE.match(l[0]);
    QCOMPARE(entete.captured(1), QStringLiteral("CRITICAL"));
    QCOMPARE(entete.captured(2), QStringLiteral("memoli"));
    QCOMPARE(entete.captured(3), QStringLiteral("exception non rattrapée"));
    QCOMPARE(l[1], nature + QStringLiteral(": ") + message);
}

QTEST_GUILESS_MAIN(TestJournal)
#include "TestJournal.moc"

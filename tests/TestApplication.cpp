#include "app.h"
#include "canal.h"
#include "fenetre_note.h"
#include "gestionnaire.h"
#include "journal.h"
#include "outils.h"
#include "plateau.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void guichet_un_seul();
    void guichet_canal_abandonne();
    void ramener_la_zone_data();
    void ramener_la_zone();
    void commandes_et_menu();

private:
    QString nom_canal() const { return _dossier->filePath(QStringLiteral("canal")); }
    void ecrire_etat(const QByteArray& contenu);

    std::unique_ptr<QTemporaryDir> _dossier;
};

void TestApplication::init()
{
    _dossier = std::make_unique<QTemporaryDir>();
    qputenv("APPDATA", _dossier->path().toLocal8Bit());
}

void TestApplication::cleanup()
{
    // The application opened its journal in the data folder.
    journal::fermer();
    _dossier.reset();
}

void TestApplication::ecrire_etat(const QByteArray& contenu)
{
    QDir().mkpath(_dossier->filePath(QStringLiteral("MemoliDesk")));
    QFile f(_dossier->filePath(QStringLiteral("MemoliDesk/notes.json")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(contenu);
}

void TestApplication::guichet_un_seul()
{
    Guichet premier(nom_canal());
    QVERIFY(premier.prendre_la_main());
    QVERIFY(premier.ecoute());
#ifdef Q_OS_WIN
    // A pipe has no permission bits: the name is this user's own, stable from one launch to
    // the next.
    const QString nom = nom_canal_utilisateur(NOM_CANAL);
    QVERIFY2(QRegularExpression(QStringLiteral("^MemoliDesk-instance-unique-[0-9a-f]{12}$"))
                 .match(nom)
                 .hasMatch(),
             qPrintable(nom));
    QCOMPARE(nom_canal_utilisateur(NOM_CANAL), nom);
#else
    // Only this user may connect to the channel.
    QCOMPARE(QFileInfo(nom_canal()).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif

    QSignalSpy reveils(&premier, &Guichet::reveil);
    for (int i = 0; i < 3; ++i) {
        Guichet suivant(nom_canal());
        QVERIFY(!suivant.prendre_la_main());
        QVERIFY(!suivant.ecoute());
        QTRY_COMPARE(reveils.size(), i + 1);
    }

    // Twice, as the stop routine may run twice; then a new launch is an instance again.
    premier.fermer();
    premier.fermer();
    QVERIFY(!QFile::exists(nom_canal()));
    Guichet apres(nom_canal());
    QVERIFY(apres.prendre_la_main());
    QVERIFY(apres.ecoute());
}

void TestApplication::guichet_canal_abandonne()
{
    // What an instance killed without closing its channel leaves behind.
    QFile reste(nom_canal());
    QVERIFY(reste.open(QIODevice::WriteOnly));
    reste.close();
    Guichet guichet(nom_canal());
    QVERIFY(guichet.prendre_la_main());
    QVERIFY(guichet.ecoute());
}

void TestApplication::ramener_la_zone_data()
{
    QTest::addColumn<Rect>("zone");
    QTest::addColumn<QList<Rect>>("ecransRestants");
    QTest::addColumn<QList<Rect>>("notes");
    QTest::addColumn<Rect>("zoneAttendue");
    QTest::addColumn<QList<Rect>>("notesAttendues");

    const Rect hd{0, 0, 1920, 1080};
    QTest::newRow("second 1920 screen gone")
        << Rect{1920, 0, 1920, 1080} << QList<Rect>{hd}
        << QList<Rect>{{2020, 100, 240, 200}, {3500, 800, 240, 200}} << hd
        << QList<Rect>{{100, 100, 240, 200}, {1580, 800, 240, 200}};
    QTest::newRow("1366 primary left")
        << Rect{1366, 0, 1920, 1080} << QList<Rect>{{0, 0, 1366, 768}}
        << QList<Rect>{{2500, 500, 300, 250}} << Rect{0, 0, 1366, 768}
        << QList<Rect>{{764, 319, 300, 250}};
    QTest::newRow("zone still overlaps the primary")
        << Rect{0, 0, 3840, 1080} << QList<Rect>{hd} << QList<Rect>{{3500, 800, 240, 200}}
        << Rect{0, 0, 3840, 1080} << QList<Rect>{{3500, 800, 240, 200}};
    QTest::newRow("removed screen did not hold the zone")
        << hd << QList<Rect>{hd, {-1280, 0, 1280, 1024}} << QList<Rect>{{3000, 10, 240, 200}}
        << hd << QList<Rect>{{3000, 10, 240, 200}};
    QTest::newRow("last screen gone")
        << Rect{1920, 0, 1920, 1080} << QList<Rect>{} << QList<Rect>{{2020, 100, 240, 200}}
        << Rect{1920, 0, 1920, 1080} << QList<Rect>{{2020, 100, 240, 200}};
}

void TestApplication::ramener_la_zone()
{
    QFETCH(Rect, zone);
    QFETCH(QList<Rect>, ecransRestants);
    QFETCH(QList<Rect>, notes);
    QFETCH(Rect, zoneAttendue);
    QFETCH(QList<Rect>, notesAttendues);

    Etat etat;
    etat.reglages.zone = zone;
    for (int i = 0; i < notes.size(); ++i)
        etat.notes.push_back(note_en(QString::number(i), notes[i]));
    Depot depot(_dossier->path());
    Gestionnaire gestionnaire(etat, depot, std::make_unique<FauxMinuteur>());
    gestionnaire.demarrer();

    const bool change = ::ramener_la_zone(gestionnaire, etat.reglages,
                                          ListeEcrans(ecransRestants.begin(), ecransRestants.end()));
    QCOMPARE(change, zoneAttendue != zone);
    QCOMPARE(gestionnaire.zone(), zoneAttendue);
    QList<Rect> obtenues;
    for (const FenetreNote* f : gestionnaire.fenetres()) {
        QCOMPARE(f->zone, zoneAttendue);
        obtenues << f->note().geometrie();
    }
    QCOMPARE(obtenues, notesAttendues);
}

void TestApplication::commandes_et_menu()
{
    ecrire_etat(R"({"notes": [{"id": "a", "x": 10, "y": 10}], "corbeille": []})");
    Guichet guichet(nom_canal());
    QVERIFY(guichet.prendre_la_main());
    Application application(*qApp, guichet);
    application.demarrer();
    Gestionnaire& gestionnaire = application.gestionnaire();
    Plateau& plateau = application.plateau();
    QAction* basculer = plateau.action_basculer();
    QAction* restaurer = plateau.action_restaurer();
    QVERIFY(!restaurer->isEnabled());

    // Hide and show from the menu and from a click on the icon.
    basculer->trigger();
    QVERIFY(!gestionnaire.visible());
    QCOMPARE(basculer->text(), QStringLiteral("Afficher les memoli"));
    emit plateau.activated(QSystemTrayIcon::Trigger);
    QVERIFY(gestionnaire.visible());
    QCOMPARE(basculer->text(), QStringLiteral("Masquer les memoli"));

    // A new note while hidden shows everything again.
    basculer->trigger();
    plateau.menu()->actions().at(0)->trigger();
    QCOMPARE(application.etat().notes.size(), std::size_t(2));
    QVERIFY(gestionnaire.visible());
    QCOMPARE(basculer->text(), QStringLiteral("Masquer les memoli"));

    // A deletion from the note's own close button is seen when the menu opens.
    emit gestionnaire.fenetres().front()->suppression_demandee(QStringLiteral("a"));
    QVERIFY(!restaurer->isEnabled());
    emit plateau.menu()->aboutToShow();
    QVERIFY(restaurer->isEnabled());
    restaurer->trigger();
    QCOMPARE(application.etat().notes.back().id, QStringLiteral("a"));
    QVERIFY(!restaurer->isEnabled());

    // A knock from a later launch shows the notes.
    basculer->trigger();
    emit guichet.reveil();
    QVERIFY(gestionnaire.visible());
    QCOMPARE(basculer->text(), QStringLiteral("Masquer les memoli"));
}

QTEST_MAIN(TestApplication)
#include "TestApplication.moc"

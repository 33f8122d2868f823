// The XDG autostart entry that starts the program with the session.

#include "demarrage_xdg.h"
#include "journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

namespace {

QByteArray lire(const QString& chemin)
{
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ino_t inode(const QString& chemin)
{
    struct stat infos
    {};
    ::stat(QFile::encodeName(chemin).constData(), &infos);
    return infos.st_ino;
}

QByteArray entree(const QByteArray& exec)
{
    return "[Desktop Entry]\nType=Application\nName=Memoli\n"
           "Comment=Notes autocollantes pour le bureau\nExec="
         + exec + '\n';
}

} // namespace

class TestDemarrage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ligne_exec_data();
    void ligne_exec();
    void allumer_et_eteindre();
    void lancee_par_la_session();
    void lien_plante_non_suivi();
    void echec_data();
    void echec();
    void dossier_data();
    void dossier();

private:
    QString journal() const
    {
        return QString::fromUtf8(lire(_dossier->filePath(journal::NOM_JOURNAL)));
    }

    std::unique_ptr<QTemporaryDir> _dossier;
};

void TestDemarrage::init()
{
    _dossier = std::make_unique<QTemporaryDir>();
    journal::configurer(_dossier->path());
}

void TestDemarrage::cleanup()
{
    _dossier.reset();
}

void TestDemarrage::ligne_exec_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("attendu");

    // Each reserved character takes a backslash inside the quotes, and every backslash is
    // then doubled once more for the string value: "\\\\" is one backslash, "\\$" a dollar.
    QTest::newRow("plain") << QStringLiteral("/usr/bin/memoli")
                           << QStringLiteral("\"/usr/bin/memoli\"");
    QTest::newRow("spaces") << QStringLiteral("/opt/Mes notes/memoli")
                            << QStringLiteral("\"/opt/Mes notes/memoli\"");
    QTest::newRow("double quote") << QStringLiteral("/opt/a\"b/memoli")
                                  << QStringLiteral("\"/opt/a\\\\\"b/memoli\"");
    QTest::newRow("single quote") << QStringLiteral("/opt/l'outil/memoli")
                                  << QStringLiteral("\"/opt/l'outil/memoli\"");
    QTest::newRow("dollar") << QStringLiteral("/opt/$HOME/memoli")
                            << QStringLiteral("\"/opt/\\\\$HOME/memoli\"");
    QTest::newRow("backtick") << QStringLiteral("/opt/`id`/memoli")
                              << QStringLiteral("\"/opt/\\\\`id\\\\`/memoli\"");
    QTest::newRow("backslash") << QStringLiteral("/opt/a\\b/memoli")
                               << QStringLiteral("\"/opt/a\\\\\\\\b/memoli\"");
    QTest::newRow("percent") << QStringLiteral("/opt/100%f/memoli")
                             << QStringLiteral("\"/opt/100%%f/memoli\"");
    QTest::newRow("all of them") << QStringLiteral("/home/jo/Mes \"notes\" $x\\%u/me moli")
                                 << QStringLiteral("\"/home/jo/Mes \\\\\"notes\\\\\" "
                                                   "\\\\$x\\\\\\\\%%u/me moli\"");
    QTest::newRow("line end and tab")
        << QStringLiteral("/opt/a\nb\tc/memoli") << QStringLiteral("\"/opt/a\\nb\\tc/memoli\"");
    QTest::newRow("non-ASCII") << QStringLiteral("/opt/Éléments/mémoli")
                               << QStringLiteral("\"/opt/Éléments/mémoli\"");
}

void TestDemarrage::ligne_exec()
{
    QFETCH(QString, executable);
    QFETCH(QString, attendu);
    QCOMPARE(::ligne_exec(executable), attendu);
}

void TestDemarrage::allumer_et_eteindre()
{
    // The folder does not exist yet: switching on creates it.
    const QString dossier = _dossier->filePath(QStringLiteral("config/autostart"));
    const QString executable = QStringLiteral("/opt/Mes notes/$v\\1%/memoli");
    DemarrageXdg demarrage(dossier, executable);
    const QString chemin = dossier + QStringLiteral("/MemoliDesk.desktop");
    QCOMPARE(demarrage.chemin(), chemin);
    QVERIFY(!demarrage.inscrit());

    demarrage.appliquer(true);
    const QByteArray attendu = entree("\"/opt/Mes notes/\\\\$v\\\\\\\\1%%/memoli\"");
    QCOMPARE(lire(chemin), attendu);
    QVERIFY(demarrage.inscrit());
    QCOMPARE(QDir(dossier).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("MemoliDesk.desktop")});

    // Written again, under a new inode: a reader of the old entry never sees it half written.
    QFile ouvert(chemin);
    QVERIFY(ouvert.open(QIODevice::ReadOnly));
    const ino_t avant = inode(chemin);
    DemarrageXdg deplace(dossier, QStringLiteral("/usr/local/bin/memoli"));
    deplace.appliquer(true);
    QCOMPARE(lire(chemin), entree("\"/usr/local/bin/memoli\""));
    QVERIFY(inode(chemin) != avant);
    // The entry now starts another executable, not this one.
    QVERIFY(deplace.inscrit());
    QVERIFY(!demarrage.inscrit());
    QCOMPARE(ouvert.readAll(), attendu);

    demarrage.appliquer(false);
    QVERIFY(!QFile::exists(chemin));
    QVERIFY(!deplace.inscrit());
    // Already gone, and the folder itself missing: no failure either.
    demarrage.appliquer(false);
    DemarrageXdg(_dossier->filePath(QStringLiteral("nulle/part")), executable).appliquer(false);
    QVERIFY(!QFile::exists(_dossier->filePath(QStringLiteral("nulle"))));
    QCOMPARE(journal(), QString());
}

void TestDemarrage::lien_plante_non_suivi()
{
    // A link planted at the temporary name must not receive the entry.
    const QString dossier = _dossier->filePath(QStringLiteral("autostart"));
    QVERIFY(QDir().mkpath(dossier));
    const QString victime = _dossier->filePath(QStringLiteral("victime"));
    QFile f(victime);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("intacte");
    f.close();
    QVERIFY(QFile::link(victime, dossier + QStringLiteral("/MemoliDesk.desktop.tmp")));

    DemarrageXdg demarrage(dossier, QStringLiteral("/usr/bin/memoli"));
    demarrage.appliquer(true);

    QCOMPARE(lire(victime), QByteArray("intacte"));
    QCOMPARE(lire(demarrage.chemin()), entree("\"/usr/bin/memoli\""));
    QVERIFY(!QFileInfo(demarrage.chemin()).isSymLink());
    QCOMPARE(QDir(dossier).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{QStringLiteral("MemoliDesk.desktop")});
}

void TestDemarrage::lancee_par_la_session()
{
    // GLib reads autostart entries for GNOME and others; gio launches one as a session would.
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        QSKIP("gio is not installed");
    // No percent sign: GLib looks for the program before undoing the %% escape, and would
    // not find it.
    const QString dossier_programme =
        _dossier->filePath(QStringLiteral("Mes \"notes\" $x\\y `id` l'a"));
    QVERIFY(QDir().mkpath(dossier_programme));
    const QString programme = dossier_programme + QStringLiteral("/me moli");
    const QString trace = _dossier->filePath(QStringLiteral("trace"));
    {
        QFile script(programme);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s' \"$0\" > '" + QFile::encodeName(trace) + "'\n");
    }
    QVERIFY(
        QFile::setPermissions(programme, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    DemarrageXdg demarrage(_dossier->filePath(QStringLiteral("autostart")), programme);
    demarrage.appliquer(true);
    QProcess lanceur;
    lanceur.start(gio, {QStringLiteral("launch"), demarrage.chemin()});
    QVERIFY(lanceur.waitForFinished(60000));
    QCOMPARE(lanceur.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(lire(trace), QFile::encodeName(programme), 60000);
}

void TestDemarrage::echec_data()
{
    QTest::addColumn<bool>("actif");
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<bool>("dossierObstacle");

    // Root writes anywhere: the obstacles are files and folders in the way, not permissions.
    QTest::newRow("autostart is a file") << true << QStringLiteral("autostart") << false;
    QTest::newRow("temporary name is a folder")
        << true << QStringLiteral("autostart/MemoliDesk.desktop.tmp/x") << true;
    QTest::newRow("entry is a folder, switched on")
        << true << QStringLiteral("autostart/MemoliDesk.desktop/x") << true;
    QTest::newRow("entry is a folder, switched off")
        << false << QStringLiteral("autostart/MemoliDesk.desktop/x") << true;
}

void TestDemarrage::echec()
{
    QFETCH(bool, actif);
    QFETCH(QString, obstacle);
    QFETCH(bool, dossierObstacle);

    const QString chemin = _dossier->filePath(obstacle);
    if (dossierObstacle)
        QVERIFY(QDir().mkpath(chemin));
    else
        QVERIFY(QFile(chemin).open(QIODevice::WriteOnly));
    const QString dossier = _dossier->filePath(QStringLiteral("autostart"));

    DemarrageXdg(dossier, QStringLiteral("/usr/bin/memoli")).appliquer(actif);

    const QStringList lignes = journal().split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(lignes.size() >= 2, qPrintable(journal()));
    QCOMPARE(lignes.filter(QStringLiteral(" memoli.")).size(), 1);
    QVERIFY2(lignes.front().endsWith(
                 QStringLiteral(" ERROR memoli.demarrage: écriture impossible dans ") + dossier),
             qPrintable(lignes.front()));
    QVERIFY2(lignes.back().startsWith(QStringLiteral("fichiers::Echec: ")),
             qPrintable(lignes.back()));
    QVERIFY(!QFileInfo(dossier + QStringLiteral("/MemoliDesk.desktop")).isFile());
}

void TestDemarrage::dossier_data()
{
    QTest::addColumn<QByteArray>("configuration");
    QTest::addColumn<QString>("attendu");

    const QString maison = QStringLiteral("/home/jo/.config/autostart");
    QTest::newRow("XDG_CONFIG_HOME")
        << QByteArray("/tmp/conf") << QStringLiteral("/tmp/conf/autostart");
    QTest::newRow("unset") << QByteArray() << maison;
    QTest::newRow("relative: ignored") << QByteArray("conf") << maison;
}

void TestDemarrage::dossier()
{
    QFETCH(QByteArray, configuration);
    QFETCH(QString, attendu);

    const QByteArray maison = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", "/home/jo");
    qputenv("XDG_CONFIG_HOME", configuration);
    const QString dossier = DemarrageXdg::dossier_par_defaut();
    qputenv("HOME", maison);
    qputenv("XDG_CONFIG_HOME", config);
    QCOMPARE(dossier, attendu);
}

QTEST_GUILESS_MAIN(TestDemarrage)
#include "TestDemarrage.moc"

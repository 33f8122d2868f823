// One instance per user: later launches of the real program wake the running one and exit.

#include "e2e.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QTest>

#include <csignal>

#include <unistd.h>

using namespace e2e;

namespace {

const QString NOM = QStringLiteral("MemoliDesk-instance-unique");

const QByteArray ETAT = R"({"version": 1, "reglages": {"zone": [0, 0, 1920, 1080]}, "notes": [
 {"id": "a", "texte": "une", "x": 100, "y": 100}], "corbeille": []})";

QStringList contenu(const QString& dossier)
{
    QStringList liste;
    for (const QFileInfo& f :
         QDir(dossier).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        liste << f.fileName() + u' ' + QString::number(f.size());
    return liste;
}

} // namespace

class TestGuichetE2e : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lancements_suivants_reveillent();
    void canal_abandonne_apres_sigkill();
    void canal_indisponible();
    void nom_tenu_par_un_autre_utilisateur();

private:
    std::unique_ptr<ServeurX> _x;
    std::unique_ptr<Memoli> _memoli;
    QString _canal;
};

void TestGuichetE2e::init()
{
    ServeurX::Options options;
    options.plateau = true;
    _x = std::make_unique<ServeurX>(options);
    QVERIFY2(_x->pret(), "Xvfb did not start");
    _memoli = std::make_unique<Memoli>(*_x);
    _canal = _memoli->dossier_runtime() + QStringLiteral("/MemoliDesk-instance-unique");
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), ETAT));
}

void TestGuichetE2e::cleanup()
{
    _memoli.reset();
    _x.reset();
}

void TestGuichetE2e::lancements_suivants_reveillent()
{
    _memoli->lancer();
    const QString icone = attendre_icone(*_x);
    QVERIFY(!icone.isEmpty());
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 1; }));
    // Only this user may reach the channel.
    QVERIFY(QFileInfo(_canal).exists());
    QCOMPARE(QFileInfo(_canal).permissions()
                 & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Hide the notes with a click on the icon.
    const QRect g = geometrie(*_x, icone);
    xdotool(*_x, {QStringLiteral("mousemove"), QString::number(g.center().x()),
                  QString::number(g.center().y()), QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 0; }));

    const QStringList avant = contenu(_memoli->dossier_donnees());
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer duree;
        duree.start();
        QCOMPARE(_memoli->relancer().code, 0);
        QVERIFY2(duree.elapsed() < 5000, "a later launch should end within a moment");
        QVERIFY(attendre([&] { return notes_visibles(*_x) == 1; }));
        // Far enough from the last click not to make a double click with it.
        QTest::qWait(600);
        xdotool(*_x,
                {QStringLiteral("mousemove"), QString::number(g.center().x()),
                 QString::number(g.center().y()), QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY(attendre([&] { return notes_visibles(*_x) == 0; }));
    }
    // The later launches touched no file: not the journal, not the state.
    QCOMPARE(contenu(_memoli->dossier_donnees()), avant);
    QVERIFY(_memoli->terminer(SIGTERM));
    QVERIFY(!QFileInfo::exists(_canal));
}

void TestGuichetE2e::canal_abandonne_apres_sigkill()
{
    _memoli->lancer();
    QVERIFY(_memoli->attendre_demarrage());
    ::kill(pid_t(_memoli->processus().processId()), SIGKILL);
    QVERIFY(_memoli->processus().waitForFinished(5000));
    QVERIFY(QFileInfo::exists(_canal));

    Memoli suivant(*_x);
    suivant.definir_runtime(_memoli->dossier_runtime());
    suivant.lancer();
    QVERIFY(suivant.attendre_demarrage());
    // It listens: a further launch is answered and exits.
    QCOMPARE(suivant.relancer().code, 0);
    QVERIFY(suivant.terminer(SIGTERM));
}

void TestGuichetE2e::canal_indisponible()
{
    // Something that is not a socket, and cannot be removed, holds the channel's name.
    QVERIFY(QDir().mkpath(_canal + QStringLiteral("/occupe")));
    _memoli->lancer();
    QVERIFY(_memoli->attendre_demarrage());
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 1; }));
    QVERIFY(_memoli->terminer(SIGTERM));
    const QByteArray erreurs = _memoli->processus().readAllStandardError();
    QVERIFY2(erreurs.contains("canal " + _canal.toLocal8Bit() + " indisponible : "),
             erreurs.constData());
    QVERIFY(!_memoli->lire(QStringLiteral("journal.log")).contains("canal"));
}

void TestGuichetE2e::nom_tenu_par_un_autre_utilisateur()
{
    if (::geteuid() != 0)
        QSKIP("giving the channel's name to another user takes root");
    // Without a runtime folder the channel goes to the temporary folder, a private one here.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString commun = tmp.filePath(QStringLiteral("MemoliDesk-instance-unique-0"));
    QLocalServer autre;
    QVERIFY(autre.listen(commun));
    QCOMPARE(::chown(QFile::encodeName(commun).constData(), 65534, 65534), 0);

    QProcessEnvironment env = _x->environnement();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    env.insert(QStringLiteral("APPDATA"), QFileInfo(_memoli->dossier_donnees()).path());
    // Never the per-user settings of whoever runs the tests: they may name a data folder.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), _memoli->dossier_configuration());
    const auto lancer = [&env](QProcess& p) {
        p.setProcessEnvironment(env);
        p.start(programme(), {});
        return p.waitForStarted(5000);
    };
    const auto relancer = [&] {
        QProcess p;
        if (!lancer(p) || !p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QProcess instance;
    QVERIFY(lancer(instance));
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 1; }, 15000));

    // It listens in a folder of its own that only this user may enter, and later launches
    // find it there, whether or not the other user still holds the shared name.
    const QString prive = tmp.filePath(QStringLiteral("MemoliDesk-0"));
    QVERIFY(attendre([&] { return QFileInfo::exists(prive + QStringLiteral("/") + NOM); }));
    QCOMPARE(QFileInfo(prive).permissions() & 0x0777, QFile::Permissions(0x0700));
    QCOMPARE(relancer(), 0);
    autre.close();
    QCOMPARE(relancer(), 0);
    QCOMPARE(notes_visibles(*_x), 1);

    ::kill(pid_t(instance.processId()), SIGTERM);
    QVERIFY(instance.waitForFinished(15000));
    QCOMPARE(instance.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestGuichetE2e)
#include "TestGuichetE2e.moc"

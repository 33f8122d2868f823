// Two machines: two instances of the real program, each on its own X server with its own
// home, whose data folders two real Syncthing instances keep in sync. Everything runs in a
// network namespace of this test's own with the loopback alone: the two Syncthing instances
// see each other at 127.0.0.1, and nothing else, nor anything else them.

#include "e2e.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace e2e;

namespace {

// Why this process could not have a network of its own; empty when it has one.
QString sans_reseau_prive;

bool ecrire_proc(const char* chemin, const QByteArray& contenu)
{
    QFile f(QString::fromLatin1(chemin));
    return f.open(QIODevice::WriteOnly) && f.write(contenu) == contenu.size();
}

// Moves this process, before it starts any thread, into a network namespace of its own with
// the loopback up. Root may do it directly; another user through a user namespace of its
// own, in which it keeps its own ids.
QString isoler_le_reseau()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        const QByteArray uid = QByteArray::number(::getuid());
        const QByteArray gid = QByteArray::number(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return QStringLiteral("no network namespace of its own (unshare: %1)")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (!ecrire_proc("/proc/self/setgroups", "deny")
            || !ecrire_proc("/proc/self/uid_map", uid + ' ' + uid + " 1")
            || !ecrire_proc("/proc/self/gid_map", gid + ' ' + gid + " 1"))
            return QStringLiteral("no id mapping in the user namespace");
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    const bool leve = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &lo) == 0
                   && (lo.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &lo) == 0);
    const int erreur = errno;
    if (s >= 0)
        ::close(s);
    return leve ? QString()
                : QStringLiteral("loopback not brought up: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(erreur)));
}

// Three notes far enough apart to be clicked into: a, b and c.
const QByteArray ETAT = R"({"version": 1, "reglages": {"zone": [0, 0, 1920, 1080]}, "notes": [
{"id": "a", "texte": "alpha", "x": 300, "y": 200, "largeur": 240, "hauteur": 200},
{"id": "b", "texte": "beta", "x": 900, "y": 200, "largeur": 240, "hauteur": 200},
{"id": "c", "texte": "gamma", "x": 300, "y": 600, "largeur": 240, "hauteur": 200}
], "corbeille": []})";

// Where to click into each note's text.
QPoint dans(const QString& id)
{
    if (id == u"a")
        return {400, 300};
    if (id == u"b")
        return {1000, 300};
    return {400, 700};
}

QStringList textes(const QJsonDocument& etat, const QString& liste = QStringLiteral("notes"))
{
    QStringList t;
    for (const QJsonValue& n : etat.object().value(liste).toArray())
        t << n.toObject().value(u"texte").toString();
    return t;
}

QString texte(const QJsonDocument& etat, const QString& id)
{
    for (const QJsonValue& n : etat.object().value(u"notes").toArray())
        if (n.toObject().value(u"id").toString() == id)
            return n.toObject().value(u"texte").toString();
    return {};
}

bool contient(const QStringList& liste, const QString& morceau)
{
    return std::any_of(liste.begin(), liste.end(),
                       [&](const QString& t) { return t.contains(morceau); });
}

// Generous: Syncthing notices a change within about a second, and connects again after a
// pause within a few.
constexpr int DELAI_MS = 60000;

// One machine: its Syncthing, its X server, its Memoli with the synced folder as the data
// folder.
struct Machine
{
    QString nom;
    QString racine;
    QString donnees() const { return racine + QStringLiteral("/donnees"); }
    QString syncthing_home() const { return racine + QStringLiteral("/syncthing"); }
    int port = 0;
    int port_gui = 0;
    QString id;
    QByteArray cle;
    QProcess syncthing;
    std::unique_ptr<ServeurX> x;
    QString journal() const
    {
        return QString::fromUtf8(
            lire_fichier(racine + QStringLiteral("/syncthing.log")).right(3000));
    }
    // No proxy: Syncthing would dial through one.
    QProcessEnvironment environnement() const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("HOME"), racine + QStringLiteral("/home"));
        env.insert(QStringLiteral("STNODEFAULTFOLDER"), QStringLiteral("1"));
        env.insert(QStringLiteral("STNOUPGRADE"), QStringLiteral("1"));
        return env;
    }
    std::unique_ptr<Memoli> memoli;

    // How many changes from the other machine the program has merged so far.
    int fusions() const
    {
        return int(memoli->lire(QStringLiteral("journal.log"))
                       .count(QByteArrayLiteral("changements fusionnés")));
    }

    QJsonDocument etat() const
    {
        return QJsonDocument::fromJson(lire_fichier(donnees() + QStringLiteral("/notes.json")));
    }

    // A call to Syncthing's REST interface; nothing when it did not answer.
    std::optional<QByteArray> rest(const QByteArray& verbe, const QString& chemin) const
    {
        QNetworkAccessManager reseau;
        reseau.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest requete(
            QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_gui).arg(chemin)));
        requete.setRawHeader("X-API-Key", cle);
        QNetworkReply* reponse = reseau.sendCustomRequest(requete, verbe);
        QEventLoop boucle;
        QObject::connect(reponse, &QNetworkReply::finished, &boucle, &QEventLoop::quit);
        QTimer::singleShot(10000, &boucle, &QEventLoop::quit);
        boucle.exec();
        std::optional<QByteArray> corps;
        if (reponse->isFinished() && reponse->error() == QNetworkReply::NoError)
            corps = reponse->readAll();
        delete reponse;
        return corps;
    }

    bool connectee(const QString& autre) const
    {
        const std::optional<QByteArray> corps =
            rest("GET", QStringLiteral("/rest/system/connections"));
        return corps
            && QJsonDocument::fromJson(*corps)
                   .object()
                   .value(u"connections")
                   .toObject()
                   .value(autre)
                   .toObject()
                   .value(u"connected")
                   .toBool();
    }
};

} // namespace

class TestSyncthingE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    // In the order they run: each starts from what the one before left.
    void frappe_vue_sur_l_autre();
    void notes_differentes_hors_ligne();
    void meme_note_hors_ligne();
    void supprimee_pendant_l_absence();

private:
    bool preparer(Machine& m, const Machine& autre);
    bool lancer_memoli(Machine& m);
    void taper(Machine& m, const QString& id, const QString& texte);
    // Stops, then lets again, the exchanges between the two machines.
    bool suspendre();
    bool reprendre();
    // Waits until every machine's notes hold each of `morceaux`; says what each holds if not.
    bool partout(const QStringList& morceaux);

    QTemporaryDir _racine;
    std::array<Machine, 2> _machines;
};

void TestSyncthingE2e::initTestCase()
{
    if (!sans_reseau_prive.isEmpty())
        QSKIP(qPrintable(sans_reseau_prive));
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("syncthing")).isEmpty(),
             "syncthing is not installed (Debian package syncthing)");
    QVERIFY(_racine.isValid());
    Machine& a = _machines[0];
    Machine& b = _machines[1];
    a.nom = QStringLiteral("a");
    b.nom = QStringLiteral("b");
    // Ports of this namespace alone.
    a.port = 22001;
    b.port = 22002;
    a.port_gui = 8381;
    b.port_gui = 8382;
    for (Machine& m : _machines) {
        m.racine = _racine.filePath(m.nom);
        QVERIFY(QDir().mkpath(m.donnees()));
        QVERIFY(QDir().mkpath(m.racine + QStringLiteral("/home")));
        QProcess generer;
        generer.setProcessEnvironment(m.environnement());
        generer.setProcessChannelMode(QProcess::MergedChannels);
        generer.start(QStringLiteral("syncthing"),
                      {QStringLiteral("generate"), QStringLiteral("--home=") + m.syncthing_home(),
                       QStringLiteral("--no-default-folder")});
        QVERIFY(generer.waitForFinished(60000));
        const QString sortie = QString::fromUtf8(generer.readAll());
        m.id =
            QRegularExpression(QStringLiteral("Device ID: ([A-Z0-9-]+)")).match(sortie).captured(1);
        QVERIFY2(!m.id.isEmpty(), qPrintable(sortie));
        m.cle = QRegularExpression(QStringLiteral("<apikey>([^<]+)</apikey>"))
                    .match(QString::fromUtf8(
                        lire_fichier(m.syncthing_home() + QStringLiteral("/config.xml"))))
                    .captured(1)
                    .toUtf8();
        QVERIFY(!m.cle.isEmpty());
    }
    // The notes start on one machine and reach the other through the sync.
    QVERIFY(ecrire_fichier(a.donnees() + QStringLiteral("/notes.json"), ETAT));
    QVERIFY(preparer(a, b));
    QVERIFY(preparer(b, a));
    QVERIFY2(attendre([&] { return a.connectee(b.id) && b.connectee(a.id); }, DELAI_MS),
             qPrintable(QStringLiteral("the two Syncthing instances did not connect:\n")
                        + a.journal() + b.journal()));
    QVERIFY(attendre([&] { return b.etat() == a.etat(); }, DELAI_MS));
    for (Machine& m : _machines)
        QVERIFY(lancer_memoli(m));
}

bool TestSyncthingE2e::preparer(Machine& m, const Machine& autre)
{
    // Discovery, relays, NAT traversal, usage reports, crash reports and upgrades off: each
    // knows the other's address.
    const QString config =
        QStringLiteral(R"(<configuration version="36">
  <folder id="memoli" label="memoli" path="%1" type="sendreceive" rescanIntervalS="3600"
          fsWatcherEnabled="true" fsWatcherDelayS="1">
    <pullerPauseS>2</pullerPauseS>
    <device id="%2"></device>
    <device id="%3"></device>
  </folder>
  <device id="%2" name="%4" compression="metadata"></device>
  <device id="%3" name="%5" compression="metadata">
    <address>tcp://127.0.0.1:%6</address>
  </device>
  <gui enabled="true" tls="false">
    <address>127.0.0.1:%7</address>
    <apikey>%8</apikey>
  </gui>
  <options>
    <listenAddress>tcp://127.0.0.1:%9</listenAddress>
    <globalAnnounceEnabled>false</globalAnnounceEnabled>
    <localAnnounceEnabled>false</localAnnounceEnabled>
    <relaysEnabled>false</relaysEnabled>
    <natEnabled>false</natEnabled>
    <urAccepted>-1</urAccepted>
    <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
    <crashReportingEnabled>false</crashReportingEnabled>
    <startBrowser>false</startBrowser>
    <reconnectionIntervalS>1</reconnectionIntervalS>
  </options>
</configuration>
)")
            .arg(m.donnees(), m.id, autre.id, m.nom, autre.nom, QString::number(autre.port),
                 QString::number(m.port_gui), QString::fromUtf8(m.cle), QString::number(m.port));
    if (!ecrire_fichier(m.syncthing_home() + QStringLiteral("/config.xml"), config.toUtf8()))
        return false;
    m.syncthing.setProcessEnvironment(m.environnement());
    m.syncthing.setStandardOutputFile(m.racine + QStringLiteral("/syncthing.log"));
    m.syncthing.setProcessChannelMode(QProcess::MergedChannels);
    lier_a_ce_processus(m.syncthing);
    m.syncthing.start(QStringLiteral("syncthing"),
                      {QStringLiteral("serve"), QStringLiteral("--home=") + m.syncthing_home(),
                       QStringLiteral("--no-browser"), QStringLiteral("--no-restart")});
    return m.syncthing.waitForStarted(10000);
}

bool TestSyncthingE2e::lancer_memoli(Machine& m)
{
    ServeurX::Options options;
    // A tray host, so that no notice about its absence lands over the notes.
    options.plateau = true;
    m.x = std::make_unique<ServeurX>(options);
    if (!m.x->pret())
        return false;
    m.memoli = std::make_unique<Memoli>(*m.x);
    // The synced folder, chosen as the settings do.
    if (!ecrire_fichier(m.memoli->dossier_configuration() + QStringLiteral("/Memoli/Memoli.conf"),
                        "[donnees]\ndossier=" + m.donnees().toUtf8() + '\n'))
        return false;
    m.memoli->lancer();
    return attendre_fenetres(*m.x, QStringLiteral("^Memoli$"), 3).size() == 3;
}

void TestSyncthingE2e::cleanupTestCase()
{
    for (Machine& m : _machines) {
        if (m.memoli && m.memoli->processus().state() != QProcess::NotRunning)
            m.memoli->terminer(SIGTERM);
        m.memoli.reset();
        m.x.reset();
        if (m.syncthing.state() != QProcess::NotRunning) {
            m.syncthing.terminate();
            if (!m.syncthing.waitForFinished(10000))
                m.syncthing.kill();
        }
    }
}

void TestSyncthingE2e::cleanup()
{
    if (QTest::currentTestFailed())
        for (const Machine& m : _machines)
            qWarning().noquote() << "syncthing" << m.nom << ":\n"
                                 << m.journal() << "\nmemoli" << m.nom << ":\n"
                                 << (m.memoli
                                         ? m.memoli->lire(QStringLiteral("journal.log")).right(3000)
                                         : QByteArray());
}

void TestSyncthingE2e::taper(Machine& m, const QString& id, const QString& texte)
{
    const QPoint p = dans(id);
    xdotool(*m.x, {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                   QStringLiteral("click"), QStringLiteral("1")});
    xdotool(*m.x, {QStringLiteral("key"), QStringLiteral("ctrl+End")});
    xdotool(*m.x, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), texte});
}

bool TestSyncthingE2e::suspendre()
{
    Machine& a = _machines[0];
    Machine& b = _machines[1];
    return a.rest("POST", QStringLiteral("/rest/system/pause?device=") + b.id)
        && attendre([&] { return !a.connectee(b.id) && !b.connectee(a.id); }, DELAI_MS);
}

bool TestSyncthingE2e::reprendre()
{
    Machine& a = _machines[0];
    Machine& b = _machines[1];
    return a.rest("POST", QStringLiteral("/rest/system/resume?device=") + b.id)
        && attendre([&] { return a.connectee(b.id) && b.connectee(a.id); }, DELAI_MS);
}

bool TestSyncthingE2e::partout(const QStringList& morceaux)
{
    bool vus = true;
    for (const Machine& m : _machines)
        if (!attendre(
                [&] {
                    const QStringList t = textes(m.etat());
                    return std::all_of(
                        morceaux.begin(), morceaux.end(),
                        [&](const QString& morceau) { return contient(t, morceau); });
                },
                DELAI_MS)) {
            qWarning("%s: %s", qPrintable(m.nom), qPrintable(textes(m.etat()).join(u'|')));
            vus = false;
        }
    return vus;
}

void TestSyncthingE2e::frappe_vue_sur_l_autre()
{
    Machine& a = _machines[0];
    Machine& b = _machines[1];
    const int fusions = b.fusions();
    taper(a, QStringLiteral("a"), QStringLiteral(" de A"));
    QVERIFY(attendre(
        [&] { return texte(b.etat(), QStringLiteral("a")) == QStringLiteral("alpha de A"); },
        DELAI_MS));
    // B merges it once the sync tool has written it; typed before, the two versions of the
    // note would be kept, as they should.
    QVERIFY(attendre([&] { return b.fusions() > fusions; }));
    // B's window has it: what is typed there follows it, and comes back to A.
    taper(b, QStringLiteral("a"), QStringLiteral(" puis B"));
    QVERIFY2(attendre(
                 [&] {
                     return texte(a.etat(), QStringLiteral("a"))
                         == QStringLiteral("alpha de A puis B");
                 },
                 DELAI_MS),
             qPrintable(textes(a.etat()).join(u'|')));
}

void TestSyncthingE2e::notes_differentes_hors_ligne()
{
    // The sync tool may bring in a file that does not descend from this machine's last write
    // (an older one it still had to pass on): what was typed here since must stay.
    Machine& a = _machines[0];
    Machine& b = _machines[1];
    QVERIFY(suspendre());
    taper(a, QStringLiteral("b"), QStringLiteral(" vu de A"));
    taper(b, QStringLiteral("c"), QStringLiteral(" vu de B"));
    QVERIFY(attendre([&] { return texte(a.etat(), QStringLiteral("b")).endsWith(u" vu de A"); }));
    QVERIFY(attendre([&] { return texte(b.etat(), QStringLiteral("c")).endsWith(u" vu de B"); }));
    QVERIFY(reprendre());
    // Both edits on both machines. The sync tool keeps the newer file and sets the other
    // machine's aside as a conflict copy: the program there cannot tell which of the two
    // changed a note, and may keep a note in two versions; it loses no text.
    QVERIFY(partout({QStringLiteral("beta vu de A"), QStringLiteral("gamma vu de B")}));
}

void TestSyncthingE2e::meme_note_hors_ligne()
{
    // The sync tool may put the other machine's file in place of this one's without a
    // conflict copy: the note's text there must be told from a change made on that side only.
    Machine& a = _machines[0];
    Machine& b = _machines[1];
    QVERIFY(suspendre());
    taper(a, QStringLiteral("a"), QStringLiteral(" et A seul"));
    taper(b, QStringLiteral("a"), QStringLiteral(" et B seul"));
    QVERIFY(attendre([&] { return texte(a.etat(), QStringLiteral("a")).endsWith(u"A seul"); }));
    QVERIFY(attendre([&] { return texte(b.etat(), QStringLiteral("a")).endsWith(u"B seul"); }));
    QVERIFY(reprendre());
    // Both versions on both machines, one of them marked; no text lost.
    QVERIFY(partout({QStringLiteral("alpha de A puis B et A seul"),
                     QStringLiteral("alpha de A puis B et B seul"), QStringLiteral("(conflit)"),
                     QStringLiteral("beta vu de A"), QStringLiteral("gamma vu de B")}));
    // Then the two agree, with one copy: neither answered the other's merge with another.
    const auto tries = [](QStringList t) {
        t.sort();
        return t;
    };
    QVERIFY(attendre([&] { return tries(textes(a.etat())) == tries(textes(b.etat())); }, DELAI_MS));
    QCOMPARE(textes(a.etat()).filter(QStringLiteral("(conflit)")).size(), 1);
}

void TestSyncthingE2e::supprimee_pendant_l_absence()
{
    Machine& a = _machines[0];
    Machine& b = _machines[1];
    // Both have merged everything, and the files agree.
    QVERIFY(attendre([&] { return textes(a.etat()) == textes(b.etat()); }, DELAI_MS));
    const int avant = int(textes(a.etat()).size());
    QVERIFY(b.memoli->terminer(SIGTERM));
    // Note c's close button, at the right end of its header.
    xdotool(*a.x, {QStringLiteral("mousemove"), QString::number(300 + 240 - 19),
                   QString::number(600 + 19), QStringLiteral("click"), QStringLiteral("1")});
    const auto dans_la_corbeille = [](const QJsonDocument& etat) {
        const QJsonArray corbeille = etat.object().value(u"corbeille").toArray();
        return texte(etat, QStringLiteral("c")).isEmpty()
            && std::any_of(corbeille.begin(), corbeille.end(), [](const QJsonValue& n) {
                   return n.toObject().value(u"id").toString() == u"c";
               });
    };
    QVERIFY(attendre([&] { return dans_la_corbeille(a.etat()); }));
    QVERIFY(attendre([&] { return dans_la_corbeille(b.etat()); }, DELAI_MS));

    b.memoli->lancer();
    QVERIFY(attendre([&] { return notes_visibles(*b.x) == avant - 1; }));
    // Starting merged nothing back: the note stays in the trash.
    QVERIFY(dans_la_corbeille(b.etat()));
    QCOMPARE(textes(b.etat()).size(), avant - 1);
}

int main(int argc, char** argv)
{
    // Before any thread: a namespace is a thread's own.
    sans_reseau_prive = isoler_le_reseau();
    QCoreApplication application(argc, argv);
    TestSyncthingE2e test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "TestSyncthingE2e.moc"

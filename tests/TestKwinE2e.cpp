// The real program on a KDE Plasma desktop: KWin on a headless Wayland display with XWayland,
// the desktop's real portal and its KDE side, and keys pressed through KWin as a keyboard's are.

#include "e2e.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

using namespace e2e;

namespace {

const QByteArray ETAT = R"({"version": 1, "reglages": {"zone": [0, 0, 1920, 1080]}, "notes": [
 {"id": "a", "texte": "une", "x": 100, "y": 120, "largeur": 240, "hauteur": 200},
 {"id": "b", "texte": "deux", "x": 700, "y": 300, "largeur": 260, "hauteur": 180}],
 "corbeille": []})";
const QString PORTAIL = QStringLiteral("org.freedesktop.portal.Desktop");

// Shown and not iconic, above the other windows, with no entry in a taskbar or a pager.
bool montree(const ServeurX& x, const QString& fenetre)
{
    const QString etat = executer(x, QStringLiteral("xprop"),
                                  {QStringLiteral("-id"), fenetre, QStringLiteral("_NET_WM_STATE"),
                                   QStringLiteral("WM_STATE")});
    const QString infos = executer(x, QStringLiteral("xwininfo"), {QStringLiteral("-id"), fenetre});
    const bool oui = infos.contains(u"IsViewable") && !etat.contains(u"Iconic")
                  && etat.contains(u"_NET_WM_STATE_ABOVE")
                  && etat.contains(u"_NET_WM_STATE_SKIP_TASKBAR")
                  && etat.contains(u"_NET_WM_STATE_SKIP_PAGER");
    if (!oui)
        qWarning().noquote() << fenetre << etat;
    return oui;
}

} // namespace

class TestKwinE2e : public QObject
{
    Q_OBJECT

private slots:
    void sous_kwin();

private:
    QDBusMessage appeler(const QString& service, const QString& chemin, const QString& interface,
                         const QString& methode, const QVariantList& arguments = {});
    int notes_ecrites(const Memoli& memoli) const
    {
        return int(memoli.etat().object().value(u"notes").toArray().size());
    }
    // Presses Ctrl+Alt+Shift+N through KWin, and waits for the note it makes.
    bool nouvelle_note_par_le_clavier(const ServeurX& x, const Memoli& memoli, int notes);

    QString _bus;
};

QDBusMessage TestKwinE2e::appeler(const QString& service, const QString& chemin,
                                  const QString& interface, const QString& methode,
                                  const QVariantList& arguments)
{
    QDBusMessage appel = QDBusMessage::createMethodCall(service, chemin, interface, methode);
    appel.setArguments(arguments);
    return QDBusConnection(_bus).call(appel, QDBus::Block, 15000);
}

bool TestKwinE2e::nouvelle_note_par_le_clavier(const ServeurX& x, const Memoli& memoli, int notes)
{
    // Linux key codes: left Ctrl, left Alt, left Shift, N.
    QProcess touches;
    touches.setProcessEnvironment(x.environnement());
    touches.start(QStringLiteral(TOUCHES_KWIN), {QStringLiteral("29"), QStringLiteral("56"),
                                                 QStringLiteral("42"), QStringLiteral("49")});
    return touches.waitForFinished(15000) && touches.exitCode() == 0
        && attendre([&] { return notes_ecrites(memoli) == notes; }, 5000);
}

void TestKwinE2e::sous_kwin()
{
#ifndef TOUCHES_KWIN
    QSKIP("the fake-input protocol of KWin was not found at build time");
#else
    for (const char* fichier :
         {"/usr/bin/kwin_wayland", "/usr/libexec/xdg-desktop-portal",
          "/usr/share/dbus-1/services/org.freedesktop.impl.portal.desktop.kde.service"})
        if (!QFileInfo::exists(QLatin1String(fichier)))
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/test.sh installs it)")
                                 .arg(QLatin1String(fichier))));
    ServeurX::Options options;
    options.kwin = true;
    options.touches_kwin = QStringLiteral(TOUCHES_KWIN);
    const ServeurX x(options);
    QVERIFY2(x.pret(), "KWin and its XWayland did not start");
    _bus = QStringLiteral("kwin-e2e");
    QDBusConnection::connectToBus(
        x.environnement().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), _bus);
    const auto fin_du_bus = qScopeGuard([this] { QDBusConnection::disconnectFromBus(_bus); });

    Memoli memoli(x);
    QVERIFY(memoli.ecrire(QStringLiteral("notes.json"), ETAT));
    memoli.lancer();
    QVERIFY(memoli.attendre_demarrage());
    const auto journal = [&] {
        return QString::fromUtf8(memoli.lire(QStringLiteral("journal.log")));
    };
    // The desktop holds both shortcuts under the program's own name.
    QVERIFY2(
        attendre(
            [&] {
                const auto composants = qdbus_cast<QList<QDBusObjectPath>>(
                    appeler(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
                            QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("allComponents"))
                        .arguments()
                        .value(0));
                return composants.contains(QDBusObjectPath("/component/memoli"));
            },
            30000),
        qPrintable(journal()));

    // Another program is active: the shortcut still makes a note, and every note stays shown.
    QProcess autre;
    lier_a_ce_processus(autre);
    const auto fin_de_l_autre = qScopeGuard([&] {
        autre.terminate();
        autre.waitForFinished(5000);
    });
    autre.setProcessEnvironment(x.environnement());
    autre.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"),
                                             QStringLiteral("+1300+700"), QStringLiteral("autre")});
    const QString fenetre_autre =
        attendre_fenetres(x, QStringLiteral("^xmessage$"), 1, 30000).value(0);
    QVERIFY(!fenetre_autre.isEmpty());
    const auto activer_l_autre = [&] {
        return attendre(
            [&] {
                xdotool(x, {QStringLiteral("windowactivate"), fenetre_autre});
                return xdotool(x, {QStringLiteral("getactivewindow")}) == fenetre_autre;
            },
            30000);
    };
    QVERIFY(activer_l_autre());
    QVERIFY2(nouvelle_note_par_le_clavier(x, memoli, 3), qPrintable(journal()));
    QVERIFY(activer_l_autre());
    QStringList notes = attendre_fenetres(x, QStringLiteral("^Memoli$"), 3, 30000);
    QCOMPARE(notes.size(), 3);
    for (const QString& note : std::as_const(notes))
        QVERIFY(attendre([&] { return montree(x, note); }));
    // Hidden, then shown by a command while the other program keeps the keyboard.
    QCOMPARE(memoli.relancer({QStringLiteral("--basculer")}).code, 0);
    QVERIFY(attendre([&] { return notes_visibles(x) == 0; }));
    QVERIFY(activer_l_autre());
    QCOMPARE(memoli.relancer({QStringLiteral("--afficher")}).code, 0);
    for (const QString& note : std::as_const(notes))
        QVERIFY(attendre([&] { return montree(x, note); }));

    // The portal ends and starts again: the shortcut works again.
    const uint pid =
        appeler(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"),
                QStringLiteral("GetConnectionUnixProcessID"), {PORTAIL})
            .arguments()
            .value(0)
            .toUInt();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
    QVERIFY2(attendre([&] { return journal().contains(QStringLiteral("a quitté le bus")); }),
             qPrintable(journal()));
    QCOMPARE(appeler(PORTAIL, QStringLiteral("/org/freedesktop/portal/desktop"),
                     QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"))
                 .type(),
             QDBusMessage::ReplyMessage);
    QVERIFY2(
        attendre([&] { return journal().contains(QStringLiteral("revenu : nouvelle session")); }),
        qPrintable(journal()));
    // The new session is bound a moment later: pressed until the note comes.
    QVERIFY(activer_l_autre());
    QVERIFY2(attendre([&] { return nouvelle_note_par_le_clavier(x, memoli, 4); }, 30000),
             qPrintable(journal()));

    QCOMPARE(memoli.relancer({QStringLiteral("--quitter")}).code, 0);
    QVERIFY(memoli.processus().waitForFinished(30000));
    QCOMPARE(notes_ecrites(memoli), 4);
    const QString lignes = journal();
    QVERIFY2(!lignes.contains(QStringLiteral("repli sur les saisies"))
                 && !lignes.contains(QStringLiteral(" a refusé ")),
             qPrintable(lignes));
#endif
}

QTEST_GUILESS_MAIN(TestKwinE2e)
#include "TestKwinE2e.moc"

// The real program in a Wayland session: GNOME's compositor (mutter) without a screen, with
// XWayland, as on a GNOME desktop that has no X11 session any more.

#include "e2e.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

using namespace e2e;

namespace {

const QByteArray ETAT = R"({"version": 1, "reglages": {"zone": [0, 0, 1920, 1080]}, "notes": [
 {"id": "a", "texte": "une", "x": 100, "y": 120, "largeur": 240, "hauteur": 200},
 {"id": "b", "texte": "deux", "x": 700, "y": 300, "largeur": 260, "hauteur": 180}],
 "corbeille": []})";

// Above the other windows, with no entry in a taskbar or a pager, once the window manager has
// taken the window in: it sets the state a moment after the window shows.
bool flottante(const ServeurX& x, const QString& fenetre)
{
    QString etat;
    const bool oui = attendre(
        [&] {
            etat = executer(x, QStringLiteral("xprop"),
                            {QStringLiteral("-id"), fenetre, QStringLiteral("_NET_WM_STATE")});
            return etat.contains(u"_NET_WM_STATE_ABOVE")
                && etat.contains(u"_NET_WM_STATE_SKIP_TASKBAR")
                && etat.contains(u"_NET_WM_STATE_SKIP_PAGER");
        },
        30000);
    if (!oui)
        qWarning().noquote() << fenetre << etat;
    return oui;
}

} // namespace

class TestWaylandE2e : public QObject
{
    Q_OBJECT

private slots:
    void sous_mutter();
};

void TestWaylandE2e::sous_mutter()
{
    if (QStandardPaths::findExecutable(QStringLiteral("mutter")).isEmpty())
        QSKIP("mutter is not installed (scripts/test.sh installs it)");
    ServeurX::Options options;
    options.wayland = true;
    const ServeurX x(options);
    QVERIFY2(x.pret(), "mutter and its XWayland did not start");
    Memoli memoli(x);
    QVERIFY(memoli.ecrire(QStringLiteral("notes.json"), ETAT));
    memoli.lancer();
    QVERIFY(memoli.attendre_demarrage());

    // Where they were left, above the other windows.
    const QStringList notes = attendre_fenetres(x, QStringLiteral("^Memoli$"), 2, 60000);
    QCOMPARE(notes.size(), 2);
    QList<QRect> places;
    for (const QString& note : notes) {
        places << geometrie(x, note);
        QVERIFY(flottante(x, note));
    }
    std::sort(places.begin(), places.end(),
              [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
    QCOMPARE(places, (QList<QRect>{{100, 120, 240, 200}, {700, 300, 260, 180}}));

    // The commands reach it.
    QCOMPARE(memoli.relancer({QStringLiteral("--nouvelle-note"), QStringLiteral("trois")}).code, 0);
    QVERIFY(attendre([&] { return notes_visibles(x) == 3; }, 60000));
    QCOMPARE(memoli.relancer({QStringLiteral("--basculer")}).code, 0);
    QVERIFY(attendre([&] { return notes_visibles(x) == 0; }, 60000));
    QCOMPARE(memoli.relancer({QStringLiteral("--basculer")}).code, 0);
    QVERIFY(attendre([&] { return notes_visibles(x) == 3; }, 60000));
    // The window manager forgot the state of the hidden windows: given again at each showing.
    for (const QString& note : attendre_fenetres(x, QStringLiteral("^Memoli$"), 3, 60000))
        QVERIFY(flottante(x, note));
    QCOMPARE(memoli.relancer({QStringLiteral("--quitter")}).code, 0);
    QVERIFY(memoli.processus().waitForFinished(30000));
    QCOMPARE(memoli.processus().exitStatus(), QProcess::NormalExit);
    QCOMPARE(memoli.processus().exitCode(), 0);
    const QJsonArray ecrites = memoli.etat().object().value(u"notes").toArray();
    QCOMPARE(ecrites.size(), 3);
    QCOMPARE(ecrites.at(2).toObject().value(u"texte").toString(), QStringLiteral("trois"));
}

QTEST_GUILESS_MAIN(TestWaylandE2e)
#include "TestWaylandE2e.moc"

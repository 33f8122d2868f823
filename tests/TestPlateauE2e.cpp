// The tray icon of the real program in a real tray host (trayer), used with the mouse and
// the keyboard.

#include "e2e.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <csignal>

using namespace e2e;

namespace {

const QByteArray ETAT = R"({"version": 1, "reglages": {"zone": [0, 0, 1920, 1080]}, "notes": [
 {"id": "a", "texte": "une", "x": 100, "y": 100},
 {"id": "b", "texte": "deux", "x": 600, "y": 100}], "corbeille": []})";

} // namespace

class TestPlateauE2e : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void clic_masque_et_montre();
    void nouvelle_note_au_centre();
    void restaurer_apres_fermeture();
    void quitter_ecrit_et_sort();
    void incident_signale();

private:
    void demarrer(const QByteArray& etat);

    std::unique_ptr<ServeurX> _x;
    std::unique_ptr<Accessibilite> _a11y;
    std::unique_ptr<Memoli> _memoli;
    QString _icone;
};

void TestPlateauE2e::init()
{
    // A fresh tray host each time: an icon left over from the last run would confuse it.
    ServeurX::Options options;
    options.plateau = true;
    options.accessibilite = true;
    _x = std::make_unique<ServeurX>(options);
    QVERIFY2(_x->pret(), "Xvfb did not start");
    _a11y = std::make_unique<Accessibilite>(*_x);
    QVERIFY2(_a11y->pret(), "no accessibility bus");
    _memoli = std::make_unique<Memoli>(*_x);
}

void TestPlateauE2e::cleanup()
{
    _memoli.reset();
    _a11y.reset();
    _x.reset();
}

void TestPlateauE2e::demarrer(const QByteArray& etat)
{
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), etat));
    _memoli->lancer();
    _icone = attendre_icone(*_x);
    QVERIFY2(!_icone.isEmpty(), "no tray icon");
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }));
}

void TestPlateauE2e::clic_masque_et_montre()
{
    demarrer(ETAT);
    if (QTest::currentTestFailed())
        return;
    const QRect g = geometrie(*_x, _icone);
    const QStringList clic{QStringLiteral("mousemove"), QString::number(g.center().x()),
                           QString::number(g.center().y()), QStringLiteral("click"),
                           QStringLiteral("1")};
    xdotool(*_x, clic);
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 0; }));
    // Let the second click arrive as a click of its own, not as a double click.
    QTest::qWait(600);
    xdotool(*_x, clic);
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }));
    QVERIFY(_memoli->terminer(SIGTERM));
}

void TestPlateauE2e::nouvelle_note_au_centre()
{
    demarrer(ETAT);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(choisir_dans_le_menu(*_x, *_a11y, _icone, QStringLiteral("Nouvelle note")));
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 3; }));
    QVERIFY(_memoli->terminer(SIGTERM));
    const QJsonObject nouvelle =
        _memoli->etat().object().value(u"notes").toArray().at(2).toObject();
    // Two notes already: the cascade puts the third two steps from the centre.
    QCOMPARE(nouvelle.value(u"x").toInt(), 840 + 48);
    QCOMPARE(nouvelle.value(u"y").toInt(), 440 + 48);
}

void TestPlateauE2e::restaurer_apres_fermeture()
{
    demarrer(ETAT);
    if (QTest::currentTestFailed())
        return;
    xdotool(*_x, {QStringLiteral("mousemove"), QString::number(100 + 240 - 19),
                  QStringLiteral("119"), QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 1; }));
    // The menu learns of the deletion as it opens.
    QVERIFY(choisir_dans_le_menu(*_x, *_a11y, _icone,
                                 QStringLiteral("Restaurer la dernière note supprimée")));
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }));
    QVERIFY(_memoli->terminer(SIGTERM));
    const QJsonObject etat = _memoli->etat().object();
    QCOMPARE(etat.value(u"corbeille").toArray().size(), 0);
    QCOMPARE(etat.value(u"notes").toArray().at(1).toObject().value(u"id").toString(),
             QStringLiteral("a"));
}

void TestPlateauE2e::quitter_ecrit_et_sort()
{
    demarrer(ETAT);
    if (QTest::currentTestFailed())
        return;
    QFile::remove(_memoli->fichier(QStringLiteral("notes.json")));
    QVERIFY(choisir_dans_le_menu(*_x, *_a11y, _icone, QStringLiteral("Quitter")));
    QVERIFY(_memoli->processus().waitForFinished(10000));
    QCOMPARE(_memoli->processus().exitStatus(), QProcess::NormalExit);
    QCOMPARE(_memoli->processus().exitCode(), 0);
    QCOMPARE(_memoli->etat().object().value(u"notes").toArray().size(), 2);
}

void TestPlateauE2e::incident_signale()
{
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json.bak"), ETAT));
    demarrer("pas du JSON");
    if (QTest::currentTestFailed())
        return;
    // Qt draws its own balloon beside the icon when no notification service runs.
    QVERIFY(attendre([&] { return notices(*_x).size() == 1; }, 10000));
    // Beside the icon in the bottom right corner, not at the top left of the screen.
    const QRect notice = geometrie(*_x, notices(*_x).front());
    QVERIFY2(notice.center().x() > 960 && notice.center().y() > 540,
             qPrintable(QStringLiteral("notice at %1,%2").arg(notice.x()).arg(notice.y())));
    QVERIFY(_memoli->terminer(SIGTERM));
}

QTEST_GUILESS_MAIN(TestPlateauE2e)
#include "TestPlateauE2e.moc"

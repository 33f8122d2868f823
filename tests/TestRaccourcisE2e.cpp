// The global shortcuts of the real program, pressed with real keys on a private X server.

#include "e2e.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

using namespace e2e;

namespace {

const QByteArray ETAT = R"({"version": 1, "reglages": {"zone": [0, 0, 1920, 1080]}, "notes": [
 {"id": "a", "texte": "une", "x": 100, "y": 100}], "corbeille": []})";

const QString MASQUER = QStringLiteral("ctrl+alt+n");
const QString NOUVELLE = QStringLiteral("ctrl+alt+shift+n");

// Another X client holding key combinations until it is destroyed.
class Saisie
{
public:
    Saisie(const ServeurX& x, const QStringList& combinaisons)
    {
        _processus.setProcessEnvironment(x.environnement());
        _processus.start(QStringLiteral(SAISIR_TOUCHES), combinaisons);
        attendre(
            [&] {
                _processus.waitForReadyRead(100);
                _sortie += QString::fromUtf8(_processus.readAllStandardOutput());
                return _sortie.count(u'\n') >= combinaisons.size()
                    || _processus.state() == QProcess::NotRunning;
            },
            15000);
    }
    ~Saisie()
    {
        _processus.closeWriteChannel();
        if (!_processus.waitForFinished(5000))
            _processus.kill();
    }

    // "pris" or "refusé" for each combination, in order.
    QStringList resultats() const { return _sortie.split(u'\n', Qt::SkipEmptyParts); }

private:
    QProcess _processus;
    QString _sortie;
};

bool verrou_actif(const ServeurX& x, const QString& nom)
{
    return executer(x, QStringLiteral("xset"), {QStringLiteral("q")})
        .contains(QRegularExpression(nom + QStringLiteral(":\\s+on")));
}

} // namespace

class TestRaccourcisE2e : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void creer_et_basculer_data();
    void creer_et_basculer();
    void maintien_une_seule_fois();
    void combinaison_prise_ailleurs();
    void disposition_changee_data();
    void disposition_changee();
    void reprise_refusee_journalisee();

private:
    void demarrer(bool plateau = false);
    void touches(const QString& combinaison);
    int notes_ecrites();

    std::unique_ptr<ServeurX> _x;
    std::unique_ptr<Memoli> _memoli;
};

void TestRaccourcisE2e::cleanup()
{
    _memoli.reset();
    _x.reset();
}

void TestRaccourcisE2e::demarrer(bool plateau)
{
    ServeurX::Options options;
    options.plateau = plateau;
    _x = std::make_unique<ServeurX>(options);
    QVERIFY2(_x->pret(), "Xvfb did not start");
    _memoli = std::make_unique<Memoli>(*_x);
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), ETAT));
    _memoli->lancer();
    // The shortcuts are in place before the first note opens.
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 1; }, 15000));
}

void TestRaccourcisE2e::touches(const QString& combinaison)
{
    xdotool(*_x, {QStringLiteral("key"), combinaison});
}

int TestRaccourcisE2e::notes_ecrites()
{
    return int(_memoli->etat().object().value(u"notes").toArray().size());
}

void TestRaccourcisE2e::creer_et_basculer_data()
{
    QTest::addColumn<QString>("touche");
    QTest::addColumn<QString>("verrou");
    QTest::newRow("sans verrou") << QString() << QString();
    QTest::newRow("Verr Num") << QStringLiteral("Num_Lock") << QStringLiteral("Num Lock");
    QTest::newRow("Verr Maj") << QStringLiteral("Caps_Lock") << QStringLiteral("Caps Lock");
}

void TestRaccourcisE2e::creer_et_basculer()
{
    QFETCH(QString, touche);
    QFETCH(QString, verrou);
    demarrer();
    if (QTest::currentTestFailed())
        return;
    if (!touche.isEmpty()) {
        touches(touche);
        QVERIFY(attendre([&] { return verrou_actif(*_x, verrou); }));
    }

    touches(NOUVELLE);
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }));
    touches(MASQUER);
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 0; }));
    // While hidden, a new note brings every note back.
    touches(NOUVELLE);
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 3; }));
    touches(MASQUER);
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 0; }));
    touches(MASQUER);
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 3; }));

    QVERIFY(_memoli->terminer(SIGTERM));
    QCOMPARE(notes_ecrites(), 3);
    // Nothing is left held once the program has ended.
    QCOMPARE(Saisie(*_x, {MASQUER, NOUVELLE}).resultats(),
             (QStringList{QStringLiteral("pris"), QStringLiteral("pris")}));
}

void TestRaccourcisE2e::maintien_une_seule_fois()
{
    demarrer();
    if (QTest::currentTestFailed())
        return;
    // Held well past the server's auto-repeat delay: the keys repeat a dozen times.
    xdotool(*_x, {QStringLiteral("keydown"), NOUVELLE});
    QTest::qWait(1500);
    xdotool(*_x, {QStringLiteral("keyup"), NOUVELLE});
    // Once the next shortcut has acted, every repeat before it has been handled.
    touches(MASQUER);
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 0; }));
    QVERIFY(_memoli->terminer(SIGTERM));
    QCOMPARE(notes_ecrites(), 2);
}

void TestRaccourcisE2e::combinaison_prise_ailleurs()
{
    ServeurX::Options options;
    options.plateau = true;
    _x = std::make_unique<ServeurX>(options);
    QVERIFY2(_x->pret(), "Xvfb did not start");
    const Saisie autre(*_x, {MASQUER});
    QCOMPARE(autre.resultats(), QStringList{QStringLiteral("pris")});

    _memoli = std::make_unique<Memoli>(*_x);
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), ETAT));
    _memoli->lancer();
    QVERIFY(!attendre_icone(*_x).isEmpty());
    QVERIFY(attendre([&] { return notices(*_x).size() == 1; }, 15000));
    const QString journal = QString::fromUtf8(_memoli->lire(QStringLiteral("journal.log")));
    QVERIFY2(journal.contains(QStringLiteral(
                 "WARNING memoli.raccourci: X11 a refusé 'Ctrl+Alt+N' (déjà prise ?)")),
             qPrintable(journal));
    QVERIFY(!journal.contains(QStringLiteral("Shift")));

    // The other shortcut works.
    touches(NOUVELLE);
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }));
    QVERIFY(_memoli->terminer(SIGTERM));
}

void TestRaccourcisE2e::disposition_changee_data()
{
    QTest::addColumn<QString>("programme");
    QTest::addColumn<QStringList>("arguments");
    // Both move the N key to another key code.
    QTest::newRow("xmodmap") << QStringLiteral("xmodmap")
                             << QStringList{
                                    QStringLiteral("-e"), QStringLiteral("keycode 56 = n N"),
                                    QStringLiteral("-e"), QStringLiteral("keycode 57 = b B")};
    QTest::newRow("setxkbmap") << QStringLiteral("setxkbmap")
                               << QStringList{QStringLiteral("-layout"), QStringLiteral("us"),
                                              QStringLiteral("-variant"), QStringLiteral("dvorak")};
}

void TestRaccourcisE2e::disposition_changee()
{
    QFETCH(QString, programme);
    QFETCH(QStringList, arguments);
    demarrer();
    if (QTest::currentTestFailed())
        return;
    int code = -1;
    executer(*_x, programme, arguments, &code);
    QCOMPARE(code, 0);

    // The program takes the change in when its event reaches it: press until it has.
    QVERIFY(attendre(
        [&] {
            touches(NOUVELLE);
            return attendre([&] { return notes_visibles(*_x) >= 2; }, 1000);
        },
        30000));
    QVERIFY(_memoli->terminer(SIGTERM));
}

void TestRaccourcisE2e::reprise_refusee_journalisee()
{
    demarrer();
    if (QTest::currentTestFailed())
        return;
    // Another client holds Ctrl+Alt on the key code that N moves to.
    const Saisie autre(*_x, {QStringLiteral("ctrl+alt+b")});
    QCOMPARE(autre.resultats(), QStringList{QStringLiteral("pris")});
    int code = -1;
    executer(*_x, QStringLiteral("xmodmap"),
             {QStringLiteral("-e"), QStringLiteral("keycode 56 = n N"), QStringLiteral("-e"),
              QStringLiteral("keycode 57 = b B")},
             &code);
    QCOMPARE(code, 0);

    QVERIFY(attendre(
        [&] {
            return _memoli->lire(QStringLiteral("journal.log"))
                .contains("WARNING memoli.raccourci: raccourci 1 non repris après un "
                          "changement de clavier");
        },
        30000));
    QVERIFY(_memoli->terminer(SIGTERM));
}

QTEST_GUILESS_MAIN(TestRaccourcisE2e)
#include "TestRaccourcisE2e.moc"

// "Historique…" in the real program: typing taken in the hourly snapshot, a note emptied by
// mistake and another deleted, both brought back from the window, then a return to the
// snapshot's state, itself undone.

#include "e2e.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <csignal>

using namespace e2e;

namespace {

const QString ENTREE = QStringLiteral("Historique…");
const QString TITRE = QStringLiteral("^Historique$");
// Above the window, which opens in the middle of the screen: nothing of it is hidden.
const QRect NOTE_A(100, 40, 240, 200);
const QRect NOTE_B(400, 40, 240, 200);
const QString TEXTE_A = QStringLiteral("Courses");
const QString TEXTE_B = QStringLiteral("Appeler le plombier");
const QString TAPE = QStringLiteral(" et pain");

QJsonObject note(const QString& id, const QString& texte, const QRect& g)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("texte"), texte},
            {QStringLiteral("x"), g.x()},
            {QStringLiteral("y"), g.y()},
            {QStringLiteral("largeur"), g.width()},
            {QStringLiteral("hauteur"), g.height()}};
}

QByteArray etat()
{
    return QJsonDocument(
               QJsonObject{{QStringLiteral("version"), 1},
                           {QStringLiteral("reglages"),
                            QJsonObject{{QStringLiteral("zone"), QJsonArray{0, 0, 1920, 1080}}}},
                           {QStringLiteral("notes"),
                            QJsonArray{note(QStringLiteral("a"), TEXTE_A, NOTE_A),
                                       note(QStringLiteral("b"), TEXTE_B, NOTE_B)}},
                           {QStringLiteral("corbeille"), QJsonArray()}})
        .toJson();
}

// "id: text" of each note of a list, in order.
QStringList notes(const QJsonDocument& document, const QString& liste)
{
    QStringList l;
    for (const QJsonValue& n : document.object().value(liste).toArray())
        l << n.toObject().value(u"id").toString() + QStringLiteral(": ")
                 + n.toObject().value(u"texte").toString();
    return l;
}

} // namespace

class TestHistoriqueE2e : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void ramener_des_notes_puis_tout_l_etat();
    void au_dessus_des_notes();

private:
    void xdo(const QStringList& arguments) { xdotool(*_x, arguments); }
    QStringList instantanes() const;
    // Waits until notes.json holds these notes, on the desktop and in the trash.
    bool attendre_etat(const QStringList& bureau, const QStringList& corbeille);

    std::unique_ptr<ServeurX> _x;
    std::unique_ptr<Accessibilite> _a11y;
    std::unique_ptr<Memoli> _memoli;
};

void TestHistoriqueE2e::cleanup()
{
    _memoli.reset();
    _a11y.reset();
    _x.reset();
}

QStringList TestHistoriqueE2e::instantanes() const
{
    return QDir(_memoli->fichier(QStringLiteral("historique")))
        .entryList({QStringLiteral("notes-*.json")}, QDir::Files, QDir::Name);
}

bool TestHistoriqueE2e::attendre_etat(const QStringList& bureau, const QStringList& corbeille)
{
    return attendre(
        [&] {
            const QJsonDocument d =
                QJsonDocument::fromJson(_memoli->lire(QStringLiteral("notes.json")));
            const QStringList b = notes(d, QStringLiteral("notes"));
            // A copy's id is new: compared by its text alone.
            QStringList sans_id;
            for (const QString& n : b)
                sans_id << (n.size() > 36 && n.at(36) == u':' ? QStringLiteral("*") + n.mid(36)
                                                              : n);
            return sans_id == bureau && notes(d, QStringLiteral("corbeille")) == corbeille;
        },
        20000);
}

void TestHistoriqueE2e::ramener_des_notes_puis_tout_l_etat()
{
    ServeurX::Options options;
    options.plateau = true;
    options.accessibilite = true;
    _x = std::make_unique<ServeurX>(options);
    QVERIFY2(_x->pret(), "Xvfb did not start");
    _a11y = std::make_unique<Accessibilite>(*_x);
    QVERIFY2(_a11y->pret(), "no accessibility bus");
    _memoli = std::make_unique<Memoli>(*_x);
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), etat()));
    // The last snapshot, two hours old: none at start, one at the next save.
    const QString ancien = QStringLiteral("historique/notes-%1Z.json")
                               .arg(QDateTime::currentDateTimeUtc().addSecs(-7200).toString(
                                   QStringLiteral("yyyyMMdd-HHmmss-zzz")));
    QVERIFY(_memoli->ecrire(ancien, etat()));
    _memoli->lancer();
    const QString icone = attendre_icone(*_x, 60000);
    QVERIFY2(!icone.isEmpty(), "no tray icon");
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }, 60000));
    QCOMPARE(instantanes().size(), 1);

    // Typing, saved and taken in a snapshot.
    xdo({QStringLiteral("mousemove"), QString::number(NOTE_A.x() + 120),
         QString::number(NOTE_A.y() + 120), QStringLiteral("click"), QStringLiteral("1")});
    xdo({QStringLiteral("key"), QStringLiteral("ctrl+End")});
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), TAPE});
    const QString a_tape = QStringLiteral("a: ") + TEXTE_A + TAPE;
    const QString b = QStringLiteral("b: ") + TEXTE_B;
    QVERIFY(attendre_etat({a_tape, b}, {}));
    QVERIFY(attendre([&] { return instantanes().size() == 2; }));
    QVERIFY(_memoli->lire(QStringLiteral("historique/") + instantanes().last())
                .contains(TAPE.toUtf8()));

    // The slips: the note emptied, the other deleted.
    xdo({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
    QVERIFY(attendre_etat({QStringLiteral("a: "), b}, {}));
    xdo({QStringLiteral("mousemove"), QString::number(NOTE_B.right() - 18),
         QString::number(NOTE_B.y() + 19), QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY(attendre_etat({QStringLiteral("a: ")}, {b}));
    QCOMPARE(notes_visibles(*_x), 1);

    // Both brought back from the window: the emptied one as a copy beside it.
    QVERIFY(choisir_dans_le_menu(*_x, *_a11y, icone, ENTREE));
    QVERIFY2(!attendre_fenetres(*_x, TITRE).isEmpty(), "the tray menu opened no window");
    const QString modifiee = QStringLiteral("Modifiée : ") + TEXTE_A + TAPE;
    QVERIFY(cliquer(*_x, *_a11y, modifiee));
    QVERIFY(cliquer(*_x, *_a11y, QStringLiteral("Restaurer cette note")));
    QVERIFY(attendre_etat({QStringLiteral("a: "), QStringLiteral("*: ") + TEXTE_A + TAPE}, {b}));
    QVERIFY(cliquer(*_x, *_a11y, QStringLiteral("Dans la corbeille : ") + TEXTE_B));
    QVERIFY(cliquer(*_x, *_a11y, QStringLiteral("Restaurer cette note")));
    const QStringList ramenees{QStringLiteral("a: "), QStringLiteral("*: ") + TEXTE_A + TAPE, b};
    QVERIFY(attendre_etat(ramenees, {}));
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 3; }));

    // The whole snapshot's state, after a question, then that step undone the same way.
    QVERIFY(cliquer(*_x, *_a11y, QStringLiteral("Revenir à cet état…")));
    QVERIFY(cliquer(*_x, *_a11y, QStringLiteral("Revenir à cet état")));
    QVERIFY(attendre_etat({a_tape, b}, {}));
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }));
    QCOMPARE(instantanes().size(), 3);
    QVERIFY(instantanes().last().endsWith(QStringLiteral("-avant-retour.json")));
    QVERIFY(cliquer(*_x, *_a11y, QStringLiteral("Revenir à cet état…")));
    QVERIFY(cliquer(*_x, *_a11y, QStringLiteral("Revenir à cet état")));
    QVERIFY(attendre_etat(ramenees, {}));
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 3; }));
    QCOMPARE(instantanes().size(), 4);

    QVERIFY(_memoli->terminer(SIGTERM));
    QVERIFY(attendre_etat(ramenees, {}));
    QVERIFY(!_memoli->lire(QStringLiteral("journal.log")).contains(" ERROR "));
}

void TestHistoriqueE2e::au_dessus_des_notes()
{
    // Under a window manager, which raises a note when it is shown.
    ServeurX::Options options;
    options.gestionnaire_fenetres = true;
    options.plateau = true;
    options.accessibilite = true;
    _x = std::make_unique<ServeurX>(options);
    QVERIFY2(_x->pret(), "Xvfb did not start");
    _a11y = std::make_unique<Accessibilite>(*_x);
    QVERIFY2(_a11y->pret(), "no accessibility bus");
    _memoli = std::make_unique<Memoli>(*_x);
    // Note b was deleted since the last snapshot.
    QJsonObject present = QJsonDocument::fromJson(etat()).object();
    QJsonArray bureau = present.value(u"notes").toArray();
    present.insert(QStringLiteral("corbeille"), QJsonArray{bureau.takeAt(1)});
    present.insert(QStringLiteral("notes"), bureau);
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), QJsonDocument(present).toJson()));
    QVERIFY(_memoli->ecrire(QStringLiteral("historique/notes-%1Z.json")
                                .arg(QDateTime::currentDateTimeUtc().addSecs(-7200).toString(
                                    QStringLiteral("yyyyMMdd-HHmmss-zzz"))),
                            etat()));
    _memoli->lancer();
    const QString icone = attendre_icone(*_x, 60000);
    QVERIFY2(!icone.isEmpty(), "no tray icon");
    QStringList notes_montrees = attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 1, 30000);
    QCOMPARE(notes_montrees.size(), 1);

    QVERIFY(choisir_dans_le_menu(*_x, *_a11y, icone, ENTREE));
    const QString fenetre = attendre_fenetres(*_x, TITRE, 1, 30000).value(0);
    QVERIFY2(!fenetre.isEmpty(), "the tray menu opened no window");
    QVERIFY2(attendre([&] { return au_dessus(*_x, fenetre, notes_montrees); }, 30000),
             "a note hides the window once opened");

    // The note brought back is shown, under the window.
    QVERIFY(cliquer(*_x, *_a11y, QStringLiteral("Dans la corbeille : ") + TEXTE_B));
    QVERIFY(cliquer(*_x, *_a11y, QStringLiteral("Restaurer cette note")));
    notes_montrees = attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 2, 30000);
    QCOMPARE(notes_montrees.size(), 2);
    QVERIFY2(attendre([&] { return au_dessus(*_x, fenetre, notes_montrees); }, 30000),
             "the note brought back hides the window");
    QVERIFY(_memoli->terminer(SIGTERM));
}

QTEST_GUILESS_MAIN(TestHistoriqueE2e)
#include "TestHistoriqueE2e.moc"

// The settings of the real program, opened from its tray icon and used with the real mouse
// and keyboard: the zone drawn on the overlay, the shortcuts, the start with the session.

#include "e2e.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <csignal>
#include <cstdlib>

using namespace e2e;

namespace {

// The note positions are relied on elsewhere: papier_sombre samples pixels at fixed offsets from
// them, and combinaison_refusee compares the file with this text byte for byte. No shortcut, paper
// or note size is given, so those read back later come from the program.
const QByteArray ETAT = R"({"version": 1, "reglages": {"zone": [0, 0, 1920, 1080]}, "notes": [
 {"id": "a", "texte": "une", "x": 100, "y": 100},
 {"id": "b", "texte": "deux", "x": 1500, "y": 700}], "corbeille": []})";
// One note in the middle of the screen, where the settings dialog opens.
const QByteArray ETAT_CENTREE =
    R"({"version": 1, "reglages": {"zone": [0, 0, 1920, 1080]}, "notes": [
 {"id": "a", "texte": "une", "x": 100, "y": 100},
 {"id": "b", "texte": "deux", "x": 810, "y": 390, "largeur": 300, "hauteur": 300}],
 "corbeille": []})";
// Anchored at both ends, so that a window whose title merely contains these words is not counted.
const QString TITRE_DIALOGUE = QStringLiteral("^Réglages des memoli$");
const QString ENTREE_REGLAGES = QStringLiteral("Réglages…");

// Tolerates a value that is absent or not an array: the missing elements read as 0 and the result
// is an empty rectangle. The polling loops can thus call it before the zone has been written.
QRect rect_de(const QJsonValue& valeur)
{
    const QJsonArray a = valeur.toArray();
    return {a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt()};
}

} // namespace

// Each test, and each row of a table-driven one, gets its own X server, accessibility connection
// and program, built by demarrer and torn down by cleanup. The tests act through windows, keys and
// menus, then check both what is on the screen and what the program wrote to its state file. What
// happens on the other side is asynchronous, so most checks poll with attendre rather than look
// once.
class TestReglagesE2e : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot by its name after each test function and each data row, failed ones
    // included.
    void cleanup();

    void zone_dessinee_data();
    void zone_dessinee();
    void combinaison_refusee();
    void nouvelles_combinaisons();
    void demarrage_avec_la_session();
    void au_dessus_des_notes_data();
    void au_dessus_des_notes();
    void papier_sombre();

private:
    // The defaults give one monitor and the two notes of ETAT.
    void demarrer(ServeurX::Options options = {}, bool deux_moniteurs = false,
                  const QByteArray& etat = ETAT);
    // Opens the dialog from the tray menu; the keyboard focus is then on its OK button, after
    // the zone button, the two fields, the check box and the paper choice.
    QString ouvrir_reglages();
    // Sends the keys one after the other to whatever window has the focus; callers set the focus
    // first where it may have moved.
    void touches(const QStringList& liste);
    void cliquer(const QPoint& point);
    // The zone overlay once it covers the desktop (empty after a timeout).
    QString attendre_voile(const QSize& bureau);
    // Goes through toObject at each level, so a state without settings yields an empty object,
    // whose values then compare unequal instead of stopping the test.
    QJsonObject reglages_ecrits() const
    {
        return _memoli->etat().object().value(u"reglages").toObject();
    }

    // The server comes first because the two others are built from a reference to it. Members are
    // destroyed in reverse order, so even without cleanup it would outlive them.
    std::unique_ptr<ServeurX> _x;
    std::unique_ptr<Accessibilite> _a11y;
    std::unique_ptr<Memoli> _memoli;
    QString _icone;
};

void TestReglagesE2e::cleanup()
{
    // Program first, server last: the reverse of the order in demarrer, so that nothing loses its
    // display while still in use.
    _memoli.reset();
    _a11y.reset();
    _x.reset();
}

// Brings up the server, the accessibility bus and, if asked, two monitors, then the program with
// its initial state. A failed QVERIFY returns from this helper alone, not from the test that
// called it; each caller must therefore look at currentTestFailed() before it uses the members,
// some of which may still be null.
void TestReglagesE2e::demarrer(ServeurX::Options options, bool deux_moniteurs,
                               const QByteArray& etat)
{
    // Forced whatever the caller passed: the tests need the tray to reach the icon and the
    // accessibility bus to find menu entries.
    options.plateau = true;
    options.accessibilite = true;
    _x = std::make_unique<ServeurX>(options);
    QVERIFY2(_x->pret(), "Xvfb did not start");
    _a11y = std::make_unique<Accessibilite>(*_x);
    QVERIFY2(_a11y->pret(), "no accessibility bus");
    // Cuts one wide X screen into two logical monitors. The geometry reads width/mm x height/mm +
    // offset, so LEFT covers x from 0 to 1919 and RIGHT starts at 1920; this only fits a 3840
    // pixel wide screen, which the caller must ask for.
    if (deux_moniteurs) {
        // Starts as a failure, so an exit code that is never filled in does not pass for success.
        int code = -1;
        executer(*_x, QStringLiteral("xrandr"),
                 {QStringLiteral("--setmonitor"), QStringLiteral("LEFT"),
                  QStringLiteral("1920/508x1080/286+0+0"), QStringLiteral("screen")},
                 &code);
        QCOMPARE(code, 0);
        executer(*_x, QStringLiteral("xrandr"),
                 {QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
                  QStringLiteral("1920/508x1080/286+1920+0"), QStringLiteral("none")},
                 &code);
        QCOMPARE(code, 0);
    }
    _memoli = std::make_unique<Memoli>(*_x);
    // Written before the launch, since the program must find this state when it starts.
    QVERIFY(_memoli->ecrire(QStringLiteral("notes.json"), etat));
    _memoli->lancer();
    _icone = attendre_icone(*_x);
    QVERIFY2(!_icone.isEmpty(), "no tray icon");
    // Both initial states hold two notes. Waiting for them means that a test starts with the
    // program fully shown; a state with another number of notes would need this count changed.
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 2; }, 30000));
}

// Returns the window id, or an empty string if the menu entry could not be chosen or no dialog
// came up: value(0) on an empty list gives an empty string instead of failing.
QString TestReglagesE2e::ouvrir_reglages()
{
    if (!choisir_dans_le_menu(*_x, *_a11y, _icone, ENTREE_REGLAGES))
        return QString();
    return attendre_fenetres(*_x, TITRE_DIALOGUE, 1, 20000).value(0);
}

// One xdotool call for each key keeps them in the order of the list. Clearing the modifiers stops
// one that is still held from altering the next key.
void TestReglagesE2e::touches(const QStringList& liste)
{
    for (const QString& touche : liste)
        xdotool(*_x, {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), touche});
}

// Takes root window coordinates. This member hides the e2e function of the same name, which clicks
// on a named control; that one has to be called as e2e::cliquer inside this class.
void TestReglagesE2e::cliquer(const QPoint& point)
{
    xdotool(*_x, {QStringLiteral("mousemove"), QString::number(point.x()),
                  QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// Several windows may share the class name, so the overlay is told from the others by its
// geometry: it must start at (0, 0) and have exactly the size of the desktop. On two monitors that
// means both together, 3840 x 1080.
QString TestReglagesE2e::attendre_voile(const QSize& bureau)
{
    QString voile;
    attendre(
        [&] {
            for (const QString& f :
                 xdotool(*_x, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--classname"), QStringLiteral("^memoli$")})
                     .split(u'\n', Qt::SkipEmptyParts))
                if (geometrie(*_x, f) == QRect(QPoint(0, 0), bureau))
                    voile = f;
            return !voile.isEmpty();
        },
        30000);
    return voile;
}

// The first row drags up and to the left, the second down and to the right, so the zone must come
// out the same whichever corner the drag starts from. The second also crosses x = 1920, the border
// between the monitors.
void TestReglagesE2e::zone_dessinee_data()
{
    QTest::addColumn<QString>("ecran");
    QTest::addColumn<bool>("deuxMoniteurs");
    QTest::addColumn<QPoint>("depart");
    QTest::addColumn<QPoint>("arrivee");

    QTest::newRow("one screen") << QStringLiteral("1920x1080x24") << false << QPoint(1100, 800)
                                << QPoint(300, 200);
    QTest::newRow("across two monitors")
        << QStringLiteral("3840x1080x24") << true << QPoint(1500, 100) << QPoint(2600, 900);
}

void TestReglagesE2e::zone_dessinee()
{
    QFETCH(QString, ecran);
    QFETCH(bool, deuxMoniteurs);
    QFETCH(QPoint, depart);
    QFETCH(QPoint, arrivee);
    ServeurX::Options options;
    options.ecran = ecran;
    demarrer(options, deuxMoniteurs);
    if (QTest::currentTestFailed())
        return;
    const QString dialogue = ouvrir_reglages();
    QVERIFY2(!dialogue.isEmpty(), "no settings dialog");

    // A second "Réglages…" brings the open dialog forward instead of opening another.
    QVERIFY(choisir_dans_le_menu(*_x, *_a11y, _icone, ENTREE_REGLAGES));
    QVERIFY(attendre([&] { return attendre_fenetres(*_x, TITRE_DIALOGUE, 1, 1000).size() == 1; }));
    xdotool(*_x, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialogue});

    const QString arriere = QStringLiteral("shift+Tab");
    // Five steps back from the OK button: the paper choice, the check box, the second field, the
    // first field, then the zone button, which space presses. A control added to the dialog
    // between them changes this count.
    touches({arriere, arriere, arriere, arriere, arriere,
             QStringLiteral("space")}); // "Définir la zone…"
    const QSize bureau = ecran == u"3840x1080x24" ? QSize(3840, 1080) : QSize(1920, 1080);
    const QString voile = attendre_voile(bureau);
    QVERIFY2(!voile.isEmpty(), "no zone overlay");

    // A real drag, from the bottom right up to the top left.
    xdotool(*_x, {QStringLiteral("mousemove"), QString::number(depart.x()),
                  QString::number(depart.y()), QStringLiteral("mousedown"), QStringLiteral("1")});
    // Moves in four steps, so the overlay sees a drag in progress and not a single jump. In the
    // first row each step is (-200, -150): 900,650 then 700,500 then 500,350 and last 300,200,
    // exactly the arrival point.
    for (int pas = 1; pas <= 4; ++pas) {
        const QPoint p = depart + (arrivee - depart) * pas / 4;
        xdotool(*_x, {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
    }
    xdotool(*_x, {QStringLiteral("mouseup"), QStringLiteral("1")});
    // An overlay that has gone has no geometry left, which reads as an empty rectangle.
    QVERIFY(attendre([&] { return geometrie(*_x, voile).isEmpty(); }, 30000));

    // Back in the dialog: into the first field, then Return confirms.
    xdotool(*_x, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialogue});
    touches({QStringLiteral("Tab"), QStringLiteral("Return")});
    QVERIFY(
        attendre([&] { return attendre_fenetres(*_x, TITRE_DIALOGUE, 1, 100).isEmpty(); }, 30000));

    // Written at once, with every note inside the drawn zone.
    const QRect zone(qMin(depart.x(), arrivee.x()), qMin(depart.y(), arrivee.y()),
                     qAbs(depart.x() - arrivee.x()), qAbs(depart.y() - arrivee.y()));
    // The result of the wait is ignored on purpose: the comparison that follows fails in its place
    // and prints both rectangles. The first row expects 300,200 with a size of 800 x 600.
    attendre([&] { return rect_de(reglages_ecrits().value(u"zone")) == zone; }, 30000);
    QCOMPARE(rect_de(reglages_ecrits().value(u"zone")), zone);

    // The notes start outside the drawn zone, at least in part, and are moved by the program in
    // its own time, so their geometry is read again at each attempt.
    QVERIFY(attendre([&] {
        for (const QString& f : attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 2, 1000))
            if (!zone.contains(geometrie(*_x, f)))
                return false;
        return true;
    }));
    // The program is stopped before its file is read, so the notes checked below are the ones it
    // left behind.
    QVERIFY(_memoli->terminer(SIGTERM));
    for (const QJsonValue& note : _memoli->etat().object().value(u"notes").toArray()) {
        const QJsonObject n = note.toObject();
        // If a note were written without a position and size, this rectangle would be null, and
        // contains() refuses a null rectangle: the check fails instead of passing by default.
        const QRect g(n.value(u"x").toInt(), n.value(u"y").toInt(), n.value(u"largeur").toInt(),
                      n.value(u"hauteur").toInt());
        QVERIFY2(zone.contains(g), qPrintable(QStringLiteral("%1,%2").arg(g.x()).arg(g.y())));
    }
}

// An unreadable shortcut keeps the dialog open, shows a message and leaves the stored settings
// alone, even once the program has exited.
void TestReglagesE2e::combinaison_refusee()
{
    demarrer();
    if (QTest::currentTestFailed())
        return;
    const QString dialogue = ouvrir_reglages();
    QVERIFY2(!dialogue.isEmpty(), "no settings dialog");
    const QString arriere = QStringLiteral("shift+Tab");
    // Four steps back from OK stop at the first field. A line edit reached with Tab or Shift+Tab
    // selects its whole text, so what is typed next replaces the old shortcut.
    touches({arriere, arriere, arriere, arriere});
    xdotool(*_x, {QStringLiteral("type"), QStringLiteral("Strg+N")});
    touches({QStringLiteral("Return")});

    // The dialog stays, with its message in red (#b00020).
    QVERIFY(attendre(
        [&] {
            // Takes a picture of the dialog at each attempt, with the environment of the test
            // server so that import looks at the right display. A capture that fails gives an
            // empty image, no red pixels and another attempt.
            QProcess import;
            import.setProcessEnvironment(_x->environnement());
            import.start(QStringLiteral("import"),
                         {QStringLiteral("-window"), dialogue, QStringLiteral("png:-")});
            import.waitForFinished(15000);
            const QImage image = QImage::fromData(import.readAllStandardOutput(), "PNG");
            int rouges = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // #b00020 is 176, 0, 32, well within these limits; the margin lets in the
                    // blended pixels at the edges of the letters.
                    rouges += c.red() > 120 && c.green() < 60 && c.blue() < 80 ? 1 : 0;
                }
            // A minimum number of pixels, so that a few stray ones do not count as a message.
            return rouges > 50;
        },
        30000));
    QCOMPARE(attendre_fenetres(*_x, TITRE_DIALOGUE).size(), 1);
    touches({QStringLiteral("Escape")});
    QVERIFY(
        attendre([&] { return attendre_fenetres(*_x, TITRE_DIALOGUE, 1, 100).isEmpty(); }, 30000));
    // Nothing was stored: the state file is still the one written before the start.
    QCOMPARE(_memoli->lire(QStringLiteral("notes.json")), ETAT);
    QVERIFY(_memoli->terminer(SIGTERM));
    // The starting state names no shortcut, so this value is the program's default, written when
    // it exits; the refused "Strg+N" must not appear here.
    QCOMPARE(reglages_ecrits().value(u"raccourci_masquer").toString(),
             QStringLiteral("Ctrl+Alt+N"));
}

// Changes both shortcuts at once, then tells from the number of visible notes which key
// combinations still act: 2 at the start, 3 after a new note, 0 when hidden.
void TestReglagesE2e::nouvelles_combinaisons()
{
    demarrer();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!ouvrir_reglages().isEmpty(), "no settings dialog");
    const QString arriere = QStringLiteral("shift+Tab");
    touches({arriere, arriere, arriere, arriere});
    xdotool(*_x, {QStringLiteral("type"), QStringLiteral("Ctrl+Alt+H")});
    // From the first field to the second, whose text is selected by the Tab and replaced in turn.
    touches({QStringLiteral("Tab")});
    xdotool(*_x, {QStringLiteral("type"), QStringLiteral("Ctrl+Alt+J")});
    touches({QStringLiteral("Return")});
    QVERIFY(attendre(
        [&] { return reglages_ecrits().value(u"raccourci_masquer").toString() == u"Ctrl+Alt+H"; },
        30000));
    // Read without waiting: both shortcuts are expected in the same write, so once the first is
    // there the second must be too.
    QCOMPARE(reglages_ecrits().value(u"raccourci_nouvelle").toString(),
             QStringLiteral("Ctrl+Alt+J"));

    // The new ones act at once; the old new-note one does nothing any more, which the
    // hide that follows it in the same queue proves.
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("ctrl+alt+j")});
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 3; }, 30000));
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+n")});
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("ctrl+alt+h")});
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 0; }, 30000));
    // All notes are hidden at this point. If the old combination still toggled them, it would show
    // them and the new one would hide them again, ending at 0; reaching 3 shows that only the new
    // one acted.
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
    xdotool(*_x, {QStringLiteral("key"), QStringLiteral("ctrl+alt+h")});
    QVERIFY(attendre([&] { return notes_visibles(*_x) == 3; }, 30000));
    QVERIFY(_memoli->terminer(SIGTERM));
    // Would be 4 if the old new-note shortcut had still created one while the notes were being
    // hidden.
    QCOMPARE(_memoli->etat().object().value(u"notes").toArray().size(), 3);
}

// Ticks the box, then unticks it in a second dialog, and follows both effects: the autostart entry
// on disk and the setting in the state file.
void TestReglagesE2e::demarrage_avec_la_session()
{
    demarrer();
    if (QTest::currentTestFailed())
        return;
    const QString entree =
        _memoli->dossier_configuration() + QStringLiteral("/autostart/MemoliDesk.desktop");
    QVERIFY2(!ouvrir_reglages().isEmpty(), "no settings dialog");
    // Qt's own buttons speak French too.
    QVERIFY(!_a11y->chercher(QStringLiteral("Annuler")).isEmpty());
    QVERIFY(e2e::cliquer(*_x, *_a11y, QStringLiteral("Démarrer avec la session")));
    touches({QStringLiteral("Return")});
    QVERIFY(attendre([&] { return QFile::exists(entree); }, 30000));
    QFile f(entree);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The newlines on both sides make this match a whole line, so a path with something added
    // before or after it would not pass. The path must also be in double quotes.
    const QByteArray exec = "\nExec=\"" + QFile::encodeName(programme()) + "\"\n";
    QVERIFY2(f.readAll().contains(exec), exec.constData());
    QVERIFY(attendre([&] { return reglages_ecrits().value(u"demarrage_auto").toBool(); }, 30000));

    // The first dialog was closed by Return, so a new one is opened; its box is ticked now, and
    // the same click clears it.
    QVERIFY2(!ouvrir_reglages().isEmpty(), "no settings dialog");
    QVERIFY(e2e::cliquer(*_x, *_a11y, QStringLiteral("Démarrer avec la session")));
    touches({QStringLiteral("Return")});
    QVERIFY(attendre([&] { return !QFile::exists(entree); }, 30000));
    QVERIFY(_memoli->terminer(SIGTERM));
    QCOMPARE(reglages_ecrits().value(u"demarrage_auto").toBool(), false);
}

// Stacking depends on who manages it: without a window manager the program is on its own, while
// openbox raises what is clicked.
void TestReglagesE2e::au_dessus_des_notes_data()
{
    QTest::addColumn<bool>("gestionnaire");
    QTest::newRow("without a window manager") << false;
    QTest::newRow("under openbox") << true;
}

// Checks the stacking order at each stage: dialog opened, note clicked, dialog clicked, overlay
// shown. Each has to end with the notes below the dialog, and the overlay above them both.
void TestReglagesE2e::au_dessus_des_notes()
{
    QFETCH(bool, gestionnaire);
    ServeurX::Options options;
    options.gestionnaire_fenetres = gestionnaire;
    demarrer(options, false, ETAT_CENTREE);
    if (QTest::currentTestFailed())
        return;
    const QStringList notes = attendre_fenetres(*_x, QStringLiteral("^Memoli$"), 2);
    QCOMPARE(notes.size(), 2);
    QString centree;
    // The windows come in no order to rely on, so the middle note is found by position. From
    // ETAT_CENTREE it spans 810 to 1109 across and 390 to 689 down, which holds (960, 540).
    for (const QString& note : notes)
        if (geometrie(*_x, note).contains(QPoint(960, 540)))
            centree = note;
    QVERIFY(!centree.isEmpty());
    const auto focus = [&] { return xdotool(*_x, {QStringLiteral("getwindowfocus")}); };

    const QString dialogue = ouvrir_reglages();
    QVERIFY2(!dialogue.isEmpty(), "no settings dialog");
    QVERIFY2(attendre([&] { return au_dessus(*_x, dialogue, notes); }, 30000),
             "a note hides the dialog once opened");

    // A window manager raises a clicked window: the note, through the part of it the dialog
    // leaves uncovered, then the dialog again.
    const QRect note = geometrie(*_x, centree);
    const QRect cadre_dialogue = geometrie(*_x, dialogue);
    // Halfway between the bottom of the dialog and that of the note. With a dialog ending at y =
    // 640 and a note at 689, the click lands at 664.
    const QPoint sur_la_note(note.center().x(), (cadre_dialogue.bottom() + note.bottom()) / 2);
    // The strip of note left uncovered must be wide enough. If the dialog grows too tall, the test
    // stops here instead of clicking on the wrong window.
    QVERIFY(sur_la_note.y() > cadre_dialogue.bottom() + 4 && sur_la_note.y() < note.bottom() - 12);
    cliquer(sur_la_note);
    // The focus must have reached the note before the order is checked; otherwise the check could
    // pass on the stacking from before the click.
    QVERIFY(attendre([&] { return focus() == centree; }, 30000));
    QVERIFY2(attendre([&] { return au_dessus(*_x, dialogue, notes); }, 30000),
             "a clicked note hides the dialog");
    cliquer(cadre_dialogue.topLeft() + QPoint(4, 4));
    QVERIFY(attendre([&] { return focus() == dialogue; }, 30000));
    QVERIFY2(attendre([&] { return au_dessus(*_x, dialogue, notes); }, 30000),
             "a note hides the clicked dialog");

    // The zone overlay above both. Its button is reached from the OK button.
    xdotool(*_x, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialogue});
    const QString arriere = QStringLiteral("shift+Tab");
    touches({arriere, arriere, arriere, arriere, arriere, QStringLiteral("space")});
    const QString voile = attendre_voile(QSize(1920, 1080));
    QVERIFY2(!voile.isEmpty(), "no zone overlay");
    QVERIFY2(attendre([&] { return au_dessus(*_x, voile, notes + QStringList{dialogue}); }, 30000),
             "the zone overlay is not on top");
    // This Escape goes to the overlay and closes it alone; the dialog stays open and needs its own
    // Escape below.
    touches({QStringLiteral("Escape")});
    QVERIFY(attendre([&] { return geometrie(*_x, voile).isEmpty(); }, 30000));

    xdotool(*_x, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialogue});
    touches({QStringLiteral("Escape")});
    QVERIFY(
        attendre([&] { return attendre_fenetres(*_x, TITRE_DIALOGUE, 1, 100).isEmpty(); }, 30000));
    QVERIFY(_memoli->terminer(SIGTERM));
}

void TestReglagesE2e::papier_sombre()
{
    demarrer();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!ouvrir_reglages().isEmpty(), "no settings dialog");
    // The paper choice, just before the OK button: "sombre" comes after "clair".
    touches({QStringLiteral("shift+Tab"), QStringLiteral("Down"), QStringLiteral("Return")});
    QVERIFY(attendre([&] { return reglages_ecrits().value(u"papier").toString() == u"sombre"; },
                     30000));

    // Both notes dark at once, below their text: the dark yellow paper.
    const QColor sombre(0x4a, 0x44, 0x24);
    // A small tolerance on each channel, so slight differences in rendering do not matter while
    // another paper colour still fails.
    const auto proche = [&sombre](const QColor& c) {
        return std::abs(c.red() - sombre.red()) <= 3 && std::abs(c.green() - sombre.green()) <= 3
            && std::abs(c.blue() - sombre.blue()) <= 3;
    };
    QVERIFY(attendre(
        [&] {
            QProcess import;
            import.setProcessEnvironment(_x->environnement());
            import.start(
                QStringLiteral("import"),
                {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
            import.waitForFinished(15000);
            const QImage image = QImage::fromData(import.readAllStandardOutput(), "PNG");
            // The points are 120 across and 160 down from the corners given in ETAT: (220, 260)
            // and (1620, 860). They must follow if those notes move. A failed capture is ruled out
            // first, as it has no pixels to read.
            return !image.isNull() && proche(image.pixelColor(100 + 120, 100 + 160))
                && proche(image.pixelColor(1500 + 120, 700 + 160));
        },
        30000));
    QVERIFY(_memoli->terminer(SIGTERM));
    QCOMPARE(reglages_ecrits().value(u"papier").toString(), QStringLiteral("sombre"));
}

// The test process opens no window itself, so it runs without a display; the program gets one from
// the server each test starts.
QTEST_GUILESS_MAIN(TestReglagesE2e)
#include "TestReglagesE2e.moc"

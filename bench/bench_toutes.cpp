// Cost of the window "Toutes les notes" with 1000 notes of 300 characters, against a floor
// measured in the same process and the same run: a bare QListWidget (one row per note, the
// note's text on one line, rows of one height) under a bare QLineEdit whose every change hides
// the rows that lack one of the typed words (QString::contains, blind to case only).
//
// Figures, medians of the runs, each on the wall clock and in CPU time of the GUI thread:
// - opening: from the window's construction until its list is painted and the X server has
//   what was drawn;
// - each keystroke of a search ("foret lac", one key at a time), until everything the key set
//   off is done and drawn;
// - typing into the title of a note at a typist's pace (one key every 125 ms), CPU time of the
//   GUI thread per key, without the window and with it open on the note's row, in turns: the
//   list follows the note while it is typed into, its row changing at each update.
//
// Both sides run in one child process on a private Xvfb (the parent starts the server and runs
// this program again there), with the real manager, notes and window of the program.
//
// Run by hand: bench_toutes [--repetitions N] [--tours N] [--frappes N]

#include "e2e.h"
#include "e2e_mesure.h"
#include "editeur_note.h"
#include "fenetre_note.h"
#include "fiches.h"
#include "gestionnaire.h"
#include "toutes_les_notes.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int NOTES = 1000;
constexpr int LONGUEUR = 300;
constexpr int PAS_FRAPPE_MS = 125;
const char* const VARIABLE_ENFANT = "MEMOLI_BANC_TOUTES_ENFANT";
const QString RECHERCHE = QStringLiteral("foret lac");

double cpu_ms(clockid_t horloge)
{
    timespec t{};
    clock_gettime(horloge, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Wall and GUI-thread CPU time of one measure.
struct Mesure
{
    double mur = 0;
    double cpu = 0;
};

class Chrono
{
public:
    Chrono()
        : _cpu(cpu_ms(CLOCK_THREAD_CPUTIME_ID))
    {
        _mur.start();
    }
    Mesure lire() const
    {
        return {double(_mur.nsecsElapsed()) / 1e6, cpu_ms(CLOCK_THREAD_CPUTIME_ID) - _cpu};
    }

private:
    QElapsedTimer _mur;
    double _cpu;
};

// Notes of 300 characters in lines, with accents, ligatures and words that the search meets.
Etat etat_de_banc()
{
    static const char* const mots[] = {
        "acheter",  "pain",   "réunion",  "à",      "préparer", "forêt",  "lac",    "café",
        "rappeler", "Élodie", "demain",   "matin",  "vérifier", "urgent", "façade", "et",
        "courriel", "numéro", "liste",    "œuvre",  "été",      "projet", "lundi",  "dossier",
        "Noël",     "cœur",   "montagne", "marché", "école",    "crème",  "fête",   "train"};
    static const char* const couleurs[] = {"jaune", "rose", "vert", "bleu", "orange", "violet"};
    std::mt19937 alea(20261215);
    Etat etat;
    etat.reglages.zone = {0, 0, 1920, 1080};
    for (int i = 0; i < NOTES; ++i) {
        QString texte;
        while (texte.size() < LONGUEUR) {
            if (!texte.isEmpty())
                texte += alea() % 8 == 0 ? u'\n' : u' ';
            texte += QString::fromUtf8(mots[alea() % std::size(mots)]);
        }
        Note note = Note::nouvelle(40 + i % 40 * 30, 40 + i % 20 * 30);
        note.texte = texte.left(LONGUEUR);
        note.couleur = QLatin1String(couleurs[i % std::size(couleurs)]);
        note.repliee = i % 9 == 4;
        etat.notes.push_back(note);
    }
    return etat;
}

// A deferred save that never comes: the figures are the window's, not the disk's.
class MinuteurArrete : public Minuteur
{
public:
    void configurer(std::function<void()>) override {}
    void demarrer(int) override {}
    void arreter() override {}
};

// Runs the event loop until nothing is left to do: queued events, zero timers, delayed
// layouts, repaints.
void finir_le_travail()
{
    QAbstractEventDispatcher* repartiteur = QCoreApplication::eventDispatcher();
    while (repartiteur->processEvents(QEventLoop::AllEvents)) {
    }
}

// One round trip to the X server: it has handled every drawing request sent before.
void synchroniser_x()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* c = x11 ? x11->connection() : nullptr)
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Until `cible` has been painted once (the first paint of a new window waits for the X
// server's expose), then until the rest is done.
bool attendre_peinture(QWidget* cible)
{
    QEventLoop boucle;
    struct Guet : QObject
    {
        QEventLoop* boucle = nullptr;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                QMetaObject::invokeMethod(boucle, &QEventLoop::quit, Qt::QueuedConnection);
            return false;
        }
    } guet;
    guet.boucle = &boucle;
    cible->installEventFilter(&guet);
    bool peinte = true;
    QTimer::singleShot(10000, &boucle, [&] {
        peinte = false;
        boucle.quit();
    });
    boucle.exec();
    cible->removeEventFilter(&guet);
    finir_le_travail();
    synchroniser_x();
    return peinte;
}

void taper(QWidget* cible, QChar c)
{
    const QString texte(c);
    const int touche = c == u' ' ? int(Qt::Key_Space) : int(c.toUpper().unicode());
    QKeyEvent appui(QEvent::KeyPress, touche, Qt::NoModifier, texte);
    QKeyEvent relache(QEvent::KeyRelease, touche, Qt::NoModifier, texte);
    QCoreApplication::sendEvent(cible, &appui);
    QCoreApplication::sendEvent(cible, &relache);
}

// The floor: what a bare Qt search list does with the same texts.
class Plancher : public QWidget
{
public:
    explicit Plancher(const Etat& etat)
    {
        setWindowTitle(QStringLiteral("Plancher"));
        champ = new QLineEdit(this);
        liste = new QListWidget(this);
        liste->setUniformItemSizes(true);
        auto* disposition = new QVBoxLayout(this);
        disposition->addWidget(champ);
        disposition->addWidget(liste, 1);
        QStringList lignes;
        for (const Note& n : etat.notes) {
            _textes << n.texte;
            lignes << QString(n.texte).replace(u'\n', u' ');
        }
        liste->addItems(lignes);
        QObject::connect(champ, &QLineEdit::textChanged, this, [this](const QString& saisie) {
            const QStringList mots = saisie.split(u' ', Qt::SkipEmptyParts);
            for (int i = 0; i < _textes.size(); ++i) {
                const QString& texte = _textes.at(i);
                liste->item(i)->setHidden(
                    !std::all_of(mots.begin(), mots.end(), [&](const QString& m) {
                        return texte.contains(m, Qt::CaseInsensitive);
                    }));
            }
        });
    }

    QLineEdit* champ = nullptr;
    QListWidget* liste = nullptr;

private:
    QStringList _textes;
};

struct Series
{
    std::vector<double> ouverture_mur, ouverture_cpu, touche_mur, touche_cpu;
};

// Opens the window (ours or the floor), then types the search into it; closed at the end.
template <typename Fenetre>
bool mesurer_fenetre(const std::function<Fenetre*()>& ouvrir,
                     const std::function<QWidget*(Fenetre*)>& vue,
                     const std::function<QLineEdit*(Fenetre*)>& champ, Series& s)
{
    finir_le_travail();
    const Chrono ouverture;
    Fenetre* f = ouvrir();
    f->setGeometry(600, 200, 560, 640);
    f->show();
    if (!attendre_peinture(vue(f)))
        return false;
    const Mesure o = ouverture.lire();
    s.ouverture_mur.push_back(o.mur);
    s.ouverture_cpu.push_back(o.cpu);
    f->activateWindow();
    champ(f)->setFocus();
    finir_le_travail();
    for (const QChar c : RECHERCHE) {
        const Chrono touche;
        taper(champ(f), c);
        finir_le_travail();
        synchroniser_x();
        const Mesure t = touche.lire();
        s.touche_mur.push_back(t.mur);
        s.touche_cpu.push_back(t.cpu);
    }
    delete f;
    finir_le_travail();
    return true;
}

// Lets the event loop run for `ms` milliseconds.
void laisser_passer(int ms)
{
    QEventLoop pause;
    QTimer::singleShot(ms, &pause, &QEventLoop::quit);
    pause.exec();
}

// CPU time of the whole program per key typed at a typist's pace into the title of `note`,
// from the same text each time: a paragraph that grows costs more to lay out at each key.
double frappe_par_touche(FenetreNote* note, const QString& texte_initial, int frappes)
{
    const QString texte = QStringLiteral("une ligne de plus dans la note ");
    EditeurNote* editeur = note->editeur();
    editeur->setPlainText(texte_initial);
    editeur->moveCursor(QTextCursor::Start);
    // The list's reading of that change, before the measure.
    laisser_passer(DELAI_SUIVI_MS + PAUSE_SUIVI_MS);
    finir_le_travail();
    const double debut = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < frappes; ++i) {
        taper(editeur, texte.at(i % texte.size()));
        laisser_passer(PAS_FRAPPE_MS);
    }
    // The list's last update, once the typing stops.
    laisser_passer(DELAI_SUIVI_MS + PAUSE_SUIVI_MS);
    return (cpu_ms(CLOCK_THREAD_CPUTIME_ID) - debut) / frappes;
}

int mesurer(int argc, char* argv[], int repetitions, int tours, int frappes)
{
    QApplication application(argc, argv);
    QTemporaryDir dossier;
    Depot depot(dossier.path());
    Etat etat = etat_de_banc();
    Gestionnaire gestionnaire(etat, depot, std::make_unique<MinuteurArrete>());
    // Hidden: a thousand windows on the screen would measure the X server, not the list.
    gestionnaire.masquer();
    gestionnaire.demarrer();

    Series memoli, plancher;
    const auto la_notre = [&] {
        return mesurer_fenetre<FenetreToutes>(
            [&] { return new FenetreToutes(gestionnaire); },
            [](FenetreToutes* f) { return f->liste()->viewport(); },
            [](FenetreToutes* f) { return f->champ(); }, memoli);
    };
    const auto le_plancher = [&] {
        return mesurer_fenetre<Plancher>([&] { return new Plancher(etat); },
                                         [](Plancher* f) { return f->liste->viewport(); },
                                         [](Plancher* f) { return f->champ; }, plancher);
    };
    // One order then the other, so that a drift of the machine's load falls on both.
    for (int r = 0; r < repetitions; ++r) {
        const bool mesurees = r % 2 ? le_plancher() && la_notre() : la_notre() && le_plancher();
        if (!mesurees) {
            std::fprintf(stderr, "a window was never painted\n");
            return 1;
        }
    }

    // The first note, whose row is the first of the list; with the window open and closed in
    // turns, one order then the other.
    FenetreNote* note = gestionnaire.fenetres().front();
    const QString texte_initial = note->note().texte;
    note->show();
    note->activateWindow();
    note->editeur()->setFocus();
    attendre_peinture(note->editeur()->viewport());
    std::vector<double> fermee, ouverte;
    for (int r = 0; r < tours; ++r) {
        for (const bool avec_la_liste : {r % 2 == 0, r % 2 != 0}) {
            FenetreToutes* toutes = nullptr;
            if (avec_la_liste) {
                toutes = new FenetreToutes(gestionnaire);
                toutes->setGeometry(600, 200, 560, 640);
                toutes->show();
                attendre_peinture(toutes->liste()->viewport());
                note->activateWindow();
                note->editeur()->setFocus();
            }
            (avec_la_liste ? ouverte : fermee)
                .push_back(frappe_par_touche(note, texte_initial, frappes));
            delete toutes;
        }
    }

    std::printf("%d notes of %d characters, %d runs; search typed: \"%s\"; typing: %d runs of %d "
                "keys, one every %d ms\n\n",
                NOTES, LONGUEUR, repetitions, qPrintable(RECHERCHE), tours, frappes, PAS_FRAPPE_MS);
    std::printf("%-40s %10s %12s %7s  %-8s %s\n", "figure (median)", "memoli", "QListWidget",
                "ratio", "target", "met");
    const auto ligne = [](const char* figure, double a, double b, double plafond) {
        const double rapport = b > 0 ? a / b : 0;
        std::printf("%-40s %10.2f %12.2f %7.2f  <= %.1fx   %s\n", figure, a, b, rapport, plafond,
                    rapport <= plafond ? "yes" : "NO");
    };
    ligne("opening, wall ms", e2e::mediane(memoli.ouverture_mur),
          e2e::mediane(plancher.ouverture_mur), 1.5);
    ligne("opening, CPU ms", e2e::mediane(memoli.ouverture_cpu),
          e2e::mediane(plancher.ouverture_cpu), 1.5);
    ligne("search keystroke, wall ms", e2e::mediane(memoli.touche_mur),
          e2e::mediane(plancher.touche_mur), 1.5);
    ligne("search keystroke, CPU ms", e2e::mediane(memoli.touche_cpu),
          e2e::mediane(plancher.touche_cpu), 1.5);
    std::printf("\n%-40s %10s %12s %7s  %-8s %s\n", "", "list open", "list closed", "ratio",
                "target", "met");
    ligne("typing in a note, CPU ms per key", e2e::mediane(ouverte), e2e::mediane(fermee), 1.1);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet(VARIABLE_ENFANT)) {
        const int repetitions = qEnvironmentVariableIntValue("MEMOLI_BANC_REPETITIONS");
        const int tours = qEnvironmentVariableIntValue("MEMOLI_BANC_TOURS");
        const int frappes = qEnvironmentVariableIntValue("MEMOLI_BANC_FRAPPES");
        return mesurer(argc, argv, repetitions, tours, frappes);
    }
    QCoreApplication application(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption repetitions(QStringLiteral("repetitions"),
                                         QStringLiteral("Runs per figure (default 15)."),
                                         QStringLiteral("N"), QStringLiteral("15"));
    const QCommandLineOption tours(
        QStringLiteral("tours"),
        QStringLiteral("Runs of typing into a note, with the list and without (default 8)."),
        QStringLiteral("N"), QStringLiteral("8"));
    const QCommandLineOption frappes(QStringLiteral("frappes"),
                                     QStringLiteral("Keys per run of typing (default 40)."),
                                     QStringLiteral("N"), QStringLiteral("40"));
    options.addOptions({repetitions, tours, frappes});
    options.process(application);

    e2e::ServeurX x;
    if (!x.pret()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    QProcess enfant;
    e2e::lier_a_ce_processus(enfant);
    QProcessEnvironment environnement = x.environnement();
    environnement.insert(QLatin1String(VARIABLE_ENFANT), QStringLiteral("1"));
    environnement.insert(QStringLiteral("MEMOLI_BANC_REPETITIONS"), options.value(repetitions));
    environnement.insert(QStringLiteral("MEMOLI_BANC_TOURS"), options.value(tours));
    environnement.insert(QStringLiteral("MEMOLI_BANC_FRAPPES"), options.value(frappes));
    enfant.setProcessEnvironment(environnement);
    enfant.setProcessChannelMode(QProcess::ForwardedChannels);
    enfant.start(QCoreApplication::applicationFilePath(), {});
    if (!enfant.waitForFinished(-1) || enfant.exitStatus() != QProcess::NormalExit)
        return 1;
    return enfant.exitCode();
}

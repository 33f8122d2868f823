// Cost of the note windows, against a floor measured in the same run: plancher_fenetres opens
// the same number of bare translucent windows holding a QTextEdit, at the same places, on the
// same private X server, and is measured the same way.
//
// Figures, per number of notes: time from the process start until every note window is mapped
// and painted (seen through the X server: map events and DAMAGE reports), resident memory once
// settled, CPU time of 500 real keystrokes into one note (xdotool, XTest), and CPU time over
// 10 s of rest, first with that note still focused (its caret blinks), then with the keyboard
// focus outside every note. Last, the stop: from SIGTERM until the process is gone, and its CPU
// time. CPU times come from /proc, so they count every thread of the program and nothing of
// the X server or the compositor.
//
// Run by hand: bench_fenetres [MEMOLI] [--repetitions N] [--notes 1,50,200,300] [--trace]
//              bench_fenetres --arret [--notes 300,1000,3000]   (start-up and stop only)

#include "e2e.h"
#include "e2e_mesure.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace {

using namespace e2e;

// Runs a command on the server, reading X events meanwhile so that their times stay true.
QString executer(const e2e::ServeurX& x, Guetteur& g, const QString& programme,
                 const QStringList& arguments)
{
    QProcess p;
    e2e::lier_a_ce_processus(p);
    p.setProcessEnvironment(x.environnement());
    p.start(programme, arguments);
    p.waitForStarted(5000);
    // Without an event loop, QProcess learns of the end only inside a wait.
    g.pomper(120000, [&p] { return p.state() == QProcess::NotRunning || p.waitForFinished(0); });
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// 500 characters of plain ASCII (xdotool drops others at short delays), with line breaks.
QString texte_frappe()
{
    const QString phrase = QStringLiteral(
        "penser a rappeler le garage pour la revision de jeudi et prendre du pain\n");
    QString texte;
    while (texte.size() < 500)
        texte += phrase;
    return texte.left(500);
}

// --- One run of one program

struct Programme
{
    QString nom;
    QString chemin;
    bool memoli = false; // memoli reads APPDATA; the floor is given the file itself
};

struct Mesure
{
    double mappees_ms = 0;
    double premieres_peintures_ms = 0; // the last window's first paint
    double peintes_ms = 0;
    double cpu_demarrage_ms = 0;
    double rss = 0;
    double frappe_ms = 0;
    double veille_focus_ms = 0;
    double peintures_veille_focus = 0;
    double repos_ms = 0;
    double reveils_repos = 0;
    double peintures_repos = 0;
    double arret_ms = 0;
    double cpu_arret_ms = 0;
    bool valide = false;
    QString remarque;
};

struct Parametres
{
    int delai_frappe_ms = 20;
    bool trace = false;
    bool arret_seul = false;
};

// Sends SIGTERM and waits until the process is gone, reading X events meanwhile so that the
// server never waits for us. The CPU time is the last reading of /proc before the process is
// reaped (a zombie still shows its total).
bool mesurer_arret(QProcess& p, Guetteur& g, Mesure& m)
{
    const qint64 pid = p.processId();
    const double cpu_avant = cpu_ms(pid);
    double cpu = cpu_avant;
    const Horloge::time_point debut = Horloge::now();
    ::kill(pid_t(pid), SIGTERM);
    const QDeadlineTimer limite(120000);
    while (p.state() == QProcess::Running && !p.waitForFinished(0)) {
        if (limite.hasExpired())
            return false;
        cpu = std::max(cpu, cpu_ms(pid));
        g.pomper(1);
    }
    m.arret_ms = ms_entre(debut, Horloge::now());
    m.cpu_arret_ms = cpu - cpu_avant;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

const QRect CIBLE(840, 440, 240, 200);

Mesure mesurer(const e2e::ServeurX& x, Guetteur& g, const Programme& programme, int nombre,
               const Parametres& parametres)
{
    Mesure m;
    QTemporaryDir appdata;
    QDir(appdata.path()).mkpath(QStringLiteral("MemoliDesk"));
    const QString etat = appdata.filePath(QStringLiteral("MemoliDesk/notes.json"));
    {
        QFile f(etat);
        if (!f.open(QIODevice::WriteOnly) || f.write(etat_de(nombre, CIBLE)) < 0) {
            m.remarque = QStringLiteral("cannot write the state file");
            return m;
        }
    }

    QProcess p;
    e2e::lier_a_ce_processus(p);
    QProcessEnvironment env = x.environnement();
    env.insert(QStringLiteral("APPDATA"), appdata.path());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardOutputFile(appdata.filePath(QStringLiteral("sortie.log")));
    p.setProgram(programme.chemin);
    if (!programme.memoli)
        p.setArguments({etat});

    // Without an event loop, QProcess learns of the end only inside a wait.
    const auto vivant = [&p] { return p.state() == QProcess::Running && !p.waitForFinished(0); };
    const auto fin = [&](const QString& remarque) {
        m.remarque = remarque;
        p.terminate();
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(3000);
        }
        // Its windows must be gone from the watch before the next program starts.
        g.pomper(10000, [&g] { return g.notes_mappees() == 0; });
        QFile sortie(appdata.filePath(QStringLiteral("sortie.log")));
        if (!m.valide && sortie.open(QIODevice::ReadOnly))
            m.remarque +=
                QStringLiteral(" | output: ") + QString::fromLocal8Bit(sortie.readAll().right(400));
        return m;
    };

    g.tracer(parametres.trace);
    const Horloge::time_point debut = Horloge::now();
    p.start();
    if (!p.waitForStarted(10000))
        return fin(QStringLiteral("did not start"));
    const qint64 pid = p.processId();

    const Demarrage d = suivre_demarrage(g, pid, nombre, debut, vivant);
    if (!d.echec.isEmpty())
        return fin(d.echec);
    m.mappees_ms = d.mappees_ms;
    m.premieres_peintures_ms = d.premieres_peintures_ms;
    m.peintes_ms = d.peintes_ms;
    m.cpu_demarrage_ms = d.cpu_ms;
    g.tracer(false);
    m.rss = memoire_mio(pid);

    if (parametres.arret_seul) {
        if (!mesurer_arret(p, g, m))
            return fin(QStringLiteral("the stop failed or took over 2 minutes"));
        m.valide = true;
        return fin(QString());
    }

    // Typing: a click in the editor of the top note, then the keystrokes.
    const QPoint centre = CIBLE.center() + QPoint(0, 10);
    executer(x, g, QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
              QStringLiteral("click"), QStringLiteral("1")});
    g.pomper(300);
    executer(x, g, QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+End")});
    g.pomper(300);
    if (g.focus().second != CIBLE)
        return fin(QStringLiteral("the clicked note did not take the focus"));
    const QString frappe = texte_frappe();
    const double cpu_avant_frappe = cpu_ms(pid);
    // Line by line: xdotool type does not turn a line break into the Return key.
    const QStringList lignes = frappe.split(u'\n');
    for (qsizetype i = 0; i < lignes.size(); ++i) {
        if (i > 0)
            executer(x, g, QStringLiteral("xdotool"),
                     {QStringLiteral("key"), QStringLiteral("Return")});
        if (!lignes.at(i).isEmpty())
            executer(x, g, QStringLiteral("xdotool"),
                     {QStringLiteral("type"), QStringLiteral("--delay"),
                      QString::number(parametres.delai_frappe_ms), QStringLiteral("--"),
                      lignes.at(i)});
    }
    // Long enough for memoli's deferred save (800 ms), which the typing causes.
    g.pomper(1500);
    m.frappe_ms = cpu_ms(pid) - cpu_avant_frappe;
    if (programme.memoli) {
        QFile f(etat);
        const QJsonArray notes =
            f.open(QIODevice::ReadOnly)
                ? QJsonDocument::fromJson(f.readAll()).object().value(u"notes").toArray()
                : QJsonArray();
        const QString texte =
            notes.isEmpty() ? QString() : notes.last().toObject().value(u"texte").toString();
        if (!texte.endsWith(frappe))
            return fin(QStringLiteral("the typed text is not in the saved note: ")
                       + texte.right(600));
    }

    // Rest with the note still focused: only its caret blinks (for information).
    g.oublier_peintures();
    const double cpu_avant_veille = cpu_ms(pid);
    g.pomper(10000);
    m.veille_focus_ms = cpu_ms(pid) - cpu_avant_veille;
    m.peintures_veille_focus = g.peintures_des_notes();

    // Rest: pointer in a free corner, keyboard focus on the root window.
    executer(x, g, QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QStringLiteral("1910"), QStringLiteral("1075")});
    g.focus_ailleurs();
    g.pomper(2000);
    if (g.focus().first != g.racine())
        return fin(QStringLiteral("the focus did not leave the note"));
    g.oublier_peintures();
    const double cpu_avant_repos = cpu_ms(pid);
    const qint64 reveils_avant = reveils(pid);
    g.pomper(10000);
    m.repos_ms = cpu_ms(pid) - cpu_avant_repos;
    m.reveils_repos = double(reveils(pid) - reveils_avant);
    m.peintures_repos = g.peintures_des_notes();

    if (!mesurer_arret(p, g, m))
        return fin(QStringLiteral("the stop failed or took over 2 minutes"));
    m.valide = true;
    return fin(QString());
}

struct Serie
{
    std::vector<double> mappees, peintes, cpu_demarrage, rss, frappe, veille, peintures_veille,
        repos, reveils, peintures, arret, cpu_arret;

    void ajouter(const Mesure& m)
    {
        mappees.push_back(m.mappees_ms);
        peintes.push_back(m.peintes_ms);
        cpu_demarrage.push_back(m.cpu_demarrage_ms);
        rss.push_back(m.rss);
        frappe.push_back(m.frappe_ms);
        veille.push_back(m.veille_focus_ms);
        peintures_veille.push_back(m.peintures_veille_focus);
        repos.push_back(m.repos_ms);
        reveils.push_back(m.reveils_repos);
        peintures.push_back(m.peintures_repos);
        arret.push_back(m.arret_ms);
        cpu_arret.push_back(m.cpu_arret_ms);
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Startup, memory, typing, rest and stop costs of memoli's note windows "
                       "against bare Qt windows."));
    options.addHelpOption();
    options.addPositionalArgument(
        QStringLiteral("memoli"),
        QStringLiteral("The memoli executable (default: the one built, or MEMOLI_PROGRAMME)."));
    const QCommandLineOption plancher(QStringLiteral("plancher"),
                                      QStringLiteral("The floor executable."),
                                      QStringLiteral("path"), QStringLiteral(PLANCHER_EXECUTABLE));
    const QCommandLineOption repetitions(QStringLiteral("repetitions"),
                                         QStringLiteral("Runs per figure (median)."),
                                         QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption notes(QStringLiteral("notes"),
                                   QStringLiteral("Numbers of notes, comma-separated."),
                                   QStringLiteral("list"), QStringLiteral("1,50,200,300"));
    const QCommandLineOption arret(
        QStringLiteral("arret"),
        QStringLiteral("Start-up and stop only (by default for 300, 1000 and 3000 notes)."));
    const QCommandLineOption delai(QStringLiteral("delai-frappe"),
                                   QStringLiteral("Delay between keystrokes, ms."),
                                   QStringLiteral("ms"), QStringLiteral("20"));
    const QCommandLineOption sans_compositeur(QStringLiteral("sans-compositeur"),
                                              QStringLiteral("Do not start xcompmgr."));
    const QCommandLineOption trace(
        QStringLiteral("trace"),
        QStringLiteral("Print the map and damage events of note windows."));
    options.addOptions({plancher, repetitions, notes, delai, sans_compositeur, trace, arret});
    options.process(application);

    const Programme programmes[] = {
        {QStringLiteral("memoli"), options.positionalArguments().value(0, e2e::programme()), true},
        {QStringLiteral("floor"), options.value(plancher), false}};
    const int nombre_repetitions = std::max(1, options.value(repetitions).toInt());
    Parametres parametres;
    parametres.delai_frappe_ms = options.value(delai).toInt();
    parametres.trace = options.isSet(trace);
    parametres.arret_seul = options.isSet(arret);
    const QString liste = parametres.arret_seul && !options.isSet(notes)
                            ? QStringLiteral("300,1000,3000")
                            : options.value(notes);
    std::vector<int> nombres;
    for (const QString& n : liste.split(u',', Qt::SkipEmptyParts))
        nombres.push_back(n.toInt());

    ServeurX::Options serveur;
    // Translucent windows are composed as on a desktop, and their cost is paid as there.
    serveur.compositeur = !options.isSet(sans_compositeur);
    Banc banc(serveur);
    if (!banc.pret())
        return 1;
    const ServeurX& x = banc.x;
    Guetteur& g = banc.g;
    std::printf("X server %s 1920x1080, compositor %s, %d runs per figure, keystroke delay %d ms\n",
                qPrintable(x.affichage()), x.compositeur() ? "xcompmgr" : "none",
                nombre_repetitions, parametres.delai_frappe_ms);
    std::printf("memoli: %s\nfloor:  %s\n\n", qPrintable(programmes[0].chemin),
                qPrintable(programmes[1].chemin));
    std::fflush(stdout);

    std::map<int, Serie> series[2];
    for (const int nombre : nombres) {
        for (int r = 0; r < nombre_repetitions; ++r) {
            // Alternate which goes first, so that neither always finds a warmer cache.
            for (int k = 0; k < 2; ++k) {
                const int i = (r + k) % 2;
                const Mesure m = mesurer(x, g, programmes[i], nombre, parametres);
                std::printf("%4d notes, %-6s run %d: ", nombre, qPrintable(programmes[i].nom),
                            r + 1);
                if (!m.valide) {
                    std::printf("FAILED: %s\n", qPrintable(m.remarque));
                } else if (parametres.arret_seul) {
                    std::printf("painted %.0f ms, stop %.0f ms, stop CPU %.0f ms\n", m.peintes_ms,
                                m.arret_ms, m.cpu_arret_ms);
                    series[i][nombre].ajouter(m);
                } else {
                    std::printf("mapped %.0f ms, first paints %.0f ms, painted %.0f ms, startup "
                                "CPU %.0f ms, RSS %.1f MiB, "
                                "typing %.0f ms, focused rest %.0f ms (%.0f paints), rest %.0f ms "
                                "(%.0f wake-ups, "
                                "%.0f paints), stop %.0f ms (CPU %.0f ms)\n",
                                m.mappees_ms, m.premieres_peintures_ms, m.peintes_ms,
                                m.cpu_demarrage_ms, m.rss, m.frappe_ms, m.veille_focus_ms,
                                m.peintures_veille_focus, m.repos_ms, m.reveils_repos,
                                m.peintures_repos, m.arret_ms, m.cpu_arret_ms);
                    series[i][nombre].ajouter(m);
                }
                std::fflush(stdout);
            }
        }
    }

    std::printf("\nMedians of %d runs\n", nombre_repetitions);
    std::printf("%-34s %5s %10s %10s %7s  %-12s %s\n", "figure", "notes", "memoli", "floor",
                "ratio", "target", "met");
    const auto ligne = [&](const char* figure, int nombre, double memoli, double sol,
                           const char* cible, std::optional<bool> tenue) {
        std::printf("%-34s %5d %10.1f %10.1f %7s  %-12s %s\n", figure, nombre, memoli, sol,
                    qPrintable(rapport(memoli, sol)), cible, tenue ? (*tenue ? "yes" : "NO") : "");
    };
    for (const int nombre : nombres) {
        const Serie& a = series[0][nombre];
        const Serie& b = series[1][nombre];
        const bool grand = nombre >= 200;
        const auto sous = [](double a, double b, double plafond) {
            return std::optional<bool>(b > 0 && a / b <= plafond);
        };
        const double pa = mediane(a.peintes), pb = mediane(b.peintes);
        const double ra = mediane(a.rss), rb = mediane(b.rss);
        const double fa = mediane(a.frappe), fb = mediane(b.frappe);
        const double za = mediane(a.repos);
        const double aa = mediane(a.arret);
        const auto arrets = [&] {
            ligne("stop: SIGTERM to exit, ms", nombre, aa, mediane(b.arret), "< 1000 ms",
                  std::optional<bool>(aa < 1000));
            ligne("stop CPU, ms", nombre, mediane(a.cpu_arret), mediane(b.cpu_arret), "", {});
        };
        if (parametres.arret_seul) {
            ligne("startup: all painted, ms", nombre, pa, pb, "", {});
            arrets();
            continue;
        }
        ligne("startup: all mapped, ms", nombre, mediane(a.mappees), mediane(b.mappees), "", {});
        ligne("startup: all painted, ms", nombre, pa, pb, grand ? "<= 1.2x" : "",
              grand ? sous(pa, pb, 1.2) : std::nullopt);
        ligne("startup CPU until settled, ms", nombre, mediane(a.cpu_demarrage),
              mediane(b.cpu_demarrage), "", {});
        ligne("memory VmRSS settled, MiB", nombre, ra, rb, grand ? "<= 1.2x" : "",
              grand ? sous(ra, rb, 1.2) : std::nullopt);
        ligne("typing 500 chars, CPU ms", nombre, fa, fb, "<= 1.3x", sous(fa, fb, 1.3));
        ligne("rest 10 s, note focused, CPU ms", nombre, mediane(a.veille), mediane(b.veille), "",
              {});
        ligne("rest 10 s, note focused: paints", nombre, mediane(a.peintures_veille),
              mediane(b.peintures_veille), "", {});
        ligne("rest 10 s unfocused, CPU ms", nombre, za, mediane(b.repos), "0 ms",
              std::optional<bool>(za == 0));
        ligne("rest 10 s: context switches", nombre, mediane(a.reveils), mediane(b.reveils), "",
              {});
        ligne("rest 10 s: note repaints", nombre, mediane(a.peintures), mediane(b.peintures), "",
              {});
        arrets();
    }
    return 0;
}

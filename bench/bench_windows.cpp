// Cost of the Windows build's note windows under wine, against two floors measured in the same
// run: memoli.exe from its unpacked ZIP; plancher_fenetres.exe (bare translucent Qt windows
// holding a QTextEdit, beside the same Qt DLLs and plugins); and the same floor with --simple
// (one opaque QPlainTextEdit window per note). Each runs under wine on the same private X
// server, with the same notes at the same places.
//
// Figures, per number of notes: time from the start of `wine PROGRAM.exe` until every note
// window is mapped on the X server, and until each is painted; CPU time until settled; resident
// memory once settled. Under wine a Windows program is one Linux process holding wine's loader,
// wine's own DLLs, the program's DLLs and its heap: its VmRSS counts all of these, and nothing
// of the wine server, of wine's explorer (desktop and tray) or of the X server. RssAnon is its
// private part; RssFile its mapped files, shared with any other process that maps them.
//
// Each run starts a wine server of its own before the clock starts, as a desktop has one
// running; the prefix is the caller's (WINEPREFIX), a copy for this run alone as for
// TestWindowsE2e. With --detail, one more launch of memoli and of the first floor under
// WINEDEBUG=+loaddll lists the modules one of them loads and the other does not, and where
// their resident memory lies, by mapped file (/proc/PID/smaps).
//
// The Windows stage of the test command runs it after its tests; by hand, through
// scripts/windows.sh, which builds and unpacks all three:
//   scripts/windows.sh bench [--repetitions N] [--notes 1,50,100] [--detail]
// or: bench_windows MEMOLI_FOLDER FLOOR_EXE [options]

#include "e2e_mesure.h"
#include "e2e_wine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace e2e;

namespace {

struct Programme
{
    QString nom;
    QString dossier;
    QString executable;
    bool memoli = false; // memoli reads %APPDATA%; a floor is given the file itself
    QStringList options; // a floor's, before the file
};

struct Mesure
{
    Demarrage demarrage;
    double rss = 0;
    double rss_anon = 0;
    double rss_fichiers = 0;
    std::map<QString, double> par_fichier; // MiB, with --detail
    QString sortie;                        // what the program and wine wrote
};

// Resident memory by mapped file name, the anonymous mappings together, in MiB.
std::map<QString, double> residence(qint64 pid)
{
    static const QRegularExpression entete(
        QStringLiteral(R"(^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$)"));
    std::map<QString, double> total;
    QString fichier;
    for (const QByteArray& ligne : lire_proc(pid, "smaps").split('\n')) {
        const QRegularExpressionMatch m = entete.match(QString::fromUtf8(ligne));
        if (m.hasMatch()) {
            const QString chemin = m.captured(1);
            fichier =
                chemin.isEmpty() ? QStringLiteral("(anonymous)") : QFileInfo(chemin).fileName();
        } else if (ligne.startsWith("Rss:")) {
            total[fichier] +=
                double(ligne.mid(4).trimmed().split(' ').value(0).toLongLong()) / 1024.0;
        }
    }
    return total;
}

const QRect CIBLE(840, 440, 240, 200);

Mesure mesurer(const ServeurX& x, Guetteur& g, const QString& prefixe, const Programme& programme,
               int nombre, bool trace, bool detail = false)
{
    Mesure m;
    auto wine = std::make_unique<MemoliWine>(x, programme.dossier, prefixe, programme.executable);
    const auto fin = [&](const QString& echec) {
        if (!echec.isEmpty())
            m.demarrage.echec = echec;
        m.sortie = wine->sortie();
        // Ends every program of the prefix; their windows must be gone from the watch before
        // the next run starts.
        wine.reset();
        g.pomper(10000, [&g] { return g.notes_mappees() == 0; });
        return m;
    };
    if (!wine->pret())
        return fin(QStringLiteral("wine did not start in the prefix"));
    if (!wine->ecrire(QStringLiteral("notes.json"), etat_de(nombre, CIBLE)))
        return fin(QStringLiteral("cannot write the state file"));
    if (detail)
        wine->definir_debogage(QStringLiteral("-all,+loaddll"));

    g.tracer(trace);
    const Horloge::time_point debut = Horloge::now();
    wine->lancer(programme.memoli ? QStringList()
                                  : programme.options
                                        + QStringList{wine->chemin_windows(
                                            wine->fichier(QStringLiteral("notes.json")))});
    const qint64 pid = wine->processus().processId();
    if (pid <= 0)
        return fin(QStringLiteral("did not start"));
    m.demarrage = suivre_demarrage(g, pid, nombre, debut, [&] { return wine->en_cours(); });
    g.tracer(false);
    m.rss = memoire_mio(pid);
    m.rss_anon = memoire_mio(pid, "RssAnon");
    m.rss_fichiers = memoire_mio(pid, "RssFile");
    if (detail)
        m.par_fichier = residence(pid);
    return fin(QString());
}

// The modules a launch loaded, by file name, from wine's loaddll trace.
QSet<QString> modules_charges(const QString& sortie)
{
    static const QRegularExpression charge(QStringLiteral(R"re(Loaded L"([^"]+)" at \S+ (\w+))re"));
    QSet<QString> modules;
    for (auto it = charge.globalMatch(sortie); it.hasNext();) {
        const QRegularExpressionMatch trouve = it.next();
        const QString chemin =
            trouve.captured(1).replace(QStringLiteral("\\\\"), QStringLiteral("/"));
        modules.insert(QFileInfo(chemin).fileName().toLower() + QStringLiteral(" (")
                       + trouve.captured(2) + u')');
    }
    return modules;
}

void lister(const char* titre, QSet<QString> modules)
{
    QStringList tries(modules.begin(), modules.end());
    tries.sort();
    std::printf("%s: %lld\n", titre, static_cast<long long>(tries.size()));
    for (const QString& module : tries)
        std::printf("  %s\n", qPrintable(module));
}

struct Serie
{
    std::vector<double> mappees, peintes, cpu, rss, anon, fichiers;

    void ajouter(const Mesure& m)
    {
        mappees.push_back(m.demarrage.mappees_ms);
        peintes.push_back(m.demarrage.peintes_ms);
        cpu.push_back(m.demarrage.cpu_ms);
        rss.push_back(m.rss);
        anon.push_back(m.rss_anon);
        fichiers.push_back(m.rss_fichiers);
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Startup and memory of memoli.exe's note windows under wine against bare "
                       "Qt windows built for Windows."));
    options.addHelpOption();
    options.addPositionalArgument(QStringLiteral("memoli"),
                                  QStringLiteral("The unpacked ZIP: memoli.exe and its DLLs."));
    options.addPositionalArgument(
        QStringLiteral("floor"),
        QStringLiteral("plancher_fenetres.exe, in a folder with the Qt DLLs and plugins."));
    const QCommandLineOption repetitions(QStringLiteral("repetitions"),
                                         QStringLiteral("Runs per figure (median)."),
                                         QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption notes(QStringLiteral("notes"),
                                   QStringLiteral("Numbers of notes, comma-separated."),
                                   QStringLiteral("list"), QStringLiteral("1,50,100"));
    const QCommandLineOption detail(
        QStringLiteral("detail"),
        QStringLiteral("List the modules that one program loads and the other does not, and "
                       "the resident memory of each by mapped file."));
    const QCommandLineOption sans_compositeur(QStringLiteral("sans-compositeur"),
                                              QStringLiteral("Do not start xcompmgr."));
    const QCommandLineOption trace(
        QStringLiteral("trace"),
        QStringLiteral("Print the map and damage events of note windows."));
    options.addOptions({repetitions, notes, detail, sans_compositeur, trace});
    options.process(application);

    const QStringList positions = options.positionalArguments();
    const QString prefixe = qEnvironmentVariable("WINEPREFIX");
    if (positions.size() != 2 || !QFileInfo::exists(positions[0] + QStringLiteral("/memoli.exe"))
        || !QFileInfo::exists(positions[1]) || prefixe.isEmpty()) {
        std::fprintf(stderr, "usage: WINEPREFIX=<a prefix of this run alone> bench_windows "
                             "MEMOLI_FOLDER FLOOR_EXE [options] (see --help)\n");
        return 2;
    }
    const QFileInfo plancher(positions[1]);
    const Programme programmes[] = {
        {QStringLiteral("memoli"), positions[0], QStringLiteral("memoli.exe"), true, {}},
        {QStringLiteral("floor"), plancher.absolutePath(), plancher.fileName(), false, {}},
        {QStringLiteral("plain"),
         plancher.absolutePath(),
         plancher.fileName(),
         false,
         {QStringLiteral("--simple")}}};
    constexpr int N = int(std::size(programmes));
    const int nombre_repetitions = std::max(1, options.value(repetitions).toInt());
    std::vector<int> nombres;
    for (const QString& n : options.value(notes).split(u',', Qt::SkipEmptyParts))
        nombres.push_back(std::max(1, n.toInt()));

    ServeurX::Options serveur;
    // Translucent windows are composed as on a desktop; the tray icon docks as it would there.
    serveur.compositeur = !options.isSet(sans_compositeur);
    serveur.plateau = true;
    Banc banc(serveur);
    if (!banc.pret())
        return 1;
    const ServeurX& x = banc.x;
    Guetteur& g = banc.g;
    std::printf("X server %s 1920x1080, compositor %s, tray, %d runs per figure, %s\n",
                qPrintable(x.affichage()), x.compositeur() ? "xcompmgr" : "none",
                nombre_repetitions,
                qPrintable(executer(x, QStringLiteral("wine"), {QStringLiteral("--version")})));
    for (const Programme& p : programmes)
        std::printf("%-7s %s/%s %s\n", qPrintable(p.nom + u':'), qPrintable(p.dossier),
                    qPrintable(p.executable), qPrintable(p.options.join(u' ')));
    std::printf("\n");
    std::fflush(stdout);

    std::map<int, Serie> series[N];
    for (const int nombre : nombres) {
        for (int r = 0; r < nombre_repetitions; ++r) {
            // Rotate which goes first, so that none always finds a warmer cache.
            for (int k = 0; k < N; ++k) {
                const int i = (r + k) % N;
                const Mesure m =
                    mesurer(x, g, prefixe, programmes[i], nombre, options.isSet(trace));
                std::printf("%4d notes, %-6s run %d: ", nombre, qPrintable(programmes[i].nom),
                            r + 1);
                const Demarrage& d = m.demarrage;
                if (!d.echec.isEmpty()) {
                    std::printf("FAILED: %s | output: %s\n", qPrintable(d.echec),
                                qPrintable(m.sortie.right(400)));
                } else {
                    std::printf("mapped %.0f ms, painted %.0f ms, startup CPU %.0f ms, "
                                "RSS %.1f MiB (anonymous %.1f, files %.1f)\n",
                                d.mappees_ms, d.peintes_ms, d.cpu_ms, m.rss, m.rss_anon,
                                m.rss_fichiers);
                    series[i][nombre].ajouter(m);
                }
                std::fflush(stdout);
            }
        }
    }

    std::printf("\nMedians of %d runs; memory: the program's own Linux process under wine\n",
                nombre_repetitions);
    std::printf("%-36s %5s %8s %8s %7s %8s %7s\n", "figure", "notes", "memoli", "floor", "ratio",
                "plain", "ratio");
    for (const int nombre : nombres) {
        const auto ligne = [&](const char* figure, const std::vector<double> Serie::*valeurs) {
            const double memoli = mediane(series[0][nombre].*valeurs);
            const double sol = mediane(series[1][nombre].*valeurs);
            const double simple = mediane(series[2][nombre].*valeurs);
            std::printf("%-36s %5d %8.1f %8.1f %7s %8.1f %7s\n", figure, nombre, memoli, sol,
                        qPrintable(rapport(memoli, sol)), simple,
                        qPrintable(rapport(memoli, simple)));
        };
        ligne("startup: all mapped, ms", &Serie::mappees);
        ligne("startup: all painted, ms", &Serie::peintes);
        ligne("startup CPU until settled, ms", &Serie::cpu);
        ligne("memory VmRSS settled, MiB", &Serie::rss);
        ligne("  of which RssAnon (private), MiB", &Serie::anon);
        ligne("  of which RssFile (files), MiB", &Serie::fichiers);
    }

    if (options.isSet(detail)) {
        const int nombre = nombres.back();
        Mesure m[2];
        QSet<QString> charges[2];
        for (int i = 0; i < 2; ++i) {
            m[i] = mesurer(x, g, prefixe, programmes[i], nombre, false, true);
            if (!m[i].demarrage.echec.isEmpty()) {
                std::printf("\n%s under +loaddll FAILED: %s\n", qPrintable(programmes[i].nom),
                            qPrintable(m[i].demarrage.echec));
                return 1;
            }
            charges[i] = modules_charges(m[i].sortie);
        }
        std::printf("\nModules loaded at %d notes (WINEDEBUG=+loaddll): memoli %lld, floor %lld\n",
                    nombre, static_cast<long long>(charges[0].size()),
                    static_cast<long long>(charges[1].size()));
        lister("memoli only", charges[0] - charges[1]);
        lister("floor only", charges[1] - charges[0]);

        // The files whose resident memory differs most between the two, then the total.
        std::vector<std::pair<QString, double>> ecarts;
        std::map<QString, double> tous = m[0].par_fichier;
        tous.insert(m[1].par_fichier.begin(), m[1].par_fichier.end());
        for (const auto& [fichier, mio] : tous)
            ecarts.emplace_back(fichier, m[0].par_fichier[fichier] - m[1].par_fichier[fichier]);
        std::sort(ecarts.begin(), ecarts.end(), [](const auto& a, const auto& b) {
            return std::abs(a.second) > std::abs(b.second);
        });
        std::printf("\nResident memory by mapped file at %d notes (smaps), largest differences\n",
                    nombre);
        std::printf("%-40s %10s %10s %10s\n", "file", "memoli", "floor", "difference");
        double somme[2] = {};
        for (int i = 0; i < 2; ++i)
            for (const auto& [fichier, mio] : m[i].par_fichier)
                somme[i] += mio;
        for (std::size_t k = 0; k < std::min<std::size_t>(ecarts.size(), 25); ++k) {
            const QString& fichier = ecarts[k].first;
            std::printf("%-40s %10.1f %10.1f %+10.1f\n", qPrintable(fichier.left(40)),
                        m[0].par_fichier[fichier], m[1].par_fichier[fichier], ecarts[k].second);
        }
        std::printf("%-40s %10.1f %10.1f %+10.1f\n", "all mappings", somme[0], somme[1],
                    somme[0] - somme[1]);
    }
    return 0;
}

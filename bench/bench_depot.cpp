// Time to write and to read the state file, against floors measured in the same run:
// writing against the same bytes written at once with the same fsync and renames, reading
// against the same bytes read and parsed by nlohmann::ordered_json alone. "text ms" is
// Depot::texte alone, the part of a write that its floor does not do.
//
// Then the snapshots of historique/: one snapshot against a plain save of the same state
// (goal: 1.2 times at most), and the folder after a simulated year of use, a snapshot each
// hour of an eight-hour working day, thinned as the program thins it (goal: under 50 MB at
// 100 notes of 500 characters).
//
// Last, the merge of a change another writer made to the state file (ten notes changed on
// each side, one added), against one save of the same state (goal: at most one save): the
// merge alone, and with the reading of the file that comes before it; `--fusion` gives this
// table alone.

#include "depot.h"
#include "fichiers.h"
#include "fusion.h"
#include "historique.h"
#include "synchro.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

using Horloge = std::chrono::steady_clock;

template <typename F>
double mesurer_ms(F&& f)
{
    const auto debut = Horloge::now();
    f();
    return std::chrono::duration<double, std::milli>(Horloge::now() - debut).count();
}

double mediane(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// About `longueur` characters per note, with what real notes hold: accents, checklist lines,
// line breaks, a quote now and then.
Etat etat_de(int nombre, int longueur = 300)
{
    static const char* const mots[] = {
        "acheter",        "pain",       "réunion",  "à",      "préparer", "le",
        "compte-rendu",   "café",       "rappeler", "Élodie", "demain",   "matin",
        "vérifier",       "\"urgent\"", "façade",   "et",     "courriel", "numéro",
        "04 72 00 00 00", "liste",      "œuvre",    "été",    "projet",   "😀"};
    std::mt19937 alea(42);
    std::uniform_int_distribution<std::size_t> choix(0, std::size(mots) - 1);
    Etat etat;
    for (int i = 0; i < nombre; ++i) {
        Note note = Note::nouvelle(100 + i % 1500, 80 + i % 900);
        QString texte;
        while (texte.size() < longueur) {
            if (texte.isEmpty() || alea() % 6 == 0)
                texte += (texte.isEmpty() ? QString() : QStringLiteral("\n"))
                       + (alea() % 2 ? PREFIXE_VIDE : PREFIXE_COCHE);
            texte += QString::fromUtf8(mots[choix(alea)]) + u' ';
        }
        note.texte = texte;
        note.couleur = PALETTE[std::size_t(i) % PALETTE.size()].first;
        (i % 10 == 9 ? etat.corbeille : etat.notes).push_back(note);
    }
    return etat;
}

struct Mesure
{
    double texte;
    double ecrire;
    double plancher_ecrire;
    double lire;
    double plancher_lire;
    std::size_t octets;
};

Mesure mesurer(const QString& dossier, int nombre, int repetitions)
{
    const Etat etat = etat_de(nombre);
    Depot depot(dossier);
    const std::string octets = Depot::texte(etat);
    depot.enregistrer(etat); // the backup step then runs on every repetition

    std::vector<double> texte, ecrire, plancher_ecrire, lire, plancher_lire;
    for (int r = 0; r < repetitions; ++r) {
        std::size_t taille = 0;
        texte.push_back(mesurer_ms([&] { taille += Depot::texte(etat).size(); }));

        // Alternate which goes first, so that neither always finds a warmer disk.
        const auto ecriture = [&] {
            ecrire.push_back(mesurer_ms([&] { depot.enregistrer(etat); }));
        };
        const auto plancher = [&] {
            plancher_ecrire.push_back(mesurer_ms([&] {
                fichiers::ecrire_durablement(depot.chemin_tmp(), octets);
                fichiers::renommer(depot.chemin(), depot.chemin_bak());
                fichiers::renommer(depot.chemin_tmp(), depot.chemin());
                fichiers::synchroniser_dossier(dossier);
            }));
        };
        if (r % 2) {
            ecriture();
            plancher();
        } else {
            plancher();
            ecriture();
        }

        const auto lecture = [&] {
            lire.push_back(mesurer_ms([&] { taille += depot.charger().first.notes.size(); }));
        };
        const auto plancher_lecture = [&] {
            plancher_lire.push_back(mesurer_ms([&] {
                QFile f(depot.chemin());
                if (!f.open(QIODevice::ReadOnly))
                    std::abort();
                const QByteArray contenu = f.readAll();
                taille += Json::parse(contenu.cbegin(), contenu.cend()).size();
            }));
        };
        if (r % 2) {
            lecture();
            plancher_lecture();
        } else {
            plancher_lecture();
            lecture();
        }
        if (taille == 0)
            std::abort();
    }
    return {mediane(texte), mediane(ecrire),        mediane(plancher_ecrire),
            mediane(lire),  mediane(plancher_lire), octets.size()};
}

// Snapshots against a plain save of the same state, alternated, in one folder: the hourly one,
// which writes the bytes just saved, and one taken on demand (before a return to an earlier
// state, before a note leaves the trash), which makes the text again.
struct Instantanes
{
    double horaire;
    double sur_demande;
    double enregistrement;
};

Instantanes mesurer_instantanes(const QString& dossier, int nombre, int repetitions)
{
    const Etat etat = etat_de(nombre);
    Depot depot(dossier);
    QDateTime maintenant(QDate(2026, 6, 1), QTime(9, 0));
    // Each in a folder of its own: a snapshot on demand resets the hour of the next hourly one.
    QTemporaryDir ailleurs;
    Historique historique(dossier, [&maintenant] { return maintenant; });
    Historique a_la_demande(ailleurs.path(), [&maintenant] { return maintenant; });
    const std::string octets = Depot::texte(etat);
    depot.enregistrer(etat);
    std::vector<double> horaire, sur_demande, enregistrement;
    for (int r = 0; r < repetitions; ++r) {
        maintenant = maintenant.addSecs(INTERVALLE_INSTANTANES_S);
        const std::array<std::function<void()>, 3> mesures{
            [&] {
                horaire.push_back(
                    mesurer_ms([&] { historique.apres_enregistrement(etat, octets); }));
            },
            [&] {
                sur_demande.push_back(mesurer_ms([&] {
                    if (!a_la_demande.prendre(etat))
                        std::abort();
                }));
            },
            [&] { enregistrement.push_back(mesurer_ms([&] { depot.enregistrer(etat); })); }};
        // Each goes first in turn, so that none always finds a warmer disk.
        for (std::size_t k = 0; k < mesures.size(); ++k)
            mesures[(std::size_t(r) + k) % mesures.size()]();
        if (historique.instantanes().front().date != maintenant.toUTC())
            std::abort();
    }
    return {mediane(horaire), mediane(sur_demande), mediane(enregistrement)};
}

struct Annee
{
    int fichiers = 0;
    qint64 octets = 0;
    qint64 plus_gros = 0;
};

// A year of snapshots on a clock that runs the year: every hour from 9:00 to 17:00, each
// day a few notes edited.
Annee simuler_une_annee(const QString& dossier, int nombre, int longueur)
{
    Etat etat = etat_de(nombre, longueur);
    QDateTime maintenant(QDate(2026, 1, 5), QTime(9, 0));
    Historique historique(dossier, [&maintenant] { return maintenant; });
    std::mt19937 alea(7);
    for (int jour = 0; jour < 365; ++jour) {
        for (int heure = 9; heure <= 17; ++heure) {
            maintenant = QDateTime(QDate(2026, 1, 5).addDays(jour), QTime(heure, 0));
            for (int k = 0; k < 3; ++k) {
                Note& note =
                    *std::next(etat.notes.begin(), std::ptrdiff_t(alea() % etat.notes.size()));
                note.texte = note.texte.mid(1) + u'x';
            }
            historique.apres_enregistrement(etat, Depot::texte(etat));
        }
    }
    Annee annee;
    for (const QFileInfo& f : QDir(historique.dossier()).entryInfoList(QDir::Files)) {
        ++annee.fichiers;
        annee.octets += f.size();
        annee.plus_gros = std::max(annee.plus_gros, f.size());
    }
    return annee;
}

} // namespace

struct Fusion
{
    double fusion;
    double lecture_et_fusion;
    double enregistrement;
};

Fusion mesurer_fusion(const QString& dossier, int nombre, int repetitions)
{
    // Notes in a synced folder: each says what it derives from once changed.
    Etat base = etat_de(nombre);
    marquer_partagees(base);
    Etat nous = base;
    Etat eux = base;
    int i = 0;
    for (auto n = nous.notes.begin(), e = eux.notes.begin(); n != nous.notes.end(); ++n, ++e, ++i)
        if (i % (nombre / 10) == 0)
            n->texte += QStringLiteral(" ici");
        else if (i % (nombre / 10) == 1)
            e->texte += QStringLiteral(" là-bas");
    eux.notes.push_back(Note::nouvelle(10, 10));
    const Etat eux_lu =
        *Depot::depuis_texte(QByteArray::fromStdString(Depot::texte(eux)), QString());
    Depot depot(dossier);
    std::vector<double> fusion, lecture, enregistrement;
    for (int r = 0; r < repetitions; ++r) {
        enregistrement.push_back(mesurer_ms([&] { depot.enregistrer(nous); }));
        // This machine wrote the base, then its changes; the other machine's file follows.
        Synchro synchro(depot.chemin());
        synchro.retenir(base, Depot::texte(base));
        synchro.retenir(nous, Depot::texte(nous));
        depot.enregistrer(eux);
        fusion.push_back(
            mesurer_ms([&] { fusionner(synchro.base(), nous, eux_lu, synchro.anciennes()); }));
        lecture.push_back(mesurer_ms([&] {
            const Synchro::Releve releve = synchro.examiner();
            fusionner(synchro.base(), nous, releve.etat, synchro.anciennes());
        }));
    }
    return {mediane(fusion), mediane(lecture), mediane(enregistrement)};
}

void tableau_fusion()
{
    std::printf("\nMerge of another writer's change against one save, medians\n\n");
    std::printf("%6s | %10s %6s | %10s %6s | %10s | %6s\n", "notes", "merge ms", "ratio",
                "+read ms", "ratio", "save ms", "goal");
    for (const auto& [nombre, repetitions] : {std::pair{100, 51}, {1000, 51}}) {
        QTemporaryDir ici;
        const Fusion m = mesurer_fusion(ici.path(), nombre, repetitions);
        std::printf("%6d | %10.3f %6.2f | %10.3f %6.2f | %10.3f | %6.2f\n", nombre, m.fusion,
                    m.fusion / m.enregistrement, m.lecture_et_fusion,
                    m.lecture_et_fusion / m.enregistrement, m.enregistrement, 1.0);
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dossier;
    if (!dossier.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    // --fusion: the merge alone, the last table.
    if (app.arguments().contains(QStringLiteral("--fusion"))) {
        tableau_fusion();
        return 0;
    }
    std::printf("State file in %s, medians\n\n", qPrintable(dossier.path()));
    std::printf("%6s %10s | %10s %10s %6s %10s | %10s %10s %6s\n", "notes", "bytes", "write ms",
                "floor ms", "ratio", "(text ms)", "read ms", "floor ms", "ratio");
    for (const auto& [nombre, repetitions] : {std::pair{100, 51}, {1000, 51}, {10000, 11}}) {
        const Mesure m = mesurer(dossier.path(), nombre, repetitions);
        std::printf("%6d %10zu | %10.3f %10.3f %6.2f %10.3f | %10.3f %10.3f %6.2f\n", nombre,
                    m.octets, m.ecrire, m.plancher_ecrire, m.ecrire / m.plancher_ecrire, m.texte,
                    m.lire, m.plancher_lire, m.lire / m.plancher_lire);
    }

    std::printf("\nSnapshots against a plain save of the same state, medians: hourly (the bytes "
                "just saved), on demand (the text made again)\n\n");
    std::printf("%6s | %10s %6s | %10s %6s | %10s | %6s\n", "notes", "hourly ms", "ratio",
                "demand ms", "ratio", "save ms", "goal");
    for (const auto& [nombre, repetitions] : {std::pair{100, 51}, {1000, 51}}) {
        QTemporaryDir ici;
        const Instantanes m = mesurer_instantanes(ici.path(), nombre, repetitions);
        std::printf("%6d | %10.3f %6.2f | %10.3f %6.2f | %10.3f | %6.2f\n", nombre, m.horaire,
                    m.horaire / m.enregistrement, m.sur_demande, m.sur_demande / m.enregistrement,
                    m.enregistrement, 1.2);
    }

    std::printf("\nhistorique/ after a simulated year, 9 snapshots a working day\n\n");
    QTemporaryDir annee_ici;
    const Annee annee = simuler_une_annee(annee_ici.path(), 100, 500);
    std::printf("%6s %6s | %6s %10s %12s | %8s\n", "notes", "chars", "files", "MB", "largest KB",
                "goal MB");
    std::printf("%6d %6d | %6d %10.2f %12.1f | %8d\n", 100, 500, annee.fichiers,
                double(annee.octets) / 1e6, double(annee.plus_gros) / 1e3, 50);

    tableau_fusion();
    return 0;
}

// Time to write and to read the state file, against floors measured in the same run:
// writing against the same bytes written at once with the same fsync and renames, reading
// against the same bytes read and parsed by nlohmann::ordered_json alone. "text ms" is
// Depot::texte alone, the part of a write that its floor does not do.

#include "depot.h"
#include "fichiers.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// About 300 characters per note, with what real notes hold: accents, checklist lines,
// line breaks, a quote now and then.
Etat etat_de(int nombre)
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
        while (texte.size() < 300) {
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dossier;
    if (!dossier.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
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
    return 0;
}

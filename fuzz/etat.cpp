// libFuzzer target for the state-file reader: bytes in, a state or "unreadable" out.
//
// An input whose first byte is 0x10 to 0x1F is loaded by Depot::charger from a data folder
// of its own. The low bits of that byte say which files are there (1: notes.json,
// 2: notes.json.tmp, 4: notes.json.bak; 8: notes.json is a folder), and the rest of the
// input, cut at each 0xFF byte (which no UTF-8 text holds), gives their contents in that
// order. Any other input is the text of one state file, read by Depot::depuis_texte.
//
// Besides a crash, a sanitizer report or a failure escaping, the target stops on a state
// that does not read back unchanged once written, on files that loading changed against
// the rules (only an unreadable main file is ever moved, and only aside, whole), and on a
// text that the JSON library's own strict parser reads into a state that the reader does not
// give, or gives otherwise: the reader's pass over the bytes must find the same strings and
// numbers as the parser, or a good file would be set aside.

#include "depot.h"
#include "journal.h"
#include "modele.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

std::unique_ptr<QTemporaryDir> g_journal;
std::unique_ptr<QTemporaryDir> g_donnees;

[[noreturn]] void echec(const char* raison)
{
    std::fprintf(stderr, "fuzz_etat: %s\n", raison);
    std::abort();
}

void verifier_aller_retour(const Etat& etat)
{
    const std::string texte = Depot::texte(etat);
    const std::optional<Etat> relu =
        Depot::depuis_texte(QByteArray::fromStdString(texte), QStringLiteral("aller-retour"));
    if (!relu)
        echec("a state written cannot be read back");
    if (*relu != etat)
        echec("a state written reads back different");
}

// The bytes of a file, or nothing when there is no such file (or a folder of that name).
std::optional<QByteArray> contenu(const QString& chemin)
{
    QFile f(chemin);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

void ecrire(const QString& chemin, const QByteArray& octets)
{
    QFile f(chemin);
    if (!f.open(QIODevice::WriteOnly) || f.write(octets) != octets.size())
        echec("cannot write into the data folder");
}

void charger(std::uint8_t fichiers, const QByteArray& reste)
{
    const QString dossier = g_donnees->path();
    QDir(dossier).removeRecursively();
    if (!QDir().mkpath(dossier))
        echec("cannot create the data folder");

    Depot depot(dossier);
    const QList<QByteArray> parties = reste.split('\xFF');
    const QString chemins[] = {depot.chemin(), depot.chemin_tmp(), depot.chemin_bak()};
    const bool dossier_principal = fichiers & 8;
    for (int i = dossier_principal ? 1 : 0; i < 3; ++i)
        if (fichiers & (1 << i))
            ecrire(chemins[i], i < parties.size() ? parties[i] : QByteArray());
    if (dossier_principal && !QDir().mkpath(depot.chemin() + QStringLiteral("/dedans")))
        echec("cannot create a folder in the main file's place");
    // A temporary file newer than the main file would be taken instead of it (a rule of its
    // own, tested apart): written after it here, it is given the main file's time.
    if ((fichiers & 3) == 3 && !dossier_principal) {
        QFile t(depot.chemin_tmp());
        if (!t.open(QIODevice::ReadWrite)
            || !t.setFileTime(QFileInfo(depot.chemin()).lastModified(),
                              QFileDevice::FileModificationTime))
            echec("cannot set the temporary file's time");
    }
    const std::optional<QByteArray> principal = contenu(depot.chemin());
    const std::optional<QByteArray> tmp = contenu(depot.chemin_tmp());
    const std::optional<QByteArray> bak = contenu(depot.chemin_bak());
    const bool principal_present = dossier_principal || principal;

    // With no main file, a readable temporary file is renamed into its place.
    const bool tmp_promu =
        !principal_present && tmp && Depot::depuis_texte(*tmp, depot.chemin_tmp()).has_value();
    const std::optional<QByteArray> tmp_apres = tmp_promu ? std::nullopt : tmp;
    const std::optional<QByteArray> principal_apres = tmp_promu ? tmp : principal;

    const auto [etat, incident] = depot.charger();

    verifier_aller_retour(etat);
    if (contenu(depot.chemin_tmp()) != tmp_apres || contenu(depot.chemin_bak()) != bak)
        echec("loading changed the temporary file or the backup against the rules");
    const QStringList mis_de_cote = QDir(dossier).entryList(
        {QStringLiteral("notes.json.corrompu-*")}, QDir::AllEntries | QDir::Hidden);
    if (incident.has_value() != (principal_present && mis_de_cote.size() == 1))
        echec("an incident without the main file set aside, or the reverse");
    if (incident) {
        if (QFileInfo::exists(depot.chemin()))
            echec("an unreadable main file left in place");
        if (!dossier_principal && contenu(QDir(dossier).filePath(mis_de_cote.first())) != principal)
            echec("the main file set aside is not whole");
    } else if (contenu(depot.chemin()) != principal_apres || !mis_de_cote.isEmpty()) {
        echec("a loading without incident changed the main file");
    }
}

// A note given a fresh random id (its id was not a text, or repeated an earlier one) has no
// id to compare: those are blanked in `etat`, at the places `frais` marks, notes then trash.
void effacer_ids_frais(Etat& etat, const std::vector<bool>& frais)
{
    std::size_t i = 0;
    for (ListeNotes* liste : {&etat.notes, &etat.corbeille})
        for (Note& note : *liste)
            if (i < frais.size() && frais[i++])
                note.id.clear();
}

// The state that the library's plain strict parser and the record conversion give, when
// both accept the text, with the places of the fresh ids. The format has no byte-order
// mark, which the parser would skip.
std::optional<std::pair<Etat, std::vector<bool>>> reference(const QByteArray& octets)
{
    if (octets.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    const JsonLu valeur = JsonLu::parse(octets.cbegin(), octets.cend(), nullptr, false);
    if (valeur.is_discarded() || !valeur.is_object())
        return std::nullopt;
    std::optional<Etat> etat;
    try {
        etat = Etat::depuis_dict(valeur);
    } catch (const ErreurConversion&) {
    } catch (const JsonLu::exception&) {
    }
    if (!etat)
        return std::nullopt;
    std::vector<bool> frais;
    std::set<std::string> vus;
    for (const char* liste : {"notes", "corbeille"}) {
        const auto membre = valeur.find(liste);
        if (membre == valeur.end() || !membre->is_array())
            continue;
        for (const JsonLu& note : *membre) {
            const auto id = note.find("id");
            frais.push_back(id == note.end() || !id->is_string()
                            || !vus.insert(id->get<std::string>()).second);
        }
    }
    effacer_ids_frais(*etat, frais);
    return std::make_pair(std::move(*etat), std::move(frais));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_journal = std::make_unique<QTemporaryDir>();
    g_donnees = std::make_unique<QTemporaryDir>();
    if (!g_journal->isValid() || !g_donnees->isValid())
        echec("no temporary folder");
    journal::configurer(g_journal->path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille)
{
    const QByteArray octets(reinterpret_cast<const char*>(donnees), qsizetype(taille));
    if (taille > 0 && (donnees[0] & 0xF0) == 0x10) {
        charger(donnees[0] & 0x0F, octets.mid(1));
    } else {
        const std::optional<Etat> etat = Depot::depuis_texte(octets, QStringLiteral("notes.json"));
        if (const auto attendu = reference(octets)) {
            if (!etat)
                echec("a text the JSON library reads into a state is found unreadable");
            Etat compare = *etat;
            effacer_ids_frais(compare, attendu->second);
            if (compare != attendu->first)
                echec("a text reads into another state than the JSON library gives");
        }
        if (etat)
            verifier_aller_retour(*etat);
    }
    return 0;
}

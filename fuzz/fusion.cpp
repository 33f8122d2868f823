// libFuzzer target for the merge: bytes in, a base and two states that both came from it,
// merged.
//
// The first byte gives the base's notes, each from two bytes (its id among a few letters,
// its text, whether it is in the trash), up to a 0xFF byte. What follows, cut at the next
// 0xFF byte, is a list of edits for our side, then for theirs: each a byte naming the edit (change
// a text, move, recolour, fold, delete, drop from the trash, restore, add a note) and a byte naming
// the note and the value. Texts are drawn from a small set, so both sides often make the same
// change, or change the same note.
//
// Besides a crash or a sanitizer report, the target stops on a merge that loses a text:
// every text that either side wrote (a desktop note whose text differs from the base's for
// its id, or that the base does not hold) must be on the merged desktop, as it is or marked
// as the other side's version. It also stops on a repeated or empty id, and on a merge that
// changes a state merged with itself, or does not give a side's desktop when the other side
// changed nothing.

#include "fusion.h"

#include <QHash>
#include <QSet>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

[[noreturn]] void echec(const char* raison)
{
    std::fprintf(stderr, "fuzz_fusion: %s\n", raison);
    std::abort();
}

struct Lecteur
{
    const std::uint8_t* donnees;
    std::size_t taille;
    std::size_t i = 0;

    bool fini() const { return i >= taille || donnees[i] == 0xFF; }
    std::uint8_t suivant() { return fini() ? 0 : donnees[i++]; }
    void passer_separateur()
    {
        if (i < taille && donnees[i] == 0xFF)
            ++i;
    }
};

QString texte_de(std::uint8_t v)
{
    // Two lines for odd values, so that the conflict mark lands within a text.
    return v % 2 ? QStringLiteral("v%1\nsuite").arg(v % 16) : QStringLiteral("v%1").arg(v % 16);
}

QString id_de(std::uint8_t v, int cote = 0)
{
    // Each side adds notes of ids of its own, as fresh random ids would be.
    return QString(QChar(u'a' + cote * 12 + v % 12));
}

bool tient(const Etat& etat, const QString& id)
{
    for (const ListeNotes* liste : {&etat.notes, &etat.corbeille})
        for (const Note& n : *liste)
            if (n.id == id)
                return true;
    return false;
}

template <typename Liste>
auto a_la_place(Liste& liste, std::uint8_t v)
{
    return std::next(liste.begin(), std::ptrdiff_t(v % liste.size()));
}

void modifier(Etat& etat, Lecteur& lecteur, int cote)
{
    while (!lecteur.fini()) {
        const std::uint8_t quoi = lecteur.suivant();
        const std::uint8_t v = lecteur.suivant();
        ListeNotes& bureau = etat.notes;
        ListeNotes& corbeille = etat.corbeille;
        switch (quoi % 8) {
        case 0:
            if (!bureau.empty())
                a_la_place(bureau, v)->texte = texte_de(v / 8);
            break;
        case 1:
            if (!bureau.empty())
                a_la_place(bureau, v)->x += 1 + v % 3;
            break;
        case 2:
            if (!bureau.empty())
                a_la_place(bureau, v)->couleur = PALETTE[v % PALETTE.size()].first;
            break;
        case 3:
            if (!bureau.empty())
                a_la_place(bureau, v)->repliee ^= true;
            break;
        case 4:
            if (!bureau.empty()) {
                corbeille.splice(corbeille.begin(), bureau, a_la_place(bureau, v));
                if (corbeille.size() > std::size_t(TAILLE_CORBEILLE))
                    corbeille.resize(TAILLE_CORBEILLE);
            }
            break;
        case 5:
            if (!corbeille.empty())
                corbeille.erase(a_la_place(corbeille, v));
            break;
        case 6:
            if (!corbeille.empty())
                bureau.splice(bureau.end(), corbeille, a_la_place(corbeille, v));
            break;
        default:
            if (!tient(etat, id_de(v, cote))) {
                Note n;
                n.id = id_de(v, cote);
                n.texte = texte_de(v / 12);
                bureau.push_back(n);
            }
        }
    }
    lecteur.passer_separateur();
}

void verifier_ids(const Etat& etat)
{
    QSet<QString> vus;
    for (const ListeNotes* liste : {&etat.notes, &etat.corbeille})
        for (const Note& n : *liste) {
            if (n.id.isEmpty() || vus.contains(n.id))
                echec("an empty or repeated id");
            vus.insert(n.id);
        }
}

void verifier_textes(const Etat& base, const Etat& cote, const Etat& fusion)
{
    QHash<QString, QString> avant;
    for (const ListeNotes* liste : {&base.notes, &base.corbeille})
        for (const Note& n : *liste)
            avant.insert(n.id, n.texte);
    QSet<QString> gardes;
    for (const Note& n : fusion.notes)
        gardes.insert(n.texte);
    for (const Note& n : cote.notes) {
        const auto b = avant.constFind(n.id);
        if (b != avant.constEnd() && *b == n.texte)
            continue;
        if (!gardes.contains(n.texte) && !gardes.contains(marquer_conflit(n.texte)))
            echec("a text written on one side is not on the merged desktop");
    }
}

QHash<QString, Note> par_id(const ListeNotes& liste)
{
    QHash<QString, Note> h;
    for (const Note& n : liste)
        h.insert(n.id, n);
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille)
{
    Lecteur lecteur{donnees, taille};
    Etat base;
    for (int n = lecteur.suivant() % 9; n > 0 && !lecteur.fini(); --n) {
        const std::uint8_t v = lecteur.suivant();
        Note note;
        note.id = id_de(v);
        note.texte = texte_de(lecteur.suivant());
        if (tient(base, note.id))
            continue;
        if (v & 0x80 && base.corbeille.size() < std::size_t(TAILLE_CORBEILLE))
            base.corbeille.push_back(note);
        else
            base.notes.push_back(note);
    }
    lecteur.passer_separateur();
    Etat nous = base;
    modifier(nous, lecteur, 1);
    Etat eux = base;
    modifier(eux, lecteur, 2);

    const BilanFusion bilan = fusionner(base, nous, eux);
    verifier_ids(bilan.etat);
    verifier_textes(base, nous, bilan.etat);
    verifier_textes(base, eux, bilan.etat);
    if (bilan.etat.corbeille.size() > std::size_t(TAILLE_CORBEILLE))
        echec("a trash beyond its size");

    if (fusionner(bilan.etat, bilan.etat, bilan.etat).etat != bilan.etat)
        echec("a state merged with itself changed");
    if (par_id(fusionner(base, base, eux).etat.notes) != par_id(eux.notes)
        || par_id(fusionner(base, nous, base).etat.notes) != par_id(nous.notes))
        echec("a side's desktop not taken when the other changed nothing");

    const BilanFusion copie = fusionner_sans_base(nous, eux);
    verifier_ids(copie.etat);
    verifier_textes(Etat(), nous, copie.etat);
    return 0;
}

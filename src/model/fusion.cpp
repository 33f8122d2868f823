#include "fusion.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

// A field is one or more members that change together: equal when all are, taken whole.
template <typename T, auto... membres>
struct Champ
{
    static bool egaux(const T& a, const T& b) { return ((a.*membres == b.*membres) && ...); }
    static void copier(T& cible, const T& source) { ((cible.*membres = source.*membres), ...); }
};

struct ChampNote
{
    bool (*egaux)(const Note&, const Note&);
    void (*copier)(Note&, const Note&);
    // Changed differently on both sides, the other side's version is kept as a copy of the
    // note. Only the text is worth a copy: losing it loses the user's words, while a place or
    // a colour chosen on the other machine is just superseded.
    bool copie_sur_conflit;
};

template <auto... membres>
constexpr ChampNote champ_note(bool copie_sur_conflit = false)
{
    return {&Champ<Note, membres...>::egaux, &Champ<Note, membres...>::copier, copie_sur_conflit};
}

// Every field of a note but its id and its date; a new member of Note joins here.
const ChampNote CHAMPS_NOTE[] = {
    champ_note<&Note::texte>(true),
    champ_note<&Note::x, &Note::y, &Note::largeur, &Note::hauteur>(),
    champ_note<&Note::couleur>(),
    champ_note<&Note::repliee, &Note::hauteur_depliee>(),
    champ_note<&Note::zoom>(),
};

struct ChampReglage
{
    bool (*egaux)(const Reglages&, const Reglages&);
    void (*copier)(Reglages&, const Reglages&);
};

template <auto... membres>
constexpr ChampReglage champ_reglage()
{
    return {&Champ<Reglages, membres...>::egaux, &Champ<Reglages, membres...>::copier};
}

// Every setting shared between machines; a new member of Reglages joins here. The zone and
// the start with the session are left out: they describe this machine's screens and session,
// and taking another machine's would move every note here, or start the program with a
// session that never asked for it.
const ChampReglage CHAMPS_REGLAGES[] = {
    champ_reglage<&Reglages::raccourci_masquer>(),
    champ_reglage<&Reglages::raccourci_nouvelle>(),
    champ_reglage<&Reglages::papier>(),
};

enum class Lieu { Absente, Corbeille, Bureau };

struct Place
{
    Lieu lieu = Lieu::Absente;
    const Note* note = nullptr;
};

QHash<QString, Place> indexer(const Etat& etat)
{
    QHash<QString, Place> index;
    index.reserve(qsizetype(etat.notes.size() + etat.corbeille.size()));
    for (const Note& n : etat.notes)
        index.insert(n.id, {Lieu::Bureau, &n});
    for (const Note& n : etat.corbeille)
        index.insert(n.id, {Lieu::Corbeille, &n});
    return index;
}

bool modifiee(const Note* base, const Note* version)
{
    if (!base || !version)
        return base != version;
    return std::any_of(std::begin(CHAMPS_NOTE), std::end(CHAMPS_NOTE),
                       [&](const ChampNote& c) { return !c.egaux(*base, *version); });
}

// Our version with the other side's changes; true when the texts conflict. `anciennes`: the
// note in earlier bases, where it was.
bool fusionner_note(const Note* base, const Note& nous, const Note& eux, Note& resultat,
                    const std::vector<const Note*>& anciennes)
{
    resultat = nous;
    bool conflit = false;
    for (const ChampNote& champ : CHAMPS_NOTE) {
        if (champ.egaux(nous, eux))
            continue;
        if (std::any_of(anciennes.begin(), anciennes.end(),
                        [&](const Note* ancienne) { return champ.egaux(*ancienne, eux); }))
            continue;
        if (base && champ.egaux(*base, nous))
            champ.copier(resultat, eux);
        else if (!base || !champ.egaux(*base, eux))
            conflit = conflit || champ.copie_sur_conflit;
    }
    // Dates of one format compare as texts.
    resultat.modifiee_le = std::max(nous.modifiee_le, eux.modifiee_le);
    return conflit;
}

Note copie_de_conflit(const Note& version, const Note& note)
{
    Note copie = version;
    copie.id = Note::nouvelle(0, 0).id;
    copie.texte = marquer_conflit(version.texte);
    copie.x = borner_int(qint64(note.x) + DECALAGE_CONFLIT);
    copie.y = borner_int(qint64(note.y) + DECALAGE_CONFLIT);
    copie.origine.clear();
    copie.empreinte_ecrite.clear();
    return copie;
}

// The version both sides derive from, among those this process held (`base`, then
// `anciennes`, newest first): the newer of theirs itself, when it is one of them (an older
// file come back), and the one it names (it was put back on purpose when that one is newer).
// Nothing when neither was held here.
const Note* depart_commun(const Note* base, const Note& eux,
                          const std::vector<const Note*>& anciennes)
{
    const QString version = empreinte(eux);
    // Changed since its writer fingerprinted it (by hand): it derives from what was written.
    const QString nommee = !eux.empreinte_ecrite.isEmpty() && eux.empreinte_ecrite != version
                             ? eux.empreinte_ecrite
                             : eux.origine;
    std::vector<const Note*> tenues;
    if (base)
        tenues.push_back(base);
    tenues.insert(tenues.end(), anciennes.begin(), anciennes.end());
    for (const Note* n : tenues) {
        const QString e = empreinte(*n);
        if (e == version || (!nommee.isEmpty() && e == nommee))
            return n;
    }
    return nullptr;
}

Lieu fusionner_lieux(Lieu base, Lieu nous, Lieu eux)
{
    // Held by both with no base: by our side, a conflict copy that comes after it.
    if (base == Lieu::Absente && nous != Lieu::Absente)
        return nous;
    if (nous == base)
        return eux;
    if (eux == base || nous == eux)
        return nous;
    // Moved differently on both sides: the place that keeps the most of the note.
    return std::max(nous, eux);
}

} // namespace

QString marquer_conflit(const QString& texte)
{
    qsizetype fin = 0;
    while (fin < texte.size() && texte.at(fin) != u'\n' && texte.at(fin) != u'\r')
        ++fin;
    return texte.left(fin) + MARQUE_CONFLIT + texte.mid(fin);
}

BilanFusion fusionner(const Etat& base, const Etat& nous, const Etat& eux,
                      const Versions& anciennes)
{
    BilanFusion bilan;
    Etat& etat = bilan.etat;

    etat.reglages = nous.reglages;
    for (const ChampReglage& champ : CHAMPS_REGLAGES)
        if (champ.egaux(base.reglages, nous.reglages))
            champ.copier(etat.reglages, eux.reglages);

    const QHash<QString, Place> ib = indexer(base);
    const QHash<QString, Place> in = indexer(nous);
    const QHash<QString, Place> ie = indexer(eux);
    const auto anciennes_de = [&](const QString& id) {
        std::vector<const Note*> versions;
        if (const auto it = anciennes.constFind(id); it != anciennes.constEnd())
            for (const Note& ancienne : *it)
                versions.push_back(&ancienne);
        return versions;
    };

    // The trash's merged notes by id, then its order: what either side deleted since the
    // base (ours first), what this merge deletes, what both held already.
    QHash<QString, std::vector<Note>> en_corbeille;
    std::vector<QString> rangs[4];
    QSet<QString> vus;
    for (const ListeNotes* liste : {&nous.notes, &eux.notes, &nous.corbeille, &eux.corbeille})
        for (const Note& n : *liste) {
            if (vus.contains(n.id))
                continue;
            vus.insert(n.id);
            const Place b = ib.value(n.id);
            const Place o = in.value(n.id);
            const Place t = ie.value(n.id);
            Lieu lieu = fusionner_lieux(b.lieu, o.lieu, t.lieu);
            if (b.lieu == Lieu::Bureau && lieu != Lieu::Bureau) {
                // Deleted on one side: changed on the other, it stays; else to the trash.
                if ((o.lieu == Lieu::Bureau && modifiee(b.note, o.note))
                    || (t.lieu == Lieu::Bureau && modifiee(b.note, t.note)))
                    lieu = Lieu::Bureau;
                else if (lieu == Lieu::Absente
                         && (o.lieu == Lieu::Bureau || t.lieu == Lieu::Bureau))
                    lieu = Lieu::Corbeille;
            }
            if (lieu == Lieu::Absente)
                continue;

            std::vector<Note> versions(1);
            if (o.note && t.note) {
                // Most notes do not differ: their earlier versions are not looked at.
                std::vector<const Note*> anciennes_versions =
                    *o.note == *t.note ? std::vector<const Note*>() : anciennes_de(n.id);
                const Note* depart = b.note;
                if (!anciennes_versions.empty()) {
                    // Known to derive from a version held here: the older ones say nothing.
                    if (const Note* commun = depart_commun(b.note, *t.note, anciennes_versions)) {
                        depart = commun;
                        anciennes_versions.clear();
                    }
                }
                if (fusionner_note(depart, *o.note, *t.note, versions[0], anciennes_versions)) {
                    versions.push_back(copie_de_conflit(*t.note, versions[0]));
                    ++bilan.conflits;
                }
            } else {
                versions[0] = o.note ? *o.note : *t.note;
            }
            // Theirs is in their file: from now on, what differs from it is ours to tell.
            if (t.note)
                versions[0].origine = empreinte(*t.note);
            versions[0].empreinte_ecrite.clear();

            // The other side's version goes where the user sees it, even beside a note that
            // stays deleted: the trash would soon let it go.
            for (std::size_t i = lieu == Lieu::Bureau ? 0 : 1; i < versions.size(); ++i)
                etat.notes.push_back(std::move(versions[i]));
            versions.resize(1);
            if (lieu == Lieu::Bureau)
                continue;
            int rang = 3;
            if (o.lieu == Lieu::Corbeille && b.lieu != Lieu::Corbeille)
                rang = 0;
            else if (t.lieu == Lieu::Corbeille && b.lieu != Lieu::Corbeille)
                rang = 1;
            else if (o.lieu != Lieu::Corbeille && t.lieu != Lieu::Corbeille)
                rang = 2;
            en_corbeille.insert(n.id, std::move(versions));
            rangs[rang].push_back(n.id);
        }
    // Each group in the order of the trash it came from: ours, then theirs.
    const auto ordre = [](const ListeNotes& liste) {
        QHash<QString, int> o;
        int i = 0;
        for (const Note& n : liste)
            o.insert(n.id, i++);
        return o;
    };
    const QHash<QString, int> on = ordre(nous.corbeille);
    const QHash<QString, int> oe = ordre(eux.corbeille);
    const auto avant = [&](const QString& a, const QString& b) {
        const int ra = on.value(a, int(on.size()) + oe.value(a));
        const int rb = on.value(b, int(on.size()) + oe.value(b));
        return ra < rb;
    };
    for (std::vector<QString>& groupe : rangs) {
        std::stable_sort(groupe.begin(), groupe.end(), avant);
        for (const QString& id : groupe)
            for (Note& v : en_corbeille[id])
                if (etat.corbeille.size() < std::size_t(TAILLE_CORBEILLE))
                    etat.corbeille.push_back(std::move(v));
    }
    return bilan;
}

namespace {

// The same notes, in whatever order: two machines that merged the same changes may list
// them differently, and answering the other's order with ours would never end.
bool memes_notes(const ListeNotes& a, const ListeNotes& b)
{
    if (a.size() != b.size())
        return false;
    QHash<QString, const Note*> index;
    index.reserve(qsizetype(a.size()));
    for (const Note& n : a)
        index.insert(n.id, &n);
    return std::all_of(b.begin(), b.end(), [&](const Note& n) {
        const Note* autre = index.value(n.id);
        return autre && *autre == n;
    });
}

} // namespace

void marquer_partagees(Etat& etat)
{
    for (ListeNotes* liste : {&etat.notes, &etat.corbeille})
        for (Note& n : *liste)
            if (n.origine.isEmpty())
                n.origine = empreinte(n);
}

void deriver_du_present(const Etat& present, Etat& remis)
{
    QHash<QString, const Note*> presentes;
    for (const ListeNotes* liste : {&present.notes, &present.corbeille})
        for (const Note& n : *liste)
            presentes.insert(n.id, &n);
    for (ListeNotes* liste : {&remis.notes, &remis.corbeille})
        for (Note& n : *liste)
            if (const Note* p = presentes.value(n.id)) {
                // Unchanged, it stays where it stood between machines.
                if (*p == n)
                    n.origine = p->origine;
                else if (!p->origine.isEmpty())
                    n.origine = empreinte(*p);
            }
}

bool meme_contenu_partage(const Etat& a, const Etat& b)
{
    return memes_notes(a.notes, b.notes) && memes_notes(a.corbeille, b.corbeille)
        && std::all_of(std::begin(CHAMPS_REGLAGES), std::end(CHAMPS_REGLAGES),
                       [&](const ChampReglage& c) { return c.egaux(a.reglages, b.reglages); });
}

BilanFusion fusionner_sans_base(const Etat& nous, const Etat& copie)
{
    // The copy's settings as the base: none of them counts as changed there.
    Etat base;
    base.reglages = copie.reglages;
    return fusionner(base, nous, copie);
}

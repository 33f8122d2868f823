#pragma once

#include "modele.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Earlier versions of the whole state, kept as complete state files in a folder of the data
// folder, so that a note emptied or deleted by mistake, or lost in an incident, can be
// brought back long after the backup and the trash have moved on.

// At most one snapshot an hour while notes change.
constexpr qint64 INTERVALLE_INSTANTANES_S = 3600;
constexpr qint64 JOUR_S = 24 * 3600;
// Ages up to which every snapshot is kept, then one a day, then one a week; older ones go.
constexpr qint64 GARDER_TOUS_S = JOUR_S;
constexpr qint64 GARDER_UN_PAR_JOUR_S = 30 * JOUR_S;
constexpr qint64 GARDER_UN_PAR_SEMAINE_S = 365 * JOUR_S;

// Which of the snapshots taken at `dates` are kept at `maintenant`: every one of the last day
// (and any dated after `maintenant`, when the clock went back), then the oldest of each
// calendar day up to 30 days, then the oldest of each week (Monday to Sunday) up to a year.
// Days and weeks are those of `maintenant`'s time zone. Keeping the oldest makes the rule
// stable: a snapshot kept once is kept at every later thinning until it leaves its tier, and
// the next tier keeps it again if it was the oldest of its week.
std::vector<bool> a_garder(const std::vector<QDateTime>& dates, const QDateTime& maintenant);

// What differs for one note between a snapshot and the present state.
struct Difference
{
    enum class Sorte {
        Modifiee,  // on the desktop in both, with another text
        Supprimee, // on the desktop then, no longer now (in the trash, or gone)
        Effacee,   // in the trash then, nowhere now: dropped from the trash
        Ajoutee,   // on the desktop now, not then
    };
    Sorte sorte;
    // The note as the snapshot holds it; for an added note, as it is now.
    Note version;
    // Short excerpts of the text then and now, around the first change for a changed note;
    // empty where the note does not exist.
    QString avant;
    QString apres;
    // A removed note that the trash still holds.
    bool dans_la_corbeille = false;
};

// What differs between a snapshot and the present: changed and removed notes in the
// snapshot's order, then the notes dropped from the trash, then the added ones. Only texts are
// compared: a note moved or recoloured is the same note.
std::vector<Difference> differences(const Etat& instantane, const Etat& present);

// A snapshot file of the folder.
struct Instantane
{
    enum class Motif {
        Regulier,
        // Taken just before the state was replaced by an earlier one, so that the step can
        // itself be undone.
        AvantRetour,
    };
    QDateTime date; // UTC, to the millisecond
    Motif motif = Motif::Regulier;
    QString chemin;
};

// The snapshots of one data folder.
class Historique
{
public:
    inline static const QString NOM_DOSSIER = QStringLiteral("historique");
    using Horloge = std::function<QDateTime()>;

    // By default the clock is the system's. Touches no file.
    explicit Historique(const QString& dossier_donnees, Horloge horloge = {});

    const QString& dossier() const { return _dossier; }

    // The snapshots in the folder, the newest first. Files of other names (one left half
    // written by a crash, say) are not listed.
    std::vector<Instantane> instantanes() const;
    // The state a snapshot holds; nothing when it cannot be read.
    static std::optional<Etat> lire(const Instantane& instantane);

    // Writes a snapshot of the state now, durably and under its final name only once
    // complete, then thins the folder. A failure is recorded in the journal, once until a
    // snapshot is written again, and never thrown: false.
    bool prendre(const Etat& etat, Instantane::Motif motif = Instantane::Motif::Regulier);
    // After a save of `octets`, the state's text: a snapshot of these very bytes when the last
    // one is at least an hour old.
    void apres_enregistrement(const Etat& etat, const std::string& octets);
    // At start: a snapshot when the last one is more than a day old, or there is none and the
    // state holds notes; the folder is thinned in any case.
    void au_demarrage(const Etat& etat);
    // Before `note` leaves the trash for good: a snapshot of the state that still holds it,
    // unless the last snapshot holds this very version already.
    void avant_perte(const Etat& etat, const Note& note);
    // Removes the snapshots that the thinning rule no longer keeps, and what a crash left
    // half written.
    void eclaircir();

private:
    bool _ecrire(const Etat& etat, const std::string& octets, Instantane::Motif motif);
    QDateTime _maintenant() const;
    // The date of the last snapshot, read from the folder the first time.
    std::optional<QDateTime> _dernier();
    // The state of the last snapshot, read from the folder the first time.
    const Etat* _dernier_etat();

    QString _dossier;
    Horloge _horloge;
    bool _dernier_lu = false;
    std::optional<QDateTime> _date_dernier;
    bool _dernier_etat_lu = false;
    std::optional<Etat> _etat_dernier;
    bool _en_echec = false;
};

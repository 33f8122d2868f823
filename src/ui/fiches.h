#pragma once

#include "recherche.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class Gestionnaire;
struct Note;

// How the list follows typing in a note: once the typing pauses this long, and at least this
// often while it goes on. One update for a burst of keys, not one per key: reading the note
// again and repainting its row costs a good part of what the key itself costs the note.
constexpr int PAUSE_SUIVI_MS = 250;
constexpr int DELAI_SUIVI_MS = 1000;
constexpr int LIGNES_APERCU = 2;

// A stored creation time as the list shows it, "3 mars 2026"; empty when unreadable.
QString date_courte(const QString& iso);

// Every note as one row, the notes on the desktop in their order, then, under a heading, those
// in the trash; only the rows that the request finds. Follows the manager's changes: a note
// typed into is read again when the typing pauses (PAUSE_SUIVI_MS), or after DELAI_SUIVI_MS of
// steady typing, and only its row changes, when what it shows did; a note created, deleted or
// restored moves only its own rows.
class ModeleFiches : public QAbstractListModel
{
    Q_OBJECT

public:
    // What a row shows of its note.
    struct Apercu
    {
        QString titre;
        // Up to LIGNES_APERCU lines after the title's, trimmed.
        QStringList lignes;
        // Where in the text the lines shown end.
        int fin = 0;
        QString date;
        QString couleur;
        bool repliee = false;

        friend bool operator==(const Apercu& a, const Apercu& b)
        {
            return a.titre == b.titre && a.lignes == b.lignes && a.fin == b.fin && a.date == b.date
                && a.couleur == b.couleur && a.repliee == b.repliee;
        }
        friend bool operator!=(const Apercu& a, const Apercu& b) { return !(a == b); }
    };

    struct Fiche
    {
        QString id;
        // Null for the trash's heading. Valid while the row is: the model reads the manager's
        // lists again as soon as they change.
        const Note* note = nullptr;
        bool corbeille = false;
        // Rank of the note in the lists, the heading between them.
        int ordre = 0;
        // The text as last read, and its folded form, what the request is held against.
        QString texte;
        QString plie;
        bool lue = false;
        // Worked out when the row is first shown.
        mutable std::optional<Apercu> apercu;
        // The creation time as shown, and the stored one it comes from: parsing and formatting
        // a date costs more than the rest of the row, and it never changes.
        mutable QString date;
        mutable QString date_lue;
    };

    explicit ModeleFiches(Gestionnaire& gestionnaire, QObject* parent = nullptr);
    ~ModeleFiches() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Keeps the rows whose text holds every word of `saisie`.
    void chercher(const QString& saisie);
    const Requete& requete() const { return _requete; }

    // Null for the heading or out of range.
    const Fiche* fiche(int ligne) const;
    const Apercu& apercu(const Fiche& fiche) const;
    // The row of the note, or -1 when it is not listed.
    int ligne_de(const QString& id) const;
    // Notes listed now, and notes there are, trash included.
    int trouvees() const;
    int total() const { return int(_fiches.size()); }
    // Reads the changes of the notes typed into since the last reading, at once.
    void suivre_maintenant();

signals:
    // Rows came or went.
    void resultats_changes();

private:
    void _synchroniser();
    void _noter(const QString& id);
    void _lire(Fiche& fiche);
    bool _trouvee(const Fiche& fiche) const;
    std::vector<const Fiche*> _lignes_attendues() const;
    // Moves from the rows listed to `lignes` by removing and inserting rows only where they
    // differ.
    void _appliquer(std::vector<const Fiche*> lignes);
    // The first row at or after the note's rank.
    std::vector<const Fiche*>::const_iterator _place(const Fiche& fiche) const;

    Gestionnaire& _gestionnaire;
    Requete _requete;
    // Desktop notes, then trash, in the manager's order.
    std::vector<std::unique_ptr<Fiche>> _fiches;
    QHash<QString, Fiche*> _par_id;
    Fiche _entete;
    // The rows, in rank order.
    std::vector<const Fiche*> _lignes;
    QSet<QString> _a_relire;
    QTimer _suivi;
    // Since the oldest change not read yet.
    QElapsedTimer _attente;
};

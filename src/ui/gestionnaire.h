#pragma once

#include "depot.h"
#include "modele.h"
#include "rect.h"
#include "synchro.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class FenetreNote;
class Historique;

// The deferred saver's timer: a single-shot QTimer.
class MinuteurQt : public Minuteur
{
public:
    MinuteurQt();
    void configurer(std::function<void()> rappel) override;
    void demarrer(int delai_ms) override;
    void arreter() override;

private:
    QTimer _timer;
};

constexpr int DECALAGE = 24;
// New notes step down and right, then start again from the centre after this many.
constexpr int CYCLE_CASCADE = 5;

// Holds one window per listed note, moves notes to and from the trash, shows and hides
// them together, applies a new zone and asks for saves.
class Gestionnaire : public QObject
{
    Q_OBJECT

public:
    Gestionnaire(Etat& etat, Depot& depot, std::unique_ptr<Minuteur> minuteur = {},
                 QObject* parent = nullptr);
    ~Gestionnaire() override;

    void demarrer();
    // From now on each save may take a snapshot, and no note leaves the trash for good
    // without one that holds it; null: no more snapshots.
    void suivre(Historique* historique);
    // A note at the centre of the zone, cascaded, holding `texte`, with the caret at its end.
    FenetreNote* nouvelle_note(const QString& texte = {});
    void supprimer(const QString& id);
    FenetreNote* restaurer_derniere();
    // Brings the note back from the trash, where it was before its deletion (clamped into the
    // zone); null when the trash holds no such note.
    FenetreNote* restaurer(const QString& id);
    // Shows the notes if they were hidden and this one if it was closed, expands it, raises it
    // and gives it the keyboard, with the caret at `position` of its text when that is not
    // negative.
    FenetreNote* amener(const QString& id, int position = -1);
    // Gives the keyboard to the shown note after (sens 1) or before (-1) this one, in the
    // order they were opened, round the end; the note after a collapsed note stays collapsed.
    FenetreNote* activer_voisine(const QString& id, int sens);
    // Brings an earlier version of a note back as a note of its own: beside the note when it
    // is still on the desktop, where it was otherwise; under a new id when the note is still
    // on the desktop or in the trash.
    FenetreNote* ramener(const Note& version);
    // Puts the notes and the trash of `autre` in place of the present ones; the settings stay.
    void remplacer(const Etat& autre);
    // From now on, what another writer changes in the state file is merged into the notes,
    // when asked and before each save; null: no more.
    void synchroniser(Synchro* synchro);
    // Merges a change that another writer made to the state file, if any, into the notes,
    // after a snapshot of the present state. The note being typed into keeps its caret and
    // its undo history. A file caught half written is left for a later call.
    Synchro::Releve::Constat accueillir();
    // Merges the conflict copies that sync tools left in the data folder into the notes, each
    // without a base, after a snapshot; then moves each one into DOSSIER_CONFLITS. A copy that
    // cannot be read (still being written) waits for a later call.
    void accueillir_copies(const QString& dossier);
    // Merges `autre` into the notes without a base, after a snapshot.
    void accueillir_etat(const Etat& autre);

    const Etat& etat() const { return _etat; }
    Rect zone() const { return _etat.reglages.zone; }
    bool visible() const { return _visible; }
    FenetreNote* fenetre(const QString& id) const;
    // Windows in the order they were opened.
    std::vector<FenetreNote*> fenetres() const;

    void basculer_visibilite();
    void montrer();
    void masquer();
    void appliquer_zone(const Rect& zone);
    // Every note on dark papers, or on the palette's own; notes opened later follow.
    void rendre_sombre(bool sombre);
    // Every note with its shadow, or without it where no compositor draws one; notes opened
    // later follow.
    void montrer_ombres(bool ombres);
    // False when the write failed: the notes live only in memory.
    bool enregistrer_maintenant();

signals:
    // Just before each write of the state file: its folder can still be made ready.
    void ecriture_imminente();
    // The first failed save after a success: the state lives only in memory until a save
    // works again.
    void enregistrement_echoue();
    // A note's text, colour or state changed.
    void note_modifiee(const QString& id);
    // A note was created, deleted or restored.
    void liste_changee();
    // Ctrl+F in a note.
    void recherche_demandee();
    // Another writer's changes were merged; `conflits` notes changed on both sides gained a
    // copy of the other version. `reglages` when the settings changed.
    void fusionnee(int conflits, bool reglages);

private:
    void _noter_modification();
    // Makes the live state equal to `etat`, keeping each note that stays (and its window).
    void _adopter(Etat&& etat);
    FenetreNote* _ouvrir(Note& note);
    void _sur_modification(const QString& id);
    // The index of the id's window in _fenetres, or its size when there is none.
    std::size_t _position(const QString& id) const;

    Etat& _etat;
    Depot& _depot;
    Differeur _differeur;
    Historique* _historique = nullptr;
    Synchro* _synchro = nullptr;
    // Writes held back in a row because the state file was half written.
    int _reprises = 0;
    // In insertion order, which zone application follows; at the scale of a desktop a
    // linear lookup by id costs nothing.
    std::vector<std::pair<QString, std::unique_ptr<FenetreNote>>> _fenetres;
    bool _visible = true;
    bool _sombre = false;
    bool _ombres = true;
};

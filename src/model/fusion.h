#pragma once

#include "modele.h"

#include <QHash>
#include <QString>

#include <vector>

// Merging the state this process holds with one that another writer left in the state file
// (a sync tool bringing another machine's changes, a hand edit), so that neither side's
// changes are lost.

// Appended to the first line of the other side's version of a note changed on both sides.
inline const QString MARQUE_CONFLIT = QStringLiteral(" (conflit)");
// How far the other side's version is placed from the note, down and right.
constexpr int DECALAGE_CONFLIT = 24;

// The text with its first line marked as the other side's version.
QString marquer_conflit(const QString& texte);

struct BilanFusion
{
    Etat etat;
    // Notes whose text was changed differently on both sides: each gained a marked copy of
    // the other side's version beside it.
    int conflits = 0;
};

// Three-way merge: `base` is the state both sides started from (the last one this process
// read from or wrote to the file). Per note (by id) and per field, a change on one side only
// is taken; a text changed differently on both sides keeps ours and adds theirs as a marked
// copy under a fresh id; other fields changed on both sides keep ours. A note added on either
// side is kept; one deleted on one side goes to the trash, unless the other side changed it,
// which keeps it on the desktop. Settings: per setting, the changed side, ours when both
// changed; the zone and the start with the session are this machine's own. The trash is the union
// of both, newest first, cut to its size.
// `anciennes` are the earlier versions of each note this process read or wrote, newest first.
// The base of a note is the version theirs says it derives from (its `origine`), when it is
// one of them: a sync tool may replace our write with the other machine's file, made while
// they could not sync, and what both typed must be told apart from what only they did. When
// theirs is itself one of them, and the one it names is not newer, it is an older version
// come back, and ours stays. When it names none of them, a field of theirs that holds a
// value an earlier version held is taken as older too. Each merged note records theirs as
// its `origine`.
using Versions = QHash<QString, std::vector<Note>>;
BilanFusion fusionner(const Etat& base, const Etat& nous, const Etat& eux,
                      const Versions& anciennes = {});

// The notes as they are now count as held by the other machines: a change made here from now
// on is written with the version it derives from. For a folder that a sync tool carries.
void marquer_partagees(Etat& etat);

// Two-way merge with a copy of the state file that a sync tool set aside: no common base.
// Notes found only in the copy are added; a note whose text differs keeps ours plus a marked
// copy of the other; our settings stay.
BilanFusion fusionner_sans_base(const Etat& nous, const Etat& copie);

// `remis` replaces `present` by the user's choice (an earlier state brought back): each note
// it changes derives from the present one, so that the other machines take it as a change
// made here, not as an older version of theirs come back. Only for shared notes.
void deriver_du_present(const Etat& present, Etat& remis);

// Whether the two states hold the same notes, trash and shared settings: the settings each
// machine keeps for itself may differ, and so may the order of the notes.
bool meme_contenu_partage(const Etat& a, const Etat& b);

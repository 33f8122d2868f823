#pragma once

#include <QString>
#include <QStringList>

// The single-instance channel is per user, so that two users of one machine never meet.

// The names under which this user's instance may listen, built from `base`, the preferred
// first. On Linux: with a private runtime folder, one socket path there. Without one, the
// temporary folder's path with the numeric user id, then a path in a folder of the user's own
// (0700), for when another user holds that name or the temporary folder's path is too long
// for a socket. On Windows: `base` followed by a short hash of the user's name. A launch
// knocks on every name; the instance listens on the first it can use, so that there is one
// instance per user whichever name it got.
QStringList noms_canal_utilisateur(const QString& base);

// Whether that name may be knocked on, used or removed: false when another user owns it, or
// when the private folder it lies in cannot be made this user's alone (it is created when
// missing), so that nobody else can answer for this user's instance or be deleted by it.
bool canal_a_soi(const QString& nom);

#pragma once

#include <QString>

// The single-instance channel is per user, so that two users of one machine never meet.

// The name under which this user's instance listens, built from `base`: on Linux an
// absolute socket path in the user's private runtime folder (or in the temporary folder with
// the numeric user id); on Windows `base` followed by a short hash of the user's name.
QString nom_canal_utilisateur(const QString& base);

// Whether a leftover channel of that name may be used or removed: false when another user
// owns it, so that nobody else can answer for this user's instance or be deleted by it.
bool canal_a_soi(const QString& nom);

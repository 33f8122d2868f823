#pragma once

#include "fusion.h"
#include "modele.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// The copies of notes.json that sync tools leave beside it when both machines changed it
// before they could sync, by name, oldest first. Unreadable ones (still being written) too.
QStringList copies_de_conflit(const QString& dossier);
// Whether a file name is one of those copies.
bool est_copie_de_conflit(const QString& nom);

// Where merged copies go, in the data folder: kept, never deleted.
inline const QString DOSSIER_CONFLITS = QStringLiteral("conflits-fusionnes");
// Moves a merged copy there, under a free name. Throws fichiers::Echec.
void ranger_copie(const QString& dossier, const QString& nom);

// Tells a change that another writer (a sync tool, a hand edit) made to the state file from
// this process's own writes, and keeps the state the file held when this process last read or
// wrote it: the base from which both sides' changes are merged.
class Synchro
{
public:
    explicit Synchro(QString chemin);

    // After this process wrote `etat` as `octets`.
    void retenir(const Etat& etat, const std::string& octets);
    // Before the file is read at start or on a change of folder: its size and time as they
    // are now. Taken before the bytes, so that a change made between the look and the read
    // shows at the next look instead of passing for this process's own.
    void observer();
    // After that read: the state read, and the bytes the file held, which are not read again
    // (empty when the state came from another file).
    void retenir_la_lecture(const Etat& etat, QByteArrayView octets);
    const Etat& base() const { return _base; }
    // The earlier versions of each note in the file, newest first: the other machine's
    // changes may derive from one of them, and the file may come back as one of them.
    const Versions& anciennes() const { return _anciennes; }

    struct Releve
    {
        enum class Constat {
            Inchange,
            Change,
            // Caught half written: to be read again a moment later.
            Illisible,
        } constat = Constat::Inchange;
        Etat etat;
        std::string octets;
        // The file's size and time, as seen before its bytes were read.
        qint64 taille = -1;
        QDateTime date;
    };
    // What the file holds now, when someone else changed it since it was last read or
    // written. Only its size and time are looked at while they stay the same; a missing file
    // is no change (the next save writes it again).
    Releve examiner();
    // After the change that examiner found was merged.
    void retenir(const Releve& releve);

private:
    void _changer_de_base(const Etat& etat);

    // Without a size and a time: the file as it is now.
    void _noter(const QByteArray& empreinte);
    void _noter(qint64 taille, const QDateTime& date, const QByteArray& empreinte);

    QString _chemin;
    Etat _base;
    Versions _anciennes;
    qint64 _taille = -1;
    QDateTime _date;
    QByteArray _empreinte;
};

#include "synchro.h"

#include "depot.h"
#include "fichiers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <utility>

namespace {

QByteArray empreinte_de(QByteArrayView octets)
{
    return QCryptographicHash::hash(octets, QCryptographicHash::Sha256);
}

// The names sync tools give their conflict copies of notes.json, exactly:
// - Syncthing: notes.sync-conflict-20250102-153000-ABCDEFG.json (date, time, the first seven
//   characters of the other device's id);
// - Dropbox: notes (conflicted copy 2025-01-02).json, or notes (Jo's conflicted copy
//   2025-01-02).json; Nextcloud and ownCloud: notes (conflicted copy 2025-01-02 153000).json;
// - OneDrive, and tools that keep both machines' files: notes-PCNAME.json, a computer name
//   of up to fifteen letters, digits, hyphens and underscores.
const QRegularExpression& motif_copies()
{
    static const QRegularExpression motif(QStringLiteral(
        "^notes(\\.sync-conflict-\\d{8}-\\d{6}-[A-Z0-9]{7}"
        "| \\(([^()/\\\\]+['\u2019]s )?conflicted copy( \\d{4}-\\d{2}-\\d{2}( \\d{6})?)?\\)"
        "|-[A-Za-z0-9][A-Za-z0-9_-]{0,14})\\.json$"));
    return motif;
}

} // namespace

bool est_copie_de_conflit(const QString& nom)
{
    return motif_copies().match(nom).hasMatch();
}

QStringList copies_de_conflit(const QString& dossier)
{
    QStringList copies;
    const QFileInfoList fichiers = QDir(dossier).entryInfoList(
        {QStringLiteral("notes*.json")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& f : fichiers)
        if (est_copie_de_conflit(f.fileName()))
            copies << f.filePath();
    return copies;
}

void ranger_copie(const QString& dossier, const QString& nom)
{
    const QString rangement = QDir(dossier).filePath(DOSSIER_CONFLITS);
    fichiers::creer_dossier(rangement);
    const QFileInfo source(nom);
    QString cible = QDir(rangement).filePath(source.fileName());
    // An earlier copy of the same name stays.
    for (int i = 2; fichiers::existe(cible); ++i)
        cible =
            QDir(rangement).filePath(source.completeBaseName() + QStringLiteral("-%1.json").arg(i));
    fichiers::renommer(source.filePath(), cible);
}

Synchro::Synchro(QString chemin)
    : _chemin(std::move(chemin))
{
}

void Synchro::_noter(const QByteArray& empreinte)
{
    const QFileInfo info(_chemin);
    _noter(info.exists() ? info.size() : -1, info.exists() ? info.lastModified() : QDateTime(),
           empreinte);
}

void Synchro::_noter(qint64 taille, const QDateTime& date, const QByteArray& empreinte)
{
    _taille = taille;
    _date = date;
    _empreinte = empreinte;
}

void Synchro::_changer_de_base(const Etat& etat)
{
    // Enough for the other machine's file to name a version written a good while ago, while
    // this one went on typing; the texts are shared, not copied.
    constexpr std::size_t VERSIONS_MAX = 64;
    QHash<QString, const Note*> suivantes;
    for (const ListeNotes* liste : {&etat.notes, &etat.corbeille})
        for (const Note& n : *liste)
            suivantes.insert(n.id, &n);
    for (const ListeNotes* liste : {&_base.notes, &_base.corbeille})
        for (const Note& n : *liste) {
            const Note* suivante = suivantes.value(n.id);
            if (suivante && *suivante == n)
                continue;
            std::vector<Note>& versions = _anciennes[n.id];
            versions.insert(versions.begin(), n);
            if (versions.size() > VERSIONS_MAX)
                versions.pop_back();
        }
    _base = etat;
}

void Synchro::retenir(const Etat& etat, const std::string& octets)
{
    _changer_de_base(etat);
    _noter(empreinte_de(QByteArrayView(octets.data(), qsizetype(octets.size()))));
}

void Synchro::observer()
{
    _noter(QByteArray());
}

void Synchro::retenir_la_lecture(const Etat& etat, QByteArrayView octets)
{
    // Another file, perhaps: what this one held before says nothing of it.
    _anciennes.clear();
    _base = etat;
    _empreinte = octets.isEmpty() ? QByteArray() : empreinte_de(octets);
}

void Synchro::retenir(const Releve& releve)
{
    _changer_de_base(releve.etat);
    _noter(releve.taille, releve.date,
           empreinte_de(QByteArrayView(releve.octets.data(), qsizetype(releve.octets.size()))));
}

Synchro::Releve Synchro::examiner()
{
    Releve releve;
    const QFileInfo info(_chemin);
    if (!info.exists() || (info.size() == _taille && info.lastModified() == _date))
        return releve;
    // Looked at before the read: a change during or after it differs from what is kept.
    releve.taille = info.size();
    releve.date = info.lastModified();
    std::optional<QByteArray> octets = fichiers::lire(_chemin, Depot::TAILLE_MAX_ETAT);
    if (!octets) {
        releve.constat = Releve::Constat::Illisible;
        return releve;
    }
    const QByteArray empreinte = empreinte_de(*octets);
    if (empreinte == _empreinte) {
        // Touched, or written again with the same content: nothing to merge.
        _noter(releve.taille, releve.date, empreinte);
        return releve;
    }
    std::optional<Etat> etat = Depot::depuis_texte(*octets, _chemin);
    if (!etat) {
        releve.constat = Releve::Constat::Illisible;
        return releve;
    }
    releve.constat = Releve::Constat::Change;
    releve.etat = std::move(*etat);
    releve.octets = octets->toStdString();
    return releve;
}

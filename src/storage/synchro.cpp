#include "synchro.h"

#include "depot.h"
#include "fichiers.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <utility>

namespace {

QByteArray empreinte_de(QByteArrayView octets)
{
    return QCryptographicHash::hash(octets, QCryptographicHash::Sha256);
}

} // namespace

Synchro::Synchro(QString chemin)
    : _chemin(std::move(chemin))
{
}

void Synchro::_noter(const QByteArray& empreinte)
{
    const QFileInfo info(_chemin);
    _taille = info.exists() ? info.size() : -1;
    _date = info.exists() ? info.lastModified() : QDateTime();
    _empreinte = empreinte;
}

void Synchro::retenir(const Etat& etat, const std::string& octets)
{
    _base = etat;
    _noter(empreinte_de(QByteArrayView(octets.data(), qsizetype(octets.size()))));
}

void Synchro::retenir_le_fichier(const Etat& etat)
{
    _base = etat;
    const std::optional<QByteArray> octets = fichiers::lire(_chemin, Depot::TAILLE_MAX_ETAT);
    _noter(octets ? empreinte_de(*octets) : QByteArray());
}

Synchro::Releve Synchro::examiner()
{
    Releve releve;
    const QFileInfo info(_chemin);
    if (!info.exists() || (info.size() == _taille && info.lastModified() == _date))
        return releve;
    std::optional<QByteArray> octets = fichiers::lire(_chemin, Depot::TAILLE_MAX_ETAT);
    if (!octets) {
        releve.constat = Releve::Constat::Illisible;
        return releve;
    }
    const QByteArray empreinte = empreinte_de(*octets);
    if (empreinte == _empreinte) {
        // Touched, or written again with the same content: nothing to merge.
        _noter(empreinte);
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

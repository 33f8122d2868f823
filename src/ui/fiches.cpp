#include "fiches.h"

#include "boites.h"
#include "gestionnaire.h"
#include "modele.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace {

const QString TITRE_CORBEILLE = QStringLiteral("Corbeille");
// Beyond this, a preview line is cut before being elided: eliding reads it whole on each paint.
constexpr int LONGUEUR_LIGNE_APERCU = 300;

bool est_fin_de_ligne(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x1C || u == 0x1D || u == 0x1E
        || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The line of `texte` starting at `debut`, and where the next one starts.
std::pair<QStringView, qsizetype> ligne_a(QStringView texte, qsizetype debut)
{
    qsizetype fin = debut;
    while (fin < texte.size() && !est_fin_de_ligne(texte[fin]))
        ++fin;
    qsizetype suivante = fin;
    if (suivante < texte.size())
        suivante +=
            (texte[fin] == u'\r' && fin + 1 < texte.size() && texte[fin + 1] == u'\n') ? 2 : 1;
    return {texte.mid(debut, fin - debut), suivante};
}

bool ligne_vide(QStringView ligne)
{
    QStringView reste = ligne.trimmed();
    if (reste.startsWith(PREFIXE_VIDE) || reste.startsWith(PREFIXE_COCHE))
        reste = reste.mid(PREFIXE_VIDE.size()).trimmed();
    return reste.isEmpty();
}

} // namespace

QString date_courte(const QString& iso)
{
    const QDateTime moment = QDateTime::fromString(iso, Qt::ISODate);
    return moment.isValid() ? francais().toString(moment.date(), QStringLiteral("d MMM yyyy"))
                            : QString();
}

ModeleFiches::ModeleFiches(Gestionnaire& gestionnaire, QObject* parent)
    : QAbstractListModel(parent)
    , _gestionnaire(gestionnaire)
{
    _suivi.setSingleShot(true);
    connect(&_suivi, &QTimer::timeout, this, &ModeleFiches::suivre_maintenant);
    connect(&gestionnaire, &Gestionnaire::note_modifiee, this, &ModeleFiches::_noter);
    connect(&gestionnaire, &Gestionnaire::liste_changee, this, &ModeleFiches::_synchroniser);
    _synchroniser();
}

ModeleFiches::~ModeleFiches() = default;

int ModeleFiches::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_lignes.size());
}

QVariant ModeleFiches::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Fiche* f = _lignes[std::size_t(index.row())];
    if (!f->note) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return TITRE_CORBEILLE;
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return apercu(*f).titre;
    case Qt::AccessibleTextRole:
        // What a screen reader says of the row: its title, where it is, its first lines.
        return QStringList{apercu(*f).titre,
                           f->corbeille ? QStringLiteral("dans la corbeille") : QString(),
                           f->note->repliee ? QStringLiteral("repliée") : QString()}
            .join(u' ')
            .simplified();
    case Qt::AccessibleDescriptionRole:
        return apercu(*f).lignes.join(u'\n');
    case Qt::ToolTipRole: {
        const QDateTime creee = QDateTime::fromString(f->note->modifiee_le, Qt::ISODate);
        return creee.isValid()
                 ? francais().toString(creee, QStringLiteral("'Créée le' d MMMM yyyy 'à' HH:mm"))
                 : QVariant();
    }
    default:
        return {};
    }
}

Qt::ItemFlags ModeleFiches::flags(const QModelIndex& index) const
{
    const Fiche* f =
        index.isValid() && index.row() < rowCount() ? _lignes[std::size_t(index.row())] : nullptr;
    if (!f)
        return Qt::NoItemFlags;
    // The heading is neither chosen nor stepped on.
    return f->note ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                   : Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void ModeleFiches::chercher(const QString& saisie)
{
    Requete requete(saisie);
    if (requete.mots() == _requete.mots())
        return;
    // Pending edits first, so that the new rows hold against the texts as they are.
    suivre_maintenant();
    // A new request changes most rows at once: one reset costs the view less than a removal
    // and an insertion for each run of rows.
    beginResetModel();
    _requete = std::move(requete);
    _lignes = _lignes_attendues();
    endResetModel();
    emit resultats_changes();
}

const ModeleFiches::Fiche* ModeleFiches::fiche(int ligne) const
{
    if (ligne < 0 || ligne >= rowCount())
        return nullptr;
    const Fiche* f = _lignes[std::size_t(ligne)];
    return f->note ? f : nullptr;
}

const ModeleFiches::Apercu& ModeleFiches::apercu(const Fiche& fiche) const
{
    if (fiche.apercu)
        return *fiche.apercu;
    Apercu a;
    a.titre = titre(fiche.texte);
    // The title is the first line with something in it; the preview, the next ones.
    const QStringView texte(fiche.texte);
    qsizetype debut = 0;
    bool titre_vu = false;
    while (debut < texte.size() && a.lignes.size() < LIGNES_APERCU) {
        const auto [ligne, suivante] = ligne_a(texte, debut);
        if (!ligne_vide(ligne)) {
            if (titre_vu)
                a.lignes << ligne.trimmed().left(LONGUEUR_LIGNE_APERCU).toString();
            titre_vu = true;
            a.fin = int(debut + ligne.size());
        }
        debut = suivante;
    }
    if (fiche.date_lue != fiche.note->modifiee_le || fiche.date.isNull()) {
        fiche.date_lue = fiche.note->modifiee_le;
        fiche.date = date_courte(fiche.date_lue);
    }
    a.date = fiche.date;
    a.couleur = fiche.note->couleur;
    a.repliee = fiche.note->repliee;
    fiche.apercu = std::move(a);
    return *fiche.apercu;
}

int ModeleFiches::ligne_de(const QString& id) const
{
    const Fiche* f = _par_id.value(id);
    if (!f)
        return -1;
    const auto it = _place(*f);
    return it != _lignes.end() && *it == f ? int(it - _lignes.begin()) : -1;
}

int ModeleFiches::trouvees() const
{
    return int(_lignes.size())
         - (std::find(_lignes.begin(), _lignes.end(), &_entete) != _lignes.end());
}

void ModeleFiches::suivre_maintenant()
{
    _suivi.stop();
    _attente.invalidate();
    const QSet<QString> ids = std::exchange(_a_relire, {});
    bool corbeille = false;
    for (const QString& id : ids) {
        Fiche* f = _par_id.value(id);
        if (!f)
            continue;
        const std::optional<Apercu> avant = std::move(f->apercu);
        _lire(*f);
        if (f->corbeille) {
            // Its rows may bring or take the heading: worked out over the whole list below.
            corbeille = true;
            continue;
        }
        const auto it = _place(*f);
        const bool listee = it != _lignes.end() && *it == f;
        const int ligne = int(it - _lignes.begin());
        if (listee && _trouvee(*f)) {
            // Typing beyond the lines a row shows changes nothing in sight. With a request, the
            // text around a match may have moved.
            if (!_requete.vide() || !avant || apercu(*f) != *avant)
                emit dataChanged(index(ligne), index(ligne));
        } else if (listee) {
            beginRemoveRows({}, ligne, ligne);
            _lignes.erase(it);
            endRemoveRows();
            emit resultats_changes();
        } else if (_trouvee(*f)) {
            beginInsertRows({}, ligne, ligne);
            _lignes.insert(it, f);
            endInsertRows();
            emit resultats_changes();
        }
    }
    if (corbeille)
        _appliquer(_lignes_attendues());
}

void ModeleFiches::_synchroniser()
{
    // The fiches of notes still there are kept, with their folded text; the old ones live until
    // the rows no longer point at them.
    std::vector<std::unique_ptr<Fiche>> anciennes = std::move(_fiches);
    QHash<QString, std::size_t> rang_ancien;
    for (std::size_t i = 0; i < anciennes.size(); ++i)
        rang_ancien.insert(anciennes[i]->id, i);
    _fiches.clear();
    _par_id.clear();
    const Etat& etat = _gestionnaire.etat();
    _fiches.reserve(etat.notes.size() + etat.corbeille.size());
    int ordre = 0;
    const auto prendre = [&](const Note& note, bool corbeille) {
        std::unique_ptr<Fiche> f;
        // A note that changed lists gets a new fiche: its row moves, as a removal and an
        // insertion.
        if (const auto r = rang_ancien.constFind(note.id);
            r != rang_ancien.cend() && anciennes[*r] && anciennes[*r]->corbeille == corbeille)
            f = std::move(anciennes[*r]);
        else
            f = std::make_unique<Fiche>();
        f->id = note.id;
        f->note = &note;
        f->corbeille = corbeille;
        f->ordre = ordre++;
        _lire(*f);
        _par_id.insert(f->id, f.get());
        _fiches.push_back(std::move(f));
    };
    for (const Note& note : etat.notes)
        prendre(note, false);
    _entete.ordre = ordre++;
    for (const Note& note : etat.corbeille)
        prendre(note, true);
    _appliquer(_lignes_attendues());
}

void ModeleFiches::_noter(const QString& id)
{
    _a_relire.insert(id);
    if (!_attente.isValid())
        _attente.start();
    const qint64 reste = std::max<qint64>(0, DELAI_SUIVI_MS - _attente.elapsed());
    _suivi.start(int(std::min<qint64>(PAUSE_SUIVI_MS, reste)));
}

void ModeleFiches::_lire(Fiche& fiche)
{
    fiche.apercu.reset();
    if (fiche.lue && fiche.texte == fiche.note->texte)
        return;
    fiche.texte = fiche.note->texte;
    fiche.plie = plier(fiche.texte);
    fiche.lue = true;
}

bool ModeleFiches::_trouvee(const Fiche& fiche) const
{
    return _requete.vide() || _requete.trouve_dans(fiche.plie);
}

std::vector<const ModeleFiches::Fiche*> ModeleFiches::_lignes_attendues() const
{
    std::vector<const Fiche*> lignes;
    lignes.reserve(_fiches.size() + 1);
    bool entete = false;
    for (const auto& f : _fiches) {
        if (!_trouvee(*f))
            continue;
        if (f->corbeille && !entete) {
            lignes.push_back(&_entete);
            entete = true;
        }
        lignes.push_back(f.get());
    }
    return lignes;
}

void ModeleFiches::_appliquer(std::vector<const Fiche*> lignes)
{
    const QSet<const Fiche*> avant(_lignes.begin(), _lignes.end());
    const QSet<const Fiche*> apres(lignes.begin(), lignes.end());
    // The rows kept must keep their order, else the steps below would not lead to `lignes`;
    // the lists only change by one note at a time, which always keeps it.
    std::vector<const Fiche*> gardees_avant;
    std::vector<const Fiche*> gardees_apres;
    std::copy_if(_lignes.begin(), _lignes.end(), std::back_inserter(gardees_avant),
                 [&](const Fiche* f) { return apres.contains(f); });
    std::copy_if(lignes.begin(), lignes.end(), std::back_inserter(gardees_apres),
                 [&](const Fiche* f) { return avant.contains(f); });
    if (gardees_avant != gardees_apres) {
        beginResetModel();
        _lignes = std::move(lignes);
        endResetModel();
        emit resultats_changes();
        return;
    }
    bool change = false;
    for (int i = int(_lignes.size()) - 1; i >= 0;) {
        if (apres.contains(_lignes[std::size_t(i)])) {
            --i;
            continue;
        }
        const int fin = i;
        while (i >= 0 && !apres.contains(_lignes[std::size_t(i)]))
            --i;
        beginRemoveRows({}, i + 1, fin);
        _lignes.erase(_lignes.begin() + (i + 1), _lignes.begin() + (fin + 1));
        endRemoveRows();
        change = true;
    }
    for (std::size_t j = 0; j < lignes.size();) {
        if (avant.contains(lignes[j])) {
            ++j;
            continue;
        }
        const std::size_t debut = j;
        while (j < lignes.size() && !avant.contains(lignes[j]))
            ++j;
        beginInsertRows({}, int(debut), int(j) - 1);
        _lignes.insert(_lignes.begin() + std::ptrdiff_t(debut),
                       lignes.begin() + std::ptrdiff_t(debut), lignes.begin() + std::ptrdiff_t(j));
        endInsertRows();
        change = true;
    }
    if (change)
        emit resultats_changes();
}

std::vector<const ModeleFiches::Fiche*>::const_iterator
ModeleFiches::_place(const Fiche& fiche) const
{
    return std::lower_bound(_lignes.begin(), _lignes.end(), fiche.ordre,
                            [](const Fiche* f, int ordre) { return f->ordre < ordre; });
}

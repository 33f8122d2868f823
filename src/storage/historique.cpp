#include "historique.h"

#include "depot.h"
#include "fichiers.h"
#include "journal.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

namespace {

constexpr qsizetype LONGUEUR_EXTRAIT = 80;
// Text kept before the first change, so that the excerpt shows where it lies.
constexpr qsizetype CONTEXTE_EXTRAIT = 24;
const QString SUFFIXE_AVANT_RETOUR = QStringLiteral("-avant-retour");
const QString FORMAT_DATE = QStringLiteral("yyyyMMdd-HHmmss-zzz");

Journal journal_historique()
{
    return Journal(QStringLiteral("memoli.historique"));
}

// notes-20261215-231500-123Z.json: the UTC time of the snapshot, so that names sort as
// dates and a change of the clock's time zone or summer time never makes two alike.
QString nom_de(const QDateTime& date, Instantane::Motif motif)
{
    return QStringLiteral("notes-") + date.toUTC().toString(FORMAT_DATE) + u'Z'
         + (motif == Instantane::Motif::AvantRetour ? SUFFIXE_AVANT_RETOUR : QString())
         + QStringLiteral(".json");
}

std::optional<Instantane> instantane_de(const QString& dossier, const QString& nom)
{
    // Read by hand rather than by a regular expression: nothing here is built on first use,
    // and valgrind cannot follow PCRE2's generated code.
    const QStringView n(nom);
    constexpr qsizetype DEBUT = 6;     // after "notes-"
    constexpr qsizetype LONGUEUR = 19; // "20261215-231500-123"
    if (!n.startsWith(u"notes-") || !n.endsWith(u".json") || n.size() < DEBUT + LONGUEUR + 6)
        return std::nullopt;
    const QStringView suite = n.sliced(DEBUT + LONGUEUR).chopped(5);
    Instantane::Motif motif = Instantane::Motif::Regulier;
    if (suite == QStringView(u"Z-avant-retour"))
        motif = Instantane::Motif::AvantRetour;
    else if (suite != QStringView(u"Z"))
        return std::nullopt;
    const QStringView date = n.sliced(DEBUT, LONGUEUR);
    if (!std::all_of(date.begin(), date.end(), [](QChar c) { return c.isDigit() || c == u'-'; }))
        return std::nullopt;
    // Date and time apart: as a local time, one in the hour skipped in spring would be invalid.
    const QDate jour = QDate::fromString(date.first(8).toString(), QStringLiteral("yyyyMMdd"));
    const QTime heure = QTime::fromString(date.sliced(9).toString(), QStringLiteral("HHmmss-zzz"));
    if (!jour.isValid() || !heure.isValid())
        return std::nullopt;
    return Instantane{QDateTime(jour, heure, Qt::UTC), motif, QDir(dossier).filePath(nom)};
}

// The text on one line, its line breaks shown, from `debut` on, cut to the excerpt's length.
QString extrait(const QString& texte, qsizetype debut)
{
    if (debut > 0 && debut < texte.size() && texte.at(debut).isLowSurrogate())
        --debut;
    qsizetype longueur = LONGUEUR_EXTRAIT;
    if (debut + longueur < texte.size() && texte.at(debut + longueur).isLowSurrogate())
        ++longueur;
    QString vue = texte.mid(debut, longueur);
    vue.replace(u'\n', QChar(0x21B5)).replace(u'\t', u' ');
    if (debut > 0)
        vue.prepend(QChar(0x2026));
    if (debut + longueur < texte.size())
        vue.append(QChar(0x2026));
    return vue;
}

} // namespace

std::vector<bool> a_garder(const std::vector<QDateTime>& dates, const QDateTime& maintenant)
{
    std::vector<bool> garde(dates.size(), false);
    const QTimeZone zone = maintenant.timeZone();
    // The oldest snapshot of each day, and of each week, within their tiers.
    std::map<QDate, std::size_t> par_jour;
    std::map<std::pair<int, int>, std::size_t> par_semaine;
    const auto plus_ancien = [&dates](auto& groupes, const auto& cle, std::size_t i) {
        const auto [it, nouveau] = groupes.try_emplace(cle, i);
        if (!nouveau && dates[i] < dates[it->second])
            it->second = i;
    };
    for (std::size_t i = 0; i < dates.size(); ++i) {
        const qint64 age = dates[i].secsTo(maintenant);
        const QDate jour = dates[i].toTimeZone(zone).date();
        if (age <= GARDER_TOUS_S) {
            garde[i] = true;
        } else if (age <= GARDER_UN_PAR_JOUR_S) {
            plus_ancien(par_jour, jour, i);
        } else if (age <= GARDER_UN_PAR_SEMAINE_S) {
            int annee = 0;
            const int semaine = jour.weekNumber(&annee);
            plus_ancien(par_semaine, std::pair{annee, semaine}, i);
        }
    }
    for (const auto& [jour, i] : par_jour)
        garde[i] = true;
    for (const auto& [semaine, i] : par_semaine)
        garde[i] = true;
    return garde;
}

std::vector<Difference> differences(const Etat& instantane, const Etat& present)
{
    QHash<QString, const Note*> sur_le_bureau;
    for (const Note& n : present.notes)
        sur_le_bureau.insert(n.id, &n);
    QSet<QString> dans_la_corbeille;
    for (const Note& n : present.corbeille)
        dans_la_corbeille.insert(n.id);

    std::vector<Difference> liste;
    QSet<QString> alors;
    for (const Note& n : instantane.notes) {
        alors.insert(n.id);
        const Note* maintenant = sur_le_bureau.value(n.id);
        if (!maintenant) {
            liste.push_back({Difference::Sorte::Supprimee,
                             n,
                             extrait(n.texte, 0),
                             {},
                             dans_la_corbeille.contains(n.id)});
        } else if (maintenant->texte != n.texte) {
            const QString& a = n.texte;
            const QString& b = maintenant->texte;
            const qsizetype commun =
                std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first
                - a.begin();
            const qsizetype debut = std::max<qsizetype>(0, commun - CONTEXTE_EXTRAIT);
            liste.push_back(
                {Difference::Sorte::Modifiee, n, extrait(a, debut), extrait(b, debut), false});
        }
    }
    for (const Note& n : instantane.corbeille)
        if (!sur_le_bureau.contains(n.id) && !dans_la_corbeille.contains(n.id))
            liste.push_back({Difference::Sorte::Effacee, n, extrait(n.texte, 0), {}, false});
    for (const Note& n : present.notes)
        if (!alors.contains(n.id))
            liste.push_back({Difference::Sorte::Ajoutee, n, {}, extrait(n.texte, 0), false});
    return liste;
}

// --- Historique

Historique::Historique(const QString& dossier_donnees, Horloge horloge)
    : _dossier(QDir(dossier_donnees).filePath(NOM_DOSSIER))
    , _horloge(std::move(horloge))
{
}

QDateTime Historique::_maintenant() const
{
    // Local time: the thinning's days are the user's.
    return _horloge ? _horloge() : QDateTime::currentDateTime();
}

std::vector<Instantane> Historique::instantanes() const
{
    std::vector<Instantane> liste;
    // instantane_de tells the names apart: a name filter would build a regular expression at
    // each listing.
    const QStringList noms = QDir(_dossier).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& nom : noms)
        if (auto i = instantane_de(_dossier, nom))
            liste.push_back(std::move(*i));
    std::sort(liste.begin(), liste.end(), [](const Instantane& a, const Instantane& b) {
        return a.date != b.date ? a.date > b.date : a.chemin > b.chemin;
    });
    return liste;
}

std::optional<Etat> Historique::lire(const Instantane& instantane)
{
    std::optional<QByteArray> octets = fichiers::lire(instantane.chemin, Depot::TAILLE_MAX_ETAT);
    if (!octets)
        return std::nullopt;
    return Depot::depuis_texte(std::move(*octets), instantane.chemin);
}

bool Historique::prendre(const Etat& etat, Instantane::Motif motif)
{
    return _ecrire(etat, Depot::texte(etat), motif);
}

bool Historique::_ecrire(const Etat& etat, const std::string& octets, Instantane::Motif motif)
{
    QDateTime date = _maintenant().toUTC();
    try {
        fichiers::creer_dossier(_dossier);
        const QDir dossier(_dossier);
        // Two snapshots in the same millisecond (one just before a return to an earlier
        // state, say) must not overwrite each other.
        while (fichiers::existe(dossier.filePath(nom_de(date, Instantane::Motif::Regulier)))
               || fichiers::existe(dossier.filePath(nom_de(date, Instantane::Motif::AvantRetour))))
            date = date.addMSecs(1);
        const QString chemin = dossier.filePath(nom_de(date, motif));
        // Written aside, then renamed: a crash mid-write leaves a temporary file that the
        // listing ignores, never a snapshot that cannot be read.
        const QString tmp = chemin + QStringLiteral(".tmp");
        fichiers::ecrire_durablement(tmp, octets);
        fichiers::renommer(tmp, chemin);
        fichiers::synchroniser_dossier(_dossier);
    } catch (const std::exception& echec) {
        // Once per run of failures: the saves go on, and the journal must not fill with this.
        if (!std::exchange(_en_echec, true))
            journal_historique().error(QStringLiteral("échec de l'instantané des notes dans %1")
                                           .arg(QDir::toNativeSeparators(_dossier)),
                                       journal::details(echec));
        // The next automatic try waits as long as after a success.
        _dernier_lu = true;
        _date_dernier = date;
        return false;
    }
    _en_echec = false;
    _dernier_lu = true;
    _date_dernier = date;
    _dernier_etat_lu = true;
    _etat_dernier = etat;
    eclaircir();
    return true;
}

std::optional<QDateTime> Historique::_dernier()
{
    if (!std::exchange(_dernier_lu, true)) {
        const std::vector<Instantane> liste = instantanes();
        if (!liste.empty())
            _date_dernier = liste.front().date;
    }
    return _date_dernier;
}

const Etat* Historique::_dernier_etat()
{
    if (!std::exchange(_dernier_etat_lu, true)) {
        const std::vector<Instantane> liste = instantanes();
        if (!liste.empty())
            _etat_dernier = lire(liste.front());
    }
    return _etat_dernier ? &*_etat_dernier : nullptr;
}

void Historique::apres_enregistrement(const Etat& etat, const std::string& octets)
{
    const std::optional<QDateTime> dernier = _dernier();
    // Either way: a clock set back must not stop the snapshots for as long.
    if (dernier && std::abs(dernier->secsTo(_maintenant())) < INTERVALLE_INSTANTANES_S)
        return;
    // The text just saved: making it again would cost as much as the write itself.
    _ecrire(etat, octets, Instantane::Motif::Regulier);
}

void Historique::au_demarrage(const Etat& etat)
{
    const std::optional<QDateTime> dernier = _dernier();
    const bool du = dernier ? std::abs(dernier->secsTo(_maintenant())) > JOUR_S
                            : !(etat.notes.empty() && etat.corbeille.empty());
    if (!du || !prendre(etat))
        eclaircir();
}

void Historique::avant_perte(const Etat& etat, const Note& note)
{
    if (const Etat* dernier = _dernier_etat()) {
        for (const ListeNotes* liste : {&dernier->notes, &dernier->corbeille})
            for (const Note& n : *liste)
                if (n.id == note.id && n.texte == note.texte)
                    return;
    }
    prendre(etat);
}

void Historique::eclaircir()
{
    const QDir dossier(_dossier);
    if (!dossier.exists())
        return;
    for (const QString& nom : dossier.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (nom.startsWith(u"notes-") && nom.endsWith(u".json.tmp"))
            QFile::remove(dossier.filePath(nom));
    const std::vector<Instantane> liste = instantanes();
    std::vector<QDateTime> dates;
    dates.reserve(liste.size());
    for (const Instantane& i : liste)
        dates.push_back(i.date);
    const std::vector<bool> garde = a_garder(dates, _maintenant());
    for (std::size_t i = 0; i < liste.size(); ++i)
        if (!garde[i])
            QFile::remove(liste[i].chemin);
}

#include "modele.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSet>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// Local time to the second, YYYY-MM-DDTHH:MM:SS.
QString maintenant()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

QString nouvel_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// UTF-8 for the file; a lone surrogate (only a \u escape can bring one in) cannot be
// encoded, so it becomes U+FFFD rather than corrupting the file.
std::string utf8(const QString& texte)
{
    const bool a_surrogat =
        std::any_of(texte.cbegin(), texte.cend(), [](QChar c) { return c.isSurrogate(); });
    if (!a_surrogat)
        return texte.toStdString();
    QString propre;
    propre.reserve(texte.size());
    for (qsizetype i = 0; i < texte.size(); ++i) {
        const QChar c = texte.at(i);
        if (c.isHighSurrogate() && i + 1 < texte.size() && texte.at(i + 1).isLowSurrogate()) {
            propre.append(c);
            propre.append(texte.at(++i));
        } else if (c.isSurrogate()) {
            propre.append(QChar(QChar::ReplacementCharacter));
        } else {
            propre.append(c);
        }
    }
    return propre.toStdString();
}

QString texte_de(const JsonLu& valeur)
{
    const auto& s = valeur.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

int depuis_double(double d)
{
    constexpr double mini = std::numeric_limits<int>::min();
    constexpr double maxi = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(std::trunc(d), mini, maxi));
}

// A whole number from the file, truncated toward zero and clamped into 32 bits (a number
// beyond the range of a double is read as an infinity, and clamped too); any other kind of
// value gives the default (the geometry fields need integers, nothing more).
int entier_ou(const JsonLu& valeur, int defaut)
{
    if (valeur.is_number_unsigned())
        return valeur.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<int>::max())
                 ? std::numeric_limits<int>::max()
                 : int(valeur.get<std::uint64_t>());
    if (valeur.is_number_integer())
        return borner_int(valeur.get<std::int64_t>());
    if (valeur.is_number_float() && !std::isnan(valeur.get<double>()))
        return depuis_double(valeur.get<double>());
    return defaut;
}

QString texte_ou(const JsonLu& valeur, const QString& defaut)
{
    return valeur.is_string() ? texte_de(valeur) : defaut;
}

bool booleen_ou(const JsonLu& valeur, bool defaut)
{
    return valeur.is_boolean() ? valeur.get<bool>() : defaut;
}

// The kind of a JSON value, as a conversion failure names it.
const char* nature(const JsonLu& valeur)
{
    switch (valeur.type()) {
    case JsonLu::value_t::object:
        return "objet";
    case JsonLu::value_t::array:
        return "liste";
    case JsonLu::value_t::string:
        return "texte";
    case JsonLu::value_t::boolean:
        return "booléen";
    case JsonLu::value_t::number_integer:
    case JsonLu::value_t::number_unsigned:
    case JsonLu::value_t::number_float:
        return "nombre";
    default:
        return "null";
    }
}

constexpr std::size_t LONGUEUR_APERCU = 40;

// A text in JSON notation, of at most about `longueur` bytes of its start.
std::string chaine_courte(const std::string& texte, std::size_t longueur)
{
    // A multi-byte character cut at the end becomes U+FFFD, itself cut off afterwards.
    return JsonLu(texte.substr(0, longueur)).dump(-1, ' ', false, JsonLu::error_handler_t::replace);
}

// Appends the compact JSON text of `valeur` to `s`, stopping soon after `s` holds `limite`
// bytes. Every level writes a byte before going one deeper, so the recursion is bounded by
// `limite`, whatever the nesting of the value.
void ecrire_debut(const JsonLu& valeur, std::string& s, std::size_t limite)
{
    if (s.size() > limite)
        return;
    if (valeur.is_array()) {
        s += '[';
        for (auto it = valeur.begin(); it != valeur.end() && s.size() <= limite; ++it) {
            if (it != valeur.begin())
                s += ',';
            ecrire_debut(*it, s, limite);
        }
        s += ']';
    } else if (valeur.is_object()) {
        s += '{';
        for (auto it = valeur.begin(); it != valeur.end() && s.size() <= limite; ++it) {
            if (it != valeur.begin())
                s += ',';
            s += chaine_courte(it.key(), limite) + ':';
            ecrire_debut(it.value(), s, limite);
        }
        s += '}';
    } else if (valeur.is_string()) {
        s += chaine_courte(valeur.get_ref<const std::string&>(), limite);
    } else {
        s += valeur.dump();
    }
}

// A value named in a conversion failure: its kind and the start of its text. Never the
// whole value, which may be nested hundreds of thousands of levels deep (the library's
// serialiser recurses on nesting) or weigh megabytes.
std::string apercu(const JsonLu& valeur)
{
    std::string debut;
    ecrire_debut(valeur, debut, LONGUEUR_APERCU);
    if (debut.size() > LONGUEUR_APERCU) {
        std::size_t fin = LONGUEUR_APERCU;
        while (fin > 0 && (static_cast<unsigned char>(debut[fin]) & 0xC0) == 0x80)
            --fin; // not inside a character
        debut.resize(fin);
        debut += "…";
    }
    return nature(valeur) + (' ' + debut);
}

// One element of "zone": numbers, booleans and texts holding a whole decimal number.
int element_de_zone(const JsonLu& valeur)
{
    if (valeur.is_boolean())
        return valeur.get<bool>() ? 1 : 0;
    if (valeur.is_number_float() && !std::isfinite(valeur.get<double>()))
        throw ErreurConversion("élément de zone non fini");
    if (valeur.is_number())
        return entier_ou(valeur, 0);
    if (valeur.is_string()) {
        const QString t = texte_de(valeur).trimmed();
        const bool signe = t.startsWith(u'+') || t.startsWith(u'-');
        const QStringView chiffres = QStringView(t).mid(signe ? 1 : 0);
        const bool entier = !chiffres.isEmpty()
                         && std::all_of(chiffres.begin(), chiffres.end(),
                                        [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (entier) {
            // Saturate rather than overflow on absurdly long digit strings.
            qint64 n = 0;
            for (QChar c : chiffres)
                n = std::min<qint64>(n * 10 + (c.unicode() - u'0'), qint64(1) << 40);
            return borner_int(t.startsWith(u'-') ? -n : n);
        }
    }
    throw ErreurConversion("élément de zone qui n'est pas un nombre entier : " + apercu(valeur));
}

// A member that is null, false, zero, or an empty text, array or object counts as absent.
bool compte_comme_absent(const JsonLu& objet, const char* cle)
{
    const auto it = objet.find(cle);
    if (it == objet.end())
        return true;
    const JsonLu& v = *it;
    return v.is_null() || (v.is_boolean() && !v.get<bool>()) || (v.is_number() && v == 0)
        || (v.is_string() && v.get_ref<const std::string&>().empty())
        || ((v.is_array() || v.is_object()) && v.empty());
}

ListeNotes liste_de_notes(const JsonLu& objet, const char* cle)
{
    ListeNotes notes;
    if (compte_comme_absent(objet, cle))
        return notes;
    const JsonLu& valeur = objet.at(cle);
    if (!valeur.is_array())
        throw ErreurConversion(std::string("\"") + cle + "\" n'est pas une liste");
    for (const JsonLu& element : valeur) {
        if (!element.is_object())
            throw ErreurConversion(std::string("élément de \"") + cle
                                   + "\" qui n'est pas un objet : " + apercu(element));
        notes.push_back(Note::depuis_dict(element));
    }
    return notes;
}

} // namespace

int borner_int(qint64 valeur)
{
    return static_cast<int>(std::clamp<qint64>(valeur, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
}

int zoom_voisin(int zoom, int sens)
{
    if (sens > 0) {
        const auto it = std::upper_bound(PALIERS_ZOOM.begin(), PALIERS_ZOOM.end(), zoom);
        return it == PALIERS_ZOOM.end() ? PALIERS_ZOOM.back() : *it;
    }
    const auto it = std::lower_bound(PALIERS_ZOOM.begin(), PALIERS_ZOOM.end(), zoom);
    return it == PALIERS_ZOOM.begin() ? PALIERS_ZOOM.front() : *std::prev(it);
}

const char* nom_papier(Papier papier)
{
    switch (papier) {
    case Papier::sombre:
        return "sombre";
    case Papier::systeme:
        return "systeme";
    default:
        return "clair";
    }
}

Papier papier_de(const QString& nom)
{
    for (const Papier p : {Papier::sombre, Papier::systeme})
        if (nom == QLatin1String(nom_papier(p)))
            return p;
    return Papier::clair;
}

QString couleur_papier(const QString& nom, bool sombre)
{
    for (std::size_t i = 0; i < PALETTE.size(); ++i)
        if (PALETTE[i].first == nom)
            return sombre ? PALETTE_SOMBRE[i] : PALETTE[i].second;
    return {};
}

// --- Note

Note Note::nouvelle(double x, double y)
{
    Note note;
    note.id = nouvel_id();
    note.x = depuis_double(x);
    note.y = depuis_double(y);
    note.modifiee_le = maintenant();
    return note;
}

Json Note::en_dict() const
{
    Json o = Json::object();
    o["id"] = utf8(id);
    o["texte"] = utf8(texte);
    o["x"] = x;
    o["y"] = y;
    o["largeur"] = largeur;
    o["hauteur"] = hauteur;
    o["couleur"] = utf8(couleur);
    o["repliee"] = repliee;
    o["hauteur_depliee"] = hauteur_depliee;
    o["modifiee_le"] = utf8(modifiee_le);
    if (zoom != ZOOM_DEFAUT)
        o["zoom"] = zoom;
    if (const QString version = empreinte_a_ecrire(*this); !version.isEmpty()) {
        o["origine"] = utf8(origine);
        o["empreinte"] = utf8(version);
    }
    return o;
}

Note Note::depuis_dict(const JsonLu& objet)
{
    // Members are looked up by their exact names, which drops every other member without
    // copying the object (texts included) as a filtered copy would.
    const JsonLu rien;
    const auto champ = [&objet, &rien](const char* cle) -> const JsonLu& {
        const auto it = objet.find(cle);
        return it == objet.end() ? rien : *it;
    };
    const JsonLu& id = champ("id");
    if (&id == &rien)
        throw ErreurConversion("note sans \"id\"");
    Note note;
    // An id of the wrong kind still names a note: give it a fresh one rather than lose it.
    note.id = id.is_string() ? texte_de(id) : nouvel_id();
    note.texte = texte_ou(champ("texte"), {});
    note.x = entier_ou(champ("x"), 0);
    note.y = entier_ou(champ("y"), 0);
    note.largeur = entier_ou(champ("largeur"), LARGEUR_DEFAUT);
    note.hauteur = entier_ou(champ("hauteur"), HAUTEUR_DEFAUT);
    const QString couleur = texte_ou(champ("couleur"), {});
    note.couleur = couleur_papier(couleur).isEmpty() ? COULEUR_DEFAUT : couleur;
    note.repliee = booleen_ou(champ("repliee"), false);
    note.hauteur_depliee = entier_ou(champ("hauteur_depliee"), HAUTEUR_DEFAUT);
    note.modifiee_le = texte_ou(champ("modifiee_le"), {});
    note.zoom = std::clamp(entier_ou(champ("zoom"), ZOOM_DEFAUT), PALIERS_ZOOM.front(),
                           PALIERS_ZOOM.back());
    note.origine = texte_ou(champ("origine"), {});
    note.empreinte_ecrite = texte_ou(champ("empreinte"), {});
    return note;
}

bool operator==(const Note& a, const Note& b)
{
    return a.id == b.id && a.texte == b.texte && a.geometrie() == b.geometrie()
        && a.couleur == b.couleur && a.repliee == b.repliee
        && a.hauteur_depliee == b.hauteur_depliee && a.modifiee_le == b.modifiee_le
        && a.zoom == b.zoom;
}

QString empreinte(const Note& note)
{
    // Every field that merging tells apart, in a fixed form; a new member of Note joins here.
    QCryptographicHash h(QCryptographicHash::Sha1);
    const QByteArray texte = note.texte.toUtf8();
    h.addData(QByteArray::number(texte.size()) + ':');
    h.addData(texte);
    for (const int nombre : {note.x, note.y, note.largeur, note.hauteur, int(note.repliee),
                             note.hauteur_depliee, note.zoom})
        h.addData(" " + QByteArray::number(nombre));
    h.addData(" " + note.couleur.toUtf8());
    return QString::fromLatin1(h.result().left(8).toHex());
}

QString empreinte_a_ecrire(const Note& note)
{
    if (note.origine.isEmpty())
        return {};
    QString version = empreinte(note);
    return version == note.origine ? QString() : version;
}

// --- Reglages

Json Reglages::en_dict() const
{
    Json o = Json::object();
    o["zone"] = Json::array({zone.x, zone.y, zone.largeur, zone.hauteur});
    o["raccourci_masquer"] = utf8(raccourci_masquer);
    o["raccourci_nouvelle"] = utf8(raccourci_nouvelle);
    o["demarrage_auto"] = demarrage_auto;
    if (papier != Papier::clair)
        o["papier"] = nom_papier(papier);
    return o;
}

Reglages Reglages::depuis_dict(const JsonLu& objet)
{
    // Looked up by their exact names, like the members of a note: copying the members
    // would copy a value of any depth recursively.
    Reglages r;
    if (const auto it = objet.find("zone"); it != objet.end()) {
        if (!it->is_array())
            throw ErreurConversion("\"zone\" n'est pas une liste : " + apercu(*it));
        std::vector<int> valeurs;
        for (const JsonLu& e : *it)
            valeurs.push_back(element_de_zone(e));
        // Any other length keeps the default, which the starting-zone rule then checks.
        if (valeurs.size() == 4)
            r.zone = {valeurs[0], valeurs[1], valeurs[2], valeurs[3]};
    }
    const JsonLu rien;
    const auto champ = [&](const char* cle) -> const JsonLu& {
        const auto it = objet.find(cle);
        return it == objet.end() ? rien : *it;
    };
    r.raccourci_masquer = texte_ou(champ("raccourci_masquer"), r.raccourci_masquer);
    r.raccourci_nouvelle = texte_ou(champ("raccourci_nouvelle"), r.raccourci_nouvelle);
    r.demarrage_auto = booleen_ou(champ("demarrage_auto"), false);
    r.papier = papier_de(texte_ou(champ("papier"), {}));
    return r;
}

bool operator==(const Reglages& a, const Reglages& b)
{
    return a.zone == b.zone && a.raccourci_masquer == b.raccourci_masquer
        && a.raccourci_nouvelle == b.raccourci_nouvelle && a.demarrage_auto == b.demarrage_auto
        && a.papier == b.papier;
}

// --- Etat

Json Etat::en_dict() const
{
    Json o = Json::object();
    o["version"] = VERSION_FORMAT;
    o["reglages"] = reglages.en_dict();
    Json liste = Json::array();
    for (const Note& n : notes)
        liste.push_back(n.en_dict());
    o["notes"] = std::move(liste);
    liste = Json::array();
    for (const Note& n : corbeille)
        liste.push_back(n.en_dict());
    o["corbeille"] = std::move(liste);
    return o;
}

Etat Etat::depuis_dict(const JsonLu& objet)
{
    Etat etat;
    if (!compte_comme_absent(objet, "reglages")) {
        const JsonLu& r = objet.at("reglages");
        if (!r.is_object())
            throw ErreurConversion("\"reglages\" n'est pas un objet : " + apercu(r));
        etat.reglages = Reglages::depuis_dict(r);
    }
    etat.notes = liste_de_notes(objet, "notes");
    etat.corbeille = liste_de_notes(objet, "corbeille");

    // The manager keys windows by id: a repeated id would silently lose a window.
    QSet<QString> vus;
    for (ListeNotes* liste : {&etat.notes, &etat.corbeille})
        for (Note& n : *liste) {
            if (vus.contains(n.id))
                n.id = nouvel_id();
            vus.insert(n.id);
        }
    return etat;
}

bool operator==(const Etat& a, const Etat& b)
{
    return a.reglages == b.reglages && a.notes == b.notes && a.corbeille == b.corbeille;
}

// --- Checklist lines and titles

bool est_ligne_case(const QString& ligne)
{
    return ligne.startsWith(PREFIXE_VIDE) || ligne.startsWith(PREFIXE_COCHE);
}

bool est_cochee(const QString& ligne)
{
    return ligne.startsWith(PREFIXE_COCHE);
}

QString basculer_case(const QString& ligne)
{
    if (est_cochee(ligne))
        return PREFIXE_VIDE + ligne.mid(PREFIXE_COCHE.size());
    if (ligne.startsWith(PREFIXE_VIDE))
        return PREFIXE_COCHE + ligne.mid(PREFIXE_VIDE.size());
    return ligne;
}

QString transformer_en_case(const QString& ligne)
{
    return est_ligne_case(ligne) ? ligne.mid(PREFIXE_VIDE.size()) : PREFIXE_VIDE + ligne;
}

namespace {

bool est_fin_de_ligne(char32_t c)
{
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x1C || c == 0x1D || c == 0x1E
        || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The white space that titles are trimmed of; U+001F trims but does not end a line.
bool est_blanc(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0
        || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F
        || c == 0x205F || c == 0x3000;
}

std::u32string_view rogner(std::u32string_view s)
{
    while (!s.empty() && est_blanc(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && est_blanc(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

QString titre(const QString& texte)
{
    // Code points, not UTF-16 units: an emoji counts as one character of the 40.
    const std::u32string points = texte.toStdU32String();
    const std::u32string prefixe_vide = PREFIXE_VIDE.toStdU32String();
    const std::u32string prefixe_coche = PREFIXE_COCHE.toStdU32String();
    std::u32string_view reste(points);
    while (true) {
        std::size_t fin = 0;
        while (fin < reste.size() && !est_fin_de_ligne(reste[fin]))
            ++fin;
        std::u32string_view ligne = rogner(reste.substr(0, fin));
        if (!ligne.empty()) {
            if (ligne.substr(0, 4) == prefixe_vide || ligne.substr(0, 4) == prefixe_coche)
                ligne = rogner(ligne.substr(4));
            if (!ligne.empty()) {
                if (ligne.size() > std::size_t(LONGUEUR_TITRE))
                    return QString::fromStdU32String(
                               std::u32string(ligne.substr(0, LONGUEUR_TITRE)))
                         + QChar(0x2026);
                return QString::fromStdU32String(std::u32string(ligne));
            }
        }
        if (fin >= reste.size())
            return TITRE_VIDE;
        // CR LF is one boundary.
        const std::size_t saut =
            (reste[fin] == 0x0D && fin + 1 < reste.size() && reste[fin + 1] == 0x0A) ? 2 : 1;
        reste.remove_prefix(fin + saut);
    }
}

#include "depot.h"

#include "fichiers.h"
#include "journal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

const QString INCIDENT_SECOURS =
    QStringLiteral("Le fichier de notes était illisible, la copie de secours a été rétablie.");
const QString INCIDENT_VIDE = QStringLiteral(
    "Le fichier de notes était illisible et sans copie de secours utilisable. Il a été "
    "conservé à côté sous le nom notes.json.corrompu-… et l'application démarre à vide.");

Journal journal_depot()
{
    return Journal(QStringLiteral("memoli.depot"));
}

// The ASCII characters that a JSON string holds as they are.
struct TableAscii
{
    bool oui[0x80] = {};
    constexpr TableAscii()
    {
        for (char16_t c = 0x20; c < 0x80; ++c)
            oui[c] = c != u'"' && c != u'\\';
    }
};
constexpr TableAscii ASCII_SIMPLE;

// Writes the state file's text straight from the records, in the layout of
// ordered_json::dump(1): one member or element per line, one space of indentation per
// level, "key": value, [] for an empty list, no line end after the closing brace.
// Building Json objects first would copy every text and take a second pass over it; this
// writer encodes each QString once, into one buffer.
class Redacteur
{
public:
    explicit Redacteur(const Etat& etat)
    {
        // Room for the layout and the texts as they usually encode, so that the buffer
        // seldom grows; each write makes room for its own worst case.
        std::size_t taille = 1024;
        for (const ListeNotes* liste : {&etat.notes, &etat.corbeille})
            for (const Note& n : *liste)
                taille += 320 + 3 * std::size_t(n.texte.size()) / 2;
        _s.resize(taille);
    }

    std::string texte()
    {
        _s.resize(_fin);
        return std::move(_s);
    }

    void brut(std::string_view texte)
    {
        std::memcpy(place(texte.size()), texte.data(), texte.size());
        _fin += texte.size();
    }

    // Layout text between two values, its line ends made the platform's. The layout is
    // kept in literals, never in objects with a destructor: the exit hook writes the state
    // after the static objects built since its registration are gone.
    void gabarit(std::string_view modele)
    {
        for (std::size_t debut = 0;;) {
            const std::size_t fin = modele.find('\n', debut);
            brut(modele.substr(debut, fin - debut));
            if (fin == std::string_view::npos)
                return;
            brut(fichiers::FIN_DE_LIGNE);
            debut = fin + 1;
        }
    }

    void entier(int valeur)
    {
        char* const o = place(11);
        _fin = std::size_t(std::to_chars(o, o + 11, valeur).ptr - _s.data());
    }

    void booleen(bool valeur) { brut(valeur ? "true" : "false"); }

    // A JSON string in UTF-8: quote, backslash and control characters escaped as the JSON
    // library does; a lone surrogate, which UTF-8 cannot carry, becomes U+FFFD.
    void chaine(const QString& texte)
    {
        static constexpr char HEX[] = "0123456789abcdef";
        // Six bytes per UTF-16 unit at worst: a control character as \u00XX.
        char* o = place(2 + 6 * std::size_t(texte.size()));
        *o++ = '"';
        const char16_t* p = reinterpret_cast<const char16_t*>(texte.constData());
        const char16_t* const fin = p + texte.size();
        while (p < fin) {
            // Printable ASCII, the bulk of any note, in a tight loop.
            while (p < fin && *p < 0x80 && ASCII_SIMPLE.oui[*p])
                *o++ = char(*p++);
            if (p == fin)
                break;
            const char32_t c = *p++;
            if (c < 0x80) {
                *o++ = '\\';
                switch (c) {
                case '"':
                    *o++ = '"';
                    break;
                case '\\':
                    *o++ = '\\';
                    break;
                case '\b':
                    *o++ = 'b';
                    break;
                case '\f':
                    *o++ = 'f';
                    break;
                case '\n':
                    *o++ = 'n';
                    break;
                case '\r':
                    *o++ = 'r';
                    break;
                case '\t':
                    *o++ = 't';
                    break;
                default:
                    *o++ = 'u';
                    *o++ = '0';
                    *o++ = '0';
                    *o++ = HEX[c >> 4];
                    *o++ = HEX[c & 0xF];
                }
            } else if (c < 0x800) {
                *o++ = char(0xC0 | (c >> 6));
                *o++ = char(0x80 | (c & 0x3F));
            } else if (QChar::isHighSurrogate(c) && p < fin && QChar::isLowSurrogate(*p)) {
                const char32_t u = QChar::surrogateToUcs4(char16_t(c), *p++);
                *o++ = char(0xF0 | (u >> 18));
                *o++ = char(0x80 | ((u >> 12) & 0x3F));
                *o++ = char(0x80 | ((u >> 6) & 0x3F));
                *o++ = char(0x80 | (u & 0x3F));
            } else {
                const char32_t u =
                    QChar::isSurrogate(c) ? char32_t(QChar::ReplacementCharacter) : c;
                *o++ = char(0xE0 | (u >> 12));
                *o++ = char(0x80 | ((u >> 6) & 0x3F));
                *o++ = char(0x80 | (u & 0x3F));
            }
        }
        *o++ = '"';
        _fin = std::size_t(o - _s.data());
    }

private:
    char* place(std::size_t n)
    {
        if (_s.size() - _fin < n)
            _s.resize(std::max(2 * _s.size(), _fin + n));
        return _s.data() + _fin;
    }

    std::string _s; // [0, _fin) is the text; the rest is room to write into
    std::size_t _fin = 0;
};

void ecrire_notes(Redacteur& r, const ListeNotes& notes)
{
    if (notes.empty()) {
        r.brut("[]");
        return;
    }
    r.brut("[");
    for (auto it = notes.begin(); it != notes.end(); ++it) {
        if (it != notes.begin())
            r.brut(",");
        const Note& n = *it;
        r.gabarit("\n  {\n   \"id\": ");
        r.chaine(n.id);
        r.gabarit(",\n   \"texte\": ");
        r.chaine(n.texte);
        r.gabarit(",\n   \"x\": ");
        r.entier(n.x);
        r.gabarit(",\n   \"y\": ");
        r.entier(n.y);
        r.gabarit(",\n   \"largeur\": ");
        r.entier(n.largeur);
        r.gabarit(",\n   \"hauteur\": ");
        r.entier(n.hauteur);
        r.gabarit(",\n   \"couleur\": ");
        r.chaine(n.couleur);
        r.gabarit(",\n   \"repliee\": ");
        r.booleen(n.repliee);
        r.gabarit(",\n   \"hauteur_depliee\": ");
        r.entier(n.hauteur_depliee);
        r.gabarit(",\n   \"modifiee_le\": ");
        r.chaine(n.modifiee_le);
        if (n.zoom != ZOOM_DEFAUT) {
            r.gabarit(",\n   \"zoom\": ");
            r.entier(n.zoom);
        }
        if (const QString version = empreinte_a_ecrire(n); !version.isEmpty()) {
            r.gabarit(",\n   \"origine\": ");
            r.chaine(n.origine);
            r.gabarit(",\n   \"empreinte\": ");
            r.chaine(version);
        }
        r.gabarit("\n  }");
    }
    r.gabarit("\n ]");
}

bool est_chiffre(char c)
{
    return c >= '0' && c <= '9';
}

// Whether [debut, fin) is one JSON number beyond the range of a double. Anything that is
// not exactly one JSON number is left to the parser to refuse.
bool hors_des_doubles(const char* debut, const char* fin)
{
    const char* p = debut;
    if (p < fin && *p == '-')
        ++p;
    const char* const entiers = p;
    if (p == fin || !est_chiffre(*p))
        return false;
    if (*p == '0')
        ++p;
    else
        while (p < fin && est_chiffre(*p))
            ++p;
    const char* const fin_entiers = p;
    const char* fin_fraction = p;
    if (p < fin && *p == '.') {
        const char* const fraction = ++p;
        while (p < fin && est_chiffre(*p))
            ++p;
        if (p == fraction)
            return false;
        fin_fraction = p;
    }
    qint64 exposant = 0;
    if (p < fin && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negatif = p < fin && *p == '-';
        if (p < fin && (*p == '+' || *p == '-'))
            ++p;
        if (p == fin || !est_chiffre(*p))
            return false;
        for (; p < fin && est_chiffre(*p); ++p)
            exposant = std::min<qint64>(exposant * 10 + (*p - '0'), qint64(1) << 40);
        if (negatif)
            exposant = -exposant;
    }
    if (p != fin)
        return false;

    // The value lies in [10^(ordre - 1), 10^ordre); the largest double is about 1.8e308.
    qint64 ordre = 0;
    const char* c = entiers;
    while (c < fin_entiers && *c == '0')
        ++c;
    if (c < fin_entiers) {
        ordre = fin_entiers - c;
    } else {
        if (fin_fraction == fin_entiers)
            return false; // zero
        c = fin_entiers + 1;
        while (c < fin_fraction && *c == '0')
            ++c;
        if (c == fin_fraction)
            return false; // zero
        ordre = -(c - (fin_entiers + 1));
    }
    ordre += exposant;
    if (ordre != 309)
        return ordre > 309;
    double valeur = 0;
    return std::from_chars(debut, fin, valeur).ec == std::errc::result_out_of_range;
}

// Numbers of the text beyond the range of a double: their rank among all its numbers, and
// their sign.
struct Debordement
{
    std::size_t rang;
    bool negatif;
};

bool est_hexa(char c)
{
    return est_chiffre(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The UTF-16 unit of the \u escape at p (six bytes), or -1 when it is none.
int unite_echappee(const char* p, const char* fin)
{
    if (fin - p < 6 || p[0] != '\\' || p[1] != 'u' || !std::all_of(p + 2, p + 6, est_hexa))
        return -1;
    int unite = 0;
    std::from_chars(p + 2, p + 6, unite, 16);
    return unite;
}

// Mends the \u escapes of lone surrogates in the string that starts at p, and returns the end
// of its closing quote (or the end of the text). The bytes between escapes, the bulk of
// every note, are skipped by memchr.
char* apres_chaine(char* p, char* const fin)
{
    const auto chercher = [](char* depuis, char* jusque, char c) {
        return static_cast<char*>(std::memchr(depuis, c, std::size_t(jusque - depuis)));
    };
    char* guillemet = chercher(p, fin, '"');
    while (true) {
        if (guillemet && guillemet < p) // that quote was escaped
            guillemet = chercher(p, fin, '"');
        char* const echappement = chercher(p, guillemet ? guillemet : fin, '\\');
        if (!echappement)
            return guillemet ? guillemet + 1 : fin;
        std::ptrdiff_t pas = 2; // the parser checks the other escapes
        const int unite = unite_echappee(echappement, fin);
        if (QChar::isHighSurrogate(char32_t(unite))
            && QChar::isLowSurrogate(char32_t(unite_echappee(echappement + 6, fin)))) {
            pas = 12;
        } else if (unite >= 0) {
            if (QChar::isSurrogate(char32_t(unite)))
                std::memcpy(echappement + 2, "fffd", 4);
            pas = 6;
        }
        p = echappement + std::min(pas, fin - echappement);
    }
}

// The file format accepts two things that the JSON parser refuses: a \u escape of a lone
// surrogate, which a tool that cut an escaped pair in half leaves behind, and a number beyond
// the range of a double. Mends the text before parsing, in place and keeping its length: such
// an escape becomes \ufffd, such a number 0 padded with spaces, listed in the result so that
// the reader gives it back as an infinity. Strings are followed exactly as the parser would,
// so that nothing inside a string is taken for a number, nor the reverse.
std::vector<Debordement> preparer(QByteArray& octets)
{
    std::vector<Debordement> debordements;
    std::size_t rang = 0;
    char* p = octets.data();
    char* const fin = p + octets.size();
    while (p < fin) {
        if (*p == '"') {
            p = apres_chaine(p + 1, fin);
        } else if (*p == '-' || est_chiffre(*p)) {
            char* const debut = p;
            while (p < fin
                   && (est_chiffre(*p) || *p == '-' || *p == '+' || *p == '.' || *p == 'e'
                       || *p == 'E'))
                ++p;
            if (hors_des_doubles(debut, p)) {
                debordements.push_back({rang, *debut == '-'});
                *debut = '0';
                std::fill(debut + 1, p, ' ');
            }
            ++rang;
        } else {
            ++p;
        }
    }
    return debordements;
}

// Builds the value as the library's own parser would, on its public event interface: a
// stack of the values still open, so that no nesting can exhaust the program's stack. Each
// number that preparer() replaced is given back as an infinity of its sign. Duplicate keys:
// the last value wins, as with the library's parser.
class Constructeur : public nlohmann::json_sax<JsonLu>
{
public:
    Constructeur(JsonLu& racine, const std::vector<Debordement>& debordements)
        : _racine(racine)
        , _debordements(debordements)
    {
    }

    bool errored() const { return _erreur; }

    bool null() override { return _valeur(nullptr); }
    bool boolean(bool valeur) override { return _valeur(valeur); }
    bool number_integer(number_integer_t n) override { return _nombre() || _valeur(n); }
    bool number_unsigned(number_unsigned_t n) override { return _nombre() || _valeur(n); }
    bool number_float(number_float_t n, const string_t&) override
    {
        return _nombre() || _valeur(n);
    }
    bool string(string_t& texte) override { return _valeur(std::move(texte)); }
    bool binary(binary_t& octets) override { return _valeur(JsonLu::binary(std::move(octets))); }

    bool start_object(std::size_t) override
    {
        _ouverts.push_back(_placer(JsonLu::value_t::object));
        return true;
    }
    bool key(string_t& cle) override
    {
        // operator[] keeps the member's place and lets a repeated key take the last value.
        _membre = &(*_ouverts.back())[cle];
        return true;
    }
    bool end_object() override
    {
        _ouverts.pop_back();
        return true;
    }
    bool start_array(std::size_t) override
    {
        _ouverts.push_back(_placer(JsonLu::value_t::array));
        return true;
    }
    bool end_array() override
    {
        _ouverts.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const JsonLu::exception&) override
    {
        _erreur = true;
        return false;
    }

private:
    template <typename Valeur>
    bool _valeur(Valeur&& valeur)
    {
        _placer(std::forward<Valeur>(valeur));
        return true;
    }

    // Puts a value where the text has it: the root, the next element of the open array, or
    // the member whose key came last.
    template <typename Valeur>
    JsonLu* _placer(Valeur&& valeur)
    {
        if (_ouverts.empty()) {
            _racine = JsonLu(std::forward<Valeur>(valeur));
            return &_racine;
        }
        JsonLu& ouvert = *_ouverts.back();
        if (ouvert.is_array()) {
            ouvert.emplace_back(std::forward<Valeur>(valeur));
            return &ouvert.back();
        }
        *_membre = JsonLu(std::forward<Valeur>(valeur));
        return _membre;
    }

    // Whether the next number is one that overflowed; if so, it is placed as an infinity.
    bool _nombre()
    {
        const std::size_t rang = _rang++;
        if (_suivant == _debordements.size() || _debordements[_suivant].rang != rang)
            return false;
        const double infini = std::numeric_limits<double>::infinity();
        _placer(_debordements[_suivant++].negatif ? -infini : infini);
        return true;
    }

    JsonLu& _racine;
    std::vector<JsonLu*> _ouverts;
    JsonLu* _membre = nullptr;
    const std::vector<Debordement>& _debordements;
    std::size_t _rang = 0;
    std::size_t _suivant = 0;
    bool _erreur = false;
};

} // namespace

QString dossier_donnees()
{
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty())
        base = QDir::homePath();
    const QString dossier = QDir(base).filePath(QStringLiteral("MemoliDesk"));
    fichiers::creer_dossier(dossier);
    return dossier;
}

QString dossier_inutilisable(const QString& chemin)
{
    const QFileInfo info(chemin);
    if (chemin.isEmpty() || !info.exists())
        return QStringLiteral("ce dossier n'existe pas.");
    if (!info.isDir())
        return QStringLiteral("c'est un fichier, pas un dossier.");
    // The rights say little on every platform (ACLs, read-only mounts): a real write does.
    const QString essai = QDir(chemin).filePath(QStringLiteral(".memoli-essai.tmp"));
    try {
        fichiers::ecrire_durablement(essai, "essai");
    } catch (const std::system_error& echec) {
        return QStringLiteral("Memoli ne peut pas y écrire (%1).")
            .arg(fichiers::raison(echec.code()));
    }
    QFile::remove(essai);
    return {};
}

// --- Depot

Depot::Depot(const QString& dossier)
{
    changer_de_dossier(dossier);
}

void Depot::changer_de_dossier(const QString& dossier)
{
    _dossier = dossier;
    _chemin = QDir(dossier).filePath(NOM_FICHIER);
    _chemin_bak = _chemin + QStringLiteral(".bak");
    _copie_reprise.clear();
}

QString Depot::chemin_tmp() const
{
    return _chemin + QStringLiteral(".tmp");
}

std::pair<Etat, std::optional<QString>> Depot::charger()
{
    _octets_lus.clear();
    if (!fichiers::existe(_chemin)) {
        // The main file is missing between the two renames of a write, after a write that
        // failed at the last rename, and after it was set aside: a newer complete copy may
        // still be here, and starting empty would let the next writes bury it.
        for (const QString& copie : {chemin_tmp(), _chemin_bak}) {
            QByteArray octets;
            if (auto etat = _lire(copie, &octets)) {
                journal_depot().warning(
                    QStringLiteral("fichier principal absent, état repris de %1")
                        .arg(QDir::toNativeSeparators(copie)));
                if (copie != _chemin_bak && _promouvoir(copie))
                    _octets_lus = std::move(octets);
                _copie_reprise = copie;
                return {std::move(*etat), std::nullopt};
            }
        }
        return {Etat::vide(), std::nullopt};
    }

    // A complete temporary file newer than the main file holds the last state of a write
    // whose renames failed (the backup's name taken by a folder, say): it is the newest state.
    const QFileInfo tmp(chemin_tmp());
    if (tmp.exists() && tmp.lastModified() > QFileInfo(_chemin).lastModified()) {
        QByteArray octets;
        if (auto etat = _lire(chemin_tmp(), &octets)) {
            journal_depot().warning(
                QStringLiteral("fichier principal plus ancien, état repris de %1")
                    .arg(QDir::toNativeSeparators(chemin_tmp())));
            if (_promouvoir(chemin_tmp()))
                _octets_lus = std::move(octets);
            _copie_reprise = chemin_tmp();
            return {std::move(*etat), std::nullopt};
        }
    }

    if (auto etat = _lire(_chemin, &_octets_lus))
        return {std::move(*etat), std::nullopt};
    _octets_lus.clear();

    journal_depot().error(
        QStringLiteral("fichier principal illisible : %1").arg(QDir::toNativeSeparators(_chemin)));
    _mettre_de_cote();
    // The backup is used in memory only: it keeps its content until the second write.
    if (auto etat = _lire(_chemin_bak)) {
        _copie_reprise = _chemin_bak;
        return {std::move(*etat), INCIDENT_SECOURS};
    }
    return {Etat::vide(), INCIDENT_VIDE};
}

bool Depot::_promouvoir(const QString& copie)
{
    bool fait = false;
    // The next write starts by removing the temporary file: left there, the only complete
    // copy would be lost to a crash during that write. Renamed to the main file, it becomes
    // the backup instead; an older main file becomes the backup first, where it can.
    try {
        if (fichiers::existe(_chemin)) {
            try {
                fichiers::renommer(_chemin, _chemin_bak);
                fichiers::restreindre(_chemin_bak);
            } catch (const std::system_error&) {
                // The older main file is replaced below: the copy is newer.
            }
        }
        fichiers::renommer(copie, _chemin);
        fait = true;
        fichiers::synchroniser_dossier(_dossier);
    } catch (const std::exception& echec) {
        journal_depot().error(QStringLiteral("fichier principal non rétabli depuis %1")
                                  .arg(QDir::toNativeSeparators(copie)),
                              journal::details(echec));
    }
    return fait;
}

std::optional<Etat> Depot::_lire(const QString& chemin, QByteArray* lus)
{
    // A FIFO or a device in a copy's place must neither block the start nor fill the memory.
    std::optional<QByteArray> octets = fichiers::lire(chemin, TAILLE_MAX_ETAT);
    if (!octets)
        return std::nullopt;
    if (lus)
        *lus = *octets;
    return depuis_texte(std::move(*octets), chemin);
}

std::optional<Etat> Depot::depuis_texte(QByteArray octets, const QString& chemin)
{
    // The parser would skip a byte-order mark silently; the file format has none.
    if (octets.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    const std::vector<Debordement> debordements = preparer(octets);
    // Strict JSON: the parser also rejects invalid UTF-8, NaN and Infinity, and trailing text.
    // It keeps its own stack of open values, so no nesting can exhaust the program's.
    JsonLu valeur;
    Constructeur constructeur(valeur, debordements);
    if (!JsonLu::sax_parse(octets.cbegin(), octets.cend(), &constructeur) || constructeur.errored()
        || !valeur.is_object())
        return std::nullopt;
    const auto contenu_inattendu = [&](const std::exception& echec) {
        journal_depot().error(
            QStringLiteral("contenu inattendu dans %1").arg(QDir::toNativeSeparators(chemin)),
            journal::details(echec));
    };
    try {
        return Etat::depuis_dict(valeur);
    } catch (const ErreurConversion& echec) {
        contenu_inattendu(echec);
    } catch (const JsonLu::exception& echec) {
        contenu_inattendu(echec);
    }
    return std::nullopt;
}

void Depot::_mettre_de_cote()
{
    if (!fichiers::existe(_chemin))
        return;
    const QString horodatage =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString de_cote = _chemin + QStringLiteral(".corrompu-") + horodatage;
    fichiers::renommer(_chemin, de_cote);
    fichiers::restreindre(de_cote);
}

void Depot::enregistrer(const Etat& etat)
{
    enregistrer_texte(texte(etat));
}

void Depot::enregistrer_texte(const std::string& octets)
{
    const QString tmp = chemin_tmp();
    // Forced to the disk first: after the renames, the main file is never an empty or
    // partial file, whatever happens to the machine.
    fichiers::ecrire_durablement(tmp, octets);
    const bool ancien = fichiers::existe(_chemin);
    if (ancien)
        fichiers::renommer(_chemin, _chemin_bak);
    fichiers::renommer(tmp, _chemin);
    // A main file written by an earlier version or by hand may be readable by others. Done
    // after the renames, which are kept as close together as they can be.
    if (ancien)
        fichiers::restreindre(_chemin_bak);
    fichiers::synchroniser_dossier(_dossier);
}

std::string Depot::texte(const Etat& etat)
{
    const Reglages& reglages = etat.reglages;
    Redacteur r(etat);
    r.gabarit("{\n \"version\": ");
    r.entier(VERSION_FORMAT);
    r.gabarit(",\n \"reglages\": {\n  \"zone\": [\n   ");
    r.entier(reglages.zone.x);
    r.gabarit(",\n   ");
    r.entier(reglages.zone.y);
    r.gabarit(",\n   ");
    r.entier(reglages.zone.largeur);
    r.gabarit(",\n   ");
    r.entier(reglages.zone.hauteur);
    r.gabarit("\n  ],\n  \"raccourci_masquer\": ");
    r.chaine(reglages.raccourci_masquer);
    r.gabarit(",\n  \"raccourci_nouvelle\": ");
    r.chaine(reglages.raccourci_nouvelle);
    r.gabarit(",\n  \"demarrage_auto\": ");
    r.booleen(reglages.demarrage_auto);
    if (reglages.papier != Papier::clair) {
        r.gabarit(",\n  \"papier\": ");
        r.brut("\"");
        r.brut(nom_papier(reglages.papier));
        r.brut("\"");
    }
    r.gabarit("\n },\n \"notes\": ");
    ecrire_notes(r, etat.notes);
    r.gabarit(",\n \"corbeille\": ");
    ecrire_notes(r, etat.corbeille);
    r.gabarit("\n}");
    return r.texte();
}

// --- Differeur

Differeur::Differeur(Depot& depot, std::unique_ptr<Minuteur> minuteur, int delai_ms)
    : _depot(depot)
    , _minuteur(std::move(minuteur))
    , _delai_ms(delai_ms)
{
    _minuteur->configurer([this] { _ecrire(false); });
}

void Differeur::sur_echec(std::function<void()> rappel)
{
    _sur_echec = std::move(rappel);
}

void Differeur::apres_ecriture(std::function<void(const Etat&, const std::string&)> rappel)
{
    _apres_ecriture = std::move(rappel);
}

void Differeur::demander(Etat& etat)
{
    _en_attente = &etat;
    _minuteur->demarrer(_delai_ms);
}

void Differeur::avant_ecriture(std::function<bool()> rappel)
{
    _avant_ecriture = std::move(rappel);
}

bool Differeur::forcer()
{
    _minuteur->arreter();
    return _ecrire(true);
}

bool Differeur::_ecrire(bool force)
{
    if (_en_attente && _avant_ecriture && !_avant_ecriture() && !force) {
        _minuteur->demarrer(DELAI_REPRISE_MS);
        return true;
    }
    // Cleared before writing: a failed write is not retried, the next request writes it all.
    Etat* const etat = std::exchange(_en_attente, nullptr);
    if (!etat)
        return true;
    std::string octets;
    try {
        octets = Depot::texte(*etat);
        _depot.enregistrer_texte(octets);
        _en_echec = false;
    } catch (const std::system_error& echec) {
        journal_depot().error(QStringLiteral("échec de l'enregistrement des notes"),
                              journal::details(echec));
        // Once per run of failures: a save that keeps failing must not flood the user.
        if (!std::exchange(_en_echec, true) && _sur_echec)
            _sur_echec();
        return false;
    }
    // Only once the main file is safe: nothing done here can delay or undo the save.
    if (_apres_ecriture)
        _apres_ecriture(*etat, octets);
    return true;
}

#pragma once

#include "rect.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <list>
#include <stdexcept>
#include <utility>

// Objects written keep their members in the order given.
using Json = nlohmann::ordered_json;
// Objects read are looked up by key, in any order. The ordered kind would not do: it finds
// keys by a linear search, and when an object grows it copies the members already read,
// recursively, so that a deeply nested member would exhaust the stack.
using JsonLu = nlohmann::json;

constexpr int VERSION_FORMAT = 1;
constexpr int LARGEUR_DEFAUT = 240;
constexpr int HAUTEUR_DEFAUT = 200;
constexpr int LARGEUR_MIN = 140;
constexpr int HAUTEUR_MIN = 90;
// How many deleted notes the trash keeps.
constexpr int TAILLE_CORBEILLE = 5;
inline const QString COULEUR_DEFAUT = QStringLiteral("jaune");

// The paper colours, in the order of the colour menu.
inline const std::array<std::pair<QString, QString>, 6> PALETTE = {{
    {QStringLiteral("jaune"), QStringLiteral("#FEF3A7")},
    {QStringLiteral("rose"), QStringLiteral("#FBC8D4")},
    {QStringLiteral("vert"), QStringLiteral("#C8E6C9")},
    {QStringLiteral("bleu"), QStringLiteral("#BBDEFB")},
    {QStringLiteral("orange"), QStringLiteral("#FFD8A8")},
    {QStringLiteral("violet"), QStringLiteral("#E1BEE7")},
}};

// The dark version of each paper colour, in the order of the palette.
inline const std::array<QString, 6> PALETTE_SOMBRE = {
    QStringLiteral("#4A4424"), QStringLiteral("#4D2F37"), QStringLiteral("#2E4530"),
    QStringLiteral("#2B3E52"), QStringLiteral("#4F3A22"), QStringLiteral("#43324A"),
};

// The colours drawn on a paper: the text, the title of a collapsed note, a ticked line, the
// close button (and the same when the pointer is on it).
struct Encres
{
    QString texte;
    QString titre;
    QString cochee;
    QString bouton;
    QString bouton_survole;
};
inline const Encres ENCRES_CLAIRES{QStringLiteral("#2b2b2b"), QStringLiteral("#3a3a3a"),
                                   QStringLiteral("#7a7a7a"), QStringLiteral("#6b6b6b"),
                                   QStringLiteral("#000")};
inline const Encres ENCRES_SOMBRES{QStringLiteral("#ececec"), QStringLiteral("#e0e0e0"),
                                   QStringLiteral("#c4c4c4"), QStringLiteral("#b8b8b8"),
                                   QStringLiteral("#fff")};

// A note's text size, in percent; the steps that the zoom keys and the wheel go through.
constexpr int ZOOM_DEFAUT = 100;
constexpr std::array<int, 13> PALIERS_ZOOM = {50,  67,  75,  80,  90,  100, 110,
                                              125, 150, 175, 200, 250, 300};

// The zoom one step above (sens > 0) or below (sens < 0) `zoom`, kept within the steps.
int zoom_voisin(int zoom, int sens);

// The papers: the palette's light colours, their dark versions, or the desktop's choice.
enum class Papier { clair, sombre, systeme };

// Brings a 64-bit value into the range of window geometry.
int borner_int(qint64 valeur);

// The name of a paper setting in the file, and the setting of a name (light for any other).
const char* nom_papier(Papier papier);
Papier papier_de(const QString& nom);

// The paper colour of a palette name, or an empty text for any other name; its dark version
// when `sombre`.
QString couleur_papier(const QString& nom, bool sombre = false);

// A state file whose content cannot become records.
class ErreurConversion : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Note
{
    QString id;
    QString texte;
    int x = 0;
    int y = 0;
    int largeur = LARGEUR_DEFAUT;
    int hauteur = HAUTEUR_DEFAUT;
    QString couleur = COULEUR_DEFAUT;
    bool repliee = false;
    int hauteur_depliee = HAUTEUR_DEFAUT;
    QString modifiee_le;
    int zoom = ZOOM_DEFAUT; // written only when not the default
    // Between machines: the fingerprint of the version the other machines may hold and this
    // one derives from; empty until the notes are shared. Written, with the version's own
    // fingerprint, only while the note differs from it.
    QString origine;
    // As read: the fingerprint the writer gave this version, which no longer matches when
    // something else (a hand edit) changed it since.
    QString empreinte_ecrite;

    static Note nouvelle(double x, double y);
    Json en_dict() const;
    static Note depuis_dict(const JsonLu& objet);

    Rect geometrie() const { return {x, y, largeur, hauteur}; }
    void poser(const Rect& r)
    {
        x = r.x;
        y = r.y;
        largeur = r.largeur;
        hauteur = r.hauteur;
    }

    // The content, not where it stands between machines.
    friend bool operator==(const Note& a, const Note& b);
    friend bool operator!=(const Note& a, const Note& b) { return !(a == b); }
};

// Names a version of a note's content, the same on every machine: 16 hex digits.
QString empreinte(const Note& note);
// The note's own fingerprint when it is written with its origine (it differs from it), else
// nothing.
QString empreinte_a_ecrire(const Note& note);

struct Reglages
{
    Rect zone{0, 0, 1920, 1080};
    QString raccourci_masquer = QStringLiteral("Ctrl+Alt+N");
    QString raccourci_nouvelle = QStringLiteral("Ctrl+Alt+Shift+N");
    bool demarrage_auto = false;
    Papier papier = Papier::clair; // written only when not the default

    Json en_dict() const;
    static Reglages depuis_dict(const JsonLu& objet);

    friend bool operator==(const Reglages& a, const Reglages& b);
    friend bool operator!=(const Reglages& a, const Reglages& b) { return !(a == b); }
};

// std::list, so that a note window's reference to its Note survives every move of the
// note between the desktop and the trash (done with splice).
using ListeNotes = std::list<Note>;

struct Etat
{
    Reglages reglages;
    ListeNotes notes;
    ListeNotes corbeille; // most recently deleted first

    Json en_dict() const;
    static Etat depuis_dict(const JsonLu& objet);
    static Etat vide() { return {}; }

    friend bool operator==(const Etat& a, const Etat& b);
    friend bool operator!=(const Etat& a, const Etat& b) { return !(a == b); }
};

// Checklist lines and titles.
inline const QString PREFIXE_VIDE = QStringLiteral("[ ] ");
inline const QString PREFIXE_COCHE = QStringLiteral("[x] ");
inline const QString TITRE_VIDE = QStringLiteral("Note vide");
constexpr int LONGUEUR_TITRE = 40;

bool est_ligne_case(const QString& ligne);
bool est_cochee(const QString& ligne);
QString basculer_case(const QString& ligne);
QString transformer_en_case(const QString& ligne);
QString titre(const QString& texte);

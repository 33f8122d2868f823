#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

// Search in the notes' texts, blind to case, accents and ligatures: "ete" finds "Été", "noel"
// finds "Noël", "oe" finds "œ".

// The folded form of `texte`: compatibility decomposition with the marks dropped, case folded,
// ligatures and letters with a stroke spelled out ("œ" → "oe", "ß" → "ss", "ø" → "o"), every
// white space a plain space, typographic apostrophes a plain one, invisible format characters
// (soft hyphen, joiners) gone. When `origines` is given, it receives for each unit of the
// result the index in `texte` of the character it comes from.
QString plier(QStringView texte, std::vector<int>* origines = nullptr);

// A part of a note's text, in UTF-16 units of that text.
struct Plage
{
    int debut = 0;
    int longueur = 0;

    friend bool operator==(const Plage& a, const Plage& b)
    {
        return a.debut == b.debut && a.longueur == b.longueur;
    }
};

// What the user typed, as the folded words that must all occur. An empty request, or one of
// white space alone, matches every text.
class Requete
{
public:
    Requete() = default;
    explicit Requete(const QString& saisie);

    bool vide() const { return _mots.isEmpty(); }
    const QStringList& mots() const { return _mots; }

    // Whether every word occurs in `texte_plie`, a text folded by plier.
    bool trouve_dans(const QString& texte_plie) const;
    // Every occurrence of any of the words in `texte`, sorted, overlapping ones merged: what
    // to highlight, and where the first match is.
    std::vector<Plage> occurrences(QStringView texte) const;

private:
    QStringList _mots;
};

#include "recherche.h"

#include <QChar>
#include <QHash>

#include <algorithm>

namespace {

// Letters that no decomposition takes apart, as a French or European reader spells them.
QStringView epeler(char32_t c)
{
    switch (c) {
    case U'œ':
        return u"oe";
    case U'æ':
        return u"ae";
    case U'ß':
        return u"ss";
    case U'ø':
        return u"o";
    case U'ł':
        return u"l";
    case U'đ':
        return u"d";
    case U'ı':
        return u"i";
    case U'\u2018': // ‘ ’ ʼ: what word processors and phones type for '
    case U'\u2019':
    case U'\u02BC':
        return u"'";
    default:
        return {};
    }
}

bool est_marque_ou_format(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return true;
    default:
        return false;
    }
}

QString plier_point(char32_t c)
{
    // Case folding before the decomposition too: "Œ" has none, and must still meet "œ".
    const char32_t plie = QChar::toCaseFolded(c);
    const QString decompose = QString::fromUcs4(&plie, 1).normalized(QString::NormalizationForm_KD);
    QString resultat;
    for (const char32_t d : decompose.toUcs4()) {
        if (est_marque_ou_format(d))
            continue;
        const char32_t e = QChar::toCaseFolded(d);
        if (const QStringView epele = epeler(e); !epele.isEmpty())
            resultat += epele;
        else if (QChar::isSpace(e))
            resultat += u' ';
        else
            resultat += QString::fromUcs4(&e, 1);
    }
    return resultat;
}

// The folded form of one character beyond ASCII. Normalising one character at a time costs
// allocations: a text of the notes holds a few dozen distinct ones, folded once each.
const QString& pli_de(char32_t c)
{
    thread_local QHash<char32_t, QString> connus;
    auto it = connus.find(c);
    if (it == connus.end())
        it = connus.insert(c, plier_point(c));
    return *it;
}

} // namespace

QString plier(QStringView texte, std::vector<int>* origines)
{
    QString resultat;
    resultat.reserve(texte.size());
    if (origines) {
        origines->clear();
        origines->reserve(std::size_t(texte.size()));
    }
    const qsizetype n = texte.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t u = texte[i].unicode();
        if (u < 0x80) {
            // Most of any text: no table, no allocation.
            if (u >= u'A' && u <= u'Z')
                resultat += QChar(char16_t(u + 32));
            else if (u >= 0x09 && u <= 0x0D)
                resultat += u' ';
            else
                resultat += QChar(u);
            if (origines)
                origines->push_back(int(i));
            ++i;
            continue;
        }
        char32_t c = u;
        qsizetype longueur = 1;
        if (QChar::isHighSurrogate(u) && i + 1 < n && texte[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(u, texte[i + 1].unicode());
            longueur = 2;
        }
        const QString& pli = pli_de(c);
        resultat += pli;
        if (origines)
            origines->insert(origines->end(), std::size_t(pli.size()), int(i));
        i += longueur;
    }
    return resultat;
}

Requete::Requete(const QString& saisie)
{
    _mots = plier(saisie).split(u' ', Qt::SkipEmptyParts);
}

bool Requete::trouve_dans(const QString& texte_plie) const
{
    return std::all_of(_mots.cbegin(), _mots.cend(),
                       [&](const QString& mot) { return texte_plie.contains(mot); });
}

std::vector<Plage> Requete::occurrences(QStringView texte) const
{
    std::vector<Plage> plages;
    if (_mots.isEmpty())
        return plages;
    std::vector<int> origines;
    const QString plie = plier(texte, &origines);
    // The end of the character of `texte` that the folded unit `i` comes from.
    const auto fin_du_caractere = [&](qsizetype i) {
        const int debut = origines[std::size_t(i)];
        const bool paire = texte[debut].isHighSurrogate() && debut + 1 < texte.size()
                        && texte[debut + 1].isLowSurrogate();
        return debut + (paire ? 2 : 1);
    };
    for (const QString& mot : _mots)
        for (qsizetype a = plie.indexOf(mot); a >= 0; a = plie.indexOf(mot, a + mot.size())) {
            const int debut = origines[std::size_t(a)];
            plages.push_back({debut, fin_du_caractere(a + mot.size() - 1) - debut});
        }
    std::sort(plages.begin(), plages.end(),
              [](const Plage& a, const Plage& b) { return a.debut < b.debut; });
    std::vector<Plage> fusionnees;
    for (const Plage& p : plages) {
        if (!fusionnees.empty()
            && p.debut <= fusionnees.back().debut + fusionnees.back().longueur) {
            Plage& derniere = fusionnees.back();
            derniere.longueur =
                std::max(derniere.debut + derniere.longueur, p.debut + p.longueur) - derniere.debut;
        } else {
            fusionnees.push_back(p);
        }
    }
    return fusionnees;
}

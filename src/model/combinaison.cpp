#include "combinaison.h"

#include <QStringList>

#include <utility>

namespace {

constexpr std::pair<const char16_t*, unsigned> MODIFICATEURS[] = {
    {u"ctrl", MOD_CONTROL}, {u"control", MOD_CONTROL}, {u"alt", MOD_ALT}, {u"shift", MOD_SHIFT},
    {u"maj", MOD_SHIFT},    {u"win", MOD_WIN},         {u"meta", MOD_WIN}};

constexpr unsigned VK_F1 = 0x70;
constexpr int FONCTION_MAX = 24;

std::optional<unsigned> modificateur(const QString& mot)
{
    for (const auto& [nom, drapeau] : MODIFICATEURS)
        if (mot == QStringView(nom))
            return drapeau;
    return std::nullopt;
}

// The key segment is already lower-cased: a key written "F5" reads "f5" here.
std::optional<unsigned> touche(const QString& segment)
{
    const QList<uint> points = segment.toUcs4();
    if (points.size() == 1) {
        const char32_t c = points.front();
        if (QChar::isLetter(c) || QChar::digitValue(c) >= 0) {
            // "ß" is "SS" in upper case: no single key to name.
            const QList<uint> majuscule = segment.toUpper().toUcs4();
            if (majuscule.size() == 1)
                return majuscule.front();
        }
        return std::nullopt;
    }
    if (points.front() != U'f')
        return std::nullopt;
    int valeur = 0;
    for (qsizetype i = 1; i < points.size(); ++i) {
        // Decimal digits of any script count; a superscript "²" is a digit but not decimal.
        if (QChar::category(points[i]) != QChar::Number_DecimalDigit)
            return std::nullopt;
        valeur = valeur * 10 + QChar::digitValue(points[i]);
        if (valeur > FONCTION_MAX)
            return std::nullopt;
    }
    if (valeur < 1)
        return std::nullopt;
    return VK_F1 + unsigned(valeur) - 1;
}

bool imprimable(char32_t c)
{
    if (c == U' ')
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

} // namespace

QString intitule_raccourci(int identifiant)
{
    switch (identifiant) {
    case ID_MASQUER:
        return QStringLiteral("Masquer / afficher");
    case ID_NOUVELLE:
        return QStringLiteral("Nouvelle note");
    default:
        return {};
    }
}

std::optional<Combinaison> analyser_combinaison(const QString& texte)
{
    QStringList segments;
    for (const QString& brut : texte.split(u'+')) {
        const QString segment = brut.trimmed();
        if (!segment.isEmpty())
            segments << segment.toLower();
    }
    if (segments.size() < 2)
        return std::nullopt;

    Combinaison combinaison;
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        const auto drapeau = modificateur(segments[i]);
        if (!drapeau)
            return std::nullopt;
        combinaison.modificateurs |= *drapeau;
    }
    const auto code = touche(segments.back());
    if (!code)
        return std::nullopt;
    combinaison.modificateurs |= MOD_NOREPEAT;
    combinaison.code = *code;
    return combinaison;
}

QString litteral(const QString& texte)
{
    const QChar guillemet =
        texte.contains(u'\'') && !texte.contains(u'"') ? QChar(u'"') : QChar(u'\'');
    QString sortie = guillemet;
    // By hand rather than through toUcs4, which would hide a lone surrogate behind U+FFFD.
    for (qsizetype i = 0; i < texte.size(); ++i) {
        char32_t c = texte[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < texte.size() && texte[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(texte[i], texte[i + 1]);
            ++i;
        }
        if (c == U'\\' || c == guillemet.unicode()) {
            sortie += u'\\';
            sortie += QChar(c);
        } else if (c == U'\t') {
            sortie += u"\\t";
        } else if (c == U'\n') {
            sortie += u"\\n";
        } else if (c == U'\r') {
            sortie += u"\\r";
        } else if (!imprimable(c)) {
            const auto [lettre, chiffres] = c < 0x100   ? std::pair{u'x', 2}
                                          : c < 0x10000 ? std::pair{u'u', 4}
                                                        : std::pair{u'U', 8};
            sortie += u'\\';
            sortie += lettre;
            sortie += QString::number(c, 16).rightJustified(chiffres, u'0');
        } else {
            sortie += QString::fromUcs4(&c, 1);
        }
    }
    return sortie + guillemet;
}

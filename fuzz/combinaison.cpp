// libFuzzer target for the reader of shortcut texts and the quoted form of the warnings.
//
// An input that starts with the byte 0x01 is UTF-16 (little-endian) after that byte, so that
// any code unit, a lone surrogate included, reaches the reader; any other input is the UTF-8
// text of a shortcut setting.
//
// Besides a crash or a sanitizer report, the target stops on a reading outside what the rules
// allow, on a reading that spaces around the "+" or an extra "ctrl" change otherwise than
// they should, and on a quoted literal that does not spell the text back exactly or that
// holds a character that cannot be printed.

#include "combinaison.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

[[noreturn]] void echec(const char* raison)
{
    std::fprintf(stderr, "fuzz_combinaison: %s\n", raison);
    std::abort();
}

constexpr unsigned MODIFICATEURS = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN | MOD_NOREPEAT;

void verifier_lecture(const QString& texte)
{
    const std::optional<Combinaison> lue = analyser_combinaison(texte);
    if (lue) {
        if (!(lue->modificateurs & MOD_NOREPEAT) || (lue->modificateurs & ~MODIFICATEURS))
            echec("modifier flags outside the known ones, or without MOD_NOREPEAT");
        const char32_t c = lue->code;
        const bool fonction = c >= 0x70 && c <= 0x87;
        if (!fonction && !(c <= 0x10ffff && (QChar::isLetter(c) || QChar::digitValue(c) >= 0)))
            echec("a key code that is neither a function key nor a letter or digit");
    }

    // White space around the segments is trimmed away.
    const QString espace = QStringLiteral(" \t")
                         + texte.split(u'+').join(QStringLiteral(" \u3000+ "))
                         + QStringLiteral("\u00a0");
    if (analyser_combinaison(espace) != lue)
        echec("spaces around the segments changed the reading");

    // One more modifier word in front adds its flag and nothing else.
    if (lue) {
        Combinaison attendue = *lue;
        attendue.modificateurs |= MOD_CONTROL;
        if (analyser_combinaison(QStringLiteral("Ctrl+") + texte) != attendue)
            echec("a leading Ctrl+ changed more than the Ctrl flag");
    }
}

int chiffre_hex(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// Reads a quoted literal back; nothing when it is not one.
std::optional<QString> relire(const QString& litteral)
{
    if (litteral.size() < 2 || litteral.front() != litteral.back()
        || (litteral.front() != u'\'' && litteral.front() != u'"'))
        return std::nullopt;
    // Controls, format characters, surrogates, private-use and unassigned code points, and
    // separators but the space, are all written as escapes.
    for (const uint c : litteral.toUcs4()) {
        const QChar::Category categorie = QChar::category(char32_t(c));
        if (c != u' '
            && (categorie == QChar::Other_Control || categorie == QChar::Other_Format
                || categorie == QChar::Other_Surrogate || categorie == QChar::Other_PrivateUse
                || categorie == QChar::Other_NotAssigned || categorie == QChar::Separator_Space
                || categorie == QChar::Separator_Line || categorie == QChar::Separator_Paragraph))
            echec("a character that cannot be printed left unescaped");
    }
    const QChar guillemet = litteral.front();
    QString texte;
    for (qsizetype i = 1; i + 1 < litteral.size(); ++i) {
        const QChar c = litteral[i];
        if (c == guillemet)
            return std::nullopt; // unescaped
        if (c != u'\\') {
            texte += c;
            continue;
        }
        if (++i + 1 >= litteral.size())
            return std::nullopt;
        const QChar e = litteral[i];
        int chiffres = 0;
        if (e == u'\\' || e == guillemet)
            texte += e;
        else if (e == u't')
            texte += u'\t';
        else if (e == u'n')
            texte += u'\n';
        else if (e == u'r')
            texte += u'\r';
        else if (e == u'x')
            chiffres = 2;
        else if (e == u'u')
            chiffres = 4;
        else if (e == u'U')
            chiffres = 8;
        else
            return std::nullopt;
        if (chiffres == 0)
            continue;
        char32_t point = 0;
        for (int k = 0; k < chiffres; ++k) {
            if (++i + 1 >= litteral.size() || chiffre_hex(litteral[i]) < 0)
                return std::nullopt;
            point = point * 16 + char32_t(chiffre_hex(litteral[i]));
        }
        if (point > 0x10ffff)
            return std::nullopt;
        if (QChar::requiresSurrogates(point)) {
            texte += QChar(QChar::highSurrogate(point));
            texte += QChar(QChar::lowSurrogate(point));
        } else {
            texte += QChar(char16_t(point));
        }
    }
    return texte;
}

void verifier_litteral(const QString& texte)
{
    const QString litteral = ::litteral(texte);
    // Reading it back also checks that nothing unprintable is left unescaped.
    if (relire(litteral) != texte)
        echec("the quoted literal does not spell the text back");
    const QChar guillemet = litteral.front();
    if (guillemet == u'"' && !(texte.contains(u'\'') && !texte.contains(u'"')))
        echec("double quotes without a single quote to avoid");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille)
{
    QString texte;
    if (taille > 0 && donnees[0] == 0x01) {
        for (std::size_t i = 1; i + 1 < taille; i += 2)
            texte += QChar(char16_t(donnees[i] | donnees[i + 1] << 8));
    } else {
        texte = QString::fromUtf8(reinterpret_cast<const char*>(donnees), qsizetype(taille));
    }
    verifier_lecture(texte);
    verifier_litteral(texte);
    return 0;
}

#pragma once

// Reading of shortcut texts ("Ctrl+Alt+N") into what the system registers, shared by the
// shortcut registry and the settings dialog. Pure text rules, nothing of any platform.

#include <QString>

#include <optional>

// Modifier flags and the no-repeat flag, with the values Windows gives them.
constexpr unsigned MOD_ALT = 0x0001;
constexpr unsigned MOD_CONTROL = 0x0002;
constexpr unsigned MOD_SHIFT = 0x0004;
constexpr unsigned MOD_WIN = 0x0008;
constexpr unsigned MOD_NOREPEAT = 0x4000;

constexpr int ID_MASQUER = 1;
constexpr int ID_NOUVELLE = 2;

// What the shortcut does, as the settings dialog names it; the desktop shows the same words
// beside it when it holds it. Empty for an unknown id.
QString intitule_raccourci(int identifiant);

// A readable combination. The key code is a Windows virtual-key code for A to Z (65 to 90),
// 0 to 9 (48 to 57) and F1 to F24 (112 to 135), and the code point of the upper-case form
// for any other letter or digit.
struct Combinaison
{
    unsigned modificateurs = 0; // always holds MOD_NOREPEAT
    unsigned code = 0;

    friend bool operator==(const Combinaison& a, const Combinaison& b)
    {
        return a.modificateurs == b.modificateurs && a.code == b.code;
    }
    friend bool operator!=(const Combinaison& a, const Combinaison& b) { return !(a == b); }
};

// Modifier words ("ctrl", "control", "alt", "shift", "maj", "win", "meta", in any case)
// joined by "+" to one key: a letter or digit, or F1 to F24. Nothing when the text is
// anything else.
std::optional<Combinaison> analyser_combinaison(const QString& texte);

// The text as a quoted literal for the log: between single quotes (double quotes when it
// holds a single quote and no double quote), with backslash escapes for the quote, the
// backslash and every non-printable character.
QString litteral(const QString& texte);

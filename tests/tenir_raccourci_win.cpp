// Another Windows program for the shortcut checks under wine: registers each combination
// given ("ctrl+alt+shift+n") as a hot key of its own, prints "pris" or "refusé" for each,
// then holds them until it is ended.

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <string>

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string texte = argv[i];
        UINT modificateurs = MOD_NOREPEAT;
        std::size_t debut = 0;
        for (std::size_t plus; (plus = texte.find('+', debut)) != std::string::npos;
             debut = plus + 1) {
            const std::string mot = texte.substr(debut, plus - debut);
            modificateurs |= mot == "ctrl"  ? MOD_CONTROL
                           : mot == "alt"   ? MOD_ALT
                           : mot == "shift" ? MOD_SHIFT
                                            : MOD_WIN;
        }
        // Virtual-key codes of letters and digits are their upper-case ASCII codes.
        const UINT touche = UINT(std::toupper(static_cast<unsigned char>(texte[debut])));
        const bool pris = RegisterHotKey(nullptr, i, modificateurs, touche) != 0;
        std::printf("%s\n", pris ? "pris" : "refusé");
    }
    std::fflush(stdout);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    }
    return 0;
}

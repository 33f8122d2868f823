// Another X client for the shortcut tests: grabs each combination given ("ctrl+alt+n") on the
// root window, whatever the lock keys, prints "pris" or "refusé" for each, then holds them
// until its standard input closes.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

int main(int argc, char* argv[])
{
    xcb_connection_t* connexion = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connexion))
        return 2;
    const xcb_window_t racine = xcb_setup_roots_iterator(xcb_get_setup(connexion)).data->root;
    xcb_key_symbols_t* symboles = xcb_key_symbols_alloc(connexion);

    for (int i = 1; i < argc; ++i) {
        const std::string texte = argv[i];
        uint16_t modificateurs = 0;
        std::size_t debut = 0;
        for (std::size_t plus; (plus = texte.find('+', debut)) != std::string::npos;
             debut = plus + 1) {
            const std::string mot = texte.substr(debut, plus - debut);
            modificateurs |= mot == "ctrl"  ? XCB_MOD_MASK_CONTROL
                           : mot == "alt"   ? XCB_MOD_MASK_1
                           : mot == "shift" ? XCB_MOD_MASK_SHIFT
                                            : XCB_MOD_MASK_4;
        }
        // Lower-case letters and digits are their own keysyms.
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symboles, xcb_keysym_t(texte[debut]));
        bool pris = codes != nullptr;
        const uint16_t variantes[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                      XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
        for (const uint16_t verrous : variantes) {
            if (!pris)
                break;
            const auto demande =
                xcb_grab_key_checked(connexion, 1, racine, modificateurs | verrous, codes[0],
                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* erreur = xcb_request_check(connexion, demande)) {
                std::free(erreur);
                pris = false;
            }
        }
        std::free(codes);
        std::printf("%s\n", pris ? "pris" : "refusé");
    }
    std::fflush(stdout);

    char tampon[64];
    while (read(STDIN_FILENO, tampon, sizeof tampon) > 0) {
    }
    xcb_key_symbols_free(symboles);
    xcb_disconnect(connexion);
    return 0;
}

// Presses keys the way a user's keyboard does under KWin: through its fake-input protocol, so
// that they reach KWin's global shortcuts (keys sent to XWayland never leave it). Each Linux key
// code given is pressed in order, then all are released in reverse order.
// Usage: touches_kwin CODE...   KWin serves only executables named in a desktop file of theirs.
#include "fake-input-client.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

static struct org_kde_kwin_fake_input* entree;

static void annonce(void* donnees, struct wl_registry* registre, uint32_t nom,
                    const char* interface, uint32_t version)
{
    (void)donnees;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        entree = wl_registry_bind(registre, nom, &org_kde_kwin_fake_input_interface, 4);
}

static void retrait(void* donnees, struct wl_registry* registre, uint32_t nom)
{
    (void)donnees;
    (void)registre;
    (void)nom;
}

static const struct wl_registry_listener ecoute = {annonce, retrait};

int main(int argc, char** argv)
{
    struct wl_display* affichage = wl_display_connect(NULL);
    if (!affichage) {
        fprintf(stderr, "pas d'affichage Wayland\n");
        return 2;
    }
    struct wl_registry* registre = wl_display_get_registry(affichage);
    wl_registry_add_listener(registre, &ecoute, NULL);
    wl_display_roundtrip(affichage);
    if (!entree) {
        fprintf(stderr, "pas de org_kde_kwin_fake_input (version 4)\n");
        return 3;
    }
    org_kde_kwin_fake_input_authenticate(entree, "memoli-tests", "tests de bout en bout");
    // Each key is seen before the next one.
    for (int i = 1; i < argc; ++i) {
        org_kde_kwin_fake_input_keyboard_key(entree, (uint32_t)atoi(argv[i]), 1);
        wl_display_roundtrip(affichage);
    }
    for (int i = argc - 1; i >= 1; --i) {
        org_kde_kwin_fake_input_keyboard_key(entree, (uint32_t)atoi(argv[i]), 0);
        wl_display_roundtrip(affichage);
    }
    wl_display_disconnect(affichage);
    return 0;
}

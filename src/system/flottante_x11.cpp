#include "flottante.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

xcb_atom_t atome(xcb_connection_t* connexion, const char* nom)
{
    xcb_intern_atom_reply_t* reponse = xcb_intern_atom_reply(
        connexion, xcb_intern_atom(connexion, 0, uint16_t(std::strlen(nom)), nom), nullptr);
    const xcb_atom_t atome = reponse ? reponse->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reponse);
    return atome;
}

// Asks the window manager, as a shown window must, to add two states to the window's.
void demander_etats(xcb_connection_t* connexion, xcb_window_t fenetre, xcb_atom_t etat,
                    xcb_atom_t premier, xcb_atom_t second)
{
    xcb_get_geometry_reply_t* geometrie =
        xcb_get_geometry_reply(connexion, xcb_get_geometry(connexion, fenetre), nullptr);
    if (!geometrie)
        return;
    const xcb_window_t racine = geometrie->root;
    std::free(geometrie);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = fenetre;
    message.type = etat;
    message.data.data32[0] = 1; // _NET_WM_STATE_ADD
    message.data.data32[1] = premier;
    message.data.data32[2] = second;
    message.data.data32[3] = 1; // from an application
    xcb_send_event(connexion, 0, racine,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

} // namespace

Qt::WindowFlags genre_flottante()
{
    // Not Qt::Tool: on X11 that makes a utility window, transient for the program's group
    // leader, and KWin by default hides utility windows while their program is not the active
    // one, so notes vanished whenever another program had the keyboard. A plain window stays,
    // kept off the taskbar by its state.
    return Qt::Window;
}

void avant_de_montrer_flottante(QWidget* fenetre)
{
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connexion = x11 ? x11->connection() : nullptr;
    if (!connexion)
        return;
    // A window manager reads the state a client gives when the window is mapped, and drops it
    // when the window is withdrawn: it is given again before every showing. Qt merges its own
    // states (above, modal) into the property rather than replacing it.
    const auto fenetre_x = xcb_window_t(fenetre->winId());
    const xcb_atom_t etat = atome(connexion, "_NET_WM_STATE");
    const std::array<xcb_atom_t, 2> voulus{atome(connexion, "_NET_WM_STATE_SKIP_TASKBAR"),
                                           atome(connexion, "_NET_WM_STATE_SKIP_PAGER")};
    std::vector<xcb_atom_t> etats;
    xcb_get_property_reply_t* actuel = xcb_get_property_reply(
        connexion, xcb_get_property(connexion, 0, fenetre_x, etat, XCB_ATOM_ATOM, 0, 1024),
        nullptr);
    if (actuel && actuel->format == 32 && actuel->type == XCB_ATOM_ATOM) {
        const auto* debut = static_cast<const xcb_atom_t*>(xcb_get_property_value(actuel));
        etats.assign(debut, debut + xcb_get_property_value_length(actuel) / 4);
    }
    std::free(actuel);
    for (const xcb_atom_t voulu : voulus)
        if (voulu != XCB_ATOM_NONE && std::find(etats.begin(), etats.end(), voulu) == etats.end())
            etats.push_back(voulu);
    xcb_change_property(connexion, XCB_PROP_MODE_REPLACE, fenetre_x, etat, XCB_ATOM_ATOM, 32,
                        uint32_t(etats.size()), etats.data());
    xcb_flush(connexion);

    // A window manager still withdrawing the window from its last hiding may clear that state
    // after it was given (mutter does, when the window is shown again at once): once the window
    // is mapped, it asks again, as a shown window does, for these states and for staying above.
    const xcb_atom_t dessus = atome(connexion, "_NET_WM_STATE_ABOVE");
    QTimer::singleShot(0, fenetre, [connexion, fenetre_x, etat, voulus, dessus] {
        demander_etats(connexion, fenetre_x, etat, voulus[0], voulus[1]);
        demander_etats(connexion, fenetre_x, etat, dessus, XCB_ATOM_NONE);
        xcb_flush(connexion);
    });
}

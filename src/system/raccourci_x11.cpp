#include "raccourci_plateforme.h"

#include "combinaison.h"
#include "journal.h"
#include "raccourci_portail.h"
#include "session.h"

#include <QChar>
#include <QGuiApplication>
#include <QObject>
#include <QTimer>
#include <qguiapplication_platform.h>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The XKB header names a member `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <array>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

// One combination as grabbed on the root window: once per state of the lock keys.
struct Prise
{
    xcb_keycode_t touche = 0;
    uint16_t masque = 0;
    std::vector<uint16_t> variantes;
};

struct Voulue
{
    unsigned modificateurs = 0;
    unsigned code = 0;
};

uint16_t masque_x11(unsigned modificateurs)
{
    uint16_t masque = 0;
    if (modificateurs & MOD_CONTROL)
        masque |= XCB_MOD_MASK_CONTROL;
    if (modificateurs & MOD_ALT)
        masque |= XCB_MOD_MASK_1;
    if (modificateurs & MOD_SHIFT)
        masque |= XCB_MOD_MASK_SHIFT;
    if (modificateurs & MOD_WIN)
        masque |= XCB_MOD_MASK_4;
    return masque;
}

xcb_keysym_t keysym_unicode(char32_t c)
{
    // Latin-1 keysyms are the code points themselves; the rest of Unicode sits above 0x1000000.
    return (c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff) ? c : 0x1000000 | c;
}

// Key codes are Windows virtual-key codes for A-Z, 0-9 and F1-F24, code points otherwise.
// A keyboard lists letters under their lower-case keysym, so that one is tried first.
std::vector<xcb_keysym_t> keysyms(unsigned code)
{
    if (code >= '0' && code <= '9')
        return {XK_0 + (code - '0')};
    if (code >= 'A' && code <= 'Z')
        return {XK_a + (code - 'A')};
    if (code >= 0x70 && code <= 0x87)
        return {XK_F1 + (code - 0x70)};
    const char32_t minuscule = QChar::toLower(char32_t(code));
    if (minuscule != code)
        return {keysym_unicode(minuscule), keysym_unicode(code)};
    return {keysym_unicode(code)};
}

class PlateformeX11 final : public PlateformeRaccourcis
{
public:
    PlateformeX11();
    ~PlateformeX11() override;

    bool enregistrer(int identifiant, unsigned modificateurs, unsigned code) override;
    void liberer(int identifiant) override;
    std::optional<int> identifiant_presse(const QByteArray& type, void* message) override;

private:
    std::optional<Prise> _saisir(const Voulue& voulue);
    void _lacher(const Prise& prise);
    void _lire_les_verrous();
    void _saisir_plus_tard();
    void _saisir_a_nouveau();
    std::optional<int> _appui(const xcb_key_press_event_t& appui);

    xcb_connection_t* _connexion = nullptr;
    xcb_window_t _racine = 0;
    xcb_key_symbols_t* _symboles = nullptr;
    uint8_t _premier_evenement_xkb = 0;
    uint16_t _verrous = XCB_MOD_MASK_LOCK;
    std::map<int, Voulue> _voulues;
    std::map<int, Prise> _prises;
    bool _a_saisir = false;
    QObject _contexte; // cancels a pending new grab when this object goes
    // Auto-repeat of held keys: the key down now, and the time of the last release.
    xcb_keycode_t _enfoncee = 0;
    xcb_keycode_t _relachee = 0;
    xcb_timestamp_t _moment_relache = 0;
};

PlateformeX11::PlateformeX11()
{
    // Offscreen, or Wayland without XWayland: no connection, and every grab is refused.
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    _connexion = x11 ? x11->connection() : nullptr;
    if (!_connexion)
        return;
    _racine = xcb_setup_roots_iterator(xcb_get_setup(_connexion)).data->root;
    _symboles = xcb_key_symbols_alloc(_connexion);
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(_connexion, &xcb_xkb_id);
    if (xkb && xkb->present)
        _premier_evenement_xkb = xkb->first_event;
    _lire_les_verrous();
}

PlateformeX11::~PlateformeX11()
{
    if (_symboles)
        xcb_key_symbols_free(_symboles);
}

bool PlateformeX11::enregistrer(int identifiant, unsigned modificateurs, unsigned code)
{
    if (!_connexion)
        return false;
    const Voulue voulue{modificateurs, code};
    const auto prise = _saisir(voulue);
    if (!prise)
        return false;
    _voulues[identifiant] = voulue;
    _prises[identifiant] = *prise;
    return true;
}

void PlateformeX11::liberer(int identifiant)
{
    _voulues.erase(identifiant);
    const auto it = _prises.find(identifiant);
    if (it == _prises.end())
        return;
    _lacher(it->second);
    _prises.erase(it);
}

std::optional<Prise> PlateformeX11::_saisir(const Voulue& voulue)
{
    xcb_keycode_t touche = 0;
    for (const xcb_keysym_t keysym : keysyms(voulue.code)) {
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(_symboles, keysym)) {
            touche = codes[0];
            std::free(codes);
        }
        if (touche != XCB_NO_SYMBOL)
            break;
    }
    if (touche == XCB_NO_SYMBOL)
        return std::nullopt;

    // Grabbed once per state of Caps Lock and Num Lock, which the server counts as modifiers.
    Prise prise{touche, masque_x11(voulue.modificateurs), {}};
    std::vector<uint16_t> variantes{0};
    for (const uint16_t verrou :
         {uint16_t(XCB_MOD_MASK_LOCK), uint16_t(_verrous & ~XCB_MOD_MASK_LOCK)}) {
        if (verrou == 0)
            continue;
        for (std::size_t i = 0, n = variantes.size(); i < n; ++i)
            variantes.push_back(variantes[i] | verrou);
    }
    std::vector<xcb_void_cookie_t> demandes;
    for (const uint16_t variante : variantes)
        demandes.push_back(xcb_grab_key_checked(_connexion, 1, _racine, prise.masque | variante,
                                                touche, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    // Only a checked request tells this code of its error (BadAccess: held by another
    // client); an unchecked one would go to Qt's event queue.
    bool refusee = false;
    for (std::size_t i = 0; i < demandes.size(); ++i) {
        if (xcb_generic_error_t* erreur = xcb_request_check(_connexion, demandes[i])) {
            std::free(erreur);
            refusee = true;
        } else {
            prise.variantes.push_back(variantes[i]);
        }
    }
    if (refusee) {
        _lacher(prise);
        return std::nullopt;
    }
    return prise;
}

void PlateformeX11::_lacher(const Prise& prise)
{
    for (const uint16_t variante : prise.variantes)
        xcb_ungrab_key(_connexion, prise.touche, _racine, prise.masque | variante);
    xcb_flush(_connexion);
}

void PlateformeX11::_lire_les_verrous()
{
    // Caps Lock is the Lock modifier by definition; Num Lock is whichever ModN holds its key.
    _verrous = XCB_MOD_MASK_LOCK;
    xcb_keycode_t* num = xcb_key_symbols_get_keycode(_symboles, XK_Num_Lock);
    xcb_get_modifier_mapping_reply_t* carte =
        xcb_get_modifier_mapping_reply(_connexion, xcb_get_modifier_mapping(_connexion), nullptr);
    if (num && carte) {
        const xcb_keycode_t* touches = xcb_get_modifier_mapping_keycodes(carte);
        const int par_modificateur = carte->keycodes_per_modifier;
        for (int modificateur = 0; modificateur < 8; ++modificateur)
            for (int i = 0; i < par_modificateur; ++i)
                for (const xcb_keycode_t* n = num; *n != XCB_NO_SYMBOL; ++n)
                    if (touches[modificateur * par_modificateur + i] == *n)
                        _verrous |= uint16_t(1u << modificateur);
    }
    std::free(carte);
    std::free(num);
}

void PlateformeX11::_saisir_plus_tard()
{
    // Once the pending X events are handled: Qt reads its own new keyboard map on the same
    // event, and keys typed through a map changed for a moment (as xdotool does for a
    // character missing from the keyboard) must not wait behind the round trips of the
    // grabs. One change usually comes as several events: they give one new grab.
    if (_a_saisir)
        return;
    _a_saisir = true;
    QTimer::singleShot(0, &_contexte, [this] { _saisir_a_nouveau(); });
}

void PlateformeX11::_saisir_a_nouveau()
{
    _a_saisir = false;
    // The keys may have moved to other key codes, and Num Lock to another modifier.
    xcb_key_symbols_free(_symboles);
    _symboles = xcb_key_symbols_alloc(_connexion);
    for (const auto& [identifiant, prise] : _prises)
        _lacher(prise);
    _prises.clear();
    _lire_les_verrous();
    for (const auto& [identifiant, voulue] : _voulues) {
        if (const auto prise = _saisir(voulue)) {
            _prises[identifiant] = *prise;
            continue;
        }
        // Nobody is there to be told at this moment: the shortcut is dead until the next
        // keyboard change or settings change, and the journal at least says why.
        Journal(QStringLiteral("memoli.raccourci"))
            .warning(QStringLiteral("raccourci %1 non repris après un changement de clavier "
                                    "(modificateurs 0x%2, touche %3)")
                         .arg(identifiant)
                         .arg(voulue.modificateurs, 0, 16)
                         .arg(voulue.code));
    }
}

std::optional<int> PlateformeX11::_appui(const xcb_key_press_event_t& appui)
{
    const uint16_t etat = appui.state & 0xff & ~_verrous;
    for (const auto& [identifiant, prise] : _prises) {
        if (prise.touche != appui.detail || prise.masque != etat)
            continue;
        // A held key repeats as a release and a press with the same time stamp, or, with
        // detectable auto-repeat, as presses without a release: the same hold either way.
        const bool repetition = _enfoncee == appui.detail
                             || (_relachee == appui.detail && _moment_relache == appui.time);
        _enfoncee = appui.detail;
        if (repetition)
            return std::nullopt;
        return identifiant;
    }
    return std::nullopt;
}

std::optional<int> PlateformeX11::identifiant_presse(const QByteArray& type, void* message)
{
    if (!_connexion || type != "xcb_generic_event_t")
        return std::nullopt;
    const auto* evenement = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t genre = evenement->response_type & ~0x80;
    if (genre == XCB_KEY_PRESS)
        return _appui(*reinterpret_cast<const xcb_key_press_event_t*>(evenement));
    if (genre == XCB_KEY_RELEASE) {
        const auto* relache = reinterpret_cast<const xcb_key_release_event_t*>(evenement);
        if (relache->detail == _enfoncee) {
            _enfoncee = 0;
            _relachee = relache->detail;
            _moment_relache = relache->time;
        }
    } else if (genre == XCB_MAPPING_NOTIFY) {
        if (reinterpret_cast<const xcb_mapping_notify_event_t*>(evenement)->request
            != XCB_MAPPING_POINTER)
            _saisir_plus_tard();
    } else if (_premier_evenement_xkb && genre == _premier_evenement_xkb) {
        // XKB clients (Qt is one) hear of a new layout this way rather than by MappingNotify.
        const uint8_t genre_xkb =
            reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t*>(evenement)->xkbType;
        if (genre_xkb == XCB_XKB_NEW_KEYBOARD_NOTIFY || genre_xkb == XCB_XKB_MAP_NOTIFY)
            _saisir_plus_tard();
    }
    return std::nullopt;
}

} // namespace

std::unique_ptr<PlateformeRaccourcis> plateforme_raccourcis()
{
    auto x11 = std::make_unique<PlateformeX11>();
    // XWayland shows a grab only the keys typed into its own windows: under Wayland the
    // desktop holds the shortcuts, and the grabs are the fallback.
    if (session_wayland())
        return plateforme_portail(std::move(x11));
    return x11;
}

QString texte_raccourcis_refuses()
{
    return QStringLiteral("Raccourci refusé par le système (déjà pris ?) : ");
}

QString ligne_raccourci_refuse(const QString& texte)
{
    return QStringLiteral("X11 a refusé %1 (déjà prise ?)").arg(texte);
}

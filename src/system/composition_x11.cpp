// On X11 a compositor owns the selection _NET_WM_CM_S<screen> while it runs, as window
// managers agree; XFixes tells each change of its owner.
#include "composition.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QTimer>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace {

// Compositors only look at the default screen of the display, the number after its dot.
int ecran_par_defaut()
{
    const QByteArray affichage = qgetenv("DISPLAY");
    const qsizetype deux_points = affichage.lastIndexOf(':');
    const qsizetype point = affichage.indexOf('.', deux_points + 1);
    return deux_points < 0 || point < 0 ? 0 : affichage.mid(point + 1).toInt();
}

class CompositionFixe : public Composition
{
public:
    bool active() const override { return true; }
};

class CompositionX11 : public Composition, public QAbstractNativeEventFilter
{
public:
    explicit CompositionX11(xcb_connection_t* connexion)
    {
        const int numero = ecran_par_defaut();
        const QByteArray nom = "_NET_WM_CM_S" + QByteArray::number(numero);
        xcb_intern_atom_reply_t* atome = xcb_intern_atom_reply(
            connexion, xcb_intern_atom(connexion, 0, uint16_t(nom.size()), nom.constData()),
            nullptr);
        if (!atome)
            return;
        _selection = atome->atom;
        std::free(atome);
        xcb_screen_iterator_t ecrans = xcb_setup_roots_iterator(xcb_get_setup(connexion));
        for (int i = 0; i < numero && ecrans.rem > 0; ++i)
            xcb_screen_next(&ecrans);
        if (ecrans.rem <= 0)
            return;
        const xcb_window_t racine = ecrans.data->root;

        // Watch first, then ask: a compositor that starts in between is not missed.
        const xcb_query_extension_reply_t* xfixes =
            xcb_get_extension_data(connexion, &xcb_xfixes_id);
        if (xfixes && xfixes->present) {
            _premier_evenement = xfixes->first_event;
            std::free(xcb_xfixes_query_version_reply(
                connexion, xcb_xfixes_query_version(connexion, 5, 0), nullptr));
            xcb_xfixes_select_selection_input(
                connexion, racine, _selection,
                XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                    | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                    | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            QCoreApplication::instance()->installNativeEventFilter(this);
        }
        if (xcb_get_selection_owner_reply_t* proprietaire = xcb_get_selection_owner_reply(
                connexion, xcb_get_selection_owner(connexion, _selection), nullptr)) {
            _active = proprietaire->owner != XCB_NONE;
            std::free(proprietaire);
        }
    }

    ~CompositionX11() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool active() const override { return _active; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || _premier_evenement < 0)
            return false;
        const auto* evenement = static_cast<const xcb_generic_event_t*>(message);
        if ((evenement->response_type & ~0x80) != _premier_evenement + XCB_XFIXES_SELECTION_NOTIFY)
            return false;
        const auto* avis = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(evenement);
        if (avis->selection != _selection)
            return false;
        const bool active = avis->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER
                         && avis->owner != XCB_NONE;
        if (active != _active) {
            _active = active;
            // Told from the event loop, not from inside Qt's event dispatch, where a window
            // resized by a slot must not be.
            QTimer::singleShot(0, this, [this, active] { emit changee(active); });
        }
        // Qt's own watch on the same selection still needs the event.
        return false;
    }

private:
    xcb_atom_t _selection = XCB_NONE;
    int _premier_evenement = -1;
    bool _active = true;
};

} // namespace

std::unique_ptr<Composition> composition_du_systeme()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return std::make_unique<CompositionFixe>();
    return std::make_unique<CompositionX11>(x11->connection());
}

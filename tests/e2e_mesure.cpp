/*
 * Measures a program from outside, through two sources: the text files the kernel keeps per
 * process, and the events of an X connection that watches the children of the root window.
 * Guetteur holds a map of those windows that only changes while pomper runs, since pomper hands
 * each event to traiter; the counting methods just read that map. suivre_demarrage combines both
 * sources: it pumps until enough notes are mapped, then painted, then until CPU use goes quiet. A
 * Guetteur must therefore exist before the program creates its windows, and pret must hold before
 * it is used. etat_de builds the repeatable set of notes to load.
 */
#include "e2e_mesure.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <xcb/xcbext.h>

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace e2e {

double ms_entre(Horloge::time_point debut, Horloge::time_point fin)
{
    return std::chrono::duration<double, std::milli>(fin - debut).count();
}

// Takes its own copy, so the sort leaves the caller's order alone. {4, 1, 3} gives 3; {1, 2, 3,
// 10} has m = 2 and gives (2 + 3) / 2 = 2.5.
double mediane(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

QString rapport(double a, double b)
{
    // The test also keeps a zero or negative b, such as the -1 of an unreadable process, out of
    // the division. 3 over 2 gives "1.50".
    return b > 0 ? QString::number(a / b, 'f', 2) : QStringLiteral("-");
}

// --- Figures of a process, from /proc

QByteArray lire_proc(qint64 pid, const char* fichier)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(fichier)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

double cpu_ms(qint64 pid)
{
    // A process that has gone gives an empty text, which splits into a single empty field and so
    // ends in the -1 below.
    const QByteArray stat = lire_proc(pid, "stat");
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const QList<QByteArray> champs = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // Thirteen entries are the least that make index 12 valid.
    if (champs.size() < 13)
        return -1;
    // Fields 14 and 15 of the whole line, 12 and 13 after the name.
    const double tics = champs.at(11).toDouble() + champs.at(12).toDouble();
    // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks make 2500 ms.
    return tics * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

qint64 champ_status(const QByteArray& status, const QByteArray& nom)
{
    for (const QByteArray& ligne : status.split('\n'))
        if (ligne.startsWith(nom + ':'))
            return ligne.mid(nom.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

double memoire_mio(qint64 pid, const QByteArray& champ)
{
    // The kernel gives these fields in kB: 2048 becomes 2.0.
    return double(champ_status(lire_proc(pid, "status"), champ)) / 1024.0;
}

// Only threads alive at the time of the call are summed, so a thread that ends between two
// readings takes its count out of the second one.
qint64 reveils(qint64 pid)
{
    qint64 total = 0;
    const QDir taches(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tache : taches.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(taches.filePath(tache) + QStringLiteral("/status"));
        // A thread may end between the listing of the directory and this open; it is then left
        // out.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray status = f.readAll();
        total += champ_status(status, "voluntary_ctxt_switches")
               + champ_status(status, "nonvoluntary_ctxt_switches");
    }
    return total;
}

// --- Watch of the X server: which windows titled "Memoli" are mapped, and when they are painted

namespace {

// The DAMAGE extension, spoken through libxcb's generic request path: its own xcb library is
// not among the project's build dependencies.
xcb_extension_t EXTENSION_DAMAGE = {"DAMAGE", 0};
// Request codes within the extension; DAMAGE_NOTIFY is instead an offset from the first event
// number, which the server assigns.
constexpr uint8_t DAMAGE_QUERY_VERSION = 0;
constexpr uint8_t DAMAGE_CREATE = 1;
constexpr uint8_t DAMAGE_NOTIFY = 0;
// At this level the server reports each damaged rectangle as it comes, with no need to acknowledge
// one before the next is sent.
constexpr uint8_t DAMAGE_REPORT_RAW_RECTANGLES = 0;

// Laid out byte for byte as the request travels, so field order and sizes must not change. libxcb
// fills in the first three fields when it sends.
struct RequeteVersionDamage
{
    uint8_t majeur = 0;
    uint8_t mineur = 0;
    uint16_t longueur = 0;
    uint32_t version_majeure = 1;
    uint32_t version_mineure = 1;
};

struct RequeteCreerDamage
{
    uint8_t majeur = 0;
    uint8_t mineur = 0;
    uint16_t longueur = 0;
    uint32_t damage = 0;
    uint32_t drawable = 0;
    // One byte of level and three of padding bring the request to 16 bytes: X requests are counted
    // in units of four.
    uint8_t niveau = DAMAGE_REPORT_RAW_RECTANGLES;
    uint8_t bourrage[3] = {};
};

// Overlaid on the raw event, so it must follow the wire layout. It stops after the damaged
// rectangle, as nothing further is read.
struct EvenementDamage
{
    uint8_t type;
    uint8_t niveau;
    uint16_t sequence;
    uint32_t drawable;
    uint32_t damage;
    uint32_t horodatage;
    int16_t x, y;
    uint16_t largeur, hauteur;
};

// Returns the sequence number to wait on when a reply is expected. A checked request hands its
// error to that wait; an unchecked one lets it arrive among the events, where traiter ignores it.
// That suits a window destroyed before its watch is set up.
template <typename Requete>
unsigned envoyer(xcb_connection_t* c, Requete& requete, uint8_t code, bool sans_reponse)
{
    iovec morceaux[3];
    // libxcb needs two slots before the request for its own use.
    morceaux[2].iov_base = &requete;
    morceaux[2].iov_len = sizeof requete;
    xcb_protocol_request_t description = {1, &EXTENSION_DAMAGE, code, uint8_t(sans_reponse)};
    return xcb_send_request(c, sans_reponse ? 0 : XCB_REQUEST_CHECKED, morceaux + 2, &description);
}

} // namespace

// Each early return leaves _pret false, so pret() tells whether every step went through.
Guetteur::Guetteur(const QString& affichage)
{
    // xcb_connect gives an object even on failure, which must still be released: the destructor
    // does so.
    _c = xcb_connect(affichage.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(_c))
        return;
    _racine = xcb_setup_roots_iterator(xcb_get_setup(_c)).data->root;
    // This reply belongs to libxcb's cache and must not be freed, unlike the other replies here.
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(_c, &EXTENSION_DAMAGE);
    if (!damage || !damage->present)
        return;
    _premier_evenement_damage = damage->first_event;
    RequeteVersionDamage version;
    xcb_generic_error_t* erreur = nullptr;
    // The version must be agreed before any other DAMAGE request. The reply's content is dropped;
    // only an error matters.
    const unsigned sequence = envoyer(_c, version, DAMAGE_QUERY_VERSION, false);
    std::free(xcb_wait_for_reply(_c, sequence, &erreur));
    if (erreur) {
        std::free(erreur);
        return;
    }
    // Top-level windows are children of the root: their creation, map and end reach us.
    const uint32_t masque = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(_c, _racine, XCB_CW_EVENT_MASK, &masque);
    _atome_nom = atome("_NET_WM_NAME");
    xcb_flush(_c);
    _pret = true;
}

Guetteur::~Guetteur()
{
    if (_c)
        xcb_disconnect(_c);
}

// Resets the counts alone: the paint times stay, so notes_peintes keeps its answer.
void Guetteur::oublier_peintures()
{
    for (auto& [id, f] : _fenetres)
        f.peintures = 0;
}

int Guetteur::notes_mappees() const
{
    return int(std::count_if(_fenetres.begin(), _fenetres.end(),
                             [](const auto& e) { return e.second.note && e.second.carte; }));
}

int Guetteur::peintures_des_notes() const
{
    // A note that is unmapped but not destroyed still adds its paints.
    int total = 0;
    for (const auto& [id, f] : _fenetres)
        total += f.note ? f.peintures : 0;
    return total;
}

bool Guetteur::notes_peintes() const
{
    // True when no note is mapped at all, so a caller must first wait for notes_mappees to reach
    // the number it expects.
    return std::all_of(_fenetres.begin(), _fenetres.end(), [](const auto& e) {
        return !e.second.note || !e.second.carte || e.second.premiere_peinture;
    });
}

// The condition is tested before any waiting, so one that already holds returns at once; without
// one, the full time passes.
void Guetteur::pomper(int ms, const std::function<bool()>& fini)
{
    const QDeadlineTimer limite(ms);
    while (!(fini && fini())) {
        const qint64 reste = limite.remainingTime();
        if (reste <= 0)
            return;
        // The wait is cut into slices of 20 ms at most, so that a condition that depends on no X
        // event, such as the program's end, is still noticed soon.
        pollfd attente = {xcb_get_file_descriptor(_c), POLLIN, 0};
        ::poll(&attente, 1, int(std::min<qint64>(reste, 20)));
        // Drained whatever poll said: events may already sit in libxcb's queue, read from the
        // socket while titre waited for a reply. Each event is dated when it is taken out, and is
        // ours to free.
        while (xcb_generic_event_t* e = xcb_poll_for_event(_c)) {
            traiter(e, Horloge::now());
            std::free(e);
        }
    }
}

std::pair<xcb_window_t, QRect> Guetteur::focus() const
{
    xcb_get_input_focus_reply_t* r =
        xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr);
    const xcb_window_t fenetre = r ? r->focus : XCB_NONE;
    std::free(r);
    QRect g;
    // Fails when the focus is on no real window, which leaves the rectangle empty. The position is
    // relative to the parent window.
    if (auto* rg = xcb_get_geometry_reply(_c, xcb_get_geometry(_c, fenetre), nullptr)) {
        g = QRect(rg->x, rg->y, rg->width, rg->height);
        std::free(rg);
    }
    return {fenetre, g};
}

void Guetteur::focus_ailleurs()
{
    xcb_set_input_focus(_c, XCB_INPUT_FOCUS_NONE, _racine, XCB_CURRENT_TIME);
    // No reply is awaited here, so without the flush the request could stay in the output buffer.
    xcb_flush(_c);
}

xcb_atom_t Guetteur::atome(const char* nom) const
{
    // The 0 asks the server to create the atom if no program has used the name yet.
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(_c, xcb_intern_atom(_c, 0, uint16_t(qstrlen(nom)), nom), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

QByteArray Guetteur::titre(xcb_window_t fenetre) const
{
    // The UTF-8 title comes first, the older property serves when it is missing or empty. The
    // length of 64 counts four-byte units, so up to 256 bytes are read.
    for (const xcb_atom_t propriete : {_atome_nom, xcb_atom_t(XCB_ATOM_WM_NAME)}) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            _c, xcb_get_property(_c, 0, fenetre, propriete, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
            nullptr);
        QByteArray valeur;
        if (r)
            valeur = QByteArray(static_cast<const char*>(xcb_get_property_value(r)),
                                xcb_get_property_value_length(r));
        std::free(r);
        if (!valeur.isEmpty())
            return valeur;
    }
    return {};
}

// Keeps one entry per top-level window, from creation to destruction. Paints count only between a
// map and an unmap.
void Guetteur::traiter(xcb_generic_event_t* e, Horloge::time_point maintenant)
{
    // The top bit marks an event sent by another client; without the mask it would match no type.
    const uint8_t type = e->response_type & 0x7f;
    if (type == XCB_CREATE_NOTIFY) {
        const auto* cree = reinterpret_cast<xcb_create_notify_event_t*>(e);
        if (cree->parent != _racine)
            return;
        // Assigned rather than inserted, so a reused window id starts afresh.
        _fenetres[cree->window] = Fenetre{};
        // Watched from its creation, before the program can draw into it.
        RequeteCreerDamage requete;
        requete.damage = xcb_generate_id(_c);
        requete.drawable = cree->window;
        envoyer(_c, requete, DAMAGE_CREATE, true);
        xcb_flush(_c);
    } else if (type == XCB_MAP_NOTIFY) {
        const auto* carte = reinterpret_cast<xcb_map_notify_event_t*>(e);
        const auto it = _fenetres.find(carte->window);
        if (it == _fenetres.end())
            return;
        it->second.carte = maintenant;
        // Read at the map, since a window has no title yet when it is created. A title set later
        // is not seen until the next map.
        it->second.note = titre(carte->window) == "Memoli";
        if (_trace && it->second.note)
            std::fprintf(stderr, "  map    %08x\n", carte->window);
    } else if (type == XCB_UNMAP_NOTIFY) {
        const auto* retrait = reinterpret_cast<xcb_unmap_notify_event_t*>(e);
        const auto it = _fenetres.find(retrait->window);
        // Clears the map time only: the paint times and count remain.
        if (it != _fenetres.end())
            it->second.carte.reset();
    } else if (type == XCB_DESTROY_NOTIFY) {
        // Errors have type 0, so the test for a non-zero first event in the next branch keeps them
        // from passing as paints.
        _fenetres.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window);
    } else if (_premier_evenement_damage && type == _premier_evenement_damage + DAMAGE_NOTIFY) {
        const auto* d = reinterpret_cast<const EvenementDamage*>(e);
        const auto it = _fenetres.find(d->drawable);
        // Damage before the map is not yet visible to the user and is left out.
        if (it == _fenetres.end() || !it->second.carte)
            return;
        Fenetre& f = it->second;
        if (!f.premiere_peinture)
            f.premiere_peinture = maintenant;
        f.derniere_peinture = maintenant;
        // Counts damage reports, not frames: one redraw may raise it several times.
        ++f.peintures;
        if (_trace && f.note)
            std::fprintf(stderr, "  damage %08x +%.1f ms after map: %dx%d at %d,%d\n", d->drawable,
                         ms_entre(*f.carte, maintenant), d->largeur, d->hauteur, d->x, d->y);
    }
}

// Members are built in the order they are declared, so the server exists before the watch connects
// to it, and outlives it at destruction.
Banc::Banc(const ServeurX::Options& options)
    : x(options)
    , g(x.affichage())
{
}

bool Banc::pret() const
{
    if (!x.pret()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return false;
    }
    if (!g.pret()) {
        std::fprintf(stderr, "no X connection with the DAMAGE extension on %s\n",
                     qPrintable(x.affichage()));
        return false;
    }
    return true;
}

Demarrage suivre_demarrage(Guetteur& g, qint64 pid, int nombre, Horloge::time_point debut,
                           const std::function<bool()>& vivant)
{
    Demarrage d;
    // The program's end stops each wait early; the test that follows then decides whether the goal
    // was reached anyway.
    g.pomper(120000, [&] { return g.notes_mappees() >= nombre || !vivant(); });
    if (g.notes_mappees() < nombre) {
        d.echec = QStringLiteral("only %1 windows mapped").arg(g.notes_mappees());
        return d;
    }
    g.pomper(60000, [&] { return g.notes_peintes() || !vivant(); });
    if (!g.notes_peintes()) {
        d.echec = QStringLiteral("windows never painted");
        return d;
    }
    double avant = cpu_ms(pid);
    for (int i = 0; i < 60; ++i) {
        // Pumping rather than sleeping keeps dating the paints that come while the program
        // settles.
        g.pomper(1000);
        const double apres = cpu_ms(pid);
        // With 100 ticks a second, one tick is 10 ms: going from 840 to 850 ms is calm, to 860 is
        // not.
        const bool calme = apres - avant <= 1000.0 / double(sysconf(_SC_CLK_TCK));
        avant = apres;
        if (calme)
            break;
    }
    d.cpu_ms = avant;
    Horloge::time_point mappees = debut, premieres = debut, dernieres = debut;
    for (const auto& [id, f] : g.fenetres()) {
        if (!f.note || !f.carte)
            continue;
        // The slowest window sets each figure: notes mapped 300 and 420 ms after the start give
        // 420.
        mappees = std::max(mappees, *f.carte);
        premieres = std::max(premieres, *f.premiere_peinture);
        dernieres = std::max(dernieres, *f.derniere_peinture);
    }
    d.mappees_ms = ms_entre(debut, mappees);
    d.premieres_peintures_ms = ms_entre(debut, premieres);
    d.peintes_ms = ms_entre(debut, dernieres);
    return d;
}

// --- The notes of a run

// About 100 characters per note, as real notes hold them: accents, a checklist line, breaks.
QByteArray etat_de(int nombre, const QRect& cible)
{
    static const char* const mots[] = {
        "acheter",  "pain",   "réunion", "à",     "préparer", "le",     "compte-rendu", "café",
        "rappeler", "Élodie", "demain",  "matin", "vérifier", "urgent", "façade",       "et",
        "courriel", "numéro", "liste",   "œuvre", "été",      "projet", "lundi",        "dossier"};
    static const char* const couleurs[] = {"jaune", "rose", "vert", "bleu", "orange", "violet"};
    // The fixed seed and a generator whose sequence the C++ standard defines give the same notes
    // on each run, so that measures can be compared. Plain remainders are used because the
    // library's distributions may differ between implementations.
    std::mt19937 alea(20240601);
    QJsonArray notes;
    for (int i = 0; i < nombre; ++i) {
        // One note in three, from the first, opens with a checkbox.
        QString texte = i % 3 ? QString() : QStringLiteral("[ ] ");
        // The check precedes each word, so a text ends slightly over: from 99 characters, a break,
        // the longest word of 12 and a space make 113, before trimming.
        while (texte.size() < 100) {
            if (!texte.isEmpty() && alea() % 7 == 0)
                texte += u'\n';
            texte += QString::fromUtf8(mots[alea() % std::size(mots)]) + u' ';
        }
        // Spread over the zone, the bottom right corner left free for the pointer at rest.
        // The last note, opened last and so on top, is the one typed into.
        const bool derniere = i == nombre - 1;
        // The number is padded to twelve digits, so note 7 ends in 000000000007 and ids stay
        // distinct. Both heights are equal because no note starts folded.
        QJsonObject note{
            {QStringLiteral("id"),
             QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'))},
            {QStringLiteral("texte"), texte.trimmed()},
            {QStringLiteral("x"), derniere ? cible.x() : int(alea() % 1600)},
            {QStringLiteral("y"), derniere ? cible.y() : int(alea() % 840)},
            {QStringLiteral("largeur"), cible.width()},
            {QStringLiteral("hauteur"), cible.height()},
            {QStringLiteral("couleur"), QLatin1String(couleurs[i % std::size(couleurs)])},
            {QStringLiteral("repliee"), false},
            {QStringLiteral("hauteur_depliee"), cible.height()},
            {QStringLiteral("modifiee_le"), QStringLiteral("2024-06-01T09:00:00")}};
        notes.append(note);
    }
    const QJsonObject reglages{{QStringLiteral("zone"), QJsonArray{0, 0, 1920, 1080}}};
    const QJsonObject etat{{QStringLiteral("version"), 1},
                           {QStringLiteral("reglages"), reglages},
                           {QStringLiteral("notes"), notes},
                           {QStringLiteral("corbeille"), QJsonArray()}};
    return QJsonDocument(etat).toJson();
}

} // namespace e2e

// Cost of the note windows, against a floor measured in the same run: plancher_fenetres opens
// the same number of bare translucent windows holding a QTextEdit, at the same places, on the
// same private X server, and is measured the same way.
//
// Figures, per number of notes: time from the process start until every note window is mapped
// and painted (seen through the X server: map events and DAMAGE reports), resident memory once
// settled, CPU time of 500 real keystrokes into one note (xdotool, XTest), and CPU time over
// 10 s of rest, first with that note still focused (its caret blinks), then with the keyboard
// focus outside every note. Last, the stop: from SIGTERM until the process is gone, and its CPU
// time. CPU times come from /proc, so they count every thread of the program and nothing of
// the X server or the compositor.
//
// Run by hand: bench_fenetres [MEMOLI] [--repetitions N] [--notes 1,50,200,300] [--trace]
//              bench_fenetres --arret [--notes 300,1000,3000]   (start-up and stop only)

#include "e2e.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <vector>

namespace {

using Horloge = std::chrono::steady_clock;

double ms_entre(Horloge::time_point debut, Horloge::time_point fin)
{
    return std::chrono::duration<double, std::milli>(fin - debut).count();
}

double mediane(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// --- Figures of a process, from /proc

QByteArray lire_proc(qint64 pid, const char* fichier)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(fichier)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// utime + stime of every thread, living or ended, in milliseconds.
double cpu_ms(qint64 pid)
{
    const QByteArray stat = lire_proc(pid, "stat");
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const QList<QByteArray> champs = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (champs.size() < 13)
        return -1;
    // Fields 14 and 15 of the whole line, 12 and 13 after the name.
    const double tics = champs.at(11).toDouble() + champs.at(12).toDouble();
    return tics * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// A field of /proc/PID/status such as "VmRSS:	  81234 kB", as its number.
qint64 champ_status(const QByteArray& status, const QByteArray& nom)
{
    for (const QByteArray& ligne : status.split('\n'))
        if (ligne.startsWith(nom + ':'))
            return ligne.mid(nom.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

double rss_mio(qint64 pid)
{
    return double(champ_status(lire_proc(pid, "status"), "VmRSS")) / 1024.0;
}

// Context switches of every living thread: each wake-up of a sleeping thread counts one.
qint64 reveils(qint64 pid)
{
    qint64 total = 0;
    const QDir taches(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tache : taches.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(taches.filePath(tache) + QStringLiteral("/status"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray status = f.readAll();
        total += champ_status(status, "voluntary_ctxt_switches")
               + champ_status(status, "nonvoluntary_ctxt_switches");
    }
    return total;
}

// --- Watch of the X server: which windows titled "Memoli" are mapped, and when they are painted

// The DAMAGE extension, spoken through libxcb's generic request path: its own xcb library is
// not among the project's build dependencies.
xcb_extension_t EXTENSION_DAMAGE = {"DAMAGE", 0};
constexpr uint8_t DAMAGE_QUERY_VERSION = 0;
constexpr uint8_t DAMAGE_CREATE = 1;
constexpr uint8_t DAMAGE_NOTIFY = 0;
constexpr uint8_t DAMAGE_REPORT_RAW_RECTANGLES = 0;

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
    uint8_t niveau = DAMAGE_REPORT_RAW_RECTANGLES;
    uint8_t bourrage[3] = {};
};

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

class Guetteur
{
public:
    struct Fenetre
    {
        bool note = false;
        std::optional<Horloge::time_point> carte;
        std::optional<Horloge::time_point> premiere_peinture; // after the map
        std::optional<Horloge::time_point> derniere_peinture;
        int peintures = 0;
    };

    explicit Guetteur(const QString& affichage)
    {
        _c = xcb_connect(affichage.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(_c))
            return;
        _racine = xcb_setup_roots_iterator(xcb_get_setup(_c)).data->root;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(_c, &EXTENSION_DAMAGE);
        if (!damage || !damage->present)
            return;
        _premier_evenement_damage = damage->first_event;
        RequeteVersionDamage version;
        xcb_generic_error_t* erreur = nullptr;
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

    ~Guetteur()
    {
        if (_c)
            xcb_disconnect(_c);
    }

    bool pret() const { return _pret; }
    xcb_window_t racine() const { return _racine; }
    void tracer(bool oui) { _trace = oui; }
    void oublier_peintures()
    {
        for (auto& [id, f] : _fenetres)
            f.peintures = 0;
    }
    const std::map<xcb_window_t, Fenetre>& fenetres() const { return _fenetres; }

    int notes_mappees() const
    {
        return int(std::count_if(_fenetres.begin(), _fenetres.end(),
                                 [](const auto& e) { return e.second.note && e.second.carte; }));
    }

    int peintures_des_notes() const
    {
        int total = 0;
        for (const auto& [id, f] : _fenetres)
            total += f.note ? f.peintures : 0;
        return total;
    }

    // Reads X events for `ms` milliseconds, or until `fini` holds.
    void pomper(int ms, const std::function<bool()>& fini = {})
    {
        const QDeadlineTimer limite(ms);
        while (!(fini && fini())) {
            const qint64 reste = limite.remainingTime();
            if (reste <= 0)
                return;
            pollfd attente = {xcb_get_file_descriptor(_c), POLLIN, 0};
            ::poll(&attente, 1, int(std::min<qint64>(reste, 20)));
            while (xcb_generic_event_t* e = xcb_poll_for_event(_c)) {
                traiter(e, Horloge::now());
                std::free(e);
            }
        }
    }

    // The X window that has the keyboard focus, and its geometry.
    std::pair<xcb_window_t, QRect> focus() const
    {
        xcb_get_input_focus_reply_t* r =
            xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr);
        const xcb_window_t fenetre = r ? r->focus : XCB_NONE;
        std::free(r);
        QRect g;
        if (auto* rg = xcb_get_geometry_reply(_c, xcb_get_geometry(_c, fenetre), nullptr)) {
            g = QRect(rg->x, rg->y, rg->width, rg->height);
            std::free(rg);
        }
        return {fenetre, g};
    }

    // The keyboard goes to the root window: no window of the program keeps the focus.
    void focus_ailleurs()
    {
        xcb_set_input_focus(_c, XCB_INPUT_FOCUS_NONE, _racine, XCB_CURRENT_TIME);
        xcb_flush(_c);
    }

private:
    xcb_atom_t atome(const char* nom) const
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(_c, xcb_intern_atom(_c, 0, uint16_t(qstrlen(nom)), nom), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }

    QByteArray titre(xcb_window_t fenetre) const
    {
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

    void traiter(xcb_generic_event_t* e, Horloge::time_point maintenant)
    {
        const uint8_t type = e->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* cree = reinterpret_cast<xcb_create_notify_event_t*>(e);
            if (cree->parent != _racine)
                return;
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
            it->second.note = titre(carte->window) == "Memoli";
            if (_trace && it->second.note)
                std::fprintf(stderr, "  map    %08x\n", carte->window);
        } else if (type == XCB_UNMAP_NOTIFY) {
            const auto* retrait = reinterpret_cast<xcb_unmap_notify_event_t*>(e);
            const auto it = _fenetres.find(retrait->window);
            if (it != _fenetres.end())
                it->second.carte.reset();
        } else if (type == XCB_DESTROY_NOTIFY) {
            _fenetres.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window);
        } else if (_premier_evenement_damage && type == _premier_evenement_damage + DAMAGE_NOTIFY) {
            const auto* d = reinterpret_cast<const EvenementDamage*>(e);
            const auto it = _fenetres.find(d->drawable);
            if (it == _fenetres.end() || !it->second.carte)
                return;
            Fenetre& f = it->second;
            if (!f.premiere_peinture)
                f.premiere_peinture = maintenant;
            f.derniere_peinture = maintenant;
            ++f.peintures;
            if (_trace && f.note)
                std::fprintf(stderr, "  damage %08x +%.1f ms after map: %dx%d at %d,%d\n",
                             d->drawable, ms_entre(*f.carte, maintenant), d->largeur, d->hauteur,
                             d->x, d->y);
        }
    }

    xcb_connection_t* _c = nullptr;
    xcb_window_t _racine = XCB_NONE;
    xcb_atom_t _atome_nom = XCB_NONE;
    uint8_t _premier_evenement_damage = 0;
    bool _pret = false;
    bool _trace = false;
    std::map<xcb_window_t, Fenetre> _fenetres;
};

// Runs a command on the server, reading X events meanwhile so that their times stay true.
QString executer(const e2e::ServeurX& x, Guetteur& g, const QString& programme,
                 const QStringList& arguments)
{
    QProcess p;
    e2e::lier_a_ce_processus(p);
    p.setProcessEnvironment(x.environnement());
    p.start(programme, arguments);
    p.waitForStarted(5000);
    // Without an event loop, QProcess learns of the end only inside a wait.
    g.pomper(120000, [&p] { return p.state() == QProcess::NotRunning || p.waitForFinished(0); });
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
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
    std::mt19937 alea(20240601);
    QJsonArray notes;
    for (int i = 0; i < nombre; ++i) {
        QString texte = i % 3 ? QString() : QStringLiteral("[ ] ");
        while (texte.size() < 100) {
            if (!texte.isEmpty() && alea() % 7 == 0)
                texte += u'\n';
            texte += QString::fromUtf8(mots[alea() % std::size(mots)]) + u' ';
        }
        // Spread over the zone, the bottom right corner left free for the pointer at rest.
        // The last note, opened last and so on top, is the one typed into.
        const bool derniere = i == nombre - 1;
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

// 500 characters of plain ASCII (xdotool drops others at short delays), with line breaks.
QString texte_frappe()
{
    const QString phrase = QStringLiteral(
        "penser a rappeler le garage pour la revision de jeudi et prendre du pain\n");
    QString texte;
    while (texte.size() < 500)
        texte += phrase;
    return texte.left(500);
}

// --- One run of one program

struct Programme
{
    QString nom;
    QString chemin;
    bool memoli = false; // memoli reads APPDATA; the floor is given the file itself
};

struct Mesure
{
    double mappees_ms = 0;
    double premieres_peintures_ms = 0; // the last window's first paint
    double peintes_ms = 0;
    double cpu_demarrage_ms = 0;
    double rss = 0;
    double frappe_ms = 0;
    double veille_focus_ms = 0;
    double peintures_veille_focus = 0;
    double repos_ms = 0;
    double reveils_repos = 0;
    double peintures_repos = 0;
    double arret_ms = 0;
    double cpu_arret_ms = 0;
    bool valide = false;
    QString remarque;
};

struct Parametres
{
    int delai_frappe_ms = 20;
    bool trace = false;
    bool arret_seul = false;
};

// Sends SIGTERM and waits until the process is gone, reading X events meanwhile so that the
// server never waits for us. The CPU time is the last reading of /proc before the process is
// reaped (a zombie still shows its total).
bool mesurer_arret(QProcess& p, Guetteur& g, Mesure& m)
{
    const qint64 pid = p.processId();
    const double cpu_avant = cpu_ms(pid);
    double cpu = cpu_avant;
    const Horloge::time_point debut = Horloge::now();
    ::kill(pid_t(pid), SIGTERM);
    const QDeadlineTimer limite(120000);
    while (p.state() == QProcess::Running && !p.waitForFinished(0)) {
        if (limite.hasExpired())
            return false;
        cpu = std::max(cpu, cpu_ms(pid));
        g.pomper(1);
    }
    m.arret_ms = ms_entre(debut, Horloge::now());
    m.cpu_arret_ms = cpu - cpu_avant;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

const QRect CIBLE(840, 440, 240, 200);

Mesure mesurer(const e2e::ServeurX& x, Guetteur& g, const Programme& programme, int nombre,
               const Parametres& parametres)
{
    Mesure m;
    QTemporaryDir appdata;
    QDir(appdata.path()).mkpath(QStringLiteral("MemoliDesk"));
    const QString etat = appdata.filePath(QStringLiteral("MemoliDesk/notes.json"));
    {
        QFile f(etat);
        if (!f.open(QIODevice::WriteOnly) || f.write(etat_de(nombre, CIBLE)) < 0) {
            m.remarque = QStringLiteral("cannot write the state file");
            return m;
        }
    }

    QProcess p;
    e2e::lier_a_ce_processus(p);
    QProcessEnvironment env = x.environnement();
    env.insert(QStringLiteral("APPDATA"), appdata.path());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardOutputFile(appdata.filePath(QStringLiteral("sortie.log")));
    p.setProgram(programme.chemin);
    if (!programme.memoli)
        p.setArguments({etat});

    // Without an event loop, QProcess learns of the end only inside a wait.
    const auto vivant = [&p] { return p.state() == QProcess::Running && !p.waitForFinished(0); };
    const auto fin = [&](const QString& remarque) {
        m.remarque = remarque;
        p.terminate();
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(3000);
        }
        // Its windows must be gone from the watch before the next program starts.
        g.pomper(10000, [&g] { return g.notes_mappees() == 0; });
        QFile sortie(appdata.filePath(QStringLiteral("sortie.log")));
        if (!m.valide && sortie.open(QIODevice::ReadOnly))
            m.remarque +=
                QStringLiteral(" | output: ") + QString::fromLocal8Bit(sortie.readAll().right(400));
        return m;
    };

    g.tracer(parametres.trace);
    const Horloge::time_point debut = Horloge::now();
    p.start();
    if (!p.waitForStarted(10000))
        return fin(QStringLiteral("did not start"));
    const qint64 pid = p.processId();

    // Shown: every note window mapped, then painted at least once after its map.
    g.pomper(120000, [&] { return g.notes_mappees() >= nombre || !vivant(); });
    if (g.notes_mappees() < nombre)
        return fin(QStringLiteral("only %1 windows mapped").arg(g.notes_mappees()));
    const auto toutes_peintes = [&] {
        return std::all_of(g.fenetres().begin(), g.fenetres().end(), [](const auto& e) {
            return !e.second.note || !e.second.carte || e.second.premiere_peinture;
        });
    };
    g.pomper(60000, [&] { return toutes_peintes() || !vivant(); });
    if (!toutes_peintes())
        return fin(QStringLiteral("windows never painted"));

    // Settled: no more than one clock tick of CPU in a second.
    double avant = cpu_ms(pid);
    for (int i = 0; i < 60; ++i) {
        g.pomper(1000);
        const double apres = cpu_ms(pid);
        const bool calme = apres - avant <= 1000.0 / double(sysconf(_SC_CLK_TCK));
        avant = apres;
        if (calme)
            break;
    }
    m.cpu_demarrage_ms = avant;
    // Painted is the last paint before the program settled: a second pass (a late polish,
    // a relayout) is part of what the user waits for.
    Horloge::time_point mappees = debut, premieres = debut, dernieres = debut;
    for (const auto& [id, f] : g.fenetres()) {
        if (!f.note || !f.carte)
            continue;
        mappees = std::max(mappees, *f.carte);
        premieres = std::max(premieres, *f.premiere_peinture);
        dernieres = std::max(dernieres, *f.derniere_peinture);
    }
    m.mappees_ms = ms_entre(debut, mappees);
    m.premieres_peintures_ms = ms_entre(debut, premieres);
    m.peintes_ms = ms_entre(debut, dernieres);
    g.tracer(false);
    m.rss = rss_mio(pid);

    if (parametres.arret_seul) {
        if (!mesurer_arret(p, g, m))
            return fin(QStringLiteral("the stop failed or took over 2 minutes"));
        m.valide = true;
        return fin(QString());
    }

    // Typing: a click in the editor of the top note, then the keystrokes.
    const QPoint centre = CIBLE.center() + QPoint(0, 10);
    executer(x, g, QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
              QStringLiteral("click"), QStringLiteral("1")});
    g.pomper(300);
    executer(x, g, QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+End")});
    g.pomper(300);
    if (g.focus().second != CIBLE)
        return fin(QStringLiteral("the clicked note did not take the focus"));
    const QString frappe = texte_frappe();
    const double cpu_avant_frappe = cpu_ms(pid);
    // Line by line: xdotool type does not turn a line break into the Return key.
    const QStringList lignes = frappe.split(u'\n');
    for (qsizetype i = 0; i < lignes.size(); ++i) {
        if (i > 0)
            executer(x, g, QStringLiteral("xdotool"),
                     {QStringLiteral("key"), QStringLiteral("Return")});
        if (!lignes.at(i).isEmpty())
            executer(x, g, QStringLiteral("xdotool"),
                     {QStringLiteral("type"), QStringLiteral("--delay"),
                      QString::number(parametres.delai_frappe_ms), QStringLiteral("--"),
                      lignes.at(i)});
    }
    // Long enough for memoli's deferred save (800 ms), which the typing causes.
    g.pomper(1500);
    m.frappe_ms = cpu_ms(pid) - cpu_avant_frappe;
    if (programme.memoli) {
        QFile f(etat);
        const QJsonArray notes =
            f.open(QIODevice::ReadOnly)
                ? QJsonDocument::fromJson(f.readAll()).object().value(u"notes").toArray()
                : QJsonArray();
        const QString texte =
            notes.isEmpty() ? QString() : notes.last().toObject().value(u"texte").toString();
        if (!texte.endsWith(frappe))
            return fin(QStringLiteral("the typed text is not in the saved note: ")
                       + texte.right(600));
    }

    // Rest with the note still focused: only its caret blinks (for information).
    g.oublier_peintures();
    const double cpu_avant_veille = cpu_ms(pid);
    g.pomper(10000);
    m.veille_focus_ms = cpu_ms(pid) - cpu_avant_veille;
    m.peintures_veille_focus = g.peintures_des_notes();

    // Rest: pointer in a free corner, keyboard focus on the root window.
    executer(x, g, QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QStringLiteral("1910"), QStringLiteral("1075")});
    g.focus_ailleurs();
    g.pomper(2000);
    if (g.focus().first != g.racine())
        return fin(QStringLiteral("the focus did not leave the note"));
    g.oublier_peintures();
    const double cpu_avant_repos = cpu_ms(pid);
    const qint64 reveils_avant = reveils(pid);
    g.pomper(10000);
    m.repos_ms = cpu_ms(pid) - cpu_avant_repos;
    m.reveils_repos = double(reveils(pid) - reveils_avant);
    m.peintures_repos = g.peintures_des_notes();

    if (!mesurer_arret(p, g, m))
        return fin(QStringLiteral("the stop failed or took over 2 minutes"));
    m.valide = true;
    return fin(QString());
}

struct Serie
{
    std::vector<double> mappees, peintes, cpu_demarrage, rss, frappe, veille, peintures_veille,
        repos, reveils, peintures, arret, cpu_arret;

    void ajouter(const Mesure& m)
    {
        mappees.push_back(m.mappees_ms);
        peintes.push_back(m.peintes_ms);
        cpu_demarrage.push_back(m.cpu_demarrage_ms);
        rss.push_back(m.rss);
        frappe.push_back(m.frappe_ms);
        veille.push_back(m.veille_focus_ms);
        peintures_veille.push_back(m.peintures_veille_focus);
        repos.push_back(m.repos_ms);
        reveils.push_back(m.reveils_repos);
        peintures.push_back(m.peintures_repos);
        arret.push_back(m.arret_ms);
        cpu_arret.push_back(m.cpu_arret_ms);
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Startup, memory, typing, rest and stop costs of memoli's note windows "
                       "against bare Qt windows."));
    options.addHelpOption();
    options.addPositionalArgument(
        QStringLiteral("memoli"),
        QStringLiteral("The memoli executable (default: the one built, or MEMOLI_PROGRAMME)."));
    const QCommandLineOption plancher(QStringLiteral("plancher"),
                                      QStringLiteral("The floor executable."),
                                      QStringLiteral("path"), QStringLiteral(PLANCHER_EXECUTABLE));
    const QCommandLineOption repetitions(QStringLiteral("repetitions"),
                                         QStringLiteral("Runs per figure (median)."),
                                         QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption notes(QStringLiteral("notes"),
                                   QStringLiteral("Numbers of notes, comma-separated."),
                                   QStringLiteral("list"), QStringLiteral("1,50,200,300"));
    const QCommandLineOption arret(
        QStringLiteral("arret"),
        QStringLiteral("Start-up and stop only (by default for 300, 1000 and 3000 notes)."));
    const QCommandLineOption delai(QStringLiteral("delai-frappe"),
                                   QStringLiteral("Delay between keystrokes, ms."),
                                   QStringLiteral("ms"), QStringLiteral("20"));
    const QCommandLineOption sans_compositeur(QStringLiteral("sans-compositeur"),
                                              QStringLiteral("Do not start xcompmgr."));
    const QCommandLineOption trace(
        QStringLiteral("trace"),
        QStringLiteral("Print the map and damage events of note windows."));
    options.addOptions({plancher, repetitions, notes, delai, sans_compositeur, trace, arret});
    options.process(application);

    const Programme programmes[] = {
        {QStringLiteral("memoli"), options.positionalArguments().value(0, e2e::programme()), true},
        {QStringLiteral("floor"), options.value(plancher), false}};
    const int nombre_repetitions = std::max(1, options.value(repetitions).toInt());
    Parametres parametres;
    parametres.delai_frappe_ms = options.value(delai).toInt();
    parametres.trace = options.isSet(trace);
    parametres.arret_seul = options.isSet(arret);
    const QString liste = parametres.arret_seul && !options.isSet(notes)
                            ? QStringLiteral("300,1000,3000")
                            : options.value(notes);
    std::vector<int> nombres;
    for (const QString& n : liste.split(u',', Qt::SkipEmptyParts))
        nombres.push_back(n.toInt());

    e2e::ServeurX::Options serveur;
    // Translucent windows are composed as on a desktop, and their cost is paid as there.
    serveur.compositeur = !options.isSet(sans_compositeur);
    const e2e::ServeurX x(serveur);
    if (!x.pret()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    Guetteur g(x.affichage());
    if (!g.pret()) {
        std::fprintf(stderr, "no X connection with the DAMAGE extension on %s\n",
                     qPrintable(x.affichage()));
        return 1;
    }
    std::printf("X server %s 1920x1080, compositor %s, %d runs per figure, keystroke delay %d ms\n",
                qPrintable(x.affichage()), x.compositeur() ? "xcompmgr" : "none",
                nombre_repetitions, parametres.delai_frappe_ms);
    std::printf("memoli: %s\nfloor:  %s\n\n", qPrintable(programmes[0].chemin),
                qPrintable(programmes[1].chemin));
    std::fflush(stdout);

    std::map<int, Serie> series[2];
    for (const int nombre : nombres) {
        for (int r = 0; r < nombre_repetitions; ++r) {
            // Alternate which goes first, so that neither always finds a warmer cache.
            for (int k = 0; k < 2; ++k) {
                const int i = (r + k) % 2;
                const Mesure m = mesurer(x, g, programmes[i], nombre, parametres);
                std::printf("%4d notes, %-6s run %d: ", nombre, qPrintable(programmes[i].nom),
                            r + 1);
                if (!m.valide) {
                    std::printf("FAILED: %s\n", qPrintable(m.remarque));
                } else if (parametres.arret_seul) {
                    std::printf("painted %.0f ms, stop %.0f ms, stop CPU %.0f ms\n", m.peintes_ms,
                                m.arret_ms, m.cpu_arret_ms);
                    series[i][nombre].ajouter(m);
                } else {
                    std::printf("mapped %.0f ms, first paints %.0f ms, painted %.0f ms, startup "
                                "CPU %.0f ms, RSS %.1f MiB, "
                                "typing %.0f ms, focused rest %.0f ms (%.0f paints), rest %.0f ms "
                                "(%.0f wake-ups, "
                                "%.0f paints), stop %.0f ms (CPU %.0f ms)\n",
                                m.mappees_ms, m.premieres_peintures_ms, m.peintes_ms,
                                m.cpu_demarrage_ms, m.rss, m.frappe_ms, m.veille_focus_ms,
                                m.peintures_veille_focus, m.repos_ms, m.reveils_repos,
                                m.peintures_repos, m.arret_ms, m.cpu_arret_ms);
                    series[i][nombre].ajouter(m);
                }
                std::fflush(stdout);
            }
        }
    }

    std::printf("\nMedians of %d runs\n", nombre_repetitions);
    std::printf("%-34s %5s %10s %10s %7s  %-12s %s\n", "figure", "notes", "memoli", "floor",
                "ratio", "target", "met");
    const auto ligne = [&](const char* figure, int nombre, double memoli, double sol,
                           const char* cible, std::optional<bool> tenue) {
        const QString rapport =
            sol > 0 ? QString::number(memoli / sol, 'f', 2) : QStringLiteral("-");
        std::printf("%-34s %5d %10.1f %10.1f %7s  %-12s %s\n", figure, nombre, memoli, sol,
                    qPrintable(rapport), cible, tenue ? (*tenue ? "yes" : "NO") : "");
    };
    for (const int nombre : nombres) {
        const Serie& a = series[0][nombre];
        const Serie& b = series[1][nombre];
        const bool grand = nombre >= 200;
        const auto sous = [](double a, double b, double plafond) {
            return std::optional<bool>(b > 0 && a / b <= plafond);
        };
        const double pa = mediane(a.peintes), pb = mediane(b.peintes);
        const double ra = mediane(a.rss), rb = mediane(b.rss);
        const double fa = mediane(a.frappe), fb = mediane(b.frappe);
        const double za = mediane(a.repos);
        const double aa = mediane(a.arret);
        const auto arrets = [&] {
            ligne("stop: SIGTERM to exit, ms", nombre, aa, mediane(b.arret), "< 1000 ms",
                  std::optional<bool>(aa < 1000));
            ligne("stop CPU, ms", nombre, mediane(a.cpu_arret), mediane(b.cpu_arret), "", {});
        };
        if (parametres.arret_seul) {
            ligne("startup: all painted, ms", nombre, pa, pb, "", {});
            arrets();
            continue;
        }
        ligne("startup: all mapped, ms", nombre, mediane(a.mappees), mediane(b.mappees), "", {});
        ligne("startup: all painted, ms", nombre, pa, pb, grand ? "<= 1.2x" : "",
              grand ? sous(pa, pb, 1.2) : std::nullopt);
        ligne("startup CPU until settled, ms", nombre, mediane(a.cpu_demarrage),
              mediane(b.cpu_demarrage), "", {});
        ligne("memory VmRSS settled, MiB", nombre, ra, rb, grand ? "<= 1.2x" : "",
              grand ? sous(ra, rb, 1.2) : std::nullopt);
        ligne("typing 500 chars, CPU ms", nombre, fa, fb, "<= 1.3x", sous(fa, fb, 1.3));
        ligne("rest 10 s, note focused, CPU ms", nombre, mediane(a.veille), mediane(b.veille), "",
              {});
        ligne("rest 10 s, note focused: paints", nombre, mediane(a.peintures_veille),
              mediane(b.peintures_veille), "", {});
        ligne("rest 10 s unfocused, CPU ms", nombre, za, mediane(b.repos), "0 ms",
              std::optional<bool>(za == 0));
        ligne("rest 10 s: context switches", nombre, mediane(a.reveils), mediane(b.reveils), "",
              {});
        ligne("rest 10 s: note repaints", nombre, mediane(a.peintures), mediane(b.peintures), "",
              {});
        arrets();
    }
    return 0;
}

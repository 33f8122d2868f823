#pragma once

// What the benchmarks measure of a program on a private X server, whether it runs natively or
// under wine: its figures from /proc, the times at which the X server maps and paints its note
// windows, and a state file of many notes like real ones.

#include "e2e.h"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace e2e {

using Horloge = std::chrono::steady_clock;

double ms_entre(Horloge::time_point debut, Horloge::time_point fin);
double mediane(std::vector<double> v);
// a / b with two decimals, or "-" without a floor figure.
QString rapport(double a, double b);

// --- Figures of a process, from /proc

QByteArray lire_proc(qint64 pid, const char* fichier);
// utime + stime of every thread, living or ended, in milliseconds.
double cpu_ms(qint64 pid);
// A field of /proc/PID/status such as "VmRSS:	  81234 kB", as its number (-1 when absent).
qint64 champ_status(const QByteArray& status, const QByteArray& nom);
// A memory field of /proc/PID/status ("VmRSS", "RssAnon", "RssFile"), in MiB.
double memoire_mio(qint64 pid, const QByteArray& champ = "VmRSS");
// Context switches of every living thread: each wake-up of a sleeping thread counts one.
qint64 reveils(qint64 pid);

// --- Watch of the X server: which windows titled "Memoli" are mapped, and when they are painted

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

    explicit Guetteur(const QString& affichage);
    ~Guetteur();
    Guetteur(const Guetteur&) = delete;
    Guetteur& operator=(const Guetteur&) = delete;

    bool pret() const { return _pret; }
    xcb_window_t racine() const { return _racine; }
    void tracer(bool oui) { _trace = oui; }
    void oublier_peintures();
    const std::map<xcb_window_t, Fenetre>& fenetres() const { return _fenetres; }

    int notes_mappees() const;
    int peintures_des_notes() const;
    // Every mapped note window painted at least once since its map.
    bool notes_peintes() const;

    // Reads X events for `ms` milliseconds, or until `fini` holds.
    void pomper(int ms, const std::function<bool()>& fini = {});

    // The X window that has the keyboard focus, and its geometry.
    std::pair<xcb_window_t, QRect> focus() const;
    // The keyboard goes to the root window: no window of the program keeps the focus.
    void focus_ailleurs();

private:
    xcb_atom_t atome(const char* nom) const;
    QByteArray titre(xcb_window_t fenetre) const;
    void traiter(xcb_generic_event_t* e, Horloge::time_point maintenant);

    xcb_connection_t* _c = nullptr;
    xcb_window_t _racine = XCB_NONE;
    xcb_atom_t _atome_nom = XCB_NONE;
    uint8_t _premier_evenement_damage = 0;
    bool _pret = false;
    bool _trace = false;
    std::map<xcb_window_t, Fenetre> _fenetres;
};

// A window bench's private X server and its watch.
struct Banc
{
    explicit Banc(const ServeurX::Options& options);
    // False, with the reason on the error output, when either did not start.
    bool pret() const;

    const ServeurX x;
    Guetteur g;
};

// A program's start as the user waits for it, from `debut` (just before the process started).
struct Demarrage
{
    QString echec; // empty when it went through
    double mappees_ms = 0;
    double premieres_peintures_ms = 0; // the last window's first paint
    // The last paint before the program settled: a second pass (a late polish, a relayout) is
    // part of what the user waits for.
    double peintes_ms = 0;
    double cpu_ms = 0; // until settled
};

// Waits until `nombre` note windows are mapped, then painted, then until the process `pid`
// settles (no more than one clock tick of CPU in a second, for a minute at most). `vivant`
// tells when the program ended early.
Demarrage suivre_demarrage(Guetteur& g, qint64 pid, int nombre, Horloge::time_point debut,
                           const std::function<bool()>& vivant);

// A state file of `nombre` notes of about 100 characters each, spread over 1920x1080 with the
// bottom right corner left free; the last one, on top, at `cible`.
QByteArray etat_de(int nombre, const QRect& cible);

} // namespace e2e

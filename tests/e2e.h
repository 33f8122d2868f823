#pragma once

// Helpers for tests that drive the real memoli executable on a private X server with real
// input (xdotool), and read the files it leaves in a temporary data folder.

#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace e2e {

// The program under test: the one just built, or the one MEMOLI_PROGRAMME names (an
// installed /usr/bin/memoli, say).
QString programme();

// A private X server, stopped on destruction, and by the kernel if this process dies first:
// Xvfb (optionally with a window manager, a compositor, a tray host and an accessibility bus),
// or XWayland under a headless mutter. What it starts, and what runs with its environment,
// has a private runtime folder and a private session bus: nothing reaches the user's desktop.
class ServeurX
{
public:
    struct Options
    {
        QString ecran = QStringLiteral("1920x1080x24");
        // openbox, which has taken the screen before anything else starts.
        bool gestionnaire_fenetres = false;
        bool compositeur = false;
        bool plateau = false;
        // A tray of fixed width, which never moves or resizes as icons dock (see e2e.cpp).
        bool plateau_fixe = false;
        // An accessibility bus, and programs that show their widgets on it.
        bool accessibilite = false;
        // GNOME's compositor on a headless Wayland display, whose XWayland is the X server:
        // programs started there see a Wayland session.
        bool wayland = false;
        // KDE Plasma's compositor (KWin) on a headless Wayland display, with XWayland, a bus
        // that starts services on demand (the desktop's portal) and a private home for them.
        bool kwin = false;
        // Under KWin, the program that presses keys through it, which it serves only when a
        // desktop file names it.
        QString touches_kwin;
    };

    ServeurX();
    explicit ServeurX(const Options& options);
    ~ServeurX();

    bool pret() const { return !_affichage.isEmpty(); }
    const QString& affichage() const { return _affichage; }
    // xcompmgr, or the compositor that GNOME's Wayland display is.
    bool compositeur() const { return _compositeur; }
    QProcessEnvironment environnement() const;
    // Kills the server at once, as a crash or a log-out without a session manager would.
    void tuer();

private:
    bool _lancer(const QString& programme, const QStringList& arguments);
    bool _demarrer_bus(bool a_la_demande = false);
    // Each gives the display, empty when the server did not start.
    QString _demarrer_xvfb(const QString& ecran);
    QString _demarrer_mutter(const QString& ecran);
    QString _demarrer_kwin(const QString& ecran, const QString& touches);
    // Starts a program that prints a line once ready (a display number, a bus address) and
    // returns that line, empty when none came.
    QString _lancer_jusqu_a_la_ligne(const QString& programme, const QStringList& arguments);

    QTemporaryDir _runtime;
    QString _affichage;
    QString _bus_session;
    // The process serving the display: Xvfb, or mutter.
    QProcess* _serveur = nullptr;
    QString _wayland;
    QString _autorite_x;
    // Under KWin: the private home of the desktop's services, and the display it reserved.
    QString _maison;
    int _numero_kwin = -1;
    bool _accessibilite = false;
    bool _compositeur = false;
    std::vector<std::unique_ptr<QProcess>> _processus;
};

// Ends `processus` with this one, even when it is interrupted: an orphaned server or program
// would go on running, and costing CPU, for nobody.
void lier_a_ce_processus(QProcess& processus);

// Runs a command on the server and returns its standard output (trimmed).
QString executer(const ServeurX& x, const QString& programme, const QStringList& arguments,
                 int* code = nullptr);
QString xdotool(const ServeurX& x, const QStringList& arguments);
// Ids of the windows whose title matches the regular expression, once at least `nombre`
// of them are visible (empty after a timeout).
QStringList attendre_fenetres(const ServeurX& x, const QString& titre, int nombre = 1,
                              int delai_ms = 10000);

// How many note windows are shown.
int notes_visibles(const ServeurX& x);
// The program's tray icon once a tray host has embedded it (empty after a timeout).
QString attendre_icone(const ServeurX& x, int delai_ms = 10000);
// Visible windows of the program that are neither notes nor the tray icon: notices.
QStringList notices(const ServeurX& x);
// The programs' widgets as a screen reader sees them, read over AT-SPI on the accessibility
// bus of a server started with it.
class Accessibilite
{
public:
    explicit Accessibilite(const ServeurX& x);
    ~Accessibilite();

    bool pret() const { return _pret; }
    // Where a shown element named `nom` (a menu entry, a check box) is on the screen, once one
    // is there; empty after a timeout.
    QRect chercher(const QString& nom, int delai_ms = 10000);
    // Whether a shown element named `nom` has a description that satisfies `condition`,
    // waiting for one until the timeout.
    bool decrit(const QString& nom, const std::function<bool(const QString&)>& condition,
                int delai_ms = 10000);
    // Where the element that last took the keyboard is on the screen, as the program itself
    // tells it: the X focus moves first, the program's own focus when it has read that, and
    // keys typed in between still go to the element it had before.
    QRect focalise();

private:
    struct Objet
    {
        QString service;
        QString chemin;
    };
    // The first shown element named `nom` that `garder` (when given) accepts.
    QRect _chercher_sous(const Objet& racine, const QString& nom,
                         const std::function<bool(const Objet&)>& garder = {}) const;
    QRect _etendue(const Objet& objet) const;
    // The children of `objet` (GetChildren); the registry's children are the programs.
    QList<Objet> _enfants(const Objet& objet) const;

    QString _connexion;
    bool _pret = false;
    // Menus are no children of their program's root: they are known from the events telling
    // that they were shown.
    std::unique_ptr<QObject> _ecouteur;
    QList<Objet> _vus;
    Objet _focalise;
};

// Clicks the middle of the shown element named `nom`; false when none showed.
bool cliquer(const ServeurX& x, Accessibilite& a11y, const QString& nom);

// Opens the tray menu and clicks the entry named `entree`; false when the entry did not show.
bool choisir_dans_le_menu(const ServeurX& x, Accessibilite& a11y, const QString& icone,
                          const QString& entree);

// Geometry of a window as the X server has it.
QRect geometrie(const ServeurX& x, const QString& fenetre);
// Where the X server has the window of a note stored at `note`: the whole rectangle where a
// compositor draws the shadow, the paper alone (8 pixels in on each side) where none does.
QRect fenetre_de_note(const ServeurX& x, const QRect& note);

// The windows on the root, from the bottom to the top: the frames a window manager puts the
// program's windows in, or the windows themselves without one.
QStringList pile(const ServeurX& x);
// True when `fenetre` is shown above each of `autres`, their frames compared under a window
// manager.
bool au_dessus(const ServeurX& x, const QString& fenetre, const QStringList& autres);

// A whole file written or read, for the program's data folder: false, or nothing, when it
// could not be.
[[nodiscard]] bool ecrire_fichier(const QString& chemin, const QByteArray& contenu);
QByteArray lire_fichier(const QString& chemin);

// Runs `predicat` until it holds or `delai_ms` passes; true when it held.
bool attendre(const std::function<bool()>& predicat, int delai_ms = 15000);

// The program under test, with its own APPDATA, its own runtime folder (where the
// single-instance channel lives) and its own configuration folder (where the entry that
// starts it with the session goes).
class Memoli
{
public:
    explicit Memoli(const ServeurX& x);
    ~Memoli();

    QString dossier_donnees() const { return appdata() + QStringLiteral("/MemoliDesk"); }
    QString fichier(const QString& nom) const { return dossier_donnees() + u'/' + nom; }
    QString dossier_configuration() const { return _appdata.path() + QStringLiteral("/config"); }
    // Writes a file into the data folder; false when it could not be written whole.
    [[nodiscard]] bool ecrire(const QString& nom, const QByteArray& contenu) const;
    QByteArray lire(const QString& nom) const;
    QJsonDocument etat() const;

    void lancer(const QStringList& arguments = {});
    // What another launch of the program with this one's folders gave: how it ended (-1 for a
    // crash or when it did not end within a minute) and what it wrote.
    struct Lancement
    {
        int code = -1;
        QByteArray sortie;
        QByteArray erreurs;
    };
    // Launches the program again, as a later launch by the same user would, and waits for its
    // end: it meets this instance's channel (or none) and data. `retoucher` changes its
    // environment first (one from cron or ssh has no display).
    Lancement relancer(const QStringList& arguments = {},
                       const std::function<void(QProcessEnvironment&)>& retoucher = {}) const;
    // Waits until the program has opened its journal and catches SIGTERM, which it does once
    // its start is done: from then on a stop signal saves.
    bool attendre_demarrage();
    // Sends a signal and waits for the end; true when it exited normally with `code`.
    bool terminer(int signal, int code = 0);
    QProcess& processus() { return _processus; }
    // The APPDATA the program is given, its private one unless another was set: a folder the
    // caller keeps after the run or shares between instances, or a path that cannot hold one.
    QString appdata() const { return _appdata_force.isNull() ? _appdata.path() : _appdata_force; }
    void definir_appdata(const QString& valeur) { _appdata_force = valeur; }
    QString dossier_runtime() const
    {
        return _runtime_force.isNull() ? _runtime.path() : _runtime_force;
    }
    // Shares another instance's runtime folder, to meet its channel.
    void definir_runtime(const QString& valeur) { _runtime_force = valeur; }

private:
    QProcessEnvironment _environnement() const;

    const ServeurX& _x;
    QTemporaryDir _appdata;
    QString _appdata_force;
    QTemporaryDir _runtime;
    QString _runtime_force;
    QProcess _processus;
};

} // namespace e2e

#pragma once

#include "commande.h"
#include "demarrage.h"
#include "modele.h"
#include "raccourci_plateforme.h"
#include "rect.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTranslator>

#include <memory>
#include <optional>

class Composition;
class ConnexionCanal;
class DialogueReglages;
class FenetreHistorique;
class FenetreToutes;
class Depot;
class Gestionnaire;
class Historique;
class Plateau;
class QApplication;
class QFileSystemWatcher;
class QScreen;
class QTimer;
class RaccourcisGlobaux;
class ServeurCanal;
class Synchro;

inline const QString NOM_CANAL = QStringLiteral("MemoliDesk-instance-unique");

// The single-instance guard: a launch first knocks on the running instance's local channel,
// and hands it its command; when nobody answers, it opens the channel itself. A connection
// that ends without data is a wake; one that brings anything but a whole known command within
// a short delay is dropped with a warning in the journal.
class Guichet : public QObject
{
    Q_OBJECT

public:
    // By default the channel is this user's own, under one of the names that
    // noms_canal_utilisateur gives.
    explicit Guichet(QString nom = {}, QObject* parent = nullptr);

    // True when this process is to run as the instance; false when another one answered
    // (and has been handed the command).
    bool prendre_la_main(const Commande& commande = {});
    // Hands the command to the running instance; false when none answered.
    bool transmettre(const Commande& commande);
    void fermer();

    // The name listened on, or the preferred one while not listening.
    const QString& nom() const { return _nom; }
    bool ecoute() const;

signals:
    // From a later launch: a plain one wakes the instance.
    void commande(const Commande& commande);

private:
    void _sur_connexion();
    void _lire(ConnexionCanal* connexion);
    void _rejeter(ConnexionCanal* connexion, const QString& raison);

    QStringList _noms;
    QString _nom;
    ServeurCanal* _serveur = nullptr;
    // What each client still being read has sent so far.
    QHash<ConnexionCanal*, QByteArray> _recus;
};

// After a screen is gone: brings the zone, and every note with it, onto the primary screen
// when the zone overlaps none of the screens left. True when the zone changed.
bool ramener_la_zone(Gestionnaire& gestionnaire, const Reglages& reglages,
                     const ListeEcrans& liste_ecrans);

// Creates every component in a fixed order, wires them together, and saves on the way out.
class Application : public QObject
{
    Q_OBJECT

public:
    // Without a way to start with the session or a platform for the shortcuts, the
    // system's own.
    Application(QApplication& qapplication, Guichet& guichet,
                std::unique_ptr<Demarrage> demarrage = nullptr,
                std::unique_ptr<PlateformeRaccourcis> plateforme = nullptr);
    ~Application() override;

    // The note windows and what they need to work: the first thing a start shows.
    void montrer_les_notes();
    // The rest: the tray, the shortcuts, the watch on the file; the notes first if not yet.
    void demarrer();
    // What a launch asks: wake (show the notes), a new note, toggle, show, quit.
    void traiter(const Commande& commande);

    // After the event loop: why the stop routine could not save the notes, when it could not.
    std::optional<QString> echec_de_l_arret() const;

    Etat& etat() { return _etat; }
    Gestionnaire& gestionnaire() { return *_gestionnaire; }
    Plateau& plateau() { return *_plateau; }
    RaccourcisGlobaux& raccourcis() { return *_raccourcis; }

protected:
    // Sees the quit request before Qt acts on it.
    bool eventFilter(QObject* objet, QEvent* evenement) override;

private:
    // The stop routine: each step is safe to repeat, and runs even when an earlier one failed.
    // Every way out writes the state through it or through its exit hook:
    // - "Quitter" in the tray menu, and SIGTERM, SIGHUP, SIGINT (a console's Ctrl+C, Ctrl+Break
    //   or close on Windows): QCoreApplication::quit, then aboutToQuit;
    // - the end of the session: commitDataRequest, then aboutToQuit; on Windows also a quit
    //   request from the end-of-session watch, which hears it while no note window is open;
    // - the X server going away: Qt calls exit() from the event loop, and the exit hook writes;
    // - a failure that escapes the start-up: nothing has changed yet, nothing to write.
    void arreter();
    void _avant_de_quitter();
    void _sur_fin_de_boucle();
    // Forces the pending save when the process ends without leaving the event loop.
    static void _au_exit();
    void _reveiller();
    void _nouvelle(const QString& texte = {});
    void _basculer();
    void _restaurer();
    void _rafraichir_le_menu();
    void _poser_les_raccourcis(bool au_demarrage);
    void _signaler_les_refus(const QStringList& refusees, Refus refus = Refus::Systeme);
    void _sur_raccourci(int identifiant);
    void _ouvrir_reglages();
    // Opens the window listing every note, or brings the open one forward.
    void _ouvrir_toutes();
    // Opens the window of the earlier versions, or brings the open one forward.
    void _ouvrir_historique();
    void _verifier_les_ecrans(QScreen* retire);
    // With no tray host: says once how to reach the commands.
    void _sans_plateau();
    // The help text's line on the shortcuts that work, or nothing.
    QString _ligne_des_raccourcis() const;
    // Watches the state file, so that another writer's changes are merged soon after.
    void _veiller();
    // Points the watch at the present data folder and its state file.
    void _veiller_sur_le_dossier();
    void _examiner();
    void _sur_fusion(int conflits, bool reglages);
    // Moves the notes into another folder, merged with those it already holds.
    void _changer_de_dossier(const QString& dossier);
    // Before each write: makes the local folder again when it is gone; when the chosen folder
    // is gone, the notes go to the local folder until it comes back.
    void _assurer_le_dossier();
    void _replier_sur_le_dossier_local();
    // Moves the notes back into the chosen folder once it is there again.
    void _guetter_le_retour();

    // Declared in the order of construction, destroyed in reverse, which matters: the manager
    // holds references into _etat (each window edits its Note in place) and to _depot (its
    // deferred saver), so it must go before both; the tray and the shortcut registry, on
    // which nothing else depends, go first.
    QApplication& _qapplication;
    Guichet& _guichet;
    // Qt's French texts, for every window that follows.
    QTranslator _traduction_qt;
    // Where the journal is, whatever folder the notes are in.
    QString _dossier_local;
    std::unique_ptr<Depot> _depot;
    // Before the manager, whose saves may take snapshots.
    std::unique_ptr<Historique> _historique;
    // Before the manager, which merges through it.
    std::unique_ptr<Synchro> _synchro;
    Etat _etat;
    std::unique_ptr<Gestionnaire> _gestionnaire;
    std::unique_ptr<Plateau> _plateau;
    std::unique_ptr<RaccourcisGlobaux> _raccourcis;
    std::unique_ptr<Demarrage> _demarrage;
    // Tells the manager whether a compositor draws the notes' shadows.
    std::unique_ptr<Composition> _composition;
    // While the settings dialog is open, so that a second request brings it forward.
    QPointer<DialogueReglages> _dialogue_reglages;
    // Deleted on closing: closed, it costs nothing while notes are typed into. Its place and
    // size last for the session only.
    QPointer<FenetreToutes> _toutes;
    QByteArray _geometrie_toutes;
    QPointer<FenetreHistorique> _fenetre_historique;
    QFileSystemWatcher* _veille = nullptr;
    // Lets a burst of changes (a rewrite in place, the renames of a save) end before reading.
    QTimer* _examen = nullptr;
    QByteArray _geometrie_historique;
    std::optional<QString> _incident;
    // While the chosen folder is gone: its path, and what was kept of it for its return (the
    // state last written there is the base of the merge with what it then holds).
    QString _dossier_attendu;
    std::unique_ptr<Synchro> _synchro_attendue;
    std::unique_ptr<Historique> _historique_attendu;
    QTimer* _retour = nullptr;
    // The last run of the stop routine could not save the notes.
    bool _arret_en_echec = false;
    // The last placement of the shortcuts was the one at start: its refusals, even those the
    // system tells later, wait for the tray icon to have its place.
    bool _placement_au_demarrage = false;
    // The texts refused since the last placement: no help text may offer them.
    QStringList _raccourcis_refuses;
    bool _notes_montrees = false;
    // Set when a quit request ran the stop routine, for the end of the event loop that follows.
    bool _arret_fait = false;
};

// Builds and starts the application object, carries out the launch's command, then runs the
// event loop. A failure before the loop runs is reported on the standard error stream and in
// a message box, and gives 1.
int executer(QApplication& qapplication, Guichet& guichet, const Commande& commande = {});

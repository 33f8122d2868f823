#include "app.h"

#include "apparence.h"
#include "application_qt.h"
#include "boites.h"
#include "canal.h"
#include "composition.h"
#include "depot.h"
#include "fenetre_note.h"
#include "fichiers.h"
#include "fusion.h"
#include "gestionnaire.h"
#include "historique.h"
#include "historique_ui.h"
#include "journal.h"
#include "plateau.h"
#include "raccourci.h"
#include "reglages_ui.h"
#include "signaux.h"
#include "synchro.h"
#include "toutes_les_notes.h"
#include "zone.h"
#include "zone_editeur.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

namespace {

constexpr int ATTENTE_CONNEXION_MS = 300;
// How long "memoli --quitter" waits for the instance to save and end.
constexpr int ATTENTE_ARRET_MS = 30000;
const QString TITRE = QStringLiteral("Memoli");
const QString MESSAGE_ECHEC_ENREGISTREMENT =
    QStringLiteral("Les notes n'ont pas pu être enregistrées. Détails dans le journal : %1");
const QString MESSAGE_ECRAN_PERDU =
    QStringLiteral("L'écran de la zone a disparu : les notes sont revenues sur l'écran principal.");

// The longest the tray, the shortcuts and the watch wait for the notes' first paint.
constexpr int ATTENTE_PEINTURE_MS = 1000;
// A panel started with the session may come after Memoli: only then is its absence told.
constexpr int ATTENTE_PLATEAU_MS = 10000;
const QString TITRE_SANS_PLATEAU = QStringLiteral("Memoli sans zone de notification");
const QString MESSAGE_SANS_PLATEAU = QStringLiteral(
    "Ce bureau n'affiche pas d'icône de notification : les commandes de Memoli sont "
    "ailleurs.\n\n"
    "• Dans le menu des applications, l'entrée Memoli propose « Nouvelle note » et "
    "« Afficher ou masquer les notes ».\n"
    "%1"
    "• En ligne de commande : memoli --nouvelle-note, memoli --basculer, memoli --quitter "
    "(memoli --aide pour le détail). Ces commandes se lient aux raccourcis du bureau.\n\n"
    "Les avis de Memoli vont dans son journal : %2\n\n"
    "Ce message ne s'affichera plus.");
// After the last sign of a change to the state file, before reading it.
constexpr int DELAI_EXAMEN_MS = 200;
const QString MESSAGE_CONFLITS_1 =
    QStringLiteral("1 note modifiée sur deux machines : les deux versions sont gardées.");
const QString MESSAGE_CONFLITS =
    QStringLiteral("%1 notes modifiées sur deux machines : les deux versions sont gardées.");

// The folder of the notes, when the user chose one: in the platform's per-user settings
// (HKCU\Software\Memoli\Memoli on Windows, ~/.config/Memoli/Memoli.conf elsewhere), since the
// state file lives in it. The journal stays in the local data folder, which no sync tool should
// carry.
const QString CLE_DOSSIER = QStringLiteral("donnees/dossier");
const QString MESSAGE_DOSSIER_INACCESSIBLE = QStringLiteral(
    "Le dossier des notes %1 est inaccessible : %2 Les notes du dossier local %3 sont utilisées.");
// How often a chosen folder that is gone is looked for: a drive mounted again, a share back.
constexpr int DELAI_RETOUR_MS = 3000;

// The registry on Windows, a file elsewhere; through the default format, which the tests set
// to a file of their own.
QSettings reglages_du_poste(const QString& organisation = QStringLiteral("Memoli"))
{
    return QSettings(QSettings::defaultFormat(), QSettings::UserScope, organisation,
                     QStringLiteral("Memoli"));
}

// In the platform's per-user settings, not in the state file: it concerns this desktop.
const QString CLE_SANS_PLATEAU = QStringLiteral("plateau/absence_expliquee");

// The application while its event loop may run, for the exit hook.
Application* application_en_cours = nullptr;

// Runs one step of the stop routine. The routine also runs from aboutToQuit, which exec()
// emits itself, outside notify(): a failure must reach the net here, and the later steps
// still run.
template <typename Etape>
void proteger(Etape&& etape)
{
    try {
        etape();
    } catch (...) {
        journal::recevoir_echec(std::current_exception());
    }
}

Rect rect_de(const QScreen* ecran)
{
    const QRect g = ecran->geometry();
    return {g.x(), g.y(), g.width(), g.height()};
}

// The paper setting against the desktop's scheme, which "comme le système" follows.
bool papier_sombre(Papier papier)
{
    return papier == Papier::sombre || (papier == Papier::systeme && bureau_sombre());
}

} // namespace

// --- Guichet

Guichet::Guichet(QString nom, QObject* parent)
    : QObject(parent)
    , _noms(nom.isEmpty() ? noms_canal_utilisateur(NOM_CANAL) : QStringList{std::move(nom)})
    , _nom(_noms.value(0))
{
}

bool Guichet::transmettre(const Commande& commande)
{
    // A channel left by another user is neither knocked on nor removed: it must not be
    // able to silence this user's instance. Every name is knocked on before any is taken:
    // the running instance may have had to fall back to a later one.
    const QByteArray message = message_de(commande);
    // The instance closes the connection once it has read the command (one asked to quit,
    // once it has saved and is ending). Closing first could lose the command on a Windows
    // pipe, and the caller learns that the command arrived.
    const int attente_fin = commande.action == Commande::Action::Quitter
                              ? ATTENTE_ARRET_MS
                              : DELAI_MESSAGE_MS + ATTENTE_CONNEXION_MS;
    for (const QString& nom : std::as_const(_noms))
        if (canal_a_soi(nom)
            && frapper(nom, message, ATTENTE_CONNEXION_MS, DELAI_MESSAGE_MS, attente_fin))
            return true;
    return false;
}

bool Guichet::prendre_la_main(const Commande& commande)
{
    if (transmettre(commande))
        return false;
    QStringList echecs;
    for (const QString& nom : std::as_const(_noms)) {
        if (!canal_a_soi(nom)) {
            echecs << QStringLiteral("canal %1 indisponible : le canal appartient à un autre "
                                     "utilisateur")
                          .arg(nom);
            continue;
        }
        auto* serveur = new ServeurCanal(this);
        QString erreur;
        if (serveur->ecouter(nom, erreur)) {
            _serveur = serveur;
            _nom = nom;
            connect(_serveur, &ServeurCanal::nouvelle_connexion, this, &Guichet::_sur_connexion);
            return true;
        }
        echecs << QStringLiteral("canal %1 indisponible : %2").arg(nom, erreur);
        delete serveur;
    }
    // The journal is not open yet: this goes to the standard error stream only.
    for (const QString& echec : std::as_const(echecs))
        Journal(QStringLiteral("memoli.app")).warning(echec);
    return true;
}

void Guichet::fermer()
{
    if (_serveur) {
        _serveur->fermer();
        _serveur = nullptr;
    }
}

bool Guichet::ecoute() const
{
    return _serveur && _serveur->ecoute();
}

void Guichet::_sur_connexion()
{
    while (ConnexionCanal* connexion = _serveur ? _serveur->suivante() : nullptr) {
        _recus.insert(connexion, {});
        // Whatever the client does, the event loop never waits on it.
        auto* delai = new QTimer(connexion);
        delai->setSingleShot(true);
        connect(delai, &QTimer::timeout, this, [this, connexion] {
            _rejeter(connexion,
                     QStringLiteral("message inachevé après %1 ms").arg(DELAI_MESSAGE_MS));
        });
        delai->start(DELAI_MESSAGE_MS);
        connect(connexion, &ConnexionCanal::lisible, this, [this, connexion] { _lire(connexion); });
        connect(connexion, &ConnexionCanal::fermee, this, [this, connexion] {
            _lire(connexion);
            if (!_recus.contains(connexion))
                return;
            if (_recus.value(connexion).isEmpty()) {
                _recus.remove(connexion);
                connexion->deleteLater();
                emit commande({});
            } else {
                _rejeter(connexion, QStringLiteral("message incomplet"));
            }
        });
    }
}

void Guichet::_lire(ConnexionCanal* connexion)
{
    const auto recu = _recus.find(connexion);
    if (recu == _recus.end())
        return;
    *recu += connexion->lire(TAILLE_MAX_MESSAGE + 1 - recu->size());
    if (recu->size() > TAILLE_MAX_MESSAGE) {
        _rejeter(connexion, QStringLiteral("message de plus de %1 octets").arg(TAILLE_MAX_MESSAGE));
        return;
    }
    const qsizetype fin = recu->indexOf('\n');
    if (fin < 0)
        return;
    const std::optional<Commande> lue = commande_de(recu->left(fin));
    if (!lue) {
        _rejeter(connexion, QStringLiteral("message illisible"));
        return;
    }
    _recus.erase(recu);
    delete connexion->findChild<QTimer*>();
    if (!connexion->ouverte()) {
        connexion->deleteLater();
    } else {
        connect(connexion, &ConnexionCanal::fermee, connexion, &QObject::deleteLater);
        // A quit request keeps the connection: the client learns of the end when it closes.
        if (lue->action != Commande::Action::Quitter)
            connexion->fermer();
    }
    emit commande(*lue);
}

void Guichet::_rejeter(ConnexionCanal* connexion, const QString& raison)
{
    if (!_recus.remove(connexion))
        return;
    Journal(QStringLiteral("memoli.app"))
        .warning(QStringLiteral("commande ignorée sur le canal : %1").arg(raison));
    connexion->fermer();
    connexion->deleteLater();
}

// --- Zone and screens

namespace {

// The geometry of every screen Qt knows (but `sauf`), the primary screen first.
ListeEcrans ecrans(const QScreen* sauf = nullptr)
{
    ListeEcrans liste;
    const QScreen* primaire = QGuiApplication::primaryScreen();
    if (primaire && primaire != sauf)
        liste.push_back(rect_de(primaire));
    for (const QScreen* ecran : QGuiApplication::screens())
        if (ecran != primaire && ecran != sauf)
            liste.push_back(rect_de(ecran));
    return liste;
}

// The zone to use: the stored one while it is usable, else the primary screen's.
Rect zone_de_depart(const Reglages& reglages, const ListeEcrans& liste_ecrans,
                    bool premier_demarrage = false)
{
    if (liste_ecrans.empty())
        return reglages.zone;
    if (premier_demarrage)
        return liste_ecrans.front();
    return zone_utilisable(reglages.zone, liste_ecrans, liste_ecrans.front());
}

// Runs `action` once every shown window of `fenetres` has been exposed and painted, or after
// `attente_ms` at the latest (a window the system never exposes): what the notes do not need
// waits until they are on screen. A posted call alone would come before their first paint,
// which follows the window system's expose events.
void apres_les_peintures(QObject* contexte, const std::vector<FenetreNote*>& fenetres,
                         int attente_ms, std::function<void()> action)
{
    class Relais : public QObject
    {
    public:
        Relais(QObject* parent, std::function<void()> action)
            : QObject(parent)
            , _action(std::move(action))
        {
        }

        void attendre(QWindow* fenetre)
        {
            _attendues.insert(fenetre);
            fenetre->installEventFilter(this);
        }

        bool reste_a_peindre() const { return !_attendues.isEmpty(); }

        void lancer()
        {
            if (!_action)
                return;
            const std::function<void()> action = std::move(_action);
            _action = nullptr;
            deleteLater();
            action();
        }

    protected:
        bool eventFilter(QObject* objet, QEvent* evenement) override
        {
            auto* fenetre = static_cast<QWindow*>(objet);
            if (evenement->type() == QEvent::Expose && fenetre->isExposed()
                && _attendues.remove(fenetre) && _attendues.isEmpty())
                // Queued: after the paint this expose brings.
                QMetaObject::invokeMethod(this, &Relais::lancer, Qt::QueuedConnection);
            return false;
        }

    private:
        std::function<void()> _action;
        QSet<QWindow*> _attendues;
    };
    auto* relais = new Relais(contexte, std::move(action));
    for (FenetreNote* fenetre : fenetres)
        if (fenetre->isVisible() && fenetre->windowHandle()
            && !fenetre->windowHandle()->isExposed())
            relais->attendre(fenetre->windowHandle());
    if (relais->reste_a_peindre())
        QTimer::singleShot(attente_ms, relais, &Relais::lancer);
    else
        QMetaObject::invokeMethod(relais, &Relais::lancer, Qt::QueuedConnection);
}

} // namespace

bool ramener_la_zone(Gestionnaire& gestionnaire, const Reglages& reglages,
                     const ListeEcrans& liste_ecrans)
{
    const Rect candidate = zone_de_depart(reglages, liste_ecrans);
    if (candidate == gestionnaire.zone())
        return false;
    gestionnaire.appliquer_zone(candidate);
    return true;
}

// --- Application

Application::Application(QApplication& qapplication, Guichet& guichet,
                         std::unique_ptr<Demarrage> demarrage,
                         std::unique_ptr<PlateformeRaccourcis> plateforme)
    : _qapplication(qapplication)
    , _guichet(guichet)
    , _demarrage(demarrage ? std::move(demarrage) : demarrage_systeme())
{
    _dossier_local = dossier_donnees();
    journal::configurer(_dossier_local);
    QString dossier = _dossier_local;
    std::optional<QString> avis_dossier;
    if (const QString choisi = reglages_du_poste().value(CLE_DOSSIER).toString();
        !choisi.isEmpty()) {
        // A sync tool's folder on a drive not mounted yet, say: the local notes rather than
        // none.
        if (const QString raison = dossier_inutilisable(choisi); raison.isEmpty()) {
            dossier = choisi;
        } else {
            avis_dossier = MESSAGE_DOSSIER_INACCESSIBLE.arg(
                QDir::toNativeSeparators(choisi), raison, QDir::toNativeSeparators(_dossier_local));
            Journal(QStringLiteral("memoli.app")).warning(*avis_dossier);
        }
    }
    if (!installer_traduction_qt(_traduction_qt))
        Journal(QStringLiteral("memoli.app"))
            .warning(QStringLiteral("traduction française de Qt introuvable : ses boutons et "
                                    "menus restent en anglais"));
    _depot = std::make_unique<Depot>(dossier);
    // Taken before the load, which may set an unreadable main file aside: such a file
    // still means the program has run here before, and so does a leftover temporary file or
    // backup that the load recovers the state from.
    const bool premier_demarrage = !QFileInfo::exists(_depot->chemin())
                                && !QFileInfo::exists(_depot->chemin_tmp())
                                && !QFileInfo::exists(_depot->chemin_bak());
    _historique = std::make_unique<Historique>(dossier);
    _synchro = std::make_unique<Synchro>(_depot->chemin());
    _synchro->observer();
    auto [etat, incident] = _depot->charger();
    _etat = std::move(etat);
    _incident = std::move(incident);
    // A folder chosen for the notes is one a sync tool may carry to other machines.
    if (dossier != _dossier_local)
        marquer_partagees(_etat);
    _synchro->retenir_la_lecture(_etat, _depot->prendre_les_octets_lus());
    if (avis_dossier)
        _incident = _incident ? *_incident + u' ' + *avis_dossier : *avis_dossier;
    if (_incident) {
        // Which copy, of when, and where to see what it lacks.
        if (!_depot->copie_reprise().isEmpty()) {
            const QFileInfo copie(_depot->copie_reprise());
            *_incident += QStringLiteral(" Copie rétablie : %1, enregistrée le %2.")
                              .arg(copie.fileName(), date_en_clair(copie.lastModified()));
        }
        if (!_historique->instantanes().empty())
            *_incident += QStringLiteral(" « Historique… » montre ce qui diffère des "
                                         "versions précédentes.");
    }
    _etat.reglages.zone = zone_de_depart(_etat.reglages, ecrans(), premier_demarrage);
    // The installer, or the system's own list of startup programs, may have changed the
    // entry since the last run: the switch shows what the session will do.
    _etat.reglages.demarrage_auto = _demarrage->inscrit();
    _gestionnaire = std::make_unique<Gestionnaire>(_etat, *_depot);
    _plateau = std::make_unique<Plateau>();
    _raccourcis = std::make_unique<RaccourcisGlobaux>(plateforme ? std::move(plateforme)
                                                                 : plateforme_raccourcis());
}

Application::~Application()
{
    // They follow the manager's notes.
    delete _toutes.data();
    delete _fenetre_historique.data();
    if (application_en_cours == this)
        application_en_cours = nullptr;
}

void Application::_au_exit()
{
    Application* application = application_en_cours;
    if (!application)
        return;
    application_en_cours = nullptr;
    // The window system may be gone: no notice of a failed save.
    QObject::disconnect(application->_gestionnaire.get(), nullptr, application, nullptr);
    // The save alone: a snapshot would use static objects (its own, Qt's time zones and
    // regular expressions) that may have been built after this hook and destroyed before it.
    application->_gestionnaire->suivre(nullptr);
    // No merge either: it would touch windows that may be gone.
    application->_gestionnaire->synchroniser(nullptr);
    try {
        application->_gestionnaire->enregistrer_maintenant();
    } catch (const std::exception& echec) {
        // No notice: the window system may be gone.
        Journal(QStringLiteral("memoli"))
            .critical(QStringLiteral("exception non rattrapée"), journal::details(echec));
    } catch (...) {
        Journal(QStringLiteral("memoli")).critical(QStringLiteral("exception non rattrapée"));
    }
}

void Application::montrer_les_notes()
{
    if (_notes_montrees)
        return;
    _notes_montrees = true;
    connect(&_qapplication, &QGuiApplication::commitDataRequest, this, &Application::arreter);
    connect(&_qapplication, &QCoreApplication::aboutToQuit, this, &Application::_sur_fin_de_boucle);
    // Every way out (the tray, a signal, the end of the session) is a Quit event sent to the
    // application.
    _qapplication.installEventFilter(this);
    quitter_sur_signaux(this);
    journal::installer_filet([plateau = QPointer<Plateau>(_plateau.get())](const QString& message) {
        if (plateau)
            plateau->signaler(TITRE, message);
    });
    connect(_gestionnaire.get(), &Gestionnaire::recherche_demandee, this,
            &Application::_ouvrir_toutes);
    _retour = new QTimer(this);
    connect(_retour, &QTimer::timeout, this, &Application::_guetter_le_retour);
    connect(_gestionnaire.get(), &Gestionnaire::ecriture_imminente, this,
            &Application::_assurer_le_dossier);
    connect(_gestionnaire.get(), &Gestionnaire::enregistrement_echoue, this, [this] {
        const QString journal = QDir(_dossier_local).filePath(journal::NOM_JOURNAL);
        _plateau->signaler(TITRE,
                           MESSAGE_ECHEC_ENREGISTREMENT.arg(QDir::toNativeSeparators(journal)));
    });
    _gestionnaire->suivre(_historique.get());
    _gestionnaire->rendre_sombre(papier_sombre(_etat.reglages.papier));
    _composition = composition_du_systeme();
    _gestionnaire->montrer_ombres(_composition->active());
    connect(_composition.get(), &Composition::changee, _gestionnaire.get(),
            &Gestionnaire::montrer_ombres);
    _gestionnaire->synchroniser(_synchro.get());
    connect(_gestionnaire.get(), &Gestionnaire::fusionnee, this, &Application::_sur_fusion);
    _gestionnaire->demarrer();
    connect(&_guichet, &Guichet::commande, this, &Application::traiter);
}

void Application::demarrer()
{
    montrer_les_notes();
    connect(_plateau.get(), &Plateau::nouvelle, this, [this] { _nouvelle(); });
    connect(_plateau.get(), &Plateau::basculer, this, &Application::_basculer);
    connect(_plateau.get(), &Plateau::restaurer, this, &Application::_restaurer);
    connect(_plateau.get(), &Plateau::toutes, this, &Application::_ouvrir_toutes);
    connect(_plateau.get(), &Plateau::historique, this, &Application::_ouvrir_historique);
    connect(_plateau.get(), &Plateau::reglages, this, &Application::_ouvrir_reglages);
    connect(_plateau.get(), &Plateau::quitter, &_qapplication, &QCoreApplication::quit);
    // Deletions from a note window reach the manager directly: refresh before showing.
    connect(_plateau->menu(), &QMenu::aboutToShow, this, &Application::_rafraichir_le_menu);
    _plateau->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        QTimer::singleShot(ATTENTE_PLATEAU_MS, this, &Application::_sans_plateau);

    _qapplication.installNativeEventFilter(_raccourcis.get());
    connect(_raccourcis.get(), &RaccourcisGlobaux::declenche, this, &Application::_sur_raccourci);
    connect(_raccourcis.get(), &RaccourcisGlobaux::refusees, this,
            &Application::_signaler_les_refus);
    _poser_les_raccourcis(true);

    connect(&_qapplication, &QGuiApplication::screenRemoved, this,
            &Application::_verifier_les_ecrans);

    _veiller();
    _historique->au_demarrage(_etat);
    _rafraichir_le_menu();
    if (_incident && !_incident->isEmpty())
        _plateau->signaler_au_demarrage(TITRE, *_incident);

    // When the X server goes away, Qt's xcb plugin calls exit() from inside the event loop:
    // aboutToQuit never comes, but every object still lives while exit runs its hooks. Static
    // objects built after the hook's registration are destroyed before it runs: what the
    // write and its journal records build on first use is built now, before registering.
    Depot::texte(Etat::vide());
    journal::formater(QDateTime::currentDateTime(), Niveau::Error, TITRE, TITRE, TITRE);
    static const bool hook_pose = std::atexit(&Application::_au_exit) == 0;
    if (hook_pose)
        application_en_cours = this;
}

void Application::arreter()
{
    // A failure that escapes counts as a failed save.
    _arret_en_echec = true;
    proteger([this] { _arret_en_echec = !_gestionnaire->enregistrer_maintenant(); });
    proteger([this] { _raccourcis->liberer_tout(); });
    proteger([this] { _guichet.fermer(); });
}

bool Application::eventFilter(QObject* objet, QEvent* evenement)
{
    if (objet == &_qapplication && evenement->type() == QEvent::Quit)
        _avant_de_quitter();
    return QObject::eventFilter(objet, evenement);
}

void Application::_avant_de_quitter()
{
    // Saved before anything else. Then every note is hidden in one pass: Qt answers a quit by
    // closing the visible windows one at a time and listing every widget of the program again
    // after each close, a cost that grows with the square of the number of notes (over ten
    // seconds for 3000 of them).
    arreter();
    _arret_fait = true;
    proteger([this] {
        _gestionnaire->masquer();
        // Each hidden window asked for a repaint, which no event loop will deliver now: left
        // queued, each window's destruction would search the whole queue for its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    });
}

void Application::_sur_fin_de_boucle()
{
    // After a quit request the stop routine has run: running it again would only write the same
    // notes a second time, and replace the backup of the previous state with them.
    if (!std::exchange(_arret_fait, false))
        arreter();
}

std::optional<QString> Application::echec_de_l_arret() const
{
    if (!_arret_en_echec)
        return std::nullopt;
    const QString journal = QDir(_dossier_local).filePath(journal::NOM_JOURNAL);
    return tr("Memoli s'est arrêté sans pouvoir enregistrer les notes. Détails dans le "
              "journal : %1")
        .arg(QDir::toNativeSeparators(journal));
}

void Application::traiter(const Commande& commande)
{
    switch (commande.action) {
    case Commande::Action::Reveiller:
    case Commande::Action::Afficher:
        _reveiller();
        break;
    case Commande::Action::NouvelleNote:
        _nouvelle(commande.texte);
        break;
    case Commande::Action::Basculer:
        _basculer();
        break;
    case Commande::Action::Quitter:
        // The way the tray's "Quitter" goes, through the stop routine.
        QCoreApplication::quit();
        break;
    }
}

void Application::_sans_plateau()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return;
    const QString journal = QDir(_dossier_local).filePath(journal::NOM_JOURNAL);
    QSettings reglages = reglages_du_poste(QStringLiteral("MemoliDesk"));
    if (!reglages.value(CLE_SANS_PLATEAU).toBool()) {
        // Told once, without taking the keyboard from whatever the user is typing into.
        auto* boite = new QMessageBox(
            QMessageBox::Information, TITRE_SANS_PLATEAU,
            MESSAGE_SANS_PLATEAU.arg(_ligne_des_raccourcis(), QDir::toNativeSeparators(journal)),
            QMessageBox::Ok);
        boite->button(QMessageBox::Ok)->setText(QStringLiteral("Compris"));
        boite->setTextFormat(Qt::PlainText);
        boite->setAttribute(Qt::WA_DeleteOnClose);
        boite->setAttribute(Qt::WA_ShowWithoutActivating);
        boite->setWindowModality(Qt::NonModal);
        boite->show();
        reglages.setValue(CLE_SANS_PLATEAU, true);
    }
    Journal(QStringLiteral("memoli.app"))
        .ecrire(Niveau::Info,
                QStringLiteral("pas de zone de notification : les avis iront dans ce journal, les "
                               "commandes passent par le menu des applications et la ligne de "
                               "commande"));
}

QString Application::_ligne_des_raccourcis() const
{
    // A shortcut refused at this start would not do what the line promises.
    const QString& nouvelle = _etat.reglages.raccourci_nouvelle;
    const QString& masquer = _etat.reglages.raccourci_masquer;
    const bool avec_nouvelle = !_raccourcis_refuses.contains(nouvelle);
    const bool avec_masquer = !_raccourcis_refuses.contains(masquer);
    if (avec_nouvelle && avec_masquer)
        return QCoreApplication::translate("Application",
                                           "• %1 crée une note, %2 masque ou montre les notes.\n")
            .arg(nouvelle, masquer);
    if (avec_nouvelle)
        return QCoreApplication::translate("Application", "• %1 crée une note.\n").arg(nouvelle);
    if (avec_masquer)
        return QCoreApplication::translate("Application", "• %1 masque ou montre les notes.\n")
            .arg(masquer);
    return QString();
}

void Application::_reveiller()
{
    _gestionnaire->montrer();
    _rafraichir_le_menu();
}

void Application::_nouvelle(const QString& texte)
{
    _gestionnaire->nouvelle_note(texte);
    _rafraichir_le_menu();
}

void Application::_basculer()
{
    _gestionnaire->basculer_visibilite();
    _rafraichir_le_menu();
}

void Application::_restaurer()
{
    _gestionnaire->restaurer_derniere();
    _rafraichir_le_menu();
}

void Application::_rafraichir_le_menu()
{
    _plateau->mettre_a_jour(_gestionnaire->visible(), !_etat.corbeille.empty());
}

void Application::_poser_les_raccourcis(bool au_demarrage)
{
    _placement_au_demarrage = au_demarrage;
    _raccourcis_refuses.clear();
    _signaler_les_refus(_raccourcis->poser({{ID_MASQUER, _etat.reglages.raccourci_masquer},
                                            {ID_NOUVELLE, _etat.reglages.raccourci_nouvelle}}));
}

void Application::_signaler_les_refus(const QStringList& refusees, Refus refus)
{
    if (refusees.isEmpty())
        return;
    _raccourcis_refuses << refusees;
    // Refused by the desktop, the keys are not known to be held by anyone.
    const QString debut =
        refus == Refus::Bureau
            ? QCoreApplication::translate("Application", "Raccourci refusé par le bureau : ")
            : texte_raccourcis_refuses();
    const QString message = debut + refusees.join(QStringLiteral(", "));
    // At start the tray may not have placed the icon yet.
    if (_placement_au_demarrage)
        _plateau->signaler_au_demarrage(TITRE, message);
    else
        _plateau->signaler(TITRE, message);
}

void Application::_sur_raccourci(int identifiant)
{
    if (identifiant == ID_MASQUER)
        _basculer();
    else if (identifiant == ID_NOUVELLE)
        _nouvelle();
}

void Application::_ouvrir_reglages()
{
    if (_dialogue_reglages) {
        _dialogue_reglages->raise();
        _dialogue_reglages->activateWindow();
        return;
    }
    DialogueReglages dialogue(_etat.reglages, &demander_zone);
    // The desktop may answer, or the user give a shortcut other keys in its settings, while
    // the dialog is open.
    dialogue.montrer_declencheurs(_raccourcis->declencheurs());
    connect(_raccourcis.get(), &RaccourcisGlobaux::decrits, &dialogue,
            &DialogueReglages::montrer_declencheurs);
    // exec waits for the answer all the same, but a window-modal dialog without a parent
    // blocks no other window: an application-modal one would block the tray icon, which
    // on X11 is a window of the program, and with it this very command.
    dialogue.setWindowModality(Qt::WindowModal);
    dialogue.montrer_dossier(_depot->dossier());
    _dialogue_reglages = &dialogue;
    if (dialogue.exec() != QDialog::Accepted)
        return;

    const Reglages acceptes = dialogue.resultat();
    Reglages& reglages = _etat.reglages;
    reglages.raccourci_masquer = acceptes.raccourci_masquer;
    reglages.raccourci_nouvelle = acceptes.raccourci_nouvelle;
    reglages.demarrage_auto = acceptes.demarrage_auto;
    reglages.papier = acceptes.papier;
    _gestionnaire->rendre_sombre(papier_sombre(reglages.papier));
    _demarrage->appliquer(reglages.demarrage_auto);
    // Also when unchanged: every note is placed into the zone again.
    _gestionnaire->appliquer_zone(acceptes.zone);
    _poser_les_raccourcis(false);
    _gestionnaire->enregistrer_maintenant();
    if (QDir::cleanPath(dialogue.dossier()) != QDir::cleanPath(_depot->dossier()))
        _changer_de_dossier(dialogue.dossier());
}

void Application::_changer_de_dossier(const QString& dossier)
{
    // What the new folder already holds (another machine's notes) is merged, never replaced;
    // an unreadable file there is not for this program to set aside.
    const QString chemin = QDir(dossier).filePath(Depot::NOM_FICHIER);
    auto synchro = std::make_unique<Synchro>(chemin);
    synchro->observer();
    std::optional<QByteArray> octets;
    std::optional<Etat> la_bas;
    if (fichiers::existe(chemin)) {
        octets = fichiers::lire(chemin, Depot::TAILLE_MAX_ETAT);
        la_bas = octets ? Depot::depuis_texte(*octets, chemin) : std::nullopt;
        if (!la_bas) {
            QMessageBox::warning(nullptr, TITRE,
                                 QStringLiteral("Le fichier %1 est illisible : les notes restent "
                                                "dans %2.")
                                     .arg(QDir::toNativeSeparators(chemin),
                                          QDir::toNativeSeparators(_depot->dossier())));
            return;
        }
    }
    // It shows the old folder's versions.
    delete _fenetre_historique.data();
    // A folder chosen now replaces one that is gone.
    _retour->stop();
    _dossier_attendu.clear();
    _synchro_attendue.reset();
    _historique_attendu.reset();
    _depot->changer_de_dossier(dossier);
    _historique = std::make_unique<Historique>(dossier);
    _gestionnaire->suivre(_historique.get());
    _synchro = std::move(synchro);
    _gestionnaire->synchroniser(_synchro.get());
    if (la_bas) {
        _synchro->retenir_la_lecture(*la_bas, *octets);
        _gestionnaire->accueillir_etat(*la_bas);
    }
    const bool local = QDir::cleanPath(dossier) == QDir::cleanPath(_dossier_local);
    if (!local)
        marquer_partagees(_etat);
    _gestionnaire->enregistrer_maintenant();
    _veiller_sur_le_dossier();
    // And the conflict copies the sync tool left there.
    _gestionnaire->accueillir_copies(dossier);
    QSettings reglages = reglages_du_poste();
    if (local)
        reglages.remove(CLE_DOSSIER);
    else
        reglages.setValue(CLE_DOSSIER, dossier);
    Journal(QStringLiteral("memoli.app"))
        .warning(QStringLiteral("dossier des notes : %1").arg(QDir::toNativeSeparators(dossier)));
}

void Application::_assurer_le_dossier()
{
    if (QFileInfo(_depot->dossier()).isDir())
        return;
    try {
        fichiers::creer_dossier(_dossier_local);
    } catch (const std::system_error& echec) {
        // The write fails next, and the user is told.
        Journal(QStringLiteral("memoli.app"))
            .error(QStringLiteral("le dossier local %1 ne peut pas être recréé")
                       .arg(QDir::toNativeSeparators(_dossier_local)),
                   journal::details(echec));
        return;
    }
    // A chosen folder may be a drive not mounted, or a share that the sync tool dropped: it is
    // never made again in its place.
    if (QDir::cleanPath(_depot->dossier()) == QDir::cleanPath(_dossier_local))
        Journal(QStringLiteral("memoli.app"))
            .warning(QStringLiteral("dossier des notes disparu, recréé : %1")
                         .arg(QDir::toNativeSeparators(_dossier_local)));
    else
        _replier_sur_le_dossier_local();
    if (_veille)
        _veiller_sur_le_dossier();
}

void Application::_replier_sur_le_dossier_local()
{
    const QString choisi = _depot->dossier();
    _dossier_attendu = choisi;
    _synchro_attendue = std::move(_synchro);
    _historique_attendu = std::move(_historique);
    // It shows the versions of the folder that is gone. Closed, not deleted: this may run from
    // one of its own actions, and the versions it reads stay kept until the return.
    if (_fenetre_historique)
        _fenetre_historique->close();
    _depot->changer_de_dossier(_dossier_local);
    _historique = std::make_unique<Historique>(_dossier_local);
    _gestionnaire->suivre(_historique.get());
    _synchro = std::make_unique<Synchro>(_depot->chemin());
    // The local file still holds the notes of before the move, which the chosen folder took
    // then: written over, never merged, or notes deleted since would come back.
    _synchro->observer();
    _synchro->retenir_la_lecture(_etat, {});
    _gestionnaire->synchroniser(_synchro.get());
    const QString avis =
        tr("Le dossier des notes %1 a disparu : les notes sont enregistrées "
           "dans le dossier local %2 jusqu'à son retour.")
            .arg(QDir::toNativeSeparators(choisi), QDir::toNativeSeparators(_dossier_local));
    Journal(QStringLiteral("memoli.app")).warning(avis);
    _plateau->signaler(TITRE, avis);
    _retour->start(DELAI_RETOUR_MS);
}

void Application::_guetter_le_retour()
{
    if (!dossier_inutilisable(_dossier_attendu).isEmpty())
        return;
    _retour->stop();
    const QString dossier = std::exchange(_dossier_attendu, {});
    // It shows the local folder's versions.
    delete _fenetre_historique.data();
    _depot->changer_de_dossier(dossier);
    _historique = std::move(_historique_attendu);
    _gestionnaire->suivre(_historique.get());
    _synchro = std::move(_synchro_attendue);
    _gestionnaire->synchroniser(_synchro.get());
    // The write first merges what the folder holds now (another machine's changes, carried
    // meanwhile) with what was typed here, from the state last written there.
    const bool ecrit = _gestionnaire->enregistrer_maintenant();
    _veiller_sur_le_dossier();
    _gestionnaire->accueillir_copies(dossier);
    if (!ecrit)
        return;
    const QString avis = tr("Le dossier des notes %1 est revenu : les notes écrites en son "
                            "absence y sont enregistrées.")
                             .arg(QDir::toNativeSeparators(dossier));
    Journal(QStringLiteral("memoli.app")).warning(avis);
    _plateau->signaler(TITRE, avis);
}

void Application::_veiller()
{
    _examen = new QTimer(this);
    _examen->setSingleShot(true);
    connect(_examen, &QTimer::timeout, this, &Application::_examiner);
    _veille = new QFileSystemWatcher(this);
    _veiller_sur_le_dossier();
    const auto examiner_bientot = [this] { _examen->start(DELAI_EXAMEN_MS); };
    connect(_veille, &QFileSystemWatcher::fileChanged, this, examiner_bientot);
    connect(_veille, &QFileSystemWatcher::directoryChanged, this, examiner_bientot);
    // A change made since the load, and copies left while the program was not running.
    _examiner();
}

void Application::_veiller_sur_le_dossier()
{
    const QStringList suivis = _veille->files() + _veille->directories();
    if (!suivis.isEmpty())
        _veille->removePaths(suivis);
    // The folder too: a file replaced by a rename is no longer the one watched.
    _veille->addPath(_depot->dossier());
    if (QFileInfo::exists(_depot->chemin()))
        _veille->addPath(_depot->chemin());
}

void Application::_examiner()
{
    // The data folder removed: the notes are written at once, into a folder made again or the
    // local one, rather than at the next change.
    if (!QFileInfo(_depot->dossier()).isDir())
        _gestionnaire->enregistrer_maintenant();
    if (!_veille->files().contains(_depot->chemin()) && QFileInfo::exists(_depot->chemin()))
        _veille->addPath(_depot->chemin());
    // Caught half written: read again a moment later, never set aside while running.
    if (_gestionnaire->accueillir() == Synchro::Releve::Constat::Illisible)
        _examen->start(DELAI_REPRISE_MS);
    _gestionnaire->accueillir_copies(_depot->dossier());
}

void Application::_sur_fusion(int conflits, bool reglages)
{
    Journal(QStringLiteral("memoli.app"))
        .warning(QStringLiteral("notes modifiées par un autre programme : changements fusionnés, "
                                "%1 note(s) gardée(s) en deux versions")
                     .arg(conflits));
    if (reglages) {
        _poser_les_raccourcis(false);
        _gestionnaire->rendre_sombre(papier_sombre(_etat.reglages.papier));
    }
    _rafraichir_le_menu();
    if (conflits > 0)
        _plateau->signaler(TITRE,
                           conflits == 1 ? MESSAGE_CONFLITS_1 : MESSAGE_CONFLITS.arg(conflits));
}

void Application::_ouvrir_toutes()
{
    if (!_toutes) {
        _toutes = new FenetreToutes(*_gestionnaire);
        _toutes->setAttribute(Qt::WA_DeleteOnClose);
        if (!_geometrie_toutes.isEmpty())
            _toutes->restoreGeometry(_geometrie_toutes);
        connect(_toutes, &FenetreToutes::fermee, this,
                [this](const QByteArray& geometrie) { _geometrie_toutes = geometrie; });
    }
    montrer_devant(_toutes);
    _toutes->chercher();
}

void Application::_ouvrir_historique()
{
    if (!_fenetre_historique) {
        _fenetre_historique = new FenetreHistorique(*_gestionnaire, *_historique);
        _fenetre_historique->setAttribute(Qt::WA_DeleteOnClose);
        if (!_geometrie_historique.isEmpty())
            _fenetre_historique->restoreGeometry(_geometrie_historique);
        // After an incident at start, what was restored, above what differs.
        if (_incident)
            _fenetre_historique->signaler(QStringLiteral("Au démarrage : ") + *_incident);
        connect(_fenetre_historique, &FenetreHistorique::fermee, this,
                [this](const QByteArray& geometrie) { _geometrie_historique = geometrie; });
    } else {
        _fenetre_historique->recharger();
    }
    montrer_devant(_fenetre_historique);
}

void Application::_verifier_les_ecrans(QScreen* retire)
{
    // Qt may still list the screen while it announces its removal.
    if (ramener_la_zone(*_gestionnaire, _etat.reglages, ecrans(retire)))
        _plateau->signaler(TITRE, MESSAGE_ECRAN_PERDU);
}

int executer(QApplication& qapplication, Guichet& guichet, const Commande& commande)
{
    std::unique_ptr<Application> application;
    const auto echouer = [](const std::exception& echec) {
        if (journal::filet_installe())
            journal::recevoir_echec(std::current_exception());
        const QString message =
            QStringLiteral("Memoli ne peut pas démarrer : %1").arg(QString::fromUtf8(echec.what()));
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        QMessageBox::critical(nullptr, TITRE, message);
    };
    try {
        application = std::make_unique<Application>(qapplication, guichet);
        application->montrer_les_notes();
    } catch (const std::exception& echec) {
        echouer(echec);
        return 1;
    }
    // The notes are painted first; the tray, the shortcuts and the watch follow.
    apres_les_peintures(application.get(), application->gestionnaire().fenetres(),
                        ATTENTE_PEINTURE_MS, [&] {
                            try {
                                application->demarrer();
                                // The notes are shown at start: of the commands, only a new note
                                // adds anything.
                                if (commande.action == Commande::Action::NouvelleNote)
                                    application->traiter(commande);
                            } catch (const std::exception& echec) {
                                echouer(echec);
                                QCoreApplication::exit(1);
                            }
                        });
    const int code = qapplication.exec();
    // A session manager or a script that stops the program must not take the notes for saved.
    if (const std::optional<QString> echec = application->echec_de_l_arret(); echec && code == 0) {
        Journal(QStringLiteral("memoli.app"))
            .error(QStringLiteral("arrêt sans enregistrement des notes : statut de sortie 1"));
        std::fprintf(stderr, "%s\n", echec->toLocal8Bit().constData());
        return 1;
    }
    return code;
}

#include "raccourci_portail.h"

#include "combinaison.h"
#include "journal.h"

#include <QChar>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QRandomGenerator>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <map>
#include <utility>

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString OBJET = QStringLiteral("/org/freedesktop/portal/desktop");
const QString RACCOURCIS = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString REQUETE = QStringLiteral("org.freedesktop.portal.Request");
const QString SESSION = QStringLiteral("org.freedesktop.portal.Session");

// How long the portal may take over a call, or to open a session, before the program gives up
// on it: a portal started on demand can take seconds to come up.
constexpr int DELAI_MS = 25000;

// The ids the desktop files the shortcuts under, and keeps the user's own choice of keys by:
// they never change.
constexpr std::pair<int, const char*> NOMS[] = {{ID_MASQUER, "basculer"},
                                                {ID_NOUVELLE, "nouvelle-note"}};

QString nom_portail(int identifiant)
{
    for (const auto& [id, nom] : NOMS)
        if (id == identifiant)
            return QLatin1String(nom);
    return QStringLiteral("raccourci-%1").arg(identifiant);
}

std::optional<int> identifiant_portail(const QString& nom)
{
    for (const auto& [id, n] : NOMS)
        if (nom == QLatin1String(n))
            return id;
    return std::nullopt;
}

// One shortcut as the portal lists them (a(sa{sv})): its id and its properties.
struct RaccourciPortail
{
    QString id;
    QVariantMap proprietes;
};

QDBusArgument& operator<<(QDBusArgument& argument, const RaccourciPortail& raccourci)
{
    argument.beginStructure();
    argument << raccourci.id << raccourci.proprietes;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, RaccourciPortail& raccourci)
{
    argument.beginStructure();
    argument >> raccourci.id >> raccourci.proprietes;
    argument.endStructure();
    return argument;
}

// The portal's session handle is a text, where an object path was meant; signals carry paths.
QString chemin(const QVariant& valeur)
{
    if (valeur.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return valeur.value<QDBusObjectPath>().path();
    return valeur.toString();
}

Declencheurs lire_declencheurs(const QVariant& liste)
{
    Declencheurs declencheurs;
    for (const RaccourciPortail& raccourci : qdbus_cast<QList<RaccourciPortail>>(liste))
        if (const auto identifiant = identifiant_portail(raccourci.id))
            declencheurs.insert(
                *identifiant,
                raccourci.proprietes.value(QStringLiteral("trigger_description")).toString());
    return declencheurs;
}

// The session's token, fixed: see _ouvrir_session.
const QString JETON_SESSION = QStringLiteral("memoli");

// A request's token: part of the path of its answer, which other programs must not guess.
QString nouveau_jeton()
{
    return QStringLiteral("memoli_%1").arg(QRandomGenerator::global()->generate());
}

// Where the portal answers the call made with `jeton`: known before the call, so that the
// answer cannot come before the program listens for it.
QString chemin_requete(const QDBusConnection& bus, const QString& jeton)
{
    QString expediteur = bus.baseService().mid(1);
    expediteur.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(expediteur, jeton);
}

class PlateformePortail final : public PlateformeRaccourcis
{
    Q_OBJECT

public:
    explicit PlateformePortail(std::unique_ptr<PlateformeRaccourcis> repli);
    ~PlateformePortail() override;

    bool enregistrer(int identifiant, unsigned modificateurs, unsigned code) override;
    void liberer(int identifiant) override;
    std::optional<int> identifiant_presse(const QByteArray& type, void* message) override;

private slots:
    // QtDBus finds the receivers of bus signals by their signature.
    void _sur_reponse(const QDBusMessage& reponse);
    void _sur_activation(const QDBusMessage& signal);
    void _sur_changement(const QDBusMessage& signal);

private:
    enum class Etape { Aucune, Session, Liaison };

    void _lier_plus_tard();
    void _ouvrir_session();
    QList<RaccourciPortail> _raccourcis() const;
    void _lier();
    void _conclure(uint code, const QVariantMap& resultats);
    void _appeler(const QDBusMessage& appel, const QString& jeton);
    void _suivre(const QString& requete);
    void _ne_plus_suivre();
    void _fermer();
    void _replier(const QString& raison);
    void _sur_depart();
    void _sur_arrivee();
    void _ecouter(bool oui);

    QDBusConnection _bus;
    std::unique_ptr<PlateformeRaccourcis> _repli;
    bool _replie = false;
    // The portal went away with the session: its return brings a new one.
    bool _perdu = false;
    // Held by the portal, or by the fallback when _replie.
    std::map<int, Combinaison> _voulues;
    bool _a_lier = false;
    Etape _etape = Etape::Aucune;
    QString _requete; // the path of the answer awaited
    QString _session;
    QTimer _delai;
    QDBusServiceWatcher _veille;
    int _connexions = 0;
    // Replies to calls made before the last _fermer belong to a session given up.
    quint64 _generation = 0;
};

PlateformePortail::PlateformePortail(std::unique_ptr<PlateformeRaccourcis> repli)
    : _bus(QDBusConnection::sessionBus())
    , _repli(std::move(repli))
{
    qDBusRegisterMetaType<RaccourciPortail>();
    qDBusRegisterMetaType<QList<RaccourciPortail>>();
    _delai.setSingleShot(true);
    connect(&_delai, &QTimer::timeout, this,
            [this] { _replier(QStringLiteral("pas de réponse du portail")); });
    _ecouter(true);
    // The portal may restart (an update, a crash), or come after the program in a session
    // that starts it late: either way the shortcuts follow it.
    _veille.setConnection(QDBusConnection::sessionBus());
    _veille.addWatchedService(SERVICE);
    _veille.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    connect(&_veille, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& ancien, const QString& nouveau) {
                if (!ancien.isEmpty())
                    _sur_depart();
                if (!nouveau.isEmpty())
                    _sur_arrivee();
            });
}

void PlateformePortail::_ecouter(bool oui)
{
    for (const auto& [nom, recepteur] :
         {std::pair{"Activated", SLOT(_sur_activation(QDBusMessage))},
          std::pair{"ShortcutsChanged", SLOT(_sur_changement(QDBusMessage))}}) {
        if (oui)
            _bus.connect(SERVICE, OBJET, RACCOURCIS, QLatin1String(nom), this, recepteur);
        else
            _bus.disconnect(SERVICE, OBJET, RACCOURCIS, QLatin1String(nom), this, recepteur);
    }
}

PlateformePortail::~PlateformePortail()
{
    _fermer();
}

bool PlateformePortail::enregistrer(int identifiant, unsigned modificateurs, unsigned code)
{
    if (_replie) {
        if (!_repli->enregistrer(identifiant, modificateurs, code))
            return false;
        _voulues[identifiant] = {modificateurs, code};
        return true;
    }
    _voulues[identifiant] = {modificateurs, code};
    _lier_plus_tard();
    return true;
}

void PlateformePortail::liberer(int identifiant)
{
    _voulues.erase(identifiant);
    if (_replie) {
        _repli->liberer(identifiant);
        return;
    }
    // At the stop no later turn of the event loop may come: the session goes now.
    if (_voulues.empty())
        _fermer();
    else
        _lier_plus_tard();
}

std::optional<int> PlateformePortail::identifiant_presse(const QByteArray& type, void* message)
{
    return _repli->identifiant_presse(type, message);
}

void PlateformePortail::_lier_plus_tard()
{
    // One binding for the whole placement: the registry releases and registers each id in
    // turn, and the portal binds the shortcuts of a session once only.
    if (std::exchange(_a_lier, true))
        return;
    QTimer::singleShot(0, this, [this] {
        _a_lier = false;
        _fermer();
        if (!_replie && !_voulues.empty())
            _ouvrir_session();
    });
}

void PlateformePortail::_ouvrir_session()
{
    if (!_bus.isConnected()) {
        _replier(QStringLiteral("pas de bus de session"));
        return;
    }
    QDBusMessage appel =
        QDBusMessage::createMethodCall(SERVICE, OBJET, RACCOURCIS, QStringLiteral("CreateSession"));
    const QString jeton = nouveau_jeton();
    // Plasma 5.27 binds only the shortcuts given here, and files them under the session's token:
    // a token of its own at each start would lose the keys the user chose in its settings.
    appel << QVariantMap{{QStringLiteral("handle_token"), jeton},
                         {QStringLiteral("session_handle_token"), JETON_SESSION},
                         {QStringLiteral("shortcuts"), QVariant::fromValue(_raccourcis())}};
    _etape = Etape::Session;
    // Nobody is asked anything here: a portal that does not answer at once is stuck.
    _delai.start(DELAI_MS);
    _appeler(appel, jeton);
}

QList<RaccourciPortail> PlateformePortail::_raccourcis() const
{
    QList<RaccourciPortail> raccourcis;
    for (const auto& [identifiant, combinaison] : _voulues)
        raccourcis.append({nom_portail(identifiant),
                           {{QStringLiteral("description"), intitule_raccourci(identifiant)},
                            {QStringLiteral("preferred_trigger"),
                             declencheur_portail(combinaison.modificateurs, combinaison.code)}}});
    return raccourcis;
}

void PlateformePortail::_lier()
{
    // Other portals (GNOME 48, Plasma 6) bind here what the session was given.
    QDBusMessage appel =
        QDBusMessage::createMethodCall(SERVICE, OBJET, RACCOURCIS, QStringLiteral("BindShortcuts"));
    const QString jeton = nouveau_jeton();
    appel << QVariant::fromValue(QDBusObjectPath(_session)) << QVariant::fromValue(_raccourcis())
          << QString() << QVariantMap{{QStringLiteral("handle_token"), jeton}};
    // The desktop may ask the user first, who takes the time they like: no deadline for the
    // answer, which would otherwise leave the desktop's dialog answering nobody.
    _etape = Etape::Liaison;
    _appeler(appel, jeton);
}

void PlateformePortail::_appeler(const QDBusMessage& appel, const QString& jeton)
{
    const QString requete = chemin_requete(_bus, jeton);
    _suivre(requete);
    const quint64 generation = _generation;
    auto* attente = new QDBusPendingCallWatcher(_bus.asyncCall(appel, DELAI_MS), this);
    connect(attente, &QDBusPendingCallWatcher::finished, this,
            [this, attente, generation, requete] {
                attente->deleteLater();
                // The answer may come before the reply: the request is then over, and the next one
                // may be awaited already.
                if (generation != _generation || _requete != requete)
                    return;
                const QDBusPendingReply<QDBusObjectPath> reponse = *attente;
                if (reponse.isError()) {
                    _replier(QStringLiteral("%1 : %2").arg(reponse.error().name(),
                                                           reponse.error().message().simplified()));
                    return;
                }
                // Portals older than 0.9 chose the path themselves.
                if (reponse.value().path() != requete)
                    _suivre(reponse.value().path());
            });
}

void PlateformePortail::_suivre(const QString& requete)
{
    _ne_plus_suivre();
    _requete = requete;
    _bus.connect(SERVICE, _requete, REQUETE, QStringLiteral("Response"), this,
                 SLOT(_sur_reponse(QDBusMessage)));
}

void PlateformePortail::_ne_plus_suivre()
{
    if (_requete.isEmpty())
        return;
    _bus.disconnect(SERVICE, _requete, REQUETE, QStringLiteral("Response"), this,
                    SLOT(_sur_reponse(QDBusMessage)));
    _requete.clear();
}

void PlateformePortail::_sur_reponse(const QDBusMessage& reponse)
{
    const QVariantList arguments = reponse.arguments();
    if (reponse.path() != _requete || arguments.size() < 2)
        return;
    _ne_plus_suivre();
    _delai.stop();
    const uint code = arguments.at(0).toUInt();
    const QVariantMap resultats = qdbus_cast<QVariantMap>(arguments.at(1));
    if (_etape == Etape::Session) {
        _session = chemin(resultats.value(QStringLiteral("session_handle")));
        if (code != 0 || _session.isEmpty()) {
            _replier(QStringLiteral("session refusée, réponse %1").arg(code));
            return;
        }
        _lier();
    } else if (_etape == Etape::Liaison) {
        _etape = Etape::Aucune;
        _conclure(code, resultats);
    }
}

void PlateformePortail::_conclure(uint code, const QVariantMap& resultats)
{
    // Declined by the user (1) or ended otherwise (2): every shortcut is refused, as one held
    // by another program would be, and X11 does not take over.
    Declencheurs declencheurs;
    if (code == 0)
        declencheurs = lire_declencheurs(resultats.value(QStringLiteral("shortcuts")));
    else
        Journal(QStringLiteral("memoli.raccourci"))
            .warning(QStringLiteral("le portail n'a lié aucun raccourci (réponse %1)").arg(code));
    QList<int> absents;
    for (const auto& [identifiant, combinaison] : _voulues)
        if (!declencheurs.contains(identifiant))
            absents << identifiant;
    emit decrits(declencheurs);
    if (!absents.isEmpty())
        emit refusees(absents, Refus::Bureau);
}

void PlateformePortail::_sur_activation(const QDBusMessage& signal)
{
    const QVariantList arguments = signal.arguments();
    if (_session.isEmpty() || arguments.size() < 2 || chemin(arguments.at(0)) != _session)
        return;
    const auto identifiant = identifiant_portail(arguments.at(1).toString());
    if (identifiant && _voulues.count(*identifiant))
        emit presse(*identifiant);
}

void PlateformePortail::_sur_changement(const QDBusMessage& signal)
{
    // The user gave a shortcut other keys in the desktop's settings.
    const QVariantList arguments = signal.arguments();
    if (_session.isEmpty() || _etape != Etape::Aucune || arguments.size() < 2
        || chemin(arguments.at(0)) != _session)
        return;
    emit decrits(lire_declencheurs(arguments.at(1)));
}

void PlateformePortail::_fermer()
{
    ++_generation;
    _delai.stop();
    _etape = Etape::Aucune;
    // Closing ends whatever the desktop is still asking the user, and lets the shortcuts go.
    // Never started for this: a portal that is gone may stay gone.
    const auto fermer = [this](const QString& objet, const QString& interface) {
        QDBusMessage appel =
            QDBusMessage::createMethodCall(SERVICE, objet, interface, QStringLiteral("Close"));
        appel.setAutoStartService(false);
        _bus.send(appel);
    };
    if (!_requete.isEmpty()) {
        fermer(_requete, REQUETE);
        _ne_plus_suivre();
    }
    if (!_session.isEmpty()) {
        fermer(_session, SESSION);
        _session.clear();
    }
}

void PlateformePortail::_replier(const QString& raison)
{
    _fermer();
    _replie = true;
    _perdu = false;
    QList<int> refusees_x11;
    for (auto it = _voulues.begin(); it != _voulues.end();) {
        if (_repli->enregistrer(it->first, it->second.modificateurs, it->second.code)) {
            ++it;
        } else {
            refusees_x11 << it->first;
            it = _voulues.erase(it);
        }
    }
    // Once the keys are grabbed: from this line on, the X11 shortcuts work.
    Journal(QStringLiteral("memoli.raccourci"))
        .warning(QStringLiteral("portail des raccourcis indisponible (%1) : repli sur les "
                                "saisies de touches X11")
                     .arg(raison));
    emit decrits(std::nullopt);
    if (!refusees_x11.isEmpty())
        emit refusees(refusees_x11, Refus::Systeme);
}

void PlateformePortail::_sur_depart()
{
    if (_replie || (_session.isEmpty() && _etape == Etape::Aucune))
        return;
    // Its sessions and requests went with it: nothing to close.
    ++_generation;
    _delai.stop();
    _etape = Etape::Aucune;
    _ne_plus_suivre();
    _session.clear();
    _perdu = true;
    Journal(QStringLiteral("memoli.raccourci"))
        .warning(QStringLiteral("le portail des raccourcis a quitté le bus : les raccourcis "
                                "attendent son retour"));
}

void PlateformePortail::_sur_arrivee()
{
    if (_replie) {
        for (const auto& [identifiant, combinaison] : _voulues)
            _repli->liberer(identifiant);
        _replie = false;
        Journal(QStringLiteral("memoli.raccourci"))
            .ecrire(Niveau::Info,
                    QStringLiteral("portail des raccourcis apparu : il prend les raccourcis à la "
                                   "place des saisies de touches X11"));
    } else if (std::exchange(_perdu, false)) {
        // The desktop's side of the portal may have outlived it and still hold the session,
        // whose path is made of the caller's name and the fixed token: a new connection has
        // a name of its own, and the new session keeps the token the desktop files keys by.
        _ecouter(false);
        if (_connexions > 0)
            QDBusConnection::disconnectFromBus(_bus.name());
        _bus = QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("memoli-portail-%1").arg(++_connexions));
        _ecouter(true);
        Journal(QStringLiteral("memoli.raccourci"))
            .ecrire(Niveau::Info,
                    QStringLiteral("portail des raccourcis revenu : nouvelle session"));
    } else {
        // Started by the program's own first call, while its session opens.
        return;
    }
    if (!_voulues.empty())
        _lier_plus_tard();
}

} // namespace

Q_DECLARE_METATYPE(RaccourciPortail)

QString declencheur_portail(unsigned modificateurs, unsigned code)
{
    QStringList parties;
    for (const auto& [drapeau, nom] : {std::pair{MOD_CONTROL, "CTRL"}, std::pair{MOD_ALT, "ALT"},
                                       std::pair{MOD_SHIFT, "SHIFT"}, std::pair{MOD_WIN, "LOGO"}})
        if (modificateurs & drapeau)
            parties << QLatin1String(nom);
    // Key codes are Windows virtual-key codes for A-Z, 0-9 and F1-F24, and code points of
    // upper-case forms otherwise; keys are named by what they give without Shift.
    if (code >= 'A' && code <= 'Z')
        parties << QChar(char16_t(code - 'A' + 'a'));
    else if (code >= '0' && code <= '9')
        parties << QChar(char16_t(code));
    else if (code >= 0x70 && code <= 0x87)
        parties << QStringLiteral("F%1").arg(code - 0x70 + 1);
    else // xkbcommon reads "U00E9" as the keysym of é
        parties << QStringLiteral("U%1")
                       .arg(uint(QChar::toLower(char32_t(code))), 4, 16, QLatin1Char('0'))
                       .toUpper();
    return parties.join(u'+');
}

std::unique_ptr<PlateformeRaccourcis>
plateforme_portail(std::unique_ptr<PlateformeRaccourcis> repli)
{
    return std::make_unique<PlateformePortail>(std::move(repli));
}

#include "raccourci_portail.moc"

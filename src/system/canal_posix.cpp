#include "canal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A Unix socket path longer than 107 bytes cannot listen.
constexpr int LONGUEUR_MAX = 100;

QString dossier_prive_nom()
{
    return QStringLiteral("MemoliDesk-") + QString::number(::getuid());
}

bool assez_court(const QString& chemin)
{
    return QFile::encodeName(chemin).size() < LONGUEUR_MAX;
}

// Creates the folder 0700 if missing; true when it is this user's own folder (not a link)
// that nobody else may enter.
bool dossier_a_soi(const QString& dossier)
{
    const QByteArray nom = QFile::encodeName(dossier);
    if (::mkdir(nom.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat infos;
    return ::lstat(nom.constData(), &infos) == 0 && S_ISDIR(infos.st_mode)
        && infos.st_uid == ::getuid() && (infos.st_mode & 077) == 0;
}

} // namespace

QStringList noms_canal_utilisateur(const QString& base)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        const QString chemin = QDir(runtime).filePath(base);
        // Private to the user: nobody else can take the name.
        if (assez_court(chemin))
            return {chemin};
    }
    QStringList noms;
    const QString commun =
        QDir(QDir::tempPath()).filePath(base + u'-' + QString::number(::getuid()));
    if (assez_court(commun))
        noms << commun;
    // A folder of the user's own: another user can hold a name in the shared temporary
    // folder, not one inside it. In /tmp when the temporary folder's path is too long.
    const QString prive = dossier_prive_nom() + u'/' + base;
    QString chemin = QDir(QDir::tempPath()).filePath(prive);
    if (!assez_court(chemin))
        chemin = QStringLiteral("/tmp/") + prive;
    noms << chemin;
    return noms;
}

bool canal_a_soi(const QString& nom)
{
    const QFileInfo info(nom);
    if (info.dir().dirName() == dossier_prive_nom() && !dossier_a_soi(info.path()))
        return false;
    return !info.exists() || info.ownerId() == ::getuid();
}

bool frapper(const QString& nom, const QByteArray& message, int attente_connexion_ms, int delai_ms,
             int attente_fin_ms)
{
    QLocalSocket client;
    client.connectToServer(nom);
    if (!client.waitForConnected(attente_connexion_ms))
        return false;
    if (!message.isEmpty()) {
        client.write(message);
        while (client.bytesToWrite() > 0 && client.waitForBytesWritten(delai_ms)) {
        }
        client.waitForDisconnected(attente_fin_ms);
    }
    client.disconnectFromServer();
    return true;
}

// --- ConnexionCanal

struct ConnexionCanal::Interne
{
    QLocalSocket* socket;
};

ConnexionCanal::ConnexionCanal(std::unique_ptr<Interne> interne, QObject* parent)
    : QObject(parent)
    , _d(std::move(interne))
{
    _d->socket->setParent(this);
    connect(_d->socket, &QLocalSocket::readyRead, this, &ConnexionCanal::lisible);
    connect(_d->socket, &QLocalSocket::disconnected, this, &ConnexionCanal::fermee);
}

ConnexionCanal::~ConnexionCanal() = default;

QByteArray ConnexionCanal::lire(qint64 maximum)
{
    return _d->socket->read(maximum);
}

bool ConnexionCanal::ouverte() const
{
    return _d->socket->state() != QLocalSocket::UnconnectedState;
}

void ConnexionCanal::fermer()
{
    _d->socket->disconnectFromServer();
}

// --- ServeurCanal

struct ServeurCanal::Interne
{
    QLocalServer serveur;
    QString nom;
};

ServeurCanal::ServeurCanal(QObject* parent)
    : QObject(parent)
    , _d(std::make_unique<Interne>())
{
    _d->serveur.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_d->serveur, &QLocalServer::newConnection, this, &ServeurCanal::nouvelle_connexion);
}

ServeurCanal::~ServeurCanal() = default;

bool ServeurCanal::ecouter(const QString& nom, QString& erreur)
{
    // Left behind by an instance that did not close it (killed, crashed).
    QLocalServer::removeServer(nom);
    if (!_d->serveur.listen(nom)) {
        erreur = _d->serveur.errorString();
        return false;
    }
    _d->nom = nom;
    return true;
}

void ServeurCanal::fermer()
{
    if (!_d->serveur.isListening())
        return;
    _d->serveur.close();
    if (canal_a_soi(_d->nom))
        QLocalServer::removeServer(_d->nom);
}

bool ServeurCanal::ecoute() const
{
    return _d->serveur.isListening();
}

ConnexionCanal* ServeurCanal::suivante()
{
    QLocalSocket* socket = _d->serveur.nextPendingConnection();
    if (!socket)
        return nullptr;
    return new ConnexionCanal(
        std::make_unique<ConnexionCanal::Interne>(ConnexionCanal::Interne{socket}), this);
}

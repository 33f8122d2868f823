#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// The single-instance channel is per user, so that two users of one machine never meet.
// A local socket on Linux; on Windows a named pipe driven by the Win32 calls themselves, so
// that the program loads no network stack for it.

// The names under which this user's instance may listen, built from `base`, the preferred
// first. On Linux: with a private runtime folder, one socket path there. Without one, the
// temporary folder's path with the numeric user id, then a path in a folder of the user's own
// (0700), for when another user holds that name or the temporary folder's path is too long
// for a socket. On Windows: `base` followed by a short hash of the user's name. A launch
// knocks on every name; the instance listens on the first it can use, so that there is one
// instance per user whichever name it got.
QStringList noms_canal_utilisateur(const QString& base);

// Whether that name may be knocked on, used or removed: false when another user owns it, or
// when the private folder it lies in cannot be made this user's alone (it is created when
// missing), so that nobody else can answer for this user's instance or be deleted by it.
bool canal_a_soi(const QString& nom);

// Knocks on the channel `nom`: true when an instance of this user answered within
// `attente_connexion_ms`. A non-empty `message` is then written (each step given
// `delai_ms`), and the call waits up to `attente_fin_ms` for the instance to end the
// connection, which it does once it has read the message.
bool frapper(const QString& nom, const QByteArray& message, int attente_connexion_ms, int delai_ms,
             int attente_fin_ms);

// One client's connection to the instance; the instance only reads.
class ConnexionCanal : public QObject
{
    Q_OBJECT

public:
    ~ConnexionCanal() override;

    // Takes at most `maximum` bytes of what has arrived.
    QByteArray lire(qint64 maximum);
    bool ouverte() const;
    // Ends the connection; `fermee` follows unless it was already over.
    void fermer();

signals:
    void lisible();
    void fermee();

private:
    friend class ServeurCanal;
    struct Interne;
    explicit ConnexionCanal(std::unique_ptr<Interne> interne, QObject* parent);
    std::unique_ptr<Interne> _d;
};

// The instance's end of the channel, open to this user alone.
class ServeurCanal : public QObject
{
    Q_OBJECT

public:
    explicit ServeurCanal(QObject* parent = nullptr);
    ~ServeurCanal() override;

    // Listens on `nom`, first removing what a dead instance left under it. On failure,
    // `erreur` says why.
    bool ecouter(const QString& nom, QString& erreur);
    // Stops listening and removes the name, when it is this user's.
    void fermer();
    bool ecoute() const;
    // The next connection waiting, a child of this server that the caller deletes when done
    // with it; null when none waits.
    ConnexionCanal* suivante();

signals:
    void nouvelle_connexion();

private:
    struct Interne;
    std::unique_ptr<Interne> _d;
};

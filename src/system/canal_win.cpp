#include "canal.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QWinEventNotifier>

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Big enough for any command in one read; a longer message simply takes several.
constexpr DWORD TAILLE_TAMPON = 4096;

std::wstring chemin_tube(const QString& nom)
{
    return (QStringLiteral("\\\\.\\pipe\\") + nom).toStdWString();
}

QString erreur_systeme(DWORD code)
{
    wchar_t* texte = nullptr;
    const DWORD longueur = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&texte), 0, nullptr);
    const QString message = longueur ? QString::fromWCharArray(texte, int(longueur)).trimmed()
                                     : QStringLiteral("erreur %1").arg(code);
    LocalFree(texte);
    return message;
}

struct Poignee
{
    HANDLE h = nullptr;
    explicit Poignee(HANDLE h_ = nullptr)
        : h(h_ == INVALID_HANDLE_VALUE ? nullptr : h_)
    {
    }
    Poignee(const Poignee&) = delete;
    Poignee& operator=(const Poignee&) = delete;
    ~Poignee()
    {
        if (h)
            CloseHandle(h);
    }
};

// The user a process runs as, as raw SID bytes; empty when it cannot be told.
std::vector<BYTE> utilisateur_de(HANDLE processus)
{
    HANDLE jeton = nullptr;
    if (!OpenProcessToken(processus, TOKEN_QUERY, &jeton))
        return {};
    Poignee garde(jeton);
    DWORD taille = 0;
    GetTokenInformation(jeton, TokenUser, nullptr, 0, &taille);
    std::vector<BYTE> infos(taille);
    if (taille == 0 || !GetTokenInformation(jeton, TokenUser, infos.data(), taille, &taille))
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(infos.data())->User.Sid;
    const auto* debut = static_cast<const BYTE*>(sid);
    return {debut, debut + GetLengthSid(sid)};
}

const std::vector<BYTE>& moi()
{
    static const std::vector<BYTE> sid = utilisateur_de(GetCurrentProcess());
    return sid;
}

// Whether the process at the other end of `tube` runs as this user: anybody can create a
// pipe of a given name first, and must not receive this user's commands or notes.
bool serveur_a_soi(HANDLE tube)
{
    ULONG pid = 0;
    if (!GetNamedPipeServerProcessId(tube, &pid))
        return false;
    Poignee processus(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    return processus.h && !moi().empty() && utilisateur_de(processus.h) == moi();
}

// Waits up to `ms` for an overlapped operation on `tube`, cancelling it past that; true when
// it completed, with its byte count in `octets`.
bool achever(HANDLE tube, OVERLAPPED& operation, int ms, DWORD& octets)
{
    if (WaitForSingleObject(operation.hEvent, DWORD(std::max(ms, 0))) != WAIT_OBJECT_0)
        CancelIoEx(tube, &operation);
    return GetOverlappedResult(tube, &operation, &octets, TRUE);
}

// Stops a notifier before its event is closed. It may be the one whose signal is being
// handled, which must not be deleted under its own feet.
void eteindre(QWinEventNotifier*& reveil)
{
    if (!reveil)
        return;
    reveil->setEnabled(false);
    reveil->deleteLater();
    reveil = nullptr;
}

} // namespace

QStringList noms_canal_utilisateur(const QString& base)
{
    wchar_t nom[256 + 1];
    DWORD taille = DWORD(std::size(nom));
    QString utilisateur = GetUserNameW(nom, &taille) ? QString::fromWCharArray(nom)
                                                     : qEnvironmentVariable("USERNAME");
    const QByteArray empreinte =
        QCryptographicHash::hash(utilisateur.toLower().toUtf8(), QCryptographicHash::Sha256);
    return {base + u'-' + QString::fromLatin1(empreinte.toHex().left(12))};
}

bool canal_a_soi(const QString&)
{
    // A pipe's name tells nothing of its owner: a launch checks the user of the process that
    // answers instead, the instance creates the pipe first or not at all, and removing one is
    // a no-op on Windows.
    return true;
}

bool frapper(const QString& nom, const QByteArray& message, int attente_connexion_ms, int delai_ms,
             int attente_fin_ms)
{
    const std::wstring chemin = chemin_tube(nom);
    const QDeadlineTimer echeance(attente_connexion_ms);
    HANDLE ouvert;
    for (;;) {
        // Identification only: the instance may know who knocks, never act as this user.
        ouvert = CreateFileW(
            chemin.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (ouvert != INVALID_HANDLE_VALUE)
            break;
        // Every instance of the pipe is busy with another launch: wait for one to free.
        if (GetLastError() != ERROR_PIPE_BUSY || echeance.hasExpired())
            return false;
        WaitNamedPipeW(chemin.c_str(), DWORD(std::max<qint64>(1, echeance.remainingTime())));
    }
    Poignee tube(ouvert);
    if (!serveur_a_soi(tube.h))
        return false;
    if (message.isEmpty())
        return true;

    Poignee evenement(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!evenement.h)
        return true;
    qsizetype ecrits = 0;
    while (ecrits < message.size()) {
        OVERLAPPED ecriture{};
        ecriture.hEvent = evenement.h;
        DWORD octets = 0;
        if (!WriteFile(tube.h, message.constData() + ecrits, DWORD(message.size() - ecrits),
                       nullptr, &ecriture)
            && GetLastError() != ERROR_IO_PENDING)
            return true;
        if (!achever(tube.h, ecriture, delai_ms, octets) || octets == 0)
            return true;
        ecrits += octets;
    }
    // The instance never writes: this read ends when it closes the connection.
    OVERLAPPED lecture{};
    lecture.hEvent = evenement.h;
    char octet;
    DWORD octets = 0;
    if (ReadFile(tube.h, &octet, 1, nullptr, &lecture) || GetLastError() == ERROR_IO_PENDING)
        achever(tube.h, lecture, attente_fin_ms, octets);
    return true;
}

// --- ConnexionCanal

// One overlapped read is always under way while the connection is open; its event wakes the
// event loop.
struct ConnexionCanal::Interne
{
    HANDLE tube = nullptr;
    HANDLE evenement = nullptr;
    OVERLAPPED lecture{};
    char tampon[TAILLE_TAMPON];
    // Whether `lecture` is under way: one that failed at once must not be waited for.
    bool en_cours = false;
    QByteArray recu;
    QWinEventNotifier* reveil = nullptr;

    // Starts the next read; false when the client is gone.
    bool lire_encore()
    {
        lecture = OVERLAPPED{};
        lecture.hEvent = evenement;
        en_cours = ReadFile(tube, tampon, TAILLE_TAMPON, nullptr, &lecture)
                || GetLastError() == ERROR_IO_PENDING;
        return en_cours;
    }

    // Ends the read under way and the connection; false when it was over already.
    bool clore()
    {
        if (!tube)
            return false;
        eteindre(reveil);
        if (en_cours) {
            CancelIoEx(tube, &lecture);
            DWORD octets;
            GetOverlappedResult(tube, &lecture, &octets, TRUE);
            en_cours = false;
        }
        DisconnectNamedPipe(tube);
        CloseHandle(tube);
        CloseHandle(evenement);
        tube = evenement = nullptr;
        return true;
    }
};

ConnexionCanal::ConnexionCanal(std::unique_ptr<Interne> interne, QObject* parent)
    : QObject(parent)
    , _d(std::move(interne))
{
    _d->reveil = new QWinEventNotifier(_d->evenement, this);
    connect(_d->reveil, &QWinEventNotifier::activated, this, [this] {
        ResetEvent(_d->evenement);
        DWORD octets = 0;
        _d->en_cours = false;
        if (!GetOverlappedResult(_d->tube, &_d->lecture, &octets, FALSE)) {
            fermer();
            return;
        }
        _d->recu.append(_d->tampon, octets);
        if (!_d->lire_encore()) {
            // Read what came before the client left, then learn it is gone.
            emit lisible();
            fermer();
            return;
        }
        if (octets > 0)
            emit lisible();
    });
    if (!_d->lire_encore())
        QMetaObject::invokeMethod(this, &ConnexionCanal::fermer, Qt::QueuedConnection);
}

ConnexionCanal::~ConnexionCanal()
{
    _d->clore();
}

QByteArray ConnexionCanal::lire(qint64 maximum)
{
    const QByteArray lu = _d->recu.left(maximum);
    _d->recu.remove(0, lu.size());
    return lu;
}

bool ConnexionCanal::ouverte() const
{
    return _d->tube != nullptr;
}

void ConnexionCanal::fermer()
{
    if (_d->clore())
        emit fermee();
}

// --- ServeurCanal

// One instance of the pipe always waits for the next launch; once one connects, it becomes
// that launch's connection and a new one waits.
struct ServeurCanal::Interne
{
    std::wstring chemin;
    PSECURITY_DESCRIPTOR securite = nullptr;
    HANDLE attente = nullptr;
    HANDLE evenement = nullptr;
    OVERLAPPED connexion{};
    // ConnectNamedPipe may finish at once, or fail, without anything to read back later.
    enum class Issue { EnCours, Connecte, Echec } issue = Issue::EnCours;
    QWinEventNotifier* reveil = nullptr;
    QList<ConnexionCanal*> pretes;

    ~Interne()
    {
        arreter();
        LocalFree(securite);
    }

    // A new instance waiting for a client. The first is created as such or not at all, so
    // that a pipe of this name held by anybody else is never joined.
    bool attendre(bool premiere, QString* erreur)
    {
        SECURITY_ATTRIBUTES attributs{sizeof attributs, securite, FALSE};
        const HANDLE tube = CreateNamedPipeW(
            chemin.c_str(),
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED
                | (premiere ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
            PIPE_UNLIMITED_INSTANCES, TAILLE_TAMPON, TAILLE_TAMPON, 0, &attributs);
        if (tube == INVALID_HANDLE_VALUE) {
            if (erreur)
                *erreur = erreur_systeme(GetLastError());
            return false;
        }
        attente = tube;
        connexion = OVERLAPPED{};
        connexion.hEvent = evenement;
        issue = Issue::EnCours;
        if (!ConnectNamedPipe(tube, &connexion) && GetLastError() != ERROR_IO_PENDING) {
            // A client came between the creation and this call, or the call failed: nothing
            // else will signal it.
            issue = GetLastError() == ERROR_PIPE_CONNECTED ? Issue::Connecte : Issue::Echec;
            SetEvent(evenement);
        }
        return true;
    }

    // The connection waited for, once its event is signalled; false when it failed.
    bool connecte()
    {
        DWORD octets;
        switch (issue) {
        case Issue::Connecte:
            return true;
        case Issue::Echec:
            return false;
        case Issue::EnCours:
            break;
        }
        return GetOverlappedResult(attente, &connexion, &octets, FALSE);
    }

    void arreter()
    {
        eteindre(reveil);
        if (attente) {
            if (issue == Issue::EnCours) {
                CancelIoEx(attente, &connexion);
                DWORD octets;
                GetOverlappedResult(attente, &connexion, &octets, TRUE);
            }
            CloseHandle(attente);
            attente = nullptr;
        }
        if (evenement) {
            CloseHandle(evenement);
            evenement = nullptr;
        }
    }
};

ServeurCanal::ServeurCanal(QObject* parent)
    : QObject(parent)
    , _d(std::make_unique<Interne>())
{
}

ServeurCanal::~ServeurCanal() = default;

bool ServeurCanal::ecouter(const QString& nom, QString& erreur)
{
    // Full access for this user alone; nobody else may even connect.
    LPWSTR sid = nullptr;
    const std::vector<BYTE>& utilisateur = moi();
    if (utilisateur.empty()
        || !ConvertSidToStringSidW(const_cast<BYTE*>(utilisateur.data()), &sid)) {
        erreur = QStringLiteral("utilisateur inconnu");
        return false;
    }
    const std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    LocalFree(_d->securite);
    _d->securite = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &_d->securite, nullptr)) {
        erreur = erreur_systeme(GetLastError());
        return false;
    }
    _d->chemin = chemin_tube(nom);
    _d->evenement = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!_d->evenement || !_d->attendre(true, &erreur)) {
        if (erreur.isEmpty())
            erreur = erreur_systeme(GetLastError());
        _d->arreter();
        return false;
    }
    _d->reveil = new QWinEventNotifier(_d->evenement, this);
    connect(_d->reveil, &QWinEventNotifier::activated, this, [this] {
        ResetEvent(_d->evenement);
        const bool connecte = _d->connecte();
        const HANDLE tube = std::exchange(_d->attente, nullptr);
        if (connecte) {
            auto interne = std::make_unique<ConnexionCanal::Interne>();
            interne->tube = tube;
            interne->evenement = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (interne->evenement) {
                _d->pretes << new ConnexionCanal(std::move(interne), this);
            } else {
                interne->tube = nullptr;
                CloseHandle(tube);
            }
        } else {
            CloseHandle(tube);
        }
        if (!_d->attendre(false, nullptr))
            _d->arreter();
        if (!_d->pretes.isEmpty())
            emit nouvelle_connexion();
    });
    return true;
}

void ServeurCanal::fermer()
{
    _d->arreter();
}

bool ServeurCanal::ecoute() const
{
    return _d->attente != nullptr;
}

ConnexionCanal* ServeurCanal::suivante()
{
    return _d->pretes.isEmpty() ? nullptr : _d->pretes.takeFirst();
}

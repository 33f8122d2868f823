#include "fichiers.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray natif(const QString& chemin)
{
    return QFile::encodeName(chemin);
}

[[noreturn]] void echouer(int code, const char* action, const QString& chemin)
{
    throw fichiers::Echec(std::error_code(code, std::generic_category()),
                          QString::fromUtf8(action) + u' ' + chemin);
}

// Closes on every path out, so that a failure does not leak the descriptor.
class Descripteur
{
public:
    explicit Descripteur(int fd)
        : _fd(fd)
    {
    }
    ~Descripteur()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    Descripteur(const Descripteur&) = delete;
    Descripteur& operator=(const Descripteur&) = delete;

    int fd() const { return _fd; }
    // Hands the descriptor over to another owner.
    void lacher() { _fd = -1; }
    // close() can be the first to report a failed write (on network file systems).
    int fermer()
    {
        const int resultat = ::close(_fd);
        _fd = -1;
        return resultat;
    }

private:
    int _fd;
};

} // namespace

namespace fichiers {

const std::string_view FIN_DE_LIGNE = "\n";

QString raison(const std::error_code& code)
{
    // Every code here is an errno value, whatever its category.
    return qt_error_string(code.value());
}

bool existe(const QString& chemin)
{
    struct stat infos;
    return ::lstat(natif(chemin).constData(), &infos) == 0;
}

void creer_dossier(const QString& chemin)
{
    // One level at a time, each new one 0700: notes are nobody else's business, and
    // std::filesystem::create_directories would give them the umask's mode.
    const std::string complet = natif(chemin).toStdString();
    std::vector<std::string> manquants;
    for (std::filesystem::path p(complet); !p.empty(); p = p.parent_path()) {
        struct stat infos;
        if (::stat(p.c_str(), &infos) == 0)
            break;
        manquants.push_back(p.string());
        if (p == p.parent_path())
            break;
    }
    for (auto it = manquants.rbegin(); it != manquants.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            echouer(errno, "création du dossier", chemin);
    }
    struct stat infos;
    if (::stat(complet.c_str(), &infos) != 0)
        echouer(errno, "création du dossier", chemin);
    if (!S_ISDIR(infos.st_mode))
        echouer(ENOTDIR, "création du dossier", chemin);
}

void ecrire_durablement(const QString& chemin, const std::string& octets)
{
    const QByteArray nom = natif(chemin);
    // Whatever was left at this name goes first, even a link or a FIFO: the new file is then
    // created exclusively, so that nothing planted there can take the bytes elsewhere or
    // block the open. A folder cannot be unlinked, and the open then fails.
    if (::unlink(nom.constData()) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM)
        echouer(errno, "suppression de", chemin);
    Descripteur fichier(
        ::open(nom.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fichier.fd() < 0)
        echouer(errno, "ouverture de", chemin);
    const char* debut = octets.data();
    std::size_t reste = octets.size();
    while (reste > 0) {
        const ssize_t ecrits = ::write(fichier.fd(), debut, reste);
        if (ecrits < 0) {
            if (errno == EINTR)
                continue;
            echouer(errno, "écriture de", chemin);
        }
        debut += ecrits;
        reste -= std::size_t(ecrits);
    }
    if (::fsync(fichier.fd()) != 0)
        echouer(errno, "synchronisation de", chemin);
    if (fichier.fermer() != 0)
        echouer(errno, "fermeture de", chemin);
}

std::optional<QByteArray> lire(const QString& chemin, qint64 taille_max)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
    Descripteur fichier(::open(natif(chemin).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fichier.fd() < 0)
        return std::nullopt;
    struct stat infos;
    if (::fstat(fichier.fd(), &infos) != 0 || !S_ISREG(infos.st_mode) || infos.st_size > taille_max)
        return std::nullopt;
    // One byte more than announced, so that a file growing while it is read is still seen
    // to pass the limit.
    QByteArray octets(qsizetype(infos.st_size) + 1, Qt::Uninitialized);
    qsizetype lus = 0;
    while (lus <= taille_max) {
        if (lus == octets.size())
            octets.resize(std::min<qsizetype>(2 * lus, qsizetype(taille_max) + 1));
        const ssize_t n =
            ::read(fichier.fd(), octets.data() + lus, std::size_t(octets.size() - lus));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0) {
            octets.resize(lus);
            return octets;
        }
        lus += n;
    }
    return std::nullopt;
}

std::unique_ptr<QFile> ouvrir_en_ajout(const QString& chemin)
{
    // Without O_NONBLOCK a FIFO at that name would block the open until a reader came.
    Descripteur fd(::open(natif(chemin).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600));
    if (fd.fd() < 0)
        echouer(errno, "ouverture de", chemin);
    struct stat infos;
    if (::fstat(fd.fd(), &infos) != 0)
        echouer(errno, "ouverture de", chemin);
    if (!S_ISREG(infos.st_mode))
        echouer(EINVAL, "ouverture de", chemin);
    // A journal made by an earlier version, or under another umask, is narrowed to its owner.
    if ((infos.st_mode & 077) != 0 && infos.st_uid == ::geteuid())
        ::fchmod(fd.fd(), infos.st_mode & 0700);
    ::fcntl(fd.fd(), F_SETFL, ::fcntl(fd.fd(), F_GETFL) & ~O_NONBLOCK);
    auto fichier = std::make_unique<QFile>(chemin);
    if (!fichier->open(fd.fd(), QIODevice::WriteOnly | QIODevice::Append,
                       QFileDevice::AutoCloseHandle))
        echouer(EBADF, "ouverture de", chemin);
    fd.lacher();
    return fichier;
}

void restreindre(const QString& chemin)
{
    // Through a descriptor that follows no link, so that only the user's own regular file
    // can change mode.
    Descripteur fichier(
        ::open(natif(chemin).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat infos;
    if (fichier.fd() >= 0 && ::fstat(fichier.fd(), &infos) == 0 && S_ISREG(infos.st_mode)
        && (infos.st_mode & 077) != 0 && infos.st_uid == ::geteuid())
        ::fchmod(fichier.fd(), infos.st_mode & 0700);
}

void renommer(const QString& source, const QString& cible)
{
    std::error_code erreur;
    std::filesystem::rename(std::filesystem::path(natif(source).toStdString()),
                            std::filesystem::path(natif(cible).toStdString()), erreur);
    if (erreur)
        throw Echec(erreur, QStringLiteral("renommage de %1 en %2").arg(source, cible));
}

void synchroniser_dossier(const QString& chemin)
{
    Descripteur dossier(::open(natif(chemin).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dossier.fd() < 0)
        echouer(errno, "ouverture du dossier", chemin);
    // Some file systems cannot sync a folder at all; the renames are then as safe as they get.
    if (::fsync(dossier.fd()) != 0 && errno != EINVAL && errno != ENOTSUP)
        echouer(errno, "synchronisation du dossier", chemin);
}

} // namespace fichiers

#include "fichiers.h"

#include <QFile>

#include <cerrno>
#include <filesystem>
#include <system_error>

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
    std::error_code erreur;
    std::filesystem::create_directories(std::filesystem::path(natif(chemin).toStdString()), erreur);
    if (erreur)
        throw Echec(erreur, QStringLiteral("création du dossier ") + chemin);
}

void ecrire_durablement(const QString& chemin, const std::string& octets)
{
    Descripteur fichier(
        ::open(natif(chemin).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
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

std::unique_ptr<QFile> ouvrir_en_ajout(const QString& chemin)
{
    Descripteur fd(
        ::open(natif(chemin).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (fd.fd() < 0)
        echouer(errno, "ouverture de", chemin);
    auto fichier = std::make_unique<QFile>(chemin);
    if (!fichier->open(fd.fd(), QIODevice::WriteOnly | QIODevice::Append,
                       QFileDevice::AutoCloseHandle))
        echouer(EBADF, "ouverture de", chemin);
    fd.lacher();
    return fichier;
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

#include "fichiers.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace {

std::wstring natif(const QString& chemin)
{
    return QDir::toNativeSeparators(chemin).toStdWString();
}

[[noreturn]] void echouer(const std::string& action, const QString& chemin)
{
    const DWORD code = ::GetLastError();
    throw fichiers::Echec(std::error_code(int(code), std::system_category()),
                          QString::fromStdString(action) + u' ' + QDir::toNativeSeparators(chemin));
}

// Closes on every path out, so that a failure does not leak the handle.
class Poignee
{
public:
    explicit Poignee(HANDLE h)
        : _h(h)
    {
    }
    ~Poignee()
    {
        if (_h != INVALID_HANDLE_VALUE)
            ::CloseHandle(_h);
    }
    Poignee(const Poignee&) = delete;
    Poignee& operator=(const Poignee&) = delete;

    HANDLE h() const { return _h; }
    // Hands the handle over to another owner.
    HANDLE lacher() { return std::exchange(_h, INVALID_HANDLE_VALUE); }
    bool fermer()
    {
        const BOOL ok = ::CloseHandle(_h);
        _h = INVALID_HANDLE_VALUE;
        return ok != FALSE;
    }

private:
    HANDLE _h;
};

} // namespace

namespace fichiers {

const std::string_view FIN_DE_LIGNE = "\r\n";

QString raison(const std::error_code& code)
{
    // Qt reads Windows' own codes with FormatMessage and decodes the text; the C library's
    // message comes in the ANSI code page.
    if (code.category() == std::system_category())
        return qt_error_string(code.value());
    return QString::fromLocal8Bit(code.message());
}

bool existe(const QString& chemin)
{
    return ::GetFileAttributesW(natif(chemin).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void creer_dossier(const QString& chemin)
{
    std::error_code erreur;
    std::filesystem::create_directories(std::filesystem::path(natif(chemin)), erreur);
    if (erreur)
        throw Echec(erreur,
                    QStringLiteral("création du dossier ") + QDir::toNativeSeparators(chemin));
}

void ecrire_durablement(const QString& chemin, const std::string& octets)
{
    // Whatever was left at this name goes first (a link too: DeleteFile removes the link,
    // not its target); the new file is then created only if nothing is there, so that
    // nothing planted there can take the bytes elsewhere.
    if (!::DeleteFileW(natif(chemin).c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND
        && ::GetLastError() != ERROR_ACCESS_DENIED)
        echouer("suppression de", chemin);
    Poignee fichier(::CreateFileW(natif(chemin).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (fichier.h() == INVALID_HANDLE_VALUE)
        echouer("ouverture de", chemin);
    const char* debut = octets.data();
    std::size_t reste = octets.size();
    while (reste > 0) {
        // WriteFile counts in DWORD.
        const DWORD morceau = DWORD(std::min<std::size_t>(reste, 1u << 30));
        DWORD ecrits = 0;
        if (!::WriteFile(fichier.h(), debut, morceau, &ecrits, nullptr))
            echouer("écriture de", chemin);
        debut += ecrits;
        reste -= ecrits;
    }
    if (!::FlushFileBuffers(fichier.h()))
        echouer("synchronisation de", chemin);
    if (!fichier.fermer())
        echouer("fermeture de", chemin);
}

std::optional<QByteArray> lire(const QString& chemin, qint64 taille_max)
{
    // Shared for every access, so that reading never gets in the way of a sync tool or an
    // editor. A folder does not open without FILE_FLAG_BACKUP_SEMANTICS.
    Poignee fichier(::CreateFileW(natif(chemin).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (fichier.h() == INVALID_HANDLE_VALUE || ::GetFileType(fichier.h()) != FILE_TYPE_DISK)
        return std::nullopt;
    LARGE_INTEGER taille;
    if (!::GetFileSizeEx(fichier.h(), &taille) || taille.QuadPart > taille_max)
        return std::nullopt;
    // One byte more than announced, so that a file growing while it is read is still seen
    // to pass the limit.
    QByteArray octets(qsizetype(taille.QuadPart) + 1, Qt::Uninitialized);
    qsizetype lus = 0;
    while (lus <= taille_max) {
        if (lus == octets.size())
            octets.resize(std::min<qsizetype>(2 * lus, qsizetype(taille_max) + 1));
        const DWORD morceau = DWORD(std::min<qsizetype>(octets.size() - lus, 1 << 30));
        DWORD n = 0;
        if (!::ReadFile(fichier.h(), octets.data() + lus, morceau, &n, nullptr))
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
    // Appending only: the system puts every write at the end. Reading the attributes lets
    // QFile tell the size.
    Poignee poignee(::CreateFileW(natif(chemin).c_str(),
                                  FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (poignee.h() == INVALID_HANDLE_VALUE)
        echouer("ouverture de", chemin);
    // Without _O_TEXT the descriptor is binary: the C runtime adds no CR of its own.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(poignee.h()), _O_APPEND);
    if (fd < 0)
        echouer("ouverture de", chemin);
    poignee.lacher();
    auto fichier = std::make_unique<QFile>(chemin);
    if (!fichier->open(fd, QIODevice::WriteOnly | QIODevice::Append,
                       QFileDevice::AutoCloseHandle)) {
        ::_close(fd);
        ::SetLastError(ERROR_INVALID_HANDLE);
        echouer("ouverture de", chemin);
    }
    return fichier;
}

void restreindre(const QString&)
{
    // Files under the user's profile are the user's alone by the folder's inherited rights.
}

void renommer(const QString& source, const QString& cible)
{
    // WRITE_THROUGH: the call returns once the rename is on the disk, which is what a folder
    // sync gives elsewhere.
    if (!::MoveFileExW(natif(source).c_str(), natif(cible).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        echouer("renommage de " + QDir::toNativeSeparators(source).toStdString() + " en", cible);
}

void synchroniser_dossier(const QString&)
{
    // Nothing to do: NTFS journals its folder entries, and the renames are written through.
}

} // namespace fichiers

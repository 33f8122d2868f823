#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

class QFile;

// The few file operations that QFile cannot give with the needed guarantees: forcing data
// to the disk, and renaming onto an existing file (QFile::rename refuses to replace one).
// One implementation per platform; every failure throws Echec.
namespace fichiers {

// The system's own words for an error ("Not a directory"), decoded.
QString raison(const std::error_code& code);

// A failed file operation: a std::system_error that keeps the system's error code, and whose
// message (UTF-8) is what failed, then the system's reason once: "création du dossier
// /home/jo/MemoliDesk : Not a directory". A plain system_error appends the reason itself, in
// the system's encoding, to whatever text it is given.
class Echec : public std::system_error
{
public:
    // `quoi`: the action and its path, "création du dossier /home/jo/MemoliDesk".
    Echec(std::error_code code, const QString& quoi)
        : std::system_error(code)
        , _message(std::make_shared<const std::string>(
              (quoi + QStringLiteral(" : ") + raison(code)).toStdString()))
    {
    }

    const char* what() const noexcept override { return _message->c_str(); }

private:
    // Shared, so that copying the exception cannot throw.
    std::shared_ptr<const std::string> _message;
};

// The platform's line end in the files that a user may open: CR LF on Windows, LF elsewhere.
extern const std::string_view FIN_DE_LIGNE;

// Whether anything of that name exists: a file, a folder, even a dangling link.
bool existe(const QString& chemin);

// Creates the folder and its missing parents, readable by their owner alone where the
// platform has modes; an existing folder is no failure and keeps its mode.
void creer_dossier(const QString& chemin);

// Removes whatever is left at that name (a file, a link, a FIFO), creates a new file there
// exclusively, without following a link, readable by its owner alone, writes the bytes and
// forces them to the disk before returning, so that a rename that follows can never expose a
// file with missing content. Something planted at the name can neither receive the bytes
// nor block the program.
void ecrire_durablement(const QString& chemin, const std::string& octets);

// The content of a regular file (a link to one is followed) of at most `taille_max` bytes,
// opened without blocking; nothing when it is anything else (missing, a folder, a FIFO, a
// device, too large) or cannot be read.
std::optional<QByteArray> lire(const QString& chemin, qint64 taille_max);

// Opens the regular file for appending, creating it if needed, readable by its owner alone.
// Every write lands at the end of the file, even when someone else wrote to it meanwhile, and
// the open file never keeps anyone from renaming or deleting it. (QFile on Windows appends at
// the end as it was when opened, and locks the name while open.)
std::unique_ptr<QFile> ouvrir_en_ajout(const QString& chemin);

// Takes the rights of everyone but the owner away from a regular file of the user's, where
// the platform has modes. Failures are ignored: the file is still the user's.
void restreindre(const QString& chemin);

// Renames, replacing the target if it exists.
void renommer(const QString& source, const QString& cible);

// Forces the folder's entries (the renames done in it) to the disk where the platform needs it.
void synchroniser_dossier(const QString& chemin);

} // namespace fichiers

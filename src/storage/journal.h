#pragma once

#include <QString>

#include <exception>
#include <functional>

class QDateTime;

enum class Niveau { Debug, Info, Warning, Error, Critical };

// A named logger. Every logger writes into the one journal opened by journal::configurer;
// before that, records at WARNING and above go to the standard error stream as their bare
// message. Writing a record never throws.
class Journal
{
public:
    explicit Journal(QString nom);

    const QString& nom() const { return _nom; }

    void ecrire(Niveau niveau, const QString& message, const QString& details = {}) const;
    void warning(const QString& message) const { ecrire(Niveau::Warning, message); }
    void error(const QString& message, const QString& details = {}) const
    {
        ecrire(Niveau::Error, message, details);
    }
    void critical(const QString& message, const QString& details = {}) const
    {
        ecrire(Niveau::Critical, message, details);
    }

private:
    QString _nom;
};

namespace journal {

inline const QString NOM_JOURNAL = QStringLiteral("journal.log");
constexpr qint64 TAILLE_MAX = 1000000;
// How long a record's repeats are counted instead of written.
constexpr int FENETRE_REPETITIONS_MS = 5000;

// Opens journal.log in `dossier` for appending and makes it the only destination of
// records, replacing any journal opened before. Throws std::system_error when the file
// cannot be opened.
//
// A record identical to the one before it (level, logger, message and details) within
// `fenetre_ms` of that one's line is counted, not written. The count follows as one line, the
// record's first line with " (répété N fois)" after the message, no details, and the last
// repeat's time; it is written when another record comes, when the window ends (with an
// event loop running), when the journal is closed or replaced, at the latest when the process
// exits. The count opens a new window: a flood of one complaint costs a line per window.
void configurer(const QString& dossier, int fenetre_ms = FENETRE_REPETITIONS_MS);

// Closes the journal, after writing the repeats still counted: until the next configurer,
// records go where they went before the first one. Windows keeps a folder that holds an
// open file from being removed.
void fermer();

// One record as written, line end(s) included.
QString formater(const QDateTime& moment, Niveau niveau, const QString& logger,
                 const QString& message, const QString& details = {});

// The details of a failure: its kind, ": " and its message, on the last line.
QString details(const std::exception& echec);

using Notificateur = std::function<void(const QString& message)>;

// From now on, failures handed to recevoir_echec are logged and shown through `notifier`
// (replacing any earlier one; an empty notifier shows nothing).
void installer_filet(Notificateur notifier);
bool filet_installe();

// The failure net. Call it from a catch block with the failure that escaped an event
// handler: it logs "exception non rattrapée" and calls the notifier with "<kind> : <message>".
// A failure of the notifier is logged too; nothing escapes from here.
void recevoir_echec(std::exception_ptr echec);

} // namespace journal

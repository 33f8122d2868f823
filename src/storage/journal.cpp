#include "journal.h"

#include "fichiers.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <utility>

// The Itanium C++ ABI (GCC, Clang, MinGW) names types by their mangled names and can say
// what type a non-standard exception has; MSVC's names are readable already.
#if __has_include(<cxxabi.h>)
#include <cstdlib>
#include <cxxabi.h>
#define MEMOLI_CXXABI 1
#endif

namespace {

const QString FIN_DE_LIGNE =
    QString::fromLatin1(fichiers::FIN_DE_LIGNE.data(), qsizetype(fichiers::FIN_DE_LIGNE.size()));

const QString NOM_FILET = QStringLiteral("memoli");

// The last record written, and its identical repeats counted since.
struct Repetitions
{
    Niveau niveau;
    QString logger;
    QString message;
    QString details;
    int nombre = 0;
    // The line that tells the count, made at each repeat: at the process's end, Qt's
    // formatting of times may be gone already.
    QByteArray ligne;
    // Since the last line written for this record: the window.
    QElapsedTimer depuis;
};

struct Destination
{
    QString chemin;
    std::unique_ptr<QFile> fichier;
    int fenetre_ms = journal::FENETRE_REPETITIONS_MS;
    std::optional<Repetitions> precedent;
};

// Every logger writes into this one destination. The program has a single thread: the lock
// only keeps a stray record from another thread from tearing a line.
std::mutex verrou;
std::optional<Destination> destination;
// A timer waits for the end of the window.
bool minuterie_armee = false;

bool filet = false;
journal::Notificateur notificateur;

void vers_stderr(const QString& texte) noexcept
{
    try {
        const QByteArray octets = texte.toUtf8() + '\n';
        std::fwrite(octets.constData(), 1, static_cast<size_t>(octets.size()), stderr);
        std::fflush(stderr);
    } catch (...) {
        // Nowhere left to say it.
    }
}

QString nom_niveau(Niveau niveau)
{
    switch (niveau) {
    case Niveau::Debug:
        return QStringLiteral("DEBUG");
    case Niveau::Info:
        return QStringLiteral("INFO");
    case Niveau::Warning:
        return QStringLiteral("WARNING");
    case Niveau::Error:
        return QStringLiteral("ERROR");
    case Niveau::Critical:
        return QStringLiteral("CRITICAL");
    }
    return QStringLiteral("NOTSET");
}

// Every line of a text, each ended by the platform's line end, whatever the text used.
QString lignes(const QString& texte)
{
    QString normalise = texte;
    normalise.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (normalise.endsWith(u'\n'))
        normalise.chop(1);
    QString resultat;
    const QStringList parties = normalise.split(u'\n');
    for (const QString& ligne : parties)
        resultat += ligne + FIN_DE_LIGNE;
    return resultat;
}

std::unique_ptr<QFile> ouvrir(const QString& chemin)
{
    try {
        return fichiers::ouvrir_en_ajout(chemin);
    } catch (const std::system_error&) {
        return nullptr;
    }
}

// Set while rotations fail, so that the records dropped meanwhile are reported once.
bool rotation_en_echec = false;

// journal.log becomes journal.log.1, replacing the older copy, and a new journal.log is
// opened. False when the old journal could not be moved: it is then open again, full.
bool tourner(Destination& dest)
{
    const QString ancien = dest.chemin + QStringLiteral(".1");
    dest.fichier->close();
    const bool tourne =
        (!QFile::exists(ancien) || QFile::remove(ancien)) && QFile::rename(dest.chemin, ancien);
    dest.fichier = ouvrir(dest.chemin);
    return tourne;
}

void ecrire_dans(Destination& dest, const QByteArray& octets)
{
    // A journal removed with its folder would swallow every record, unseen, until the end.
    if (dest.fichier && !fichiers::existe(dest.chemin)) {
        dest.fichier.reset();
        try {
            fichiers::creer_dossier(QFileInfo(dest.chemin).path());
        } catch (const std::system_error&) {
            // Opening says why.
        }
    }
    if (!dest.fichier || !dest.fichier->isOpen()) {
        // A failed rotation left no open file: try again, so one bad moment loses one record.
        dest.fichier = ouvrir(dest.chemin);
        if (!dest.fichier)
            throw std::runtime_error("journal fermé");
    }
    const qint64 taille = dest.fichier->size();
    // An empty journal is never rotated: that would only throw away the older copy.
    if (taille > 0 && taille + octets.size() >= journal::TAILLE_MAX) {
        const bool tourne = tourner(dest);
        if (!dest.fichier)
            throw std::runtime_error("journal fermé après rotation");
        if (!tourne) {
            // The journal keeps its limit: the record is dropped, and said so once.
            if (!std::exchange(rotation_en_echec, true))
                vers_stderr(QStringLiteral("journal : rotation impossible de %1, les "
                                           "enregistrements suivants sont abandonnés")
                                .arg(QDir::toNativeSeparators(dest.chemin)));
            return;
        }
        rotation_en_echec = false;
    }
    if (dest.fichier->write(octets) != octets.size() || !dest.fichier->flush())
        throw std::runtime_error(dest.fichier->errorString().toStdString());
}

// Writes the line that counts the last record's repeats, if any, and opens a new window.
void ecrire_repetitions(Destination& dest)
{
    if (!dest.precedent || dest.precedent->nombre == 0)
        return;
    Repetitions& r = *dest.precedent;
    r.nombre = 0;
    r.depuis.start();
    ecrire_dans(dest, r.ligne);
}

// For a journal about to be closed or replaced: what fails is said on the standard error
// stream, nothing escapes.
void ecrire_repetitions_sans_echec(Destination& dest) noexcept
{
    try {
        ecrire_repetitions(dest);
    } catch (const std::exception& e) {
        vers_stderr(QStringLiteral("journal : enregistrement perdu (%1) : répétitions")
                        .arg(QString::fromUtf8(e.what())));
    } catch (...) {
    }
}

// Without a timer a count would wait for the next record, however late: it waits at most
// the rest of its window.
void armer(qint64 delai_ms);

void a_l_echeance() noexcept
{
    std::lock_guard<std::mutex> garde(verrou);
    minuterie_armee = false;
    if (!destination || !destination->precedent || destination->precedent->nombre == 0)
        return;
    const qint64 reste = destination->fenetre_ms - destination->precedent->depuis.elapsed();
    if (reste > 0)
        armer(reste);
    else
        ecrire_repetitions_sans_echec(*destination);
}

void armer(qint64 delai_ms)
{
    // Timers belong to the thread of the event loop; from another, the next record or the
    // journal's end writes the count.
    QCoreApplication* application = QCoreApplication::instance();
    if (minuterie_armee || !application || QThread::currentThread() != application->thread())
        return;
    minuterie_armee = true;
    QTimer::singleShot(std::chrono::milliseconds(delai_ms), application, [] { a_l_echeance(); });
}

// The program never closes its journal: the count still pending is written when the process
// ends, before the journal's file is closed.
struct Fin
{
    ~Fin()
    {
        std::lock_guard<std::mutex> garde(verrou);
        if (destination)
            ecrire_repetitions_sans_echec(*destination);
    }
} ecrire_a_la_fin;

// The readable name of a C++ type ("std::runtime_error").
QString nom_du_type(const std::type_info& type)
{
    QString nom;
#ifdef MEMOLI_CXXABI
    int etat = 0;
    char* lisible = abi::__cxa_demangle(type.name(), nullptr, nullptr, &etat);
    nom = QString::fromUtf8(etat == 0 && lisible ? lisible : type.name());
    std::free(lisible);
#else
    // "class std::runtime_error": the keyword says nothing to a reader of the journal.
    nom = QString::fromUtf8(type.name());
    for (const QString& prefixe :
         {QStringLiteral("class "), QStringLiteral("struct "), QStringLiteral("enum ")})
        nom.remove(prefixe);
#endif
    // The standard libraries' inline namespaces say nothing to a reader of the journal.
    nom.remove(QStringLiteral("__cxx11::"));
    nom.remove(QStringLiteral("[abi:cxx11]"));
    nom.remove(QStringLiteral("__1::"));
    return nom;
}

// The kind and the message of the failure being handled; call only inside a catch block.
std::pair<QString, QString> nature_echec_courant()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return {nom_du_type(typeid(e)), QString::fromUtf8(e.what())};
    } catch (...) {
#ifdef MEMOLI_CXXABI
        if (const std::type_info* type = abi::__cxa_current_exception_type())
            return {nom_du_type(*type), QString()};
#endif
        return {QStringLiteral("exception inconnue"), QString()};
    }
}

std::pair<QString, QString> nature(std::exception_ptr echec)
{
    try {
        std::rethrow_exception(std::move(echec));
    } catch (...) {
        return nature_echec_courant();
    }
}

QString details_de(const std::pair<QString, QString>& nature)
{
    return nature.first + QStringLiteral(": ") + nature.second;
}

} // namespace

Journal::Journal(QString nom)
    : _nom(std::move(nom))
{
}

void Journal::ecrire(Niveau niveau, const QString& message, const QString& details) const
{
    if (niveau < Niveau::Info)
        return;
    try {
        std::lock_guard<std::mutex> garde(verrou);
        if (!destination) {
            if (niveau >= Niveau::Warning)
                vers_stderr(message);
            return;
        }
        Destination& dest = *destination;
        const QDateTime maintenant = QDateTime::currentDateTime();
        if (dest.precedent && dest.precedent->niveau == niveau && dest.precedent->logger == _nom
            && dest.precedent->message == message && dest.precedent->details == details) {
            Repetitions& r = *dest.precedent;
            const qint64 reste = dest.fenetre_ms - r.depuis.elapsed();
            // Past the window with nothing counted, it is written in full and opens a new one.
            if (reste > 0 || r.nombre > 0) {
                ++r.nombre;
                r.ligne =
                    journal::formater(maintenant, niveau, _nom,
                                      message + QStringLiteral(" (répété %1 fois)").arg(r.nombre))
                        .toUtf8();
                // Past the window, no timer wrote the count (no event loop): this repeat ends it.
                if (reste <= 0)
                    ecrire_repetitions(dest);
                else
                    armer(reste);
                return;
            }
        }
        ecrire_repetitions(dest);
        dest.precedent = Repetitions{niveau, _nom, message, details, 0, {}, {}};
        dest.precedent->depuis.start();
        ecrire_dans(dest, journal::formater(maintenant, niveau, _nom, message, details).toUtf8());
    } catch (const std::exception& e) {
        vers_stderr(QStringLiteral("journal : enregistrement perdu (%1) : %2")
                        .arg(QString::fromUtf8(e.what()), message));
    } catch (...) {
        vers_stderr(message);
    }
}

namespace journal {

void configurer(const QString& dossier, int fenetre_ms)
{
    const QString chemin = QDir(dossier).filePath(NOM_JOURNAL);
    // Its failure names the file and the system's reason: it says enough as it is.
    std::unique_ptr<QFile> fichier = fichiers::ouvrir_en_ajout(chemin);
    std::lock_guard<std::mutex> garde(verrou);
    if (destination)
        ecrire_repetitions_sans_echec(*destination);
    destination = Destination{chemin, std::move(fichier), fenetre_ms, std::nullopt};
    // A timer armed for the old journal's window may come late for the new one's: a second
    // one is harmless, its end checks the window again.
    minuterie_armee = false;
}

void fermer()
{
    std::lock_guard<std::mutex> garde(verrou);
    if (destination)
        ecrire_repetitions_sans_echec(*destination);
    destination.reset();
}

QString formater(const QDateTime& moment, Niveau niveau, const QString& logger,
                 const QString& message, const QString& details)
{
    // QDateTime keeps whole milliseconds, so "zzz" is already the truncated value.
    const QString horodatage =
        moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
    QString texte = lignes(horodatage + u' ' + nom_niveau(niveau) + u' ' + logger
                           + QStringLiteral(": ") + message);
    if (!details.isEmpty())
        texte += lignes(details);
    return texte;
}

QString details(const std::exception& echec)
{
    return nom_du_type(typeid(echec)) + QStringLiteral(": ") + QString::fromUtf8(echec.what());
}

void installer_filet(Notificateur notifier)
{
    notificateur = std::move(notifier);
    filet = true;
}

bool filet_installe()
{
    return filet;
}

void recevoir_echec(std::exception_ptr echec)
{
    if (!echec)
        return;
    const Journal journal(NOM_FILET);
    try {
        const auto kind = nature(std::move(echec));
        journal.critical(QStringLiteral("exception non rattrapée"), details_de(kind));
        if (notificateur) {
            try {
                notificateur(kind.first + QStringLiteral(" : ") + kind.second);
            } catch (...) {
                journal.error(QStringLiteral("le signalement a échoué"),
                              details_de(nature_echec_courant()));
            }
        }
    } catch (...) {
        // Out of memory while building the texts: the net itself must never fail.
        vers_stderr(QStringLiteral("exception non rattrapée"));
    }
}

} // namespace journal

// Kill soak: types into a note of the real program and kills it (SIGKILL) at random moments,
// then checks what a restart would read.
//
//     endurance [TRIALS] [PROGRAM]     (default: 1000 trials of the program just built)
//
// Each trial starts the program on one private Xvfb, with its own data and runtime folders,
// clicks into its note and types a few bursts with xdotool. The kill lands while it types,
// inside the 800 ms that the deferred save waits, while it writes the state file, or while it
// writes a snapshot into historique/ (both seen through inotify; each trial starts with a
// snapshot two hours old, so that its first save takes the next one). The files are then read
// as the program's loader reads them: notes.json
// (but first a complete notes.json.tmp newer than it), or when it is missing notes.json.tmp
// and then notes.json.bak. A failure is a state that cannot be read, a note that is gone, text
// that is not what was typed, or text typed before a pause of at least a second that was not
// saved (the save waits for 800 ms without typing, so nothing typed in one unbroken stream
// can be asked of it), or a snapshot that cannot be read. The restart itself must find the
// note, record no error and set no file aside. Exits 1 on any failure.

#include "e2e.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using Horloge = std::chrono::steady_clock;
using Secondes = std::chrono::duration<double>;

const QRect NOTE(300, 200, 240, 200);
// Inside the note's editor, below its header.
const QPoint CLIC(NOTE.x() + 120, NOTE.y() + 120);
constexpr int DELAI_FRAPPE_MS = 15;
constexpr double PAUSE_QUI_SAUVE = 1.0;
constexpr qsizetype TEXTE_MAX = 1500;
const QString ID = QStringLiteral("soak");

QByteArray etat_initial()
{
    const QJsonObject note{{QStringLiteral("id"), ID},
                           {QStringLiteral("texte"), QString()},
                           {QStringLiteral("x"), NOTE.x()},
                           {QStringLiteral("y"), NOTE.y()},
                           {QStringLiteral("largeur"), NOTE.width()},
                           {QStringLiteral("hauteur"), NOTE.height()}};
    const QJsonObject etat{{QStringLiteral("version"), 1},
                           {QStringLiteral("reglages"),
                            QJsonObject{{QStringLiteral("zone"), QJsonArray{0, 0, 1920, 1080}}}},
                           {QStringLiteral("notes"), QJsonArray{note}},
                           {QStringLiteral("corbeille"), QJsonArray()}};
    return QJsonDocument(etat).toJson(QJsonDocument::Compact);
}

// The state in the file, or nothing when the program could not read it.
std::optional<QJsonObject> lire_etat(const QString& chemin)
{
    QFile f(chemin);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError erreur{};
    const QJsonDocument document = QJsonDocument::fromJson(f.readAll(), &erreur);
    if (erreur.error != QJsonParseError::NoError || !document.isObject()
        || !document.object().value(QStringLiteral("notes")).isArray())
        return std::nullopt;
    return document.object();
}

// The end of a text between quotes, for the failure lines.
QString cite(const QString& texte, qsizetype longueur = 60)
{
    return u'\'' + texte.right(longueur) + u'\'';
}

void afficher(const QString& ligne)
{
    std::printf("%s\n", ligne.toUtf8().constData());
    std::fflush(stdout);
}

// inotify on the data folder and its snapshots' folder: tells when the program starts writing
// notes.json.tmp, or a snapshot under its temporary name.
class Surveillance
{
public:
    explicit Surveillance(const QStringList& dossiers)
        : _fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (_fd < 0)
            throw std::runtime_error("inotify: " + std::string(std::strerror(errno)));
        for (const QString& dossier : dossiers)
            if (inotify_add_watch(_fd, QFile::encodeName(dossier).constData(),
                                  IN_OPEN | IN_CREATE | IN_MODIFY)
                < 0)
                throw std::runtime_error("inotify: " + std::string(std::strerror(errno)));
    }
    ~Surveillance()
    {
        if (_fd >= 0)
            close(_fd);
    }
    Surveillance(const Surveillance&) = delete;
    Surveillance& operator=(const Surveillance&) = delete;

    void vider()
    {
        while (read(_fd, _tampon.data(), _tampon.size()) > 0) {
        }
    }

    // `instantane`: a snapshot's temporary file rather than the state file's.
    bool attendre_ecriture(Secondes delai, bool instantane = false)
    {
        const auto limite = Horloge::now() + delai;
        for (auto reste = limite - Horloge::now(); reste > Horloge::duration::zero();
             reste = limite - Horloge::now()) {
            pollfd attente{_fd, POLLIN, 0};
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(reste).count();
            if (poll(&attente, 1, int(ms)) <= 0)
                break;
            const ssize_t lu = read(_fd, _tampon.data(), _tampon.size());
            for (ssize_t i = 0; i < lu;) {
                inotify_event evenement{};
                std::memcpy(&evenement, _tampon.data() + i, sizeof evenement);
                const char* nom = _tampon.data() + i + sizeof evenement;
                const std::string_view vu(nom, std::strlen(nom));
                const bool cherche = instantane ? vu.size() > 9 && vu.substr(0, 6) == "notes-"
                                                      && vu.substr(vu.size() - 9) == ".json.tmp"
                                                : vu == "notes.json.tmp";
                if (evenement.len > 0 && cherche)
                    return true;
                i += ssize_t(sizeof evenement + evenement.len);
            }
        }
        return false;
    }

private:
    int _fd;
    // Room for many events, aligned as inotify wants.
    alignas(inotify_event) std::array<char, 65536> _tampon{};
};

class Endurance
{
public:
    Endurance(const e2e::ServeurX& x, const QString& racine)
        : _x(x)
        , _memoli(x)
    {
        _memoli.definir_appdata(racine + QStringLiteral("/appdata"));
        QDir().mkpath(_memoli.dossier_donnees());
        // What the program prints is of no interest here, and would pile up unread.
        _memoli.processus().setStandardOutputFile(QProcess::nullDevice());
        _memoli.processus().setStandardErrorFile(QProcess::nullDevice());
        QDir().mkpath(dossier_historique());
        _surveillance.emplace(QStringList{_memoli.dossier_donnees(), dossier_historique()});
    }

    void reinitialiser()
    {
        const QDir dossier(_memoli.dossier_donnees());
        for (const QString& nom : dossier.entryList({QStringLiteral("notes.json*")}, QDir::Files))
            QFile::remove(dossier.filePath(nom));
        if (!_memoli.ecrire(QStringLiteral("notes.json"), etat_initial()))
            throw std::runtime_error("cannot write the initial notes.json");
        _base.clear();
    }

    void essai(int n)
    {
        planter_un_instantane();
        const QString journal = _memoli.fichier(QStringLiteral("journal.log"));
        const qint64 taille_journal = QFileInfo(journal).size();
        const bool tmp_avant = QFileInfo::exists(_memoli.fichier(QStringLiteral("notes.json.tmp")));
        _memoli.lancer();
        QProcess& processus = _memoli.processus();
        // Without an event loop, only a wait tells the process has ended.
        const auto fini = [&] {
            return processus.state() == QProcess::NotRunning || processus.waitForFinished(0);
        };
        QStringList fenetres;
        e2e::attendre(
            [&] {
                fenetres = this->fenetres();
                return fini() || !fenetres.isEmpty();
            },
            60000);
        if (fini() || fenetres.size() != 1) {
            tuer();
            echec(n, QStringLiteral("the note did not open at the restart"));
            reinitialiser();
            return;
        }
        const QString fenetre = fenetres.front();
        e2e::xdotool(_x, {QStringLiteral("mousemove"), QString::number(CLIC.x()),
                          QString::number(CLIC.y()), QStringLiteral("click"), QStringLiteral("1")});
        e2e::attendre(
            [&] { return e2e::xdotool(_x, {QStringLiteral("getwindowfocus")}) == fenetre; }, 10000);
        e2e::xdotool(_x, {QStringLiteral("key"), QStringLiteral("ctrl+End")});
        const auto [tape, sauve] = taper_puis_tuer(n);
        tuer();
        if (!tmp_avant && QFileInfo::exists(_memoli.fichier(QStringLiteral("notes.json.tmp"))))
            ++tmp_restant;
        verifier(n, tape, sauve, journal, taille_journal);
    }

    std::map<QString, int> phases{{QStringLiteral("frappe"), 0},
                                  {QStringLiteral("attente"), 0},
                                  {QStringLiteral("ecriture"), 0},
                                  {QStringLiteral("instantane"), 0}};
    int ecriture_manquee = 0;
    int instantane_manque = 0;
    int instantane_interrompu = 0;
    int tmp_restant = 0;
    int principal_absent = 0;
    int secours = 0;
    int echecs = 0;

private:
    QString dossier_historique() const { return _memoli.fichier(QStringLiteral("historique")); }

    // The snapshots of the last trial make way for one two hours old, of the state as it is:
    // the trial's first save takes the next one.
    void planter_un_instantane()
    {
        const QDir dossier(dossier_historique());
        for (const QString& nom : dossier.entryList(QDir::Files))
            QFile::remove(dossier.filePath(nom));
        QByteArray etat = _memoli.lire(QStringLiteral("notes.json"));
        if (etat.isEmpty())
            etat = etat_initial();
        const QString nom = QStringLiteral("historique/notes-%1Z.json")
                                .arg(QDateTime::currentDateTimeUtc().addSecs(-7200).toString(
                                    QStringLiteral("yyyyMMdd-HHmmss-zzz")));
        if (!_memoli.ecrire(nom, etat))
            throw std::runtime_error("cannot plant a snapshot");
    }

    QStringList fenetres() const
    {
        return e2e::xdotool(_x, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--name"), QStringLiteral("^Memoli$")})
            .split(u'\n', Qt::SkipEmptyParts);
    }

    void tuer()
    {
        QProcess& processus = _memoli.processus();
        if (processus.state() != QProcess::NotRunning)
            processus.kill();
        processus.waitForFinished(30000);
    }

    void echec(int n, const QString& quoi)
    {
        ++echecs;
        afficher(QStringLiteral("trial %1: %2").arg(n).arg(quoi));
    }

    double uniforme(double de, double a) { return std::uniform_real_distribution(de, a)(_hasard); }
    int entier(int de, int a) { return std::uniform_int_distribution(de, a)(_hasard); }

    void taper(const QString& texte)
    {
        int code = 0;
        e2e::executer(_x, QStringLiteral("xdotool"), commande(texte), &code);
        if (code != 0)
            throw std::runtime_error("xdotool type failed");
    }

    static QStringList commande(const QString& texte)
    {
        return {QStringLiteral("type"), QStringLiteral("--delay"), QString::number(DELAI_FRAPPE_MS),
                texte};
    }

    // Types one to three bursts and kills the program; gives what was typed, and the part of
    // it that was followed by a pause long enough to be saved.
    std::pair<QString, QString> taper_puis_tuer(int n)
    {
        auto phase = std::next(phases.begin(), entier(0, int(phases.size()) - 1));
        ++phase->second;
        QStringList rafales;
        const int nombre = entier(1, 3);
        for (int r = 0; r < nombre; ++r) {
            QStringList mots;
            const int k_max = entier(1, 4);
            for (int k = 0; k < k_max; ++k)
                mots << QStringLiteral("%1.%2%3").arg(n).arg(QChar(char16_t(u'a' + r))).arg(k);
            rafales << mots.join(u' ') + u' ';
        }
        QString tape, sauve;
        // A kill inside a snapshot needs the trial's first save to come after the last burst.
        const bool instantane = phase->first == u"instantane";
        for (qsizetype i = 0; i + 1 < rafales.size(); ++i) {
            taper(rafales[i]);
            tape += rafales[i];
            const auto fin = Horloge::now();
            const double pause =
                entier(0, 1) && !instantane ? uniforme(1.1, 1.4) : uniforme(0.1, 0.6);
            std::this_thread::sleep_for(Secondes(pause));
            if (Secondes(Horloge::now() - fin).count() >= PAUSE_QUI_SAUVE)
                sauve = tape;
        }
        const QString derniere = rafales.back();
        QProcess& memoli = _memoli.processus();
        if (phase->first == u"frappe") {
            QProcess frappe;
            frappe.setProcessEnvironment(_x.environnement());
            frappe.start(QStringLiteral("xdotool"), commande(derniere));
            frappe.waitForStarted(5000);
            std::this_thread::sleep_for(
                Secondes(uniforme(0, double(derniere.size()) * DELAI_FRAPPE_MS / 1000)));
            memoli.kill();
            frappe.waitForFinished(60000);
        } else {
            _surveillance->vider();
            taper(derniere);
            if (phase->first == u"attente") {
                std::this_thread::sleep_for(Secondes(uniforme(0, 0.75)));
            } else {
                if (!_surveillance->attendre_ecriture(Secondes(5), instantane))
                    ++(instantane ? instantane_manque : ecriture_manquee);
                // Spread the kills over the write, its fsync and the renames.
                const auto limite = Horloge::now() + Secondes(uniforme(0, 0.003));
                while (Horloge::now() < limite) {
                }
            }
            memoli.kill();
        }
        return {tape + derniere, sauve};
    }

    void verifier(int n, const QString& tape, const QString& sauve, const QString& journal,
                  qint64 taille_journal)
    {
        const QString principal = _memoli.fichier(QStringLiteral("notes.json"));
        const QString tmp = _memoli.fichier(QStringLiteral("notes.json.tmp"));
        const QString bak = _memoli.fichier(QStringLiteral("notes.json.bak"));
        std::optional<QJsonObject> etat;
        if (QFileInfo::exists(principal)) {
            // A complete notes.json.tmp newer than notes.json (killed between the write and
            // the renames) is what the loader takes; it compares whole milliseconds.
            if (QFileInfo::exists(tmp)
                && QFileInfo(tmp).lastModified() > QFileInfo(principal).lastModified()) {
                etat = lire_etat(tmp);
                if (etat)
                    ++secours;
            }
            if (!etat)
                etat = lire_etat(principal);
            if (!etat) {
                echec(n, QStringLiteral("notes.json unreadable"));
                return reinitialiser();
            }
        } else {
            ++principal_absent;
            for (const QString& copie : {tmp, bak}) {
                if ((etat = lire_etat(copie))) {
                    ++secours;
                    break;
                }
            }
            if (!etat) {
                echec(n, QStringLiteral("no readable state file"));
                return reinitialiser();
            }
        }
        std::vector<QJsonObject> notes;
        for (const QJsonValue& note : etat->value(QStringLiteral("notes")).toArray())
            if (note.isObject() && note.toObject().value(QStringLiteral("id")) == ID)
                notes.push_back(note.toObject());
        if (notes.size() != 1 || !notes.front().value(QStringLiteral("texte")).isString()) {
            echec(n, QStringLiteral("the note is gone"));
            return reinitialiser();
        }
        const QString texte = notes.front().value(QStringLiteral("texte")).toString();
        if (!texte.startsWith(_base))
            echec(n, QStringLiteral("saved text lost: %1, had %2").arg(cite(texte), cite(_base)));
        else if (!(_base + tape).startsWith(texte))
            echec(n, QStringLiteral("text not as typed: %1, typed %2")
                         .arg(cite(texte), cite(tape, tape.size())));
        else if (!texte.startsWith(_base + sauve))
            echec(n, QStringLiteral("text typed before a pause lost: %1, expected saved %2")
                         .arg(cite(texte), cite(sauve, sauve.size())));
        QFile f(journal);
        if (f.open(QIODevice::ReadOnly) && f.seek(taille_journal)) {
            for (const QString& ligne : QString::fromUtf8(f.readAll()).split(u'\n')) {
                if (ligne.contains(u" ERROR ") || ligne.contains(u" CRITICAL ")) {
                    echec(n, QStringLiteral("journal: ") + ligne.trimmed());
                    break;
                }
            }
        }
        // Every snapshot under its final name reads whole; a temporary one may be left.
        const QDir historique(dossier_historique());
        for (const QString& nom : historique.entryList({QStringLiteral("notes-*")}, QDir::Files)) {
            if (nom.endsWith(QStringLiteral(".json.tmp")))
                ++instantane_interrompu;
            else if (!lire_etat(historique.filePath(nom)))
                echec(n, QStringLiteral("snapshot unreadable: ") + nom);
        }
        if (!QDir(_memoli.dossier_donnees())
                 .entryList({QStringLiteral("notes.json.corrompu*")}, QDir::AllEntries)
                 .isEmpty()) {
            echec(n, QStringLiteral("a state file was set aside"));
            return reinitialiser();
        }
        _base = texte;
        if (_base.size() > TEXTE_MAX)
            reinitialiser();
    }

    const e2e::ServeurX& _x;
    e2e::Memoli _memoli;
    std::optional<Surveillance> _surveillance;
    std::mt19937 _hasard{std::random_device{}()};
    QString _base;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool nombre_lu = true;
    const int essais = arguments.size() > 1 ? arguments[1].toInt(&nombre_lu) : 1000;
    if (!nombre_lu || essais < 0) {
        std::fprintf(stderr, "usage: endurance [TRIALS] [PROGRAM]\n");
        return 1;
    }
    if (arguments.size() > 2)
        qputenv("MEMOLI_PROGRAMME", QFile::encodeName(QFileInfo(arguments[2]).absoluteFilePath()));
    const QFileInfo programme(e2e::programme());
    if (!programme.isFile() || !programme.isExecutable()) {
        std::fprintf(stderr, "%s: not an executable\n",
                     QFile::encodeName(programme.absoluteFilePath()).constData());
        return 1;
    }

    QTemporaryDir racine(QDir::tempPath() + QStringLiteral("/memoli-soak-XXXXXX"));
    const e2e::ServeurX x;
    if (!racine.isValid() || !x.pret()) {
        std::fprintf(stderr, "%s\n",
                     racine.isValid() ? "Xvfb did not start" : "no temporary folder");
        return 1;
    }
    const auto debut = Horloge::now();
    const auto ecoule = [&] { return Secondes(Horloge::now() - debut).count(); };
    Endurance soak(x, racine.path());
    try {
        soak.reinitialiser();
        for (int n = 1; n <= essais; ++n) {
            soak.essai(n);
            if (n % 50 == 0)
                afficher(QStringLiteral("%1 trials, %2 failures, %3 s")
                             .arg(n)
                             .arg(soak.echecs)
                             .arg(ecoule(), 0, 'f', 0));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        racine.setAutoRemove(false);
        std::fprintf(stderr, "data kept in %s\n", QFile::encodeName(racine.path()).constData());
        return 1;
    }
    afficher(QStringLiteral("trials: %1 in %2 s").arg(essais).arg(ecoule(), 0, 'f', 0));
    afficher(QStringLiteral("kills while typing: %1, within the 800 ms: %2, during a write: %3, "
                            "during a snapshot: %4")
                 .arg(soak.phases.at(QStringLiteral("frappe")))
                 .arg(soak.phases.at(QStringLiteral("attente")))
                 .arg(soak.phases.at(QStringLiteral("ecriture")))
                 .arg(soak.phases.at(QStringLiteral("instantane"))));
    afficher(QStringLiteral("writes not seen within 5 s: %1; left mid-write: %2 with "
                            "notes.json.tmp, %3 without notes.json (%4 read from a fallback)")
                 .arg(soak.ecriture_manquee)
                 .arg(soak.tmp_restant)
                 .arg(soak.principal_absent)
                 .arg(soak.secours));
    afficher(QStringLiteral("snapshots not seen within 5 s: %1; left half written (temporary "
                            "name): %2")
                 .arg(soak.instantane_manque)
                 .arg(soak.instantane_interrompu));
    afficher(QStringLiteral("failures: %1").arg(soak.echecs));
    if (soak.echecs > 0) {
        racine.setAutoRemove(false);
        afficher(QStringLiteral("data kept in %1").arg(racine.path()));
        return 1;
    }
    return 0;
}

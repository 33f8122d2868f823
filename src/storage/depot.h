#pragma once

#include "modele.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// The data folder (MemoliDesk under APPDATA, or under the home folder), created if needed.
// Throws std::system_error when it cannot be created.
QString dossier_donnees();

// Why `chemin` cannot hold the notes (missing, not a folder, not writable), in words for the
// user; an empty text when it can.
QString dossier_inutilisable(const QString& chemin);

// Keeps the whole state in notes.json, with the previous version in notes.json.bak.
class Depot
{
public:
    inline static const QString NOM_FICHIER = QStringLiteral("notes.json");
    // Far beyond any real state file; a larger file, or a device posing as one, is not read.
    static constexpr qint64 TAILLE_MAX_ETAT = 256 * 1024 * 1024;

    explicit Depot(const QString& dossier);

    const QString& dossier() const { return _dossier; }
    // From now on, reads and writes in another folder; the old one keeps its files.
    void changer_de_dossier(const QString& dossier);
    const QString& chemin() const { return _chemin; }
    const QString& chemin_bak() const { return _chemin_bak; }
    QString chemin_tmp() const;

    // The state at start, and the text of the incident to show when the main file was
    // unreadable. Throws when an unreadable main file cannot be set aside.
    std::pair<Etat, std::optional<QString>> charger();
    // After charger: the copy whose state was taken in place of the main file (the backup, the
    // temporary file), or an empty text when it was the main file or none.
    const QString& copie_reprise() const { return _copie_reprise; }
    // After charger: the bytes that the main file held when the state was read from them (the
    // copy taken in its place included, once renamed to it), handed over once; empty when the
    // state came from elsewhere.
    QByteArray prendre_les_octets_lus() { return std::exchange(_octets_lus, {}); }

    // Writes the state through the temporary file and the backup. Throws std::system_error
    // when the file system fails.
    void enregistrer(const Etat& etat);
    // The same, with the state's text already made by texte().
    void enregistrer_texte(const std::string& octets);

    // The exact bytes that enregistrer writes for a state.
    static std::string texte(const Etat& etat);

    // The state held by the bytes of a state file read from `chemin`, or nothing when they
    // cannot be read as one; unexpected content is recorded under that path.
    static std::optional<Etat> depuis_texte(QByteArray octets, const QString& chemin);

private:
    // Gives the bytes read in `lus` when asked.
    std::optional<Etat> _lire(const QString& chemin, QByteArray* lus = nullptr);
    void _mettre_de_cote();
    // True when the copy is the main file now.
    bool _promouvoir(const QString& copie);

    QString _dossier;
    QString _chemin;
    QString _chemin_bak;
    QString _copie_reprise;
    QByteArray _octets_lus;
};

constexpr int DELAI_SAUVEGARDE_MS = 800;
// How long a write waits for a state file that another writer is still writing.
constexpr int DELAI_REPRISE_MS = 500;

// The timer through which the deferred saver waits: single-shot, restartable.
class Minuteur
{
public:
    virtual ~Minuteur() = default;
    virtual void configurer(std::function<void()> rappel) = 0;
    virtual void demarrer(int delai_ms) = 0;
    virtual void arreter() = 0;
};

// Turns a burst of save requests into one write, DELAI_SAUVEGARDE_MS after the last one.
class Differeur
{
public:
    Differeur(Depot& depot, std::unique_ptr<Minuteur> minuteur, int delai_ms = DELAI_SAUVEGARDE_MS);

    void demander(Etat& etat);
    // Writes the pending state now, if any. A failed write is logged, never thrown: the answer
    // is false then, true otherwise.
    bool forcer();
    // Called at the first failed write after a success (or since the start): the user is
    // to be told once, not at every attempt.
    void sur_echec(std::function<void()> rappel);
    // Called after each successful write, with the state written and its text.
    void apres_ecriture(std::function<void(const Etat&, const std::string&)> rappel);
    // Called before each write, which may change the state; when it answers false, the write
    // waits DELAI_REPRISE_MS, unless it was forced.
    void avant_ecriture(std::function<bool()> rappel);

private:
    // False when a write was made and failed.
    bool _ecrire(bool force);

    Depot& _depot;
    std::unique_ptr<Minuteur> _minuteur;
    int _delai_ms;
    Etat* _en_attente = nullptr;
    std::function<void()> _sur_echec;
    std::function<void(const Etat&, const std::string&)> _apres_ecriture;
    std::function<bool()> _avant_ecriture;
    bool _en_echec = false;
};

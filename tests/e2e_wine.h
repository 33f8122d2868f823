#pragma once

// memoli.exe under wine on a private X server with a tray host (ServeurX with `plateau`): the
// program from its unpacked ZIP, its data in the %APPDATA% of a private wine prefix, its
// windows and its tray icon found by the window classes wine gives them. Another program of
// the same kind (the window bench's floor) runs the same way.

#include "e2e.h"

#include <QJsonDocument>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace e2e {

// A visible window, its title and its geometry read in the same xdotool call.
struct Fenetre
{
    QString id;
    QString titre;
    QRect geometrie;
};

// The visible windows whose class (the executable's name under wine) is `classe`, all read by
// one call, so that a hundred notes cost no more than one; nothing when one of them went
// away while they were read.
std::optional<QList<Fenetre>> fenetres_de_classe(const ServeurX& x, const QString& classe);

class MemoliWine
{
public:
    // `dossier` holds `programme` (memoli.exe) and its DLLs; `prefixe` is a wine prefix of this
    // run alone, since the program's data go to its %APPDATA%. Ends a wine server left in the
    // prefix and starts one whose desktop and tray are on `x`.
    MemoliWine(const ServeurX& x, const QString& dossier, const QString& prefixe,
               const QString& programme = QStringLiteral("memoli.exe"));
    // Ends every program of the prefix, the ones a test started besides memoli.exe included.
    ~MemoliWine();

    bool pret() const { return !_donnees.isEmpty(); }
    QProcessEnvironment environnement() const;
    // Runs a program with the prefix to its end; its standard output, trimmed.
    QString commande(const QString& programme, const QStringList& arguments,
                     int* code = nullptr) const;
    QString wine(const QStringList& arguments, int* code = nullptr) const
    {
        return commande(QStringLiteral("wine"), arguments, code);
    }
    // What the program wrote on its console, every launch, for a failure's report.
    QString sortie() const;
    // Wine's debug channels for later launches ("+loaddll"); none by default.
    void definir_debogage(const QString& canaux) { _debogage = canaux; }

    QString executable() const;
    // The path the program sees for `chemin` (by default itself), on wine's drive Z:.
    QString chemin_windows(const QString& chemin = {}) const;

    QString dossier_donnees() const { return _donnees; }
    QString fichier(const QString& nom) const { return _donnees + u'/' + nom; }
    [[nodiscard]] bool ecrire(const QString& nom, const QByteArray& contenu) const;
    QByteArray lire(const QString& nom) const;
    QJsonDocument etat() const;

    void lancer(const QStringList& arguments = {});
    // The wine process of the launch: under wine the program is this Linux process.
    QProcess& processus() { return _processus; }
    // A launch besides the running one (or, for a command, with none running); true when it
    // exits by itself with 0.
    bool lancer_second(const QStringList& arguments = {});
    // True when the program ends by itself with 0.
    bool attendre_fin(int delai_ms = 60000);
    bool en_cours();

    // The program's windows titled exactly `titre`: Qt titles the notes "Memoli" and the tray
    // menu "memoli", which xdotool's case-blind search does not tell apart.
    QStringList fenetres(const QString& titre) const;
    // True when the windows could be read and none is titled `titre`.
    bool aucune(const QString& titre) const;
    // How many notes are shown; -1 when the windows could not be read this time.
    int notes_visibles() const;
    // Wine's explorer embeds the icon in the tray host: a small window of its own.
    QString icone() const;
    // The notices are explorer's windows too, larger than the icon.
    QStringList notices() const;
    QString menu() const;
    bool menu_ferme() const;

    // Clicks the tray icon with `bouton` until `condition` holds: the tray may drop a click
    // that comes before the icon is fully set up.
    bool cliquer_icone_jusqua(int bouton, const std::function<bool()>& condition);
    // Opens the tray menu and waits until it takes the keys.
    bool ouvrir_menu();
    // Opens the tray menu and picks the entry `rang` places above the last one. Wine gives no
    // accessibility bus to a Windows program, so the menu's text cannot be read as on Linux:
    // entries are reached by their place from the end ("Quitter" is the last entry,
    // "Réglages…" the one above it).
    bool choisir_dans_le_menu(int rang);
    // Wine delivers hot keys only while one of the program's windows has the X keyboard focus
    // (it grabs no key on the root window): the keys go to a note clicked first.
    bool touches_dans_une_note(const QString& combinaison);

private:
    std::optional<QStringList> lire_fenetres(const QString& titre) const;

    const ServeurX& _x;
    QString _dossier;
    QString _programme;
    QString _prefixe;
    QString _debogage = QStringLiteral("-all");
    QString _donnees;
    QTemporaryDir _travail;
    QProcess _processus;
};

} // namespace e2e

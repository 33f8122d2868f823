#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// What a launch asks of the running instance. A plain launch only wakes it: it shows the
// notes, as it always did.
struct Commande
{
    enum class Action {
        Reveiller,
        NouvelleNote,
        Basculer,
        Afficher,
        Quitter,
    };

    Action action = Action::Reveiller;
    // The new note's text (NouvelleNote only); empty for an empty note.
    QString texte;

    bool operator==(const Commande& autre) const
    {
        return action == autre.action && texte == autre.texte;
    }
};

Q_DECLARE_METATYPE(Commande)

// What the command line comes to: a command to carry out, or a text to print and an exit
// status (the help, the version, a one-line error).
struct LigneDeCommande
{
    std::optional<Commande> commande;
    QString sortie;
    QString erreur;
    int code = 0;
};

// The options a Qt application takes from the command line for itself (-platform, -display,
// -session that a session manager adds…), set apart before the program reads its own: a
// command is read, and sent, before any Qt application that would take them exists.
struct OptionsDeQt
{
    // The arguments without Qt's options, the program's name first.
    QStringList programme;
    // The platform and the X11 display asked for, empty when not.
    QString plateforme;
    QString affichage;
};

OptionsDeQt separer_options_de_qt(const QStringList& arguments);

// Reads the arguments, the program's name first, without Qt's own.
LigneDeCommande lire_ligne_de_commande(const QStringList& arguments);

// The channel's message: nothing for a plain wake (a connection without data, which every
// version sends), else one line of JSON.
QByteArray message_de(const Commande& commande);
// The command a whole message carries (its line, without the line end); none when it is not
// one this version knows.
std::optional<Commande> commande_de(const QByteArray& ligne);

// The longest message an instance reads, and how long it waits for one to end.
constexpr qint64 TAILLE_MAX_MESSAGE = 64 * 1024;
constexpr int DELAI_MESSAGE_MS = 2000;

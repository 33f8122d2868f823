#include "commande.h"

#include <QCommandLineParser>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>

namespace {

struct Nom
{
    Commande::Action action;
    const char* option;
};

// The options that send a command, and the word each one is in the channel's message.
constexpr std::array<Nom, 4> COMMANDES{{
    {Commande::Action::NouvelleNote, "nouvelle-note"},
    {Commande::Action::Basculer, "basculer"},
    {Commande::Action::Afficher, "afficher"},
    {Commande::Action::Quitter, "quitter"},
}};

const char* const AIDE =
    "Utilisation : memoli [OPTION]\n"
    "Notes autocollantes pour le bureau.\n"
    "\n"
    "  --nouvelle-note [TEXTE]  crée une note, avec TEXTE pour texte s'il est donné\n"
    "  --basculer               masque les notes, ou les montre si elles sont masquées\n"
    "  --afficher               montre toutes les notes\n"
    "  --quitter                enregistre les notes et ferme Memoli\n"
    "  --aide, --help           affiche cette aide\n"
    "  --version                affiche la version\n"
    "\n"
    "Sans option, Memoli démarre, ou montre ses notes s'il tourne déjà.\n"
    "Les options s'adressent au Memoli qui tourne. S'il n'y en a pas, --nouvelle-note,\n"
    "--basculer et --afficher le démarrent ; --quitter ne fait rien et sort avec\n"
    "le code 1.\n";

// The options Qt 6's core, GUI and widgets applications and its X11 platform take for
// themselves, each with one dash or two, between spaces. Those with a value take the next
// argument when there is one; some also take it after "=".
const char* const OPTIONS_QT_A_VALEUR =
    " platform platformpluginpath platformtheme plugin session style qwindowgeometry"
    " qwindowtitle qwindowicon geometry title icon stylesheet display name visual"
    " qmljsdebugger ";
const char* const OPTIONS_QT_EN_UN_MOT = " style stylesheet qmljsdebugger ";
const char* const OPTIONS_QT_SANS_VALEUR =
    " reverse testability widgetcount nograb dograb qdevel qdebug ";

bool parmi(const char* noms, QStringView nom)
{
    return !nom.contains(u' ')
        && QLatin1String(noms).contains(QString(u' ' + nom.toString() + u' '));
}

LigneDeCommande erreur(const QString& texte)
{
    LigneDeCommande lu;
    lu.erreur = QStringLiteral("memoli : %1 (voir memoli --aide)").arg(texte);
    lu.code = 2;
    return lu;
}

} // namespace

OptionsDeQt separer_options_de_qt(const QStringList& arguments)
{
    OptionsDeQt options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // Qt stops at no "--": what follows it is read as Qt reads it.
        if (i == 0 || !argument.startsWith(u'-') || argument.size() < 2) {
            options.programme << argument;
            continue;
        }
        const QStringView nom = QStringView(argument).mid(argument.startsWith(u"--") ? 2 : 1);
        const qsizetype egal = nom.indexOf(u'=');
        if (egal > 0 && parmi(OPTIONS_QT_EN_UN_MOT, nom.left(egal)))
            continue;
        if (parmi(OPTIONS_QT_SANS_VALEUR, nom))
            continue;
        if (parmi(OPTIONS_QT_A_VALEUR, nom) && i + 1 < arguments.size()) {
            const QString& valeur = arguments.at(++i);
            if (nom == u"platform")
                options.plateforme = valeur;
            else if (nom == u"display")
                options.affichage = valeur;
            continue;
        }
        options.programme << argument;
    }
    return options;
}

LigneDeCommande lire_ligne_de_commande(const QStringList& arguments)
{
    QCommandLineParser analyseur;
    // "-abc" is no bundle of short options: the program has none.
    analyseur.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption aide(QStringList{QStringLiteral("aide"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    analyseur.addOption(aide);
    analyseur.addOption(version);
    for (const Nom& nom : COMMANDES)
        analyseur.addOption(QCommandLineOption(QLatin1String(nom.option)));

    if (!analyseur.parse(arguments)) {
        const QStringList inconnues = analyseur.unknownOptionNames();
        if (inconnues.isEmpty())
            return erreur(analyseur.errorText());
        const QString nom = inconnues.constFirst();
        return erreur(QStringLiteral("option inconnue « %1%2 »")
                          .arg(nom.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), nom));
    }

    LigneDeCommande lu;
    if (analyseur.isSet(aide)) {
        lu.sortie = QString::fromUtf8(AIDE);
        return lu;
    }
    if (analyseur.isSet(version)) {
        lu.sortie = QStringLiteral("Memoli " MEMOLI_VERSION "\n");
        return lu;
    }

    Commande commande;
    int nombre = 0;
    for (const Nom& nom : COMMANDES) {
        if (analyseur.isSet(QLatin1String(nom.option))) {
            commande.action = nom.action;
            ++nombre;
        }
    }
    if (nombre > 1)
        return erreur(QStringLiteral("une seule commande à la fois"));
    // Words left unquoted in a shortcut's command are one text.
    const QStringList mots = analyseur.positionalArguments();
    if (!mots.isEmpty()) {
        if (commande.action != Commande::Action::NouvelleNote)
            return erreur(QStringLiteral("argument inattendu « %1 »").arg(mots.constFirst()));
        commande.texte = mots.join(u' ');
    }
    // The instance would drop it: better said here than reported as sent.
    if (message_de(commande).size() > TAILLE_MAX_MESSAGE)
        return erreur(
            QStringLiteral("texte trop long (%1 octets au plus)").arg(TAILLE_MAX_MESSAGE));
    lu.commande = commande;
    return lu;
}

QByteArray message_de(const Commande& commande)
{
    for (const Nom& nom : COMMANDES) {
        if (nom.action != commande.action)
            continue;
        QJsonObject objet{{QStringLiteral("commande"), QLatin1String(nom.option)}};
        if (!commande.texte.isEmpty())
            objet.insert(QStringLiteral("texte"), commande.texte);
        return QJsonDocument(objet).toJson(QJsonDocument::Compact) + '\n';
    }
    return {};
}

std::optional<Commande> commande_de(const QByteArray& ligne)
{
    QJsonParseError echec{};
    const QJsonDocument document = QJsonDocument::fromJson(ligne, &echec);
    if (echec.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject objet = document.object();
    const QJsonValue texte = objet.value(u"texte");
    for (const Nom& nom : COMMANDES) {
        if (objet.value(u"commande") != QLatin1String(nom.option))
            continue;
        Commande commande{nom.action, {}};
        if (texte.isString() && nom.action == Commande::Action::NouvelleNote)
            commande.texte = texte.toString();
        else if (!texte.isUndefined())
            return std::nullopt;
        return commande;
    }
    return std::nullopt;
}

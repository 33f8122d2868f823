#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// What the desktop says of the shortcuts it holds for the program: for each id, how the user
// triggers it, in the desktop's own words (empty when it says nothing). An id it was asked
// for and does not hold is missing.
using Declencheurs = QMap<int, QString>;

// Who refused a combination, which the user is told: the system (most often because another
// program holds the keys), or the desktop through its portal (itself, or the user asked by it).
enum class Refus { Systeme, Bureau };

// What the shortcut registry needs of the window system: hold a key combination for an id,
// let it go, and recognise its presses among the native messages. Every call comes from the
// GUI thread. Modifier flags and key codes are those of analyser_combinaison.
//
// A platform that answers over the bus (the desktop's portal) takes a combination at once and
// tells its fate later through the signals; X11 and Windows answer in the call and never emit.
class PlateformeRaccourcis : public QObject
{
    Q_OBJECT

public:
    ~PlateformeRaccourcis() override = default;

    // Holds the combination for `identifiant`, which holds nothing at this point. False when
    // the system refuses it (most often: another program holds it already).
    virtual bool enregistrer(int identifiant, unsigned modificateurs, unsigned code) = 0;
    // Lets the id's combination go; nothing happens when it holds none.
    virtual void liberer(int identifiant) = 0;
    // The id whose combination this native message reports as pressed, once per press of the
    // keys, however long they are held. Sees every native message of the thread; never
    // consumes one.
    virtual std::optional<int> identifiant_presse(const QByteArray& type, void* message) = 0;

signals:
    // A press that came some other way than a native message.
    void presse(int identifiant);
    // Ids that enregistrer took and `refus` refused afterwards: they hold nothing.
    void refusees(const QList<int>& identifiants, Refus refus);
    // What the desktop now says of the shortcuts; nothing when it no longer says anything.
    void decrits(const std::optional<Declencheurs>& declencheurs);
};

// The window system this program runs on. Where it offers no global shortcut (no X11
// connection), every registration is refused.
std::unique_ptr<PlateformeRaccourcis> plateforme_raccourcis();

// The opening words of the notice that names the combinations the system refused, which follow
// them: it says who refused them, as users know it.
QString texte_raccourcis_refuses();
// The journal's record of a combination the system refused, given its quoted text.
QString ligne_raccourci_refuse(const QString& texte);

#pragma once

#include "combinaison.h"
#include "raccourci_plateforme.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

// The system-wide shortcuts: registers combination texts under ids and turns their presses,
// seen through Qt's native event filter or reported by the platform, into `declenche`.
class RaccourcisGlobaux : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit RaccourcisGlobaux(std::unique_ptr<PlateformeRaccourcis> plateforme,
                               QObject* parent = nullptr);
    ~RaccourcisGlobaux() override;

    // Registers the combination under the id in place of its previous one. An unreadable
    // text leaves the id as it was; a refused one leaves it with nothing. Both are logged.
    bool enregistrer(int identifiant, const QString& combinaison);
    // Registers several (id, text) pairs in order, after releasing every id whose text reads,
    // so that two ids may swap their combinations. Gives the texts not registered, in order;
    // those the system refuses later come through `refusees`.
    QStringList poser(const QList<std::pair<int, QString>>& raccourcis);
    void liberer_tout();

    // Ids registered at least once since the last liberer_tout, in order of first success.
    const QList<int>& enregistres() const { return _enregistres; }
    // What the desktop last said of the shortcuts it holds; nothing where it holds none
    // (X11 grabs, Windows).
    const std::optional<Declencheurs>& declencheurs() const { return _declencheurs; }

    // Emits `declenche` for a press of a listed id. Never consumes a message.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* resultat) override;

signals:
    void declenche(int identifiant);
    // Texts that the system took and `refus` refused afterwards, in the order of the ids.
    void refusees(const QStringList& textes, Refus refus);
    void decrits(const std::optional<Declencheurs>& declencheurs);

private:
    bool _enregistrer(int identifiant, const QString& texte, const Combinaison& combinaison);
    void _sur_refus(const QList<int>& identifiants, Refus refus);

    std::unique_ptr<PlateformeRaccourcis> _plateforme;
    QList<int> _enregistres;
    // The text each id was last given, to name it in a later refusal.
    QMap<int, QString> _textes;
    std::optional<Declencheurs> _declencheurs;
};

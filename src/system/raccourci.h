#pragma once

#include "combinaison.h"
#include "raccourci_plateforme.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>
#include <utility>

// The system-wide shortcuts: registers combination texts under ids and turns their presses,
// seen through Qt's native event filter, into `declenche`.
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
    // so that two ids may swap their combinations. Gives the texts not registered, in order.
    QStringList poser(const QList<std::pair<int, QString>>& raccourcis);
    void liberer_tout();

    // Ids registered at least once since the last liberer_tout, in order of first success.
    const QList<int>& enregistres() const { return _enregistres; }

    // Emits `declenche` for a press of a listed id. Never consumes a message.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* resultat) override;

signals:
    void declenche(int identifiant);

private:
    bool _enregistrer(int identifiant, const QString& texte, const Combinaison& combinaison);

    std::unique_ptr<PlateformeRaccourcis> _plateforme;
    QList<int> _enregistres;
};

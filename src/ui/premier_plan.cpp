#include "premier_plan.h"

#include "fenetre_note.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace {

// Watches every event of the application while it keeps at least one window.
class Gardien : public QObject
{
public:
    explicit Gardien(QObject* parent)
        : QObject(parent)
    {
    }

    void garder(QWidget* fenetre)
    {
        if (_fenetres.isEmpty())
            qApp->installEventFilter(this);
        _fenetres << fenetre;
        connect(fenetre, &QObject::destroyed, this, [this](QObject* detruite) {
            _fenetres.removeIf([detruite](const QPointer<QWidget>& f) {
                return !f || static_cast<QObject*>(f.data()) == detruite;
            });
            if (_fenetres.isEmpty())
                qApp->removeEventFilter(this);
        });
    }

    bool eventFilter(QObject* objet, QEvent* evenement) override
    {
        const QEvent::Type genre = evenement->type();
        if (genre != QEvent::Show && genre != QEvent::WindowActivate
            && genre != QEvent::MouseButtonPress)
            return false;
        if (!objet->isWidgetType())
            return false;
        const auto* widget = static_cast<QWidget*>(objet);
        // A press reaches the widget under the mouse; showing and activation reach every
        // widget of the window as well.
        if (genre != QEvent::MouseButtonPress && !widget->isWindow())
            return false;
        QWidget* fenetre = widget->window();
        if (qobject_cast<FenetreNote*>(fenetre)
            || (genre == QEvent::Show && _fenetres.contains(fenetre)))
            _relever_plus_tard();
        return false;
    }

private:
    // After the event: the note's own mapping or raise has then been asked for, and a window
    // manager handles requests in order.
    void _relever_plus_tard()
    {
        if (_en_attente)
            return;
        _en_attente = true;
        QTimer::singleShot(0, this, [this] {
            _en_attente = false;
            for (QWidget* fenetre : std::as_const(_fenetres))
                if (fenetre && fenetre->isVisible())
                    fenetre->raise();
        });
    }

    QList<QPointer<QWidget>> _fenetres;
    bool _en_attente = false;
};

} // namespace

void garder_au_premier_plan(QWidget* fenetre)
{
    static QPointer<Gardien> gardien;
    if (!gardien)
        gardien = new Gardien(qApp);
    gardien->garder(fenetre);
}

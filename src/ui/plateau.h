#pragma once

#include <QSystemTrayIcon>

#include <memory>

class QAction;
class QMenu;

// The icon of the program: a yellow sheet with a folded corner and two ruled lines, drawn
// afresh on each call.
QIcon icone_memoli();

// The tray icon: turns the user's choices into signals and shows notices. It knows nothing
// of notes; the menu's variable parts are whatever the last mettre_a_jour set.
class Plateau : public QSystemTrayIcon
{
    Q_OBJECT

public:
    explicit Plateau(QObject* parent = nullptr);
    ~Plateau() override;

    void mettre_a_jour(bool visible, bool corbeille_pleine);
    void signaler(const QString& titre, const QString& message);
    // For the notice of a start-up incident: on X11 it waits up to 3 s for the tray to
    // place the icon, so that it shows beside it.
    void signaler_au_demarrage(const QString& titre, const QString& message);

    QMenu* menu() const { return _menu.get(); }
    QAction* action_basculer() const { return _action_basculer; }
    QAction* action_restaurer() const { return _action_restaurer; }

signals:
    void nouvelle();
    void basculer();
    void restaurer();
    void toutes();
    void historique();
    void reglages();
    void quitter();

private:
    void _sur_activation(QSystemTrayIcon::ActivationReason raison);
    void _signaler_une_fois_place(const QString& titre, const QString& message, int essais);

    // The tray icon only refers to its context menu; this object owns it.
    std::unique_ptr<QMenu> _menu;
    QAction* _action_basculer = nullptr;
    QAction* _action_restaurer = nullptr;
};

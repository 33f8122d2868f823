#include "plateau.h"

#include "journal.h"
#include "modele.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>

namespace {

constexpr int DUREE_NOTICE_MS = 8000;
constexpr int ESSAIS_PLACEMENT = 60; // 3 s
constexpr int PAS_PLACEMENT_MS = 50;

} // namespace

QIcon icone_memoli()
{
    QPixmap image(64, 64);
    image.fill(Qt::transparent);
    QPainter peintre(&image);
    peintre.setRenderHint(QPainter::Antialiasing);

    QPainterPath feuille;
    feuille.moveTo(8, 8);
    feuille.lineTo(56, 8);
    feuille.lineTo(56, 40);
    feuille.lineTo(40, 56);
    feuille.lineTo(8, 56);
    feuille.closeSubpath();
    peintre.fillPath(feuille, QColor(couleur_papier(QStringLiteral("jaune"))));
    const QPen contour(QColor(0x8d, 0x7b, 0x1f), 1);
    peintre.setPen(contour);
    peintre.drawPath(feuille);

    QPainterPath coin;
    coin.moveTo(56, 40);
    coin.lineTo(40, 40);
    coin.lineTo(40, 56);
    coin.closeSubpath();
    peintre.fillPath(coin, QColor(0xe8, 0xd9, 0x8a));
    peintre.drawPath(coin);

    peintre.setPen(QPen(QColor(0x6b, 0x6b, 0x6b), 1));
    peintre.drawLine(16, 20, 48, 20);
    peintre.drawLine(16, 30, 48, 30);
    peintre.end();
    return QIcon(image);
}

Plateau::Plateau(QObject* parent)
    : QSystemTrayIcon(icone_memoli(), parent)
    , _menu(std::make_unique<QMenu>())
{
    setToolTip(QStringLiteral("Memoli"));

    const auto entree = [this](const QString& texte, void (Plateau::*signal)()) {
        QAction* action = _menu->addAction(texte);
        connect(action, &QAction::triggered, this, signal);
        return action;
    };
    entree(QStringLiteral("Nouvelle note"), &Plateau::nouvelle);
    _action_basculer = entree(QStringLiteral("Masquer les memoli"), &Plateau::basculer);
    _action_restaurer =
        entree(QStringLiteral("Restaurer la dernière note supprimée"), &Plateau::restaurer);
    _action_restaurer->setEnabled(false);
    // Entries beyond the first ones stand in a group of their own, so that the others keep
    // their places: the first three from the top, the last two from the bottom.
    _menu->addSeparator();
    entree(QStringLiteral("Toutes les notes…"), &Plateau::toutes);
    entree(QStringLiteral("Historique…"), &Plateau::historique);
    _menu->addSeparator();
    entree(QStringLiteral("Réglages…"), &Plateau::reglages);
    entree(QStringLiteral("Quitter"), &Plateau::quitter);
    setContextMenu(_menu.get());

    connect(this, &QSystemTrayIcon::activated, this, &Plateau::_sur_activation);
}

Plateau::~Plateau() = default;

void Plateau::mettre_a_jour(bool visible, bool corbeille_pleine)
{
    _action_basculer->setText(visible ? QStringLiteral("Masquer les memoli")
                                      : QStringLiteral("Afficher les memoli"));
    _action_restaurer->setEnabled(corbeille_pleine);
}

void Plateau::signaler(const QString& titre, const QString& message)
{
    // Without a tray host a notice would show nowhere, or in a corner of the screen.
    if (!isSystemTrayAvailable()) {
        Journal(QStringLiteral("memoli.plateau"))
            .warning(QStringLiteral("avis sans zone de notification : %1").arg(message));
        return;
    }
    showMessage(titre, message, icone_memoli(), DUREE_NOTICE_MS);
}

void Plateau::signaler_au_demarrage(const QString& titre, const QString& message)
{
    _signaler_une_fois_place(titre, message, ESSAIS_PLACEMENT);
}

void Plateau::_signaler_une_fois_place(const QString& titre, const QString& message, int essais)
{
    // An X11 tray embeds the icon a little after show(), or once the panel itself has
    // started. Until then the icon has no geometry, or sits at the origin as a window of its
    // own: a notice asked for meanwhile would be dropped or shown in a corner of the screen.
    // Elsewhere (Windows, a StatusNotifier tray) the icon is placed at once or never reports
    // a place, and waiting would only delay the notice.
    const QRect ou = geometry();
    const bool en_attente = QGuiApplication::platformName() == u"xcb" && isVisible()
                         && (ou.isEmpty() || ou.topLeft() == QPoint(0, 0));
    if (essais > 0 && en_attente) {
        QTimer::singleShot(PAS_PLACEMENT_MS, this, [this, titre, message, essais] {
            _signaler_une_fois_place(titre, message, essais - 1);
        });
        return;
    }
    signaler(titre, message);
}

void Plateau::_sur_activation(QSystemTrayIcon::ActivationReason raison)
{
    if (raison == QSystemTrayIcon::Trigger)
        emit basculer();
}

#include "zone_editeur.h"

#include "modele.h"
#include "premier_plan.h"
#include "zone.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <vector>

namespace {

const QString INSTRUCTION = QStringLiteral("Trace la zone d'affichage — Échap pour annuler");
const QColor VOILE(0, 0, 0, 120);
const QColor BLANC(0xff, 0xff, 0xff);
const QColor ROUGE_CLAIR(0xff, 0x8a, 0x8a); // a rectangle too small to be a zone
constexpr int EPAISSEUR_CONTOUR = 2;
constexpr int RETRAIT_TEXTE = 6;

// Positions are taken on the desktop, not on the overlay: the drawn zone then lies where the
// user drew it even if the window system placed the overlay elsewhere than asked.
QPoint position_bureau(const QMouseEvent* evenement)
{
    return evenement->globalPosition().toPoint();
}

// Where the size of the drawn rectangle is written: inside its top left corner when it fits
// there, else below the rectangle, or above it when the overlay ends first. Never cut off: a
// click without a move still shows "0 × 0".
QRect place_des_dimensions(const QRect& trace, const QSize& taille, const QRect& voile)
{
    QRect place(trace.topLeft() + QPoint(RETRAIT_TEXTE, RETRAIT_TEXTE), taille);
    if (!trace.adjusted(RETRAIT_TEXTE, RETRAIT_TEXTE, -RETRAIT_TEXTE, -RETRAIT_TEXTE)
             .contains(place)) {
        place.moveTopLeft(QPoint(trace.left(), trace.top() + trace.height() + RETRAIT_TEXTE));
        if (place.bottom() > voile.bottom())
            place.moveBottom(trace.top() - RETRAIT_TEXTE);
    }
    place.moveLeft(
        std::max(voile.left(), std::min(place.left(), voile.right() + 1 - taille.width())));
    place.moveTop(
        std::max(voile.top(), std::min(place.top(), voile.bottom() + 1 - taille.height())));
    return place;
}

} // namespace

Rect rectangle_entre(const QPoint& depart, const QPoint& arrivee)
{
    return {qMin(depart.x(), arrivee.x()), qMin(depart.y(), arrivee.y()),
            borner_int(qAbs(qint64(depart.x()) - arrivee.x())),
            borner_int(qAbs(qint64(depart.y()) - arrivee.y()))};
}

bool est_acceptable(const Rect& rect)
{
    return rect.largeur >= ZONE_LARGEUR_MIN && rect.hauteur >= ZONE_HAUTEUR_MIN;
}

std::optional<Rect> demander_zone()
{
    const QScreen* primaire = QGuiApplication::primaryScreen();
    if (!primaire)
        return std::nullopt;
    const QRect virtuel = primaire->virtualGeometry();
    auto* selecteur =
        new SelecteurZone({virtuel.x(), virtuel.y(), virtuel.width(), virtuel.height()});

    std::vector<Rect> choix;
    QObject::connect(selecteur, &SelecteurZone::zone_choisie, selecteur,
                     [&choix](const Rect& zone) { choix.push_back(zone); });
    QEventLoop boucle;
    QObject::connect(selecteur, &QObject::destroyed, &boucle, &QEventLoop::quit);
    selecteur->setAttribute(Qt::WA_DeleteOnClose);
    // Opened from the modal settings dialog, it must take the mouse and keys above it.
    selecteur->setWindowModality(Qt::ApplicationModal);
    // Not the full-screen state: Windows and the X11 window managers give a full-screen
    // window one monitor, and the zone may span several.
    selecteur->show();
    selecteur->activateWindow();
    boucle.exec();

    if (choix.empty())
        return std::nullopt;
    return choix.front();
}

SelecteurZone::SelecteurZone(const Rect& bureau_)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , bureau(bureau_)
{
    // An X11 window manager would keep a window that is not full screen below its panels,
    // or within one monitor: the overlay places itself.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        setWindowFlag(Qt::BypassWindowManagerHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::CrossCursor);
    setGeometry(bureau.x, bureau.y, bureau.largeur, bureau.hauteur);
    garder_au_premier_plan(this);
}

std::optional<Rect> SelecteurZone::trace() const
{
    if (!_depart || !_arrivee)
        return std::nullopt;
    return rectangle_entre(*_depart, *_arrivee);
}

void SelecteurZone::debuter(const QPoint& point)
{
    _depart = point;
    _arrivee = point;
    update();
}

void SelecteurZone::etendre(const QPoint& point)
{
    if (!_depart)
        return;
    _arrivee = point;
    update();
}

void SelecteurZone::valider()
{
    const std::optional<Rect> rect = trace();
    if (!rect || !est_acceptable(*rect))
        return;
    emit zone_choisie(*rect);
    close();
}

void SelecteurZone::annuler()
{
    _depart.reset();
    _arrivee.reset();
    close();
}

void SelecteurZone::mousePressEvent(QMouseEvent* evenement)
{
    debuter(position_bureau(evenement));
}

void SelecteurZone::mouseMoveEvent(QMouseEvent* evenement)
{
    etendre(position_bureau(evenement));
}

void SelecteurZone::mouseReleaseEvent(QMouseEvent*)
{
    valider();
}

void SelecteurZone::keyPressEvent(QKeyEvent* evenement)
{
    switch (evenement->key()) {
    case Qt::Key_Escape:
        annuler();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        valider();
        break;
    default:
        break; // no other key does anything here, nor reaches the dialog below
    }
}

void SelecteurZone::paintEvent(QPaintEvent*)
{
    QPainter peintre(this);
    peintre.fillRect(rect(), VOILE);
    const std::optional<Rect> rect_trace = trace();
    if (!rect_trace) {
        _ecrire_l_instruction(peintre);
        return;
    }
    const QRect local(mapFromGlobal(QPoint(rect_trace->x, rect_trace->y)),
                      QSize(rect_trace->largeur, rect_trace->hauteur));
    peintre.setCompositionMode(QPainter::CompositionMode_Clear);
    peintre.fillRect(local, Qt::transparent);
    peintre.setCompositionMode(QPainter::CompositionMode_SourceOver);

    peintre.setPen(QPen(est_acceptable(*rect_trace) ? BLANC : ROUGE_CLAIR, EPAISSEUR_CONTOUR));
    peintre.drawRect(local);
    const QString dimensions =
        QStringLiteral("%1 × %2").arg(rect_trace->largeur).arg(rect_trace->hauteur);
    const QSize taille = peintre.fontMetrics().size(Qt::TextSingleLine, dimensions);
    peintre.drawText(place_des_dimensions(local, taille, rect()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, dimensions);
}

void SelecteurZone::_ecrire_l_instruction(QPainter& peintre)
{
    // Centred on the whole overlay, the text would straddle the seam between two screens side
    // by side, and on one screen it would cross the settings dialog, which opens in the middle.
    const QScreen* primaire = QGuiApplication::primaryScreen();
    const QRect ecran =
        primaire ? QRect(mapFromGlobal(primaire->geometry().topLeft()), primaire->geometry().size())
                 : rect();
    QRect place(QPoint(), peintre.fontMetrics().size(Qt::TextSingleLine, INSTRUCTION));
    place.moveCenter(QPoint(ecran.center().x(), ecran.top() + ecran.height() / 6));
    peintre.setPen(BLANC);
    peintre.drawText(place, Qt::AlignCenter | Qt::TextDontClip, INSTRUCTION);
}

#include "fenetre_note.h"

#include "editeur_note.h"
#include "flottante.h"
#include "modele.h"
#include "zone.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QBackingStore>
#include <QBitmap>
#include <QCache>
#include <QCloseEvent>
#include <QColor>
#include <QContextMenuEvent>
#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QHashFunctions>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPen>
#include <QPixmap>
#include <QPointer>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

QT_BEGIN_NAMESPACE
// The blur of Qt's own drop shadow. QtWidgets exports it but declares it in no header; using it
// keeps the shared shadow identical to the one the stock effect draws. This declaration was
// checked against its definition in qpixmapfilter.cpp of Qt 6.4.2, the Qt this is built and
// tested with; TestFenetreNote compares the result with the stock effect pixel by pixel, so a
// change of that function in another Qt shows there.
Q_WIDGETS_EXPORT void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality,
                                   bool alphaOnly, int transposed = 0);
QT_END_NAMESPACE

namespace {

// The paper's drop shadow, drawn as Qt's own but without its cost on every repaint: the stock
// effect renders the whole paper offscreen and blurs it again at each keystroke or caret blink.
// Here the blurred shadow is computed once per size and shared by every note of that size (it
// depends only on the paper's shape: every palette colour is opaque), and the paper is then
// painted straight into the window, only where something changed. Its parent is the paper.
class OmbrePapier : public QGraphicsDropShadowEffect
{
public:
    using QGraphicsDropShadowEffect::QGraphicsDropShadowEffect;

protected:
    void draw(QPainter* peintre) override;
};

// What the shadow image depends on, besides the paper's shape (which its size sets).
struct CleOmbre
{
    QSizeF taille_source; // the paper, in its own coordinates
    QPointF place_source; // the paper's corner in the padded image, device pixels
    QSize taille_image;   // the padded image, in pixels of the device
    qreal ratio = 1;      // device pixel ratio
    qreal rayon = 0;
    QPointF decalage;
    QRgb couleur = 0;

    bool operator==(const CleOmbre& autre) const
    {
        return taille_source == autre.taille_source && place_source == autre.place_source
            && taille_image == autre.taille_image && ratio == autre.ratio && rayon == autre.rayon
            && decalage == autre.decalage && couleur == autre.couleur;
    }
};

size_t qHash(const CleOmbre& cle, size_t graine = 0)
{
    return qHashMulti(graine, cle.taille_source.width(), cle.taille_source.height(),
                      cle.place_source.x(), cle.place_source.y(), cle.taille_image.width(),
                      cle.taille_image.height(), cle.ratio, cle.rayon, cle.decalage.x(),
                      cle.decalage.y(), cle.couleur);
}

// Shadows of the sizes in use, shared by every note. A note of 240 × 200 takes about 220 KB;
// this holds a score of sizes, and a size pushed out is only computed again.
QCache<CleOmbre, QImage>& ombres()
{
    static QCache<CleOmbre, QImage> cache(4096); // cost in KB
    return cache;
}

// The drop shadow of `source` as Qt's drop-shadow filter makes it: the source's alpha moved by
// the offset, blurred, then filled with the colour.
QImage ombre_de(const QPixmap& source, const QPointF& decalage, qreal rayon, const QColor& couleur)
{
    QImage alpha(source.size(), QImage::Format_ARGB32_Premultiplied);
    alpha.setDevicePixelRatio(source.devicePixelRatio());
    alpha.fill(0);
    QPainter peintre(&alpha);
    peintre.setCompositionMode(QPainter::CompositionMode_Source);
    peintre.drawPixmap(decalage, source);
    peintre.end();

    QImage ombre(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    ombre.setDevicePixelRatio(source.devicePixelRatio());
    ombre.fill(0);
    peintre.begin(&ombre);
    qt_blurImage(&peintre, alpha, rayon, false, true);
    peintre.end();

    peintre.begin(&ombre);
    peintre.setCompositionMode(QPainter::CompositionMode_SourceIn);
    peintre.fillRect(ombre.rect(), couleur);
    peintre.end();
    return ombre;
}

// Qt keeps a rectangle as its two corners and computes them in int: a stored geometry near
// the limits of int (a hand-edited file) would overflow there. Far beyond any desktop, this
// bound leaves Qt room for its own sums.
QRect rect_pour_qt(const Rect& r)
{
    constexpr int LIMITE = QWIDGETSIZE_MAX;
    return {std::clamp(r.x, -LIMITE, LIMITE), std::clamp(r.y, -LIMITE, LIMITE),
            std::clamp(r.largeur, 0, LIMITE), std::clamp(r.hauteur, 0, LIMITE)};
}

// What a screen reader says of a note window, "Note jaune : Courses", worked out when it asks:
// kept up to date on every keystroke, the title would cost each one a pass over the text. The
// window's title stays "Memoli" for the window system.
class NoteAccessible : public QAccessibleWidget
{
public:
    explicit NoteAccessible(FenetreNote* fenetre)
        : QAccessibleWidget(fenetre, QAccessible::Window)
    {
    }

    QString text(QAccessible::Text quoi) const override
    {
        if (quoi != QAccessible::Name)
            return QAccessibleWidget::text(quoi);
        const Note& note = static_cast<FenetreNote*>(widget())->note();
        return QStringLiteral("Note %1 : %2").arg(note.couleur, titre(note.texte));
    }
};

QAccessibleInterface* interface_accessible(const QString& classe, QObject* objet)
{
    if (classe == QLatin1String("FenetreNote"))
        return new NoteAccessible(static_cast<FenetreNote*>(objet));
    return nullptr;
}

} // namespace

void OmbrePapier::draw(QPainter* peintre)
{
    // QWidget::render() and grab() lead the paper's own painting through a path where, drawn
    // straight, it lands off its place: those get the stock drawing. Only the window's own
    // repaints, into its backing store, take the shared shadow.
    const auto* papier = qobject_cast<const QWidget*>(parent());
    QBackingStore* magasin = papier ? papier->window()->backingStore() : nullptr;
    // The paper in the coordinates of the device, and the padded image around it, as the stock
    // effect places them.
    const QRectF source = sourceBoundingRect(Qt::DeviceCoordinates);
    if (!magasin || peintre->device() != magasin->paintDevice() || source.isEmpty()
        || (blurRadius() <= 0 && offset().isNull())) {
        QGraphicsDropShadowEffect::draw(peintre);
        return;
    }
    const QRect cadre = boundingRectFor(source).toAlignedRect();
    const qreal ratio = peintre->device()->devicePixelRatio();
    const CleOmbre cle{sourceBoundingRect(Qt::LogicalCoordinates).size(),
                       source.topLeft() - QPointF(cadre.topLeft()),
                       cadre.size() * ratio,
                       ratio,
                       blurRadius(),
                       offset(),
                       color().rgba()};
    QImage ombre;
    if (const QImage* connue = ombres().object(cle)) {
        ombre = *connue;
    } else {
        // The first note of this size pays what the stock effect pays on every repaint.
        const QPixmap rendu =
            sourcePixmap(Qt::DeviceCoordinates, nullptr, PadToEffectiveBoundingRect);
        if (rendu.isNull())
            return;
        ombre = ombre_de(rendu, offset(), blurRadius(), color());
        ombres().insert(cle, new QImage(ombre), int(ombre.sizeInBytes() / 1024) + 1);
    }

    const QTransform transformation = peintre->worldTransform();
    peintre->setWorldTransform(QTransform());
    peintre->drawImage(cadre.topLeft(), ombre);
    peintre->setWorldTransform(transformation);
    // Straight into the window and clipped to the region being repainted: a caret blink
    // repaints the caret, not the whole paper.
    drawSource(peintre);
}

PapierNote::PapierNote(QWidget* parent)
    : QFrame(parent)
{
}

void PapierNote::colorer(const QColor& fond)
{
    if (fond == _fond)
        return;
    _fond = fond;
    update();
}

void PapierNote::arrondir(bool arrondi)
{
    _arrondi = arrondi;
    update();
}

void PapierNote::paintEvent(QPaintEvent*)
{
    if (!_arrondi) {
        QPainter(this).fillRect(rect(), _fond);
        return;
    }
    // The outline Qt's style sheets give a background with a border radius, filled the way
    // they fill it: the paper looks as it did when it was styled by one.
    const QRectF r(rect());
    const qreal d = 2 * RAYON;
    QPainterPath contour;
    contour.moveTo(r.x() + RAYON, r.y());
    contour.lineTo(r.right() - RAYON, r.y());
    contour.arcTo(r.right() - d, r.y(), d, d, 90, -90);
    contour.lineTo(r.right(), r.bottom() - RAYON);
    contour.arcTo(r.right() - d, r.bottom() - d, d, d, 0, -90);
    contour.lineTo(r.x() + RAYON, r.bottom());
    contour.arcTo(r.x(), r.bottom() - d, d, d, 270, -90);
    contour.lineTo(r.x(), r.y() + RAYON);
    contour.arcTo(r.x(), r.y(), d, d, 180, -90);
    contour.closeSubpath();
    QPainter peintre(this);
    peintre.setRenderHint(QPainter::Antialiasing);
    peintre.fillPath(contour, _fond);
}

BoutonFermer::BoutonFermer(QWidget* parent)
    : QToolButton(parent)
{
    // Repainted when the pointer comes and goes.
    setAttribute(Qt::WA_Hover);
}

void BoutonFermer::colorer(const QColor& normale, const QColor& survolee)
{
    _normale = normale;
    _survolee = survolee;
    update();
}

void BoutonFermer::paintEvent(QPaintEvent*)
{
    QPainter peintre(this);
    peintre.setFont(font());
    peintre.setPen(underMouse() ? _survolee : _normale);
    peintre.drawText(rect(), Qt::AlignCenter, text());
}

Poignee::Poignee(FenetreNote* fenetre, QWidget* parent)
    : QWidget(parent)
    , _fenetre(fenetre)
{
    setFixedSize(COTE_POIGNEE, COTE_POIGNEE);
    setCursor(Qt::SizeFDiagCursor);
    setAccessibleName(QStringLiteral("Redimensionner la note"));
}

void Poignee::mousePressEvent(QMouseEvent* event)
{
    _fenetre->commencer_redimensionnement(event->globalPosition().toPoint());
    event->accept();
}

void Poignee::mouseMoveEvent(QMouseEvent* event)
{
    _fenetre->poursuivre_redimensionnement(event->globalPosition().toPoint());
    event->accept();
}

void Poignee::mouseReleaseEvent(QMouseEvent* event)
{
    _fenetre->terminer_redimensionnement();
    event->accept();
}

void Poignee::paintEvent(QPaintEvent*)
{
    // Three strokes and no background, so the paper shows through.
    QPainter peintre(this);
    peintre.setRenderHint(QPainter::Antialiasing, false);
    peintre.setPen(QPen(_fenetre->sombre() ? QColor(255, 255, 255, 90) : QColor(0, 0, 0, 70), 1));
    for (const int d : {3, 6, 9})
        peintre.drawLine(width() - d, height() - 2, width() - 2, height() - d);
}

FenetreNote::FenetreNote(Note& note, const Rect& zone_initiale)
    : QWidget(nullptr, genre_flottante() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::NoDropShadowWindowHint)
    , zone(zone_initiale)
    , _note(note)
{
    static const bool fabrique = (QAccessible::installFactory(interface_accessible), true);
    Q_UNUSED(fabrique)
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Memoli"));

    auto* disposition = new QVBoxLayout(this);
    disposition->setContentsMargins(MARGE_OMBRE, MARGE_OMBRE, MARGE_OMBRE, MARGE_OMBRE);

    _papier = new PapierNote(this);
    _papier->setObjectName(QStringLiteral("papier"));
    auto* ombre = new OmbrePapier(_papier);
    ombre->setBlurRadius(16);
    ombre->setOffset(0, 2);
    ombre->setColor(QColor(0, 0, 0, 90));
    _papier->setGraphicsEffect(ombre);
    auto* disposition_papier = new QVBoxLayout(_papier);
    disposition_papier->setContentsMargins(0, 0, 0, 0);
    disposition_papier->setSpacing(0);
    disposition->addWidget(_papier);

    _entete = new QWidget(_papier);
    _entete->setFixedHeight(HAUTEUR_ENTETE);
    auto* disposition_entete = new QHBoxLayout(_entete);
    disposition_entete->setContentsMargins(8, 0, 2, 0);

    _etiquette_titre = new QLabel(_entete);
    _etiquette_titre->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A title such as "<b>" is text typed by the user, not markup.
    _etiquette_titre->setTextFormat(Qt::PlainText);
    // A 40-character title would otherwise hold a collapsed note wider than 140.
    _etiquette_titre->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont gras = _etiquette_titre->font();
    gras.setWeight(QFont::DemiBold);
    _etiquette_titre->setFont(gras);
    _etiquette_titre->hide();
    disposition_entete->addWidget(_etiquette_titre, 1);

    _bouton_fermer = new BoutonFermer(_entete);
    _bouton_fermer->setText(QStringLiteral("×"));
    _bouton_fermer->setCursor(Qt::ArrowCursor);
    _bouton_fermer->setFixedSize(18, 18);
    QFont signe = _bouton_fermer->font();
    signe.setPixelSize(14);
    _bouton_fermer->setFont(signe);
    // Its sign means nothing to a screen reader; it puts the note in the trash.
    _bouton_fermer->setAccessibleName(QStringLiteral("Supprimer la note"));
    // Right-aligned: alone in the header (title hidden), it would otherwise be centred.
    disposition_entete->addWidget(_bouton_fermer, 0, Qt::AlignRight);
    connect(_bouton_fermer, &QToolButton::clicked, this, [this] {
        const QString id = _note.id;
        emit suppression_demandee(id);
    });
    disposition_papier->addWidget(_entete);

    _editeur = new EditeurNote(_papier);
    _editeur->setAccessibleName(QStringLiteral("Texte de la note"));
    // Qt's scroll-area minimum (about 84 pixels high) would hold a note above 140 × 90.
    _editeur->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // The paper shows through, and the text keeps its distance from the paper's edges.
    _editeur->viewport()->setAutoFillBackground(false);
    _editeur->espacer(QMargins(8, 4, 8, 8));
    connect(_editeur, &QTextEdit::textChanged, this, &FenetreNote::_sur_texte);
    connect(_editeur, &EditeurNote::zoom_demande, this, &FenetreNote::changer_zoom);
    disposition_papier->addWidget(_editeur, 1);

    _poignee = new Poignee(this, _papier);

    // Also while the note is collapsed and its editor hidden.
    _raccourci(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { emit recherche_demandee(); });
    _raccourci(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { basculer_repli(); });
    _raccourci(QKeySequence(Qt::CTRL | Qt::Key_Tab), [this] {
        const QString id = _note.id;
        emit voisine_demandee(id, 1);
    });
    // Named with Tab, not Backtab: Shift+Tab arrives as Backtab, but Qt matches a real key
    // press by the keys it could mean (Ctrl+Shift+Tab, Ctrl+Backtab), never as
    // Ctrl+Shift+Backtab. A Backtab without a key code, as tests send, Qt retries as Tab.
    _raccourci(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), [this] {
        const QString id = _note.id;
        emit voisine_demandee(id, -1);
    });
    // Alt+Shift+arrows never reach the note under openbox (they send the window to another
    // desktop) and Alt+Shift switches the keyboard layout on Windows: Alt and the letters laid
    // out as the arrows (J, L, I, K) resize on every desktop, Alt+Shift+arrows where they can.
    struct Touches
    {
        Qt::Key fleche;
        Qt::Key lettre;
        QPoint sens;
    };
    const Touches touches[] = {{Qt::Key_Left, Qt::Key_J, {-1, 0}},
                               {Qt::Key_Right, Qt::Key_L, {1, 0}},
                               {Qt::Key_Up, Qt::Key_I, {0, -1}},
                               {Qt::Key_Down, Qt::Key_K, {0, 1}}};
    for (const auto& [fleche, lettre, sens] : touches) {
        const QPoint pas = sens * PAS_CLAVIER;
        _raccourci(QKeySequence(Qt::ALT | fleche),
                   [this, pas] { deplacer_par_clavier(pas.x(), pas.y()); });
        const auto redimensionner = [this, pas] { redimensionner_par_clavier(pas.x(), pas.y()); };
        _raccourci(QKeySequence(Qt::ALT | lettre), redimensionner);
        _raccourci(QKeySequence(Qt::ALT | Qt::SHIFT | fleche), redimensionner);
    }

    // Runs the text handler: the note gets the editor's normalised plain text.
    _editeur->setPlainText(_note.texte);
    _editeur->setVisible(!_note.repliee);
    _etiquette_titre->setVisible(_note.repliee);
    // As stored, unclamped, until the first gesture or zone change.
    setGeometry(rect_pour_qt(_note.geometrie()));
    _placer_poignee();
    rafraichir();
}

Rect FenetreNote::geometrie() const
{
    const QRect g = geometry();
    const int d = MARGE_OMBRE - _marge;
    return {borner_int(qint64(g.x()) - d), borner_int(qint64(g.y()) - d),
            borner_int(qint64(g.width()) + 2 * d), borner_int(qint64(g.height()) + 2 * d)};
}

void FenetreNote::poser(const Rect& r)
{
    setGeometry(_fenetre_pour(r));
    _note.poser(r);
}

void FenetreNote::montrer_ombre(bool ombre)
{
    const int marge = ombre ? MARGE_OMBRE : 0;
    if (marge == _marge)
        return;
    const Rect g = geometrie();
    _marge = marge;
    layout()->setContentsMargins(marge, marge, marge, marge);
    _papier->graphicsEffect()->setEnabled(ombre);
    _papier->arrondir(ombre);
    setGeometry(_fenetre_pour(g));
    _placer_poignee();
    if (ombre)
        clearMask();
    else
        _detourer();
}

void FenetreNote::rafraichir()
{
    _etiquette_titre->setText(titre(_note.texte));
    appliquer_style();
}

void FenetreNote::appliquer_style()
{
    QString fond = couleur_papier(_note.couleur, _sombre);
    if (fond.isEmpty())
        fond = couleur_papier(COULEUR_DEFAUT, _sombre);
    const Encres& encres = _sombre ? ENCRES_SOMBRES : ENCRES_CLAIRES;
    _papier->colorer(QColor(fond));
    _bouton_fermer->colorer(QColor(encres.bouton), QColor(encres.bouton_survole));

    QPalette titre = _etiquette_titre->palette();
    titre.setColor(QPalette::WindowText, QColor(encres.titre));
    _etiquette_titre->setPalette(titre);

    QPalette texte = _editeur->palette();
    texte.setColor(QPalette::Text, QColor(encres.texte));
    _editeur->setPalette(texte);
    QFont police = _editeur->font();
    police.setPixelSize(qRound(TAILLE_TEXTE * _note.zoom / 100.0));
    // Setting the same font again lays the whole text out anew.
    if (police != _editeur->font())
        _editeur->setFont(police);
    _editeur->style_cases()->colorer(QColor(encres.cochee));
}

void FenetreNote::rendre_sombre(bool sombre)
{
    if (sombre == _sombre)
        return;
    _sombre = sombre;
    appliquer_style();
    _poignee->update();
}

void FenetreNote::recharger()
{
    const QString avant = _editeur->toPlainText();
    const QString& apres = _note.texte;
    if (avant != apres) {
        // Only the part between what both texts start and end with is replaced.
        qsizetype debut = 0;
        const qsizetype plus_court = std::min(avant.size(), apres.size());
        while (debut < plus_court && avant.at(debut) == apres.at(debut))
            ++debut;
        qsizetype fin = 0;
        while (fin < plus_court - debut
               && avant.at(avant.size() - 1 - fin) == apres.at(apres.size() - 1 - fin))
            ++fin;
        const QSignalBlocker silence(_editeur);
        QTextCursor curseur(_editeur->document());
        curseur.setPosition(int(debut));
        curseur.setPosition(int(avant.size() - fin), QTextCursor::KeepAnchor);
        curseur.insertText(apres.mid(debut, apres.size() - fin - debut));
        // The editor's normalised text, as at the window's creation.
        _note.texte = _editeur->toPlainText();
    }
    _editeur->setVisible(!_note.repliee);
    _etiquette_titre->setVisible(_note.repliee);
    _placer_poignee();
    poser(_note.geometrie());
    rafraichir();
}

void FenetreNote::basculer_repli()
{
    const Rect g = geometrie();
    int hauteur_cible;
    if (_note.repliee) {
        _note.repliee = false;
        hauteur_cible = _note.hauteur_depliee;
    } else {
        _note.repliee = true;
        _note.hauteur_depliee = g.hauteur;
        hauteur_cible = HAUTEUR_REPLIEE;
    }
    _editeur->setVisible(!_note.repliee);
    _etiquette_titre->setVisible(_note.repliee);
    _placer_poignee();
    poser(_confiner({g.x, g.y, g.largeur, hauteur_cible}));
    rafraichir();
    emit modifiee(_note.id);
}

void FenetreNote::changer_couleur(const QString& nom)
{
    if (couleur_papier(nom).isEmpty() || nom == _note.couleur)
        return;
    _note.couleur = nom;
    appliquer_style();
    emit modifiee(_note.id);
}

void FenetreNote::changer_zoom(int sens)
{
    const int zoom = sens == 0 ? ZOOM_DEFAUT : zoom_voisin(_note.zoom, sens);
    if (zoom == _note.zoom)
        return;
    _note.zoom = zoom;
    appliquer_style();
    emit modifiee(_note.id);
}

void FenetreNote::deplacer_par_clavier(int dx, int dy)
{
    poser(pas_clavier(geometrie(), dx, dy, zone, _hauteur_min()));
    emit modifiee(_note.id);
}

void FenetreNote::redimensionner_par_clavier(int dlargeur, int dhauteur)
{
    Rect g = geometrie();
    g.largeur = std::max(LARGEUR_MIN, borner_int(qint64(g.largeur) + dlargeur));
    // A collapsed note keeps the height of its header.
    if (!_note.repliee)
        g.hauteur = std::max(HAUTEUR_MIN, borner_int(qint64(g.hauteur) + dhauteur));
    poser(_confiner(g));
    if (!_note.repliee)
        _note.hauteur_depliee = _note.hauteur;
    emit modifiee(_note.id);
}

void FenetreNote::_raccourci(const QKeySequence& touches, const std::function<void()>& action)
{
    auto* entree = new QAction(this);
    entree->setShortcut(touches);
    connect(entree, &QAction::triggered, this, action);
    addAction(entree);
}

QMenu* FenetreNote::construire_menu()
{
    auto* menu = new QMenu(this);
    QMenu* couleurs = menu->addMenu(QStringLiteral("Couleur"));
    for (const auto& couleur : PALETTE) {
        const QString nom = couleur.first;
        QAction* entree = couleurs->addAction(nom.left(1).toUpper() + nom.mid(1));
        entree->setCheckable(true);
        entree->setChecked(nom == _note.couleur);
        connect(entree, &QAction::triggered, this, [this, nom] { changer_couleur(nom); });
    }
    QAction* repli =
        menu->addAction(_note.repliee ? QStringLiteral("Déplier") : QStringLiteral("Replier"));
    connect(repli, &QAction::triggered, this, &FenetreNote::basculer_repli);
    QAction* nouvelle = menu->addAction(QStringLiteral("Nouvelle note"));
    connect(nouvelle, &QAction::triggered, this, &FenetreNote::nouvelle_demandee);
    menu->addSeparator();
    QAction* supprimer = menu->addAction(QStringLiteral("Supprimer"));
    connect(supprimer, &QAction::triggered, this, [this] {
        const QString id = _note.id;
        emit suppression_demandee(id);
    });
    return menu;
}

void FenetreNote::commencer_deplacement(const QPoint& global)
{
    _origine_souris = global;
    _origine_fenetre = geometry().topLeft();
}

void FenetreNote::poursuivre_deplacement(const QPoint& global)
{
    if (!_origine_souris || !_origine_fenetre)
        return;
    // Free movement, also out of the zone; the clamp waits for the release.
    move(*_origine_fenetre + (global - *_origine_souris));
}

void FenetreNote::terminer_deplacement()
{
    if (!_origine_souris || !_origine_fenetre)
        return;
    _origine_souris.reset();
    _origine_fenetre.reset();
    poser(_confiner(geometrie()));
    emit modifiee(_note.id);
}

void FenetreNote::commencer_redimensionnement(const QPoint& global)
{
    _origine_souris_taille = global;
    const Rect g = geometrie();
    _origine_taille = QSize(g.largeur, g.hauteur);
}

void FenetreNote::poursuivre_redimensionnement(const QPoint& global)
{
    if (!_origine_souris_taille || !_origine_taille)
        return;
    const QPoint ecart = global - *_origine_souris_taille;
    // The note's size, less the margins the window leaves out.
    const int d = 2 * (MARGE_OMBRE - _marge);
    resize(std::max(LARGEUR_MIN, _origine_taille->width() + ecart.x()) - d,
           std::max(HAUTEUR_MIN, _origine_taille->height() + ecart.y()) - d);
}

void FenetreNote::terminer_redimensionnement()
{
    if (!_origine_souris_taille || !_origine_taille)
        return;
    _origine_souris_taille.reset();
    _origine_taille.reset();
    poser(_confiner(geometrie()));
    if (!_note.repliee)
        _note.hauteur_depliee = _note.hauteur;
    emit modifiee(_note.id);
}

void FenetreNote::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && _sur_entete(event->position().toPoint())) {
        commencer_deplacement(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FenetreNote::mouseMoveEvent(QMouseEvent* event)
{
    if (_origine_souris && _origine_fenetre) {
        poursuivre_deplacement(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void FenetreNote::mouseReleaseEvent(QMouseEvent* event)
{
    // Any button's release ends the drag, so a drag can never be left hanging.
    if (_origine_souris && _origine_fenetre) {
        terminer_deplacement();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void FenetreNote::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (_sur_entete(event->position().toPoint())) {
        basculer_repli();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void FenetreNote::contextMenuEvent(QContextMenuEvent* event)
{
    const QPointer<QMenu> menu = construire_menu();
    menu->exec(event->globalPos());
    // Null if the window, and its child menu with it, went away during the menu's loop.
    delete menu.data();
    event->accept();
}

void FenetreNote::showEvent(QShowEvent* event)
{
    // Sent before the window system is asked to show the window; a spontaneous one tells of
    // a window it shows again by itself, which keeps its state.
    if (!event->spontaneous())
        avant_de_montrer_flottante(this);
    QWidget::showEvent(event);
}

void FenetreNote::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _placer_poignee();
    if (_marge == 0)
        _detourer();
}

void FenetreNote::closeEvent(QCloseEvent* event)
{
    // A close from the window system (Alt+F4, a taskbar or pager) only hides the note: it
    // stays with the manager and comes back with the others. The manager's own close() is
    // not spontaneous and closes for real.
    if (event->spontaneous()) {
        event->ignore();
        hide();
        return;
    }
    QWidget::closeEvent(event);
}

bool FenetreNote::_sur_entete(const QPoint& point) const
{
    // The header's 22 rows (8 to 29 with the margin) and the row just below them; x plays no
    // part.
    return _marge <= point.y() && point.y() <= _marge + HAUTEUR_ENTETE;
}

Rect FenetreNote::_confiner(const Rect& r) const
{
    return confiner(r, zone, AIMANT, _hauteur_min());
}

int FenetreNote::_hauteur_min() const
{
    return _note.repliee ? HAUTEUR_REPLIEE : HAUTEUR_MIN;
}

void FenetreNote::_sur_texte()
{
    _note.texte = _editeur->toPlainText();
    emit modifiee(_note.id);
}

void FenetreNote::_placer_poignee()
{
    // From the window's size rather than the paper's, which the layout may not have caught
    // up with yet: the paper is always the window less the shadow margins.
    _poignee->move(width() - 2 * _marge - COTE_POIGNEE, height() - 2 * _marge - COTE_POIGNEE);
    _poignee->setVisible(!_note.repliee);
}

QRect FenetreNote::_fenetre_pour(const Rect& r) const
{
    const int d = MARGE_OMBRE - _marge;
    return rect_pour_qt({borner_int(qint64(r.x) + d), borner_int(qint64(r.y) + d),
                         borner_int(qint64(r.largeur) - 2 * d),
                         borner_int(qint64(r.hauteur) - 2 * d)});
}

void FenetreNote::_detourer()
{
    // Without a compositor a transparent pixel is black: the paper's rounded corners are cut
    // out of the window instead.
    QBitmap masque(size());
    masque.fill(Qt::color0);
    QPainter peintre(&masque);
    peintre.setPen(Qt::NoPen);
    peintre.setBrush(Qt::color1);
    peintre.drawRoundedRect(rect(), RAYON, RAYON);
    peintre.end();
    setMask(masque);
}

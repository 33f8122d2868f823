#include "toutes_les_notes.h"

#include "boites.h"
#include "fiches.h"
#include "gestionnaire.h"
#include "modele.h"
#include "plateau.h"
#include "premier_plan.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

constexpr int MARGE = 6;
constexpr int LARGEUR_PASTILLE = 12;
constexpr QSize TAILLE_DEFAUT(560, 640);
// Text before a match shown out of the preview, for its context.
constexpr int CONTEXTE_EXTRAIT = 24;
constexpr int LONGUEUR_EXTRAIT = 200;
const QColor SURLIGNE(0xff, 0xd5, 0x4f);

QString pluriel(int n, const QString& un, const QString& plusieurs)
{
    return QStringLiteral("%1 %2").arg(n).arg(n > 1 ? plusieurs : un);
}

// The note's text around `position`, on one line: where a match beyond the preview shows.
QString extrait(const QString& texte, int position)
{
    int debut = std::max(0, position - CONTEXTE_EXTRAIT);
    if (debut > 0 && texte.at(debut).isLowSurrogate())
        --debut;
    QString vue = texte.mid(debut, LONGUEUR_EXTRAIT).simplified();
    return debut > 0 ? QChar(0x2026) + vue : vue;
}

// One line of a row, elided, the request's words highlighted.
void dessiner_ligne(QPainter* peintre, const QRect& cadre, const QString& texte,
                    const QFont& police, const QColor& couleur, const Requete& requete)
{
    // Eliding shapes the whole text: what lies beyond the width of the narrowest characters
    // can never show.
    const QString vue = QFontMetrics(police).elidedText(texte.left(std::max(16, cadre.width() / 2)),
                                                        Qt::ElideRight, cadre.width());
    peintre->setFont(police);
    peintre->setPen(couleur);
    const std::vector<Plage> plages = requete.occurrences(vue);
    if (plages.empty()) {
        peintre->drawText(cadre, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, vue);
        return;
    }
    QTextLayout mise_en_page(vue, police, peintre->device());
    QList<QTextLayout::FormatRange> formats;
    for (const Plage& p : plages) {
        QTextLayout::FormatRange f;
        f.start = p.debut;
        f.length = p.longueur;
        f.format.setBackground(SURLIGNE);
        // Readable on the highlight whatever the row's colours (a selected row's are light).
        f.format.setForeground(QColor(Qt::black));
        formats << f;
    }
    mise_en_page.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    mise_en_page.setTextOption(option);
    mise_en_page.beginLayout();
    QTextLine ligne = mise_en_page.createLine();
    ligne.setLineWidth(cadre.width());
    mise_en_page.endLayout();
    mise_en_page.draw(peintre,
                      QPointF(cadre.left(), cadre.top() + (cadre.height() - ligne.height()) / 2));
}

// A row: the paper's colour, the title, the first lines (or, when the first match lies beyond
// them, the text around it), the creation date and whether the note is collapsed. Drawn
// straight rather than with a widget per row: only the rows in sight cost anything.
class DelegueFiche : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* peintre, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // The fonts of a row and their measures, worked out again only when the view's font
    // changes: fonts and metrics are looked up in caches that cost more than painting a line.
    struct Polices
    {
        QFont base;
        QFont gras;
        QFont petite;
        int hauteur = 0;
        int hauteur_gras = 0;
        int largeur_date = 0;
    };
    const Polices& polices(const QFont& base) const;

    mutable std::optional<Polices> _polices;
};

const DelegueFiche::Polices& DelegueFiche::polices(const QFont& base) const
{
    if (_polices && _polices->base == base)
        return *_polices;
    Polices p;
    p.base = base;
    p.gras = base;
    p.gras.setBold(true);
    p.petite = base;
    p.petite.setPointSizeF(base.pointSizeF() * 0.85);
    p.hauteur = QFontMetrics(base).height();
    p.hauteur_gras = QFontMetrics(p.gras).height();
    p.largeur_date = QFontMetrics(p.petite).horizontalAdvance(QStringLiteral("30 sept. 2026"));
    _polices = std::move(p);
    return *_polices;
}

QSize DelegueFiche::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const Polices& p = polices(option.font);
    return {200, p.hauteur_gras + LIGNES_APERCU * p.hauteur + 2 * MARGE};
}

void DelegueFiche::paint(QPainter* peintre, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
    const auto* modele = static_cast<const ModeleFiches*>(index.model());
    const ModeleFiches::Fiche* fiche = modele->fiche(index.row());
    const QRect r = option.rect;
    const QWidget* vue = option.widget;
    QStyle* style = vue ? vue->style() : QApplication::style();
    const QPalette::ColorGroup groupe = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                      : (option.state & QStyle::State_Active)   ? QPalette::Normal
                                                                              : QPalette::Inactive;
    const Polices& p = polices(option.font);
    peintre->save();
    if (!fiche) {
        // The trash's heading, at the foot of its row, above a rule.
        const int h = p.hauteur_gras;
        const QRect ligne(r.left() + MARGE, r.bottom() - MARGE - h, r.width() - 2 * MARGE, h);
        peintre->setFont(p.gras);
        peintre->setPen(option.palette.color(groupe, QPalette::PlaceholderText));
        peintre->drawText(ligne, Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        peintre->drawLine(ligne.left(), r.bottom() - 1, ligne.right(), r.bottom() - 1);
        peintre->restore();
        return;
    }
    QStyleOptionViewItem fond(option);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &fond, peintre, vue);

    const bool choisie = option.state & QStyle::State_Selected;
    const QColor texte =
        option.palette.color(groupe, choisie ? QPalette::HighlightedText : QPalette::Text);
    QColor discret = texte;
    discret.setAlphaF(fiche->corbeille ? 0.5 : 0.7);
    const ModeleFiches::Apercu& apercu = modele->apercu(*fiche);

    QColor papier(couleur_papier(apercu.couleur));
    if (!papier.isValid())
        papier = QColor(couleur_papier(COULEUR_DEFAUT));
    const QRect pastille(r.left() + MARGE, r.top() + MARGE, LARGEUR_PASTILLE,
                         r.height() - 2 * MARGE);
    peintre->setRenderHint(QPainter::Antialiasing);
    peintre->setPen(papier.darker(140));
    peintre->setBrush(papier);
    peintre->drawRoundedRect(QRectF(pastille).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    peintre->setRenderHint(QPainter::Antialiasing, false);

    // The date and the collapsed mark on the right.
    const QRect colonne(r.right() - MARGE - p.largeur_date, r.top() + MARGE, p.largeur_date,
                        r.height() - 2 * MARGE);
    peintre->setFont(p.petite);
    peintre->setPen(discret);
    peintre->drawText(colonne, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, apercu.date);
    if (apercu.repliee && !fiche->corbeille)
        peintre->drawText(colonne, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine,
                          QStringLiteral("repliée"));

    const Requete& requete = modele->requete();
    QStringList lignes = apercu.lignes;
    if (!requete.vide()) {
        const std::vector<Plage> plages = requete.occurrences(fiche->texte);
        if (!plages.empty() && plages.front().debut >= apercu.fin) {
            const QString autour = extrait(fiche->texte, plages.front().debut);
            if (lignes.size() < LIGNES_APERCU)
                lignes << autour;
            else
                lignes.back() = autour;
        }
    }
    const int gauche = pastille.right() + 1 + MARGE + 2;
    const int largeur = colonne.left() - MARGE - gauche;
    int y = r.top() + MARGE;
    dessiner_ligne(peintre, QRect(gauche, y, largeur, p.hauteur_gras), apercu.titre, p.gras,
                   fiche->corbeille ? discret : texte, requete);
    y += p.hauteur_gras;
    for (const QString& ligne : std::as_const(lignes)) {
        dessiner_ligne(peintre, QRect(gauche, y, largeur, p.hauteur), ligne, p.base, discret,
                       requete);
        y += p.hauteur;
    }
    peintre->restore();
}

// Arrows and Page keys step over the trash's heading; a changed row repaints alone.
class VueFiches : public QListView
{
public:
    using QListView::QListView;

protected:
    // QListView lays every row out again when one changes, in case its size did, and so
    // repaints every row in sight at each pause in the typing of a note. Rows here are of one
    // height: a changed row needs its own repaint only.
    void dataChanged(const QModelIndex& premier, const QModelIndex& dernier,
                     const QList<int>& roles) override
    {
        QAbstractItemView::dataChanged(premier, dernier, roles);
    }

    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modificateurs) override
    {
        QModelIndex index = QListView::moveCursor(action, modificateurs);
        if (!index.isValid() || index.flags().testFlag(Qt::ItemIsSelectable))
            return index;
        const bool vers_le_haut = action == MoveUp || action == MovePageUp || action == MoveHome
                               || action == MovePrevious;
        int ligne = index.row() + (vers_le_haut ? -1 : 1);
        if (ligne < 0 || ligne >= model()->rowCount())
            ligne = index.row() + (vers_le_haut ? 1 : -1);
        return model()->index(ligne, 0);
    }
};

} // namespace

FenetreToutes::FenetreToutes(Gestionnaire& gestionnaire, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , _gestionnaire(gestionnaire)
{
    setWindowTitle(TITRE_TOUTES);
    setWindowIcon(icone_memoli());
    // The notes stay above every other window: they would hide the list, and a note brought
    // forward from it would cover it again.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    garder_au_premier_plan(this);
    _modele = new ModeleFiches(gestionnaire, this);

    _champ = new QLineEdit(this);
    _champ->setPlaceholderText(QStringLiteral("Chercher dans les titres et les textes"));
    _champ->setClearButtonEnabled(true);
    _champ->setAccessibleName(QStringLiteral("Recherche"));

    _liste = new VueFiches(this);
    _liste->setModel(_modele);
    _liste->setItemDelegate(new DelegueFiche(_liste));
    // One height for every row: the view never asks each of a thousand rows for its size.
    _liste->setUniformItemSizes(true);
    _liste->setSelectionMode(QAbstractItemView::SingleSelection);
    _liste->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _liste->setAccessibleName(QStringLiteral("Notes"));

    _etat = new QLabel(this);
    _etat->setTextFormat(Qt::PlainText);
    // A long message must not hold the window wider than the user made it.
    _etat->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _bouton_supprimer = new QPushButton(QStringLiteral("Mettre à la corbeille…"), this);
    _bouton_activer = new QPushButton(QStringLiteral("Afficher"), this);
    _bouton_activer->setObjectName(QStringLiteral("activer"));

    auto* disposition = new QVBoxLayout(this);
    disposition->addWidget(_champ);
    disposition->addWidget(_liste, 1);
    auto* pied = new QHBoxLayout;
    pied->addWidget(_etat, 1);
    pied->addWidget(_bouton_supprimer);
    pied->addWidget(_bouton_activer);
    disposition->addLayout(pied);

    auto* rechercher = new QAction(this);
    rechercher->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(rechercher, &QAction::triggered, this, &FenetreToutes::chercher);
    addAction(rechercher);

    connect(_champ, &QLineEdit::textChanged, this, &FenetreToutes::_sur_saisie);
    connect(_liste, &QAbstractItemView::activated, this, &FenetreToutes::activer);
    connect(_liste->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &FenetreToutes::_mettre_a_jour);
    connect(_modele, &ModeleFiches::resultats_changes, this, [this] {
        if (!_liste->currentIndex().isValid())
            _choisir(0);
        _mettre_a_jour();
    });
    connect(_bouton_activer, &QPushButton::clicked, this, &FenetreToutes::activer);
    connect(_bouton_supprimer, &QPushButton::clicked, this, &FenetreToutes::supprimer);
    _champ->installEventFilter(this);
    _liste->installEventFilter(this);

    confirmer = [this](const QString& titre, const QString& perdue) {
        QString question = QStringLiteral("Mettre « %1 » à la corbeille ?").arg(titre);
        if (!perdue.isEmpty())
            question += QStringLiteral("\n\nLa corbeille ne garde que les %1 dernières notes "
                                       "supprimées : « %2 » sera effacée définitivement.")
                            .arg(TAILLE_CORBEILLE)
                            .arg(perdue);
        return confirmer_par_boite(this, TITRE_TOUTES, question,
                                   QStringLiteral("Mettre à la corbeille"));
    };

    centrer_sous_la_souris(this, TAILLE_DEFAUT);
    _champ->setFocus();
    _choisir(0);
    _mettre_a_jour();
}

FenetreToutes::~FenetreToutes() = default;

void FenetreToutes::activer()
{
    const ModeleFiches::Fiche* fiche = _modele->fiche(_liste->currentIndex().row());
    if (!fiche)
        return;
    const QString id = fiche->id;
    if (fiche->corbeille) {
        _gestionnaire.restaurer(id);
        _choisir(std::max(0, _modele->ligne_de(id)));
        return;
    }
    int position = -1;
    if (!_modele->requete().vide()) {
        const std::vector<Plage> plages = _modele->requete().occurrences(fiche->note->texte);
        if (!plages.empty())
            position = plages.front().debut;
    }
    _gestionnaire.amener(id, position);
}

void FenetreToutes::supprimer()
{
    const int ligne = _liste->currentIndex().row();
    const ModeleFiches::Fiche* fiche = _modele->fiche(ligne);
    if (!fiche || fiche->corbeille)
        return;
    const QString id = fiche->id;
    // The deletion drops the oldest notes beyond the trash's size.
    const ListeNotes& corbeille = _gestionnaire.etat().corbeille;
    QString perdue;
    if (corbeille.size() >= std::size_t(TAILLE_CORBEILLE))
        perdue = titre(std::next(corbeille.begin(), TAILLE_CORBEILLE - 1)->texte);
    if (confirmer && !confirmer(_modele->apercu(*fiche).titre, perdue))
        return;
    _gestionnaire.supprimer(id);
    // The row now holds the next note.
    _choisir(std::min(ligne, _modele->rowCount() - 1));
}

void FenetreToutes::chercher()
{
    _champ->setFocus();
    _champ->selectAll();
}

bool FenetreToutes::eventFilter(QObject* objet, QEvent* evenement)
{
    if (evenement->type() != QEvent::KeyPress || (objet != _champ && objet != _liste))
        return QWidget::eventFilter(objet, evenement);
    auto* touche = static_cast<QKeyEvent*>(evenement);
    const Qt::KeyboardModifiers modificateurs = touche->modifiers() & ~Qt::KeypadModifier;
    switch (touche->key()) {
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modificateurs != Qt::NoModifier)
            break;
        activer();
        return true;
    case Qt::Key_Delete:
        // In the field, Delete still deletes the text after the caret.
        if (modificateurs != Qt::NoModifier
            || (objet == _champ
                && (_champ->hasSelectedText() || _champ->cursorPosition() < _champ->text().size())))
            break;
        supprimer();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (objet != _champ)
            break;
        // The field keeps the keyboard: typing goes on refining while the arrows choose.
        QCoreApplication::sendEvent(_liste, touche);
        return true;
    default:
        break;
    }
    // Typing in the list goes on in the search field.
    const bool ecrit =
        touche->key() == Qt::Key_Backspace
        || (!touche->text().isEmpty() && touche->text().at(0).isPrint()
            && !(modificateurs & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)));
    if (objet == _liste && ecrit) {
        _champ->setFocus();
        QCoreApplication::sendEvent(_champ, touche);
        return true;
    }
    return QWidget::eventFilter(objet, evenement);
}

void FenetreToutes::closeEvent(QCloseEvent* evenement)
{
    emit fermee(saveGeometry());
    QWidget::closeEvent(evenement);
}

void FenetreToutes::_sur_saisie(const QString& texte)
{
    _modele->chercher(texte);
    _choisir(0);
    _mettre_a_jour();
}

void FenetreToutes::_choisir(int ligne)
{
    const int n = _modele->rowCount();
    if (n == 0)
        return;
    ligne = std::clamp(ligne, 0, n - 1);
    // The heading is never chosen: the row below it, or above when it is the last.
    if (!_modele->fiche(ligne))
        ligne = _modele->fiche(ligne + 1) ? ligne + 1 : ligne - 1;
    if (!_modele->fiche(ligne))
        return;
    const QModelIndex index = _modele->index(ligne);
    _liste->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    _liste->scrollTo(index);
}

void FenetreToutes::_mettre_a_jour()
{
    const ModeleFiches::Fiche* fiche = _modele->fiche(_liste->currentIndex().row());
    _bouton_activer->setText(fiche && fiche->corbeille ? QStringLiteral("Restaurer")
                                                       : QStringLiteral("Afficher"));
    _bouton_activer->setEnabled(fiche != nullptr);
    _bouton_supprimer->setEnabled(fiche != nullptr && !fiche->corbeille);

    const int total = _modele->total();
    const int trouvees = _modele->trouvees();
    const int dans_la_corbeille = int(_gestionnaire.etat().corbeille.size());
    QString texte;
    if (!_modele->requete().vide())
        texte = trouvees == 0
                  ? QStringLiteral("Aucune note ne correspond à la recherche.")
                  : QStringLiteral("%1 sur %2")
                        .arg(pluriel(trouvees, QStringLiteral("note"), QStringLiteral("notes")))
                        .arg(total);
    else if (total == 0)
        texte = QStringLiteral("Aucune note.");
    else if (dans_la_corbeille > 0)
        texte = QStringLiteral("%1, dont %2 dans la corbeille")
                    .arg(pluriel(total, QStringLiteral("note"), QStringLiteral("notes")))
                    .arg(dans_la_corbeille);
    else
        texte = pluriel(total, QStringLiteral("note"), QStringLiteral("notes"));
    _etat->setText(texte);
}

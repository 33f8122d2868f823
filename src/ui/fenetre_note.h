#pragma once

#include "rect.h"

#include <QColor>
#include <QFrame>
#include <QPoint>
#include <QSize>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class EditeurNote;
class FenetreNote;
class QCloseEvent;
class QContextMenuEvent;
class QKeySequence;
class QLabel;
class QMenu;
class QMouseEvent;
class QPaintEvent;
class QPainter;
class QResizeEvent;
struct Note;

constexpr int MARGE_OMBRE = 8;     // transparent margin around the paper, for the shadow
constexpr int HAUTEUR_ENTETE = 22; // header strip
constexpr int RAYON = 8;           // corner radius of the paper
constexpr int HAUTEUR_REPLIEE = 2 * MARGE_OMBRE + HAUTEUR_ENTETE; // 38: header alone
constexpr int COTE_POIGNEE = 14;                                  // side of the resize grip
constexpr int PAS_CLAVIER = 12;  // what Alt+arrows move a note by, Alt+J/L/I/K resize it by
constexpr int TAILLE_TEXTE = 13; // pixels, at a zoom of 100 %

// The sheet of paper: a rounded rectangle of one colour, drawn as a style sheet's background
// with a border radius would be, without a style sheet's cost in memory and start time.
class PapierNote : public QFrame
{
    Q_OBJECT

public:
    explicit PapierNote(QWidget* parent);

    QColor fond() const { return _fond; }
    void colorer(const QColor& fond);
    // Rounded corners, or square ones for a window whose mask rounds them.
    void arrondir(bool arrondi);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _fond;
    bool _arrondi = true;
};

// The close button: its sign alone, in one colour and another under the pointer.
class BoutonFermer : public QToolButton
{
    Q_OBJECT

public:
    explicit BoutonFermer(QWidget* parent);

    void colorer(const QColor& normale, const QColor& survolee);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _normale;
    QColor _survolee;
};

// The resize grip in the paper's lower right corner; every button drives it.
class Poignee : public QWidget
{
    Q_OBJECT

public:
    Poignee(FenetreNote* fenetre, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    FenetreNote* _fenetre;
};

// The frameless window of one note. It writes every change straight into its Note and
// announces it with `modifiee`; it never closes or deletes itself.
class FenetreNote : public QWidget
{
    Q_OBJECT

public:
    // Builds the window hidden, at the note's stored geometry, unclamped. `note` must
    // outlive the window.
    FenetreNote(Note& note, const Rect& zone);

    // The zone the window is clamped into at the end of each gesture; the manager assigns it.
    Rect zone;

    Note& note() const { return _note; }
    EditeurNote* editeur() const { return _editeur; }

    // Geometry of the whole window, shadow margin included, also while the margin is left out.
    Rect geometrie() const;
    // Places the window and records its geometry in the note; emits nothing.
    void poser(const Rect& r);
    // Title from the note's text, then the style; emits nothing.
    void rafraichir();
    void appliquer_style();
    // Dark papers and light inks, or the palette's own.
    void rendre_sombre(bool sombre);
    // The shadow and its transparent margin, or neither where no compositor draws them: the
    // window is then the paper alone, its corners cut by a mask. The paper stays where it is,
    // and so does the note's geometry. Emits nothing.
    void montrer_ombre(bool ombre);
    bool sombre() const { return _sombre; }

    // Shows the note as another writer left it: text, geometry, colour, collapse. The text
    // is edited where it differs, so that the caret stays where it was and the change can
    // be undone. Emits nothing.
    void recharger();

    void basculer_repli();
    // Ignores a name outside the palette and the current colour.
    void changer_couleur(const QString& nom);
    // One step up (sens > 0) or down (sens < 0), or back to 100 % (sens 0).
    void changer_zoom(int sens);
    // Moves or resizes the window by a step of the keyboard, then clamps and snaps it into the
    // zone at once, as the end of a drag does; a move away from an edge goes past the snap's
    // reach (`pas_clavier`), so that collapsing never moves a note the keyboard placed.
    void deplacer_par_clavier(int dx, int dy);
    void redimensionner_par_clavier(int dlargeur, int dhauteur);
    // A new context menu, child of the window; the caller releases it.
    QMenu* construire_menu();

    void commencer_deplacement(const QPoint& global);
    void poursuivre_deplacement(const QPoint& global);
    void terminer_deplacement();
    void commencer_redimensionnement(const QPoint& global);
    void poursuivre_redimensionnement(const QPoint& global);
    void terminer_redimensionnement();

signals:
    void modifiee(const QString& id);
    void suppression_demandee(const QString& id);
    void nouvelle_demandee();
    // Ctrl+F: the window that lists every note.
    void recherche_demandee();
    // Ctrl+Tab (sens 1) and Ctrl+Shift+Tab (-1): the next or previous note.
    void voisine_demandee(const QString& id, int sens);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool _sur_entete(const QPoint& point) const;
    Rect _confiner(const Rect& r) const;
    int _hauteur_min() const;
    void _sur_texte();
    void _placer_poignee();
    // The window's rectangle for a note's geometry: without the margin, the paper's.
    QRect _fenetre_pour(const Rect& r) const;
    void _detourer();
    void _raccourci(const QKeySequence& touches, const std::function<void()>& action);

    Note& _note;
    bool _sombre = false;
    // The transparent margin around the paper now: MARGE_OMBRE, or 0 without a compositor.
    int _marge = MARGE_OMBRE;
    std::optional<QPoint> _origine_souris;
    std::optional<QPoint> _origine_fenetre;
    std::optional<QPoint> _origine_souris_taille;
    std::optional<QSize> _origine_taille;

    PapierNote* _papier = nullptr;
    QWidget* _entete = nullptr;
    QLabel* _etiquette_titre = nullptr;
    BoutonFermer* _bouton_fermer = nullptr;
    EditeurNote* _editeur = nullptr;
    Poignee* _poignee = nullptr;
};

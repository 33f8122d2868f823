#pragma once

#include <QColor>
#include <QMargins>
#include <QSyntaxHighlighter>
#include <QTextEdit>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class QTextDocument;

// Draws ticked checklist lines struck through in grey; display only, the text keeps no format.
class StyleCases : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    explicit StyleCases(QTextDocument* document);

    // The grey of ticked lines, which a dark paper needs lighter.
    void colorer(const QColor& couleur);

protected:
    void highlightBlock(const QString& texte) override;

private:
    QColor _couleur;
};

// Plain-text note body in which "[ ] " / "[x] " lines are clickable checklist items.
class EditeurNote : public QTextEdit
{
    Q_OBJECT

public:
    explicit EditeurNote(QWidget* parent = nullptr);
    // Space between the paper's edges and the text and its scroll bar.
    void espacer(const QMargins& marges);
    QMargins marges() const { return _marges; }

    StyleCases* style_cases() const { return _style_cases; }

    // Ticks or unticks block `numero` (from 0) as one undoable edit; ignores any other block.
    void basculer_ligne(int numero);
    // Turns the caret's line into a checklist line, or a checklist line back into plain text.
    void transformer_ligne_courante();
    // Whether viewport x `x` lies on the checkbox of a line whose text is `ligne`.
    bool est_dans_la_case(int x, const QString& ligne) const;

signals:
    // Ctrl+= or Ctrl++ and Ctrl+wheel up (sens 1), Ctrl+- and Ctrl+wheel down (-1), Ctrl+0 (0).
    void zoom_demande(int sens);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Tells a screen reader the state of the caret's checklist line.
    void _decrire_ligne();

    StyleCases* _style_cases;
    int _molette = 0; // wheel angle not yet turned into a zoom step
    QMargins _marges;
};

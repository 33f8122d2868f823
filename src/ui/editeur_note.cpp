#include "editeur_note.h"

#include "modele.h"

#include <QColor>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

StyleCases::StyleCases(QTextDocument* document)
    : QSyntaxHighlighter(document)
    , _couleur(ENCRES_CLAIRES.cochee)
{
}

void StyleCases::colorer(const QColor& couleur)
{
    if (couleur == _couleur)
        return;
    _couleur = couleur;
    rehighlight();
}

void StyleCases::highlightBlock(const QString& texte)
{
    if (!est_cochee(texte))
        return;
    QTextCharFormat barre;
    barre.setFontStrikeOut(true);
    barre.setForeground(_couleur);
    // setFormat counts UTF-16 units: the text's own length reaches past any surrogate pair.
    setFormat(0, int(texte.size()), barre);
}

namespace {

// The editor's text and scroll bars inside its margins, where a frame's width would put them.
class StyleMarges : public QProxyStyle
{
public:
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override
    {
        if (element == SE_ShapedFrameContents || element == SE_FrameContents)
            if (const auto* editeur = qobject_cast<const EditeurNote*>(widget))
                return option->rect.marginsRemoved(editeur->marges());
        return QProxyStyle::subElementRect(element, option, widget);
    }
};

} // namespace

EditeurNote::EditeurNote(QWidget* parent)
    : QTextEdit(parent)
    , _style_cases(new StyleCases(document()))
{
    setFrameShape(QFrame::NoFrame);
    // Pasted or dropped formatting would never reach the note's plain text anyway.
    setAcceptRichText(false);
    connect(this, &QTextEdit::cursorPositionChanged, this, &EditeurNote::_decrire_ligne);
    connect(this, &QTextEdit::textChanged, this, &EditeurNote::_decrire_ligne);
}

void EditeurNote::espacer(const QMargins& marges)
{
    // A frame's contents are where its style says: one style shared by every note's editor.
    static QPointer<StyleMarges> style;
    if (!style) {
        style = new StyleMarges;
        style->setParent(QCoreApplication::instance());
    }
    _marges = marges;
    setStyle(style);
}

void EditeurNote::_decrire_ligne()
{
    // The line's text is read as it is; its state is said here, and changes only with it.
    const QString ligne = textCursor().block().text();
    QString description;
    if (est_ligne_case(ligne))
        description =
            est_cochee(ligne) ? QStringLiteral("Case cochée") : QStringLiteral("Case non cochée");
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
}

void EditeurNote::basculer_ligne(int numero)
{
    const QTextBlock bloc = document()->findBlockByNumber(numero);
    if (!bloc.isValid() || !est_ligne_case(bloc.text()))
        return;
    // A cursor of our own: the caret stays where the user left it, and the edit is one
    // undo step and one textChanged.
    QTextCursor curseur(bloc);
    curseur.setPosition(bloc.position() + int(PREFIXE_COCHE.size()), QTextCursor::KeepAnchor);
    curseur.insertText(basculer_case(bloc.text()).left(PREFIXE_COCHE.size()));
}

void EditeurNote::transformer_ligne_courante()
{
    // With a selection, textCursor().block() is the block of its moving end.
    const QTextBlock bloc = textCursor().block();
    QTextCursor curseur(bloc);
    curseur.setPosition(bloc.position() + bloc.length() - 1, QTextCursor::KeepAnchor);
    curseur.insertText(transformer_en_case(bloc.text()));
}

bool EditeurNote::est_dans_la_case(int x, const QString& ligne) const
{
    if (!est_ligne_case(ligne))
        return false;
    const int marge = int(document()->documentMargin());
    // "[x] " for both states, so unticked boxes keep the same target in proportional fonts.
    const int avance = fontMetrics().horizontalAdvance(PREFIXE_COCHE);
    return marge <= x && x <= marge + avance;
}

void EditeurNote::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    // The nearest text position: a click below the last line finds the last block, one on a
    // wrapped continuation finds its block.
    const QTextBlock bloc = cursorForPosition(point).block();
    if (event->button() == Qt::LeftButton && est_dans_la_case(point.x(), bloc.text())) {
        basculer_ligne(bloc.blockNumber());
        event->accept();
        return;
    }
    QTextEdit::mousePressEvent(event);
}

void EditeurNote::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        switch (event->key()) {
        case Qt::Key_L:
            transformer_ligne_courante();
            break;
        case Qt::Key_Space: {
            // The caret stays where it was, also at the start of the line: both states'
            // prefixes have the same length.
            QTextCursor caret = textCursor();
            const int ancre = caret.anchor();
            const int position = caret.position();
            basculer_ligne(caret.blockNumber());
            caret.setPosition(ancre);
            caret.setPosition(position, QTextCursor::KeepAnchor);
            setTextCursor(caret);
            break;
        }
        // Ctrl++ comes as Plus with Shift on keyboards where + is shifted, or from the keypad.
        case Qt::Key_Equal:
        case Qt::Key_Plus:
            emit zoom_demande(1);
            break;
        case Qt::Key_Minus:
            emit zoom_demande(-1);
            break;
        case Qt::Key_0:
            emit zoom_demande(0);
            break;
        default:
            QTextEdit::keyPressEvent(event);
            return;
        }
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void EditeurNote::wheelEvent(QWheelEvent* event)
{
    if (!event->modifiers().testFlag(Qt::ControlModifier)) {
        _molette = 0;
        QTextEdit::wheelEvent(event);
        return;
    }
    // A notch is 120; a touchpad sends many small deltas, which add up to steps.
    _molette += event->angleDelta().y();
    for (; _molette >= 120; _molette -= 120)
        emit zoom_demande(1);
    for (; _molette <= -120; _molette += 120)
        emit zoom_demande(-1);
    event->accept();
}

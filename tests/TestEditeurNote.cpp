#include "editeur_note.h"
#include "modele.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <memory>

namespace {

// Where a click lands vertically.
enum Endroit { PremiereLigne, Suite, SousLeTexte };

} // namespace

class TestEditeurNote : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<EditeurNote> _editeur;

    // Viewport y of the first (or second, wrapped) visual line of block `numero`.
    int y_de(int numero, Endroit endroit) const
    {
        if (endroit == SousLeTexte)
            return _editeur->viewport()->height() - 3;
        const QTextBlock bloc = _editeur->document()->findBlockByNumber(numero);
        const QRectF cadre = _editeur->document()->documentLayout()->blockBoundingRect(bloc);
        const QTextLine ligne = bloc.layout()->lineAt(endroit == Suite ? 1 : 0);
        return int(cadre.top() + ligne.rect().center().y());
    }

private slots:
    void init()
    {
        _editeur = std::make_unique<EditeurNote>();
        _editeur->resize(240, 300);
        _editeur->show();
    }

    void cleanup() { _editeur.reset(); }

    void clic_sur_la_case_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<int>("bloc");
        QTest::addColumn<int>("endroit");
        QTest::addColumn<bool>("depuis_fin_case"); // x from m + a rather than from m
        QTest::addColumn<int>("decalage");
        QTest::addColumn<Qt::MouseButton>("bouton");
        QTest::addColumn<QString>("attendu");

        const QString pain = QStringLiteral("[ ] pain");
        const QString coche = QStringLiteral("[x] pain");
        QTest::newRow("marge") << pain << 0 << 0 << false << 0 << Qt::LeftButton << coche;
        QTest::newRow("pixel avant la marge")
            << pain << 0 << 0 << false << -1 << Qt::LeftButton << pain;
        QTest::newRow("fin de la case") << pain << 0 << 0 << true << 0 << Qt::LeftButton << coche;
        QTest::newRow("pixel apres la case")
            << pain << 0 << 0 << true << 1 << Qt::LeftButton << pain;
        QTest::newRow("decocher") << coche << 0 << 0 << false << 2 << Qt::LeftButton << pain;
        QTest::newRow("bouton droit") << pain << 0 << 0 << false << 2 << Qt::RightButton << pain;
        QTest::newRow("bouton du milieu")
            << pain << 0 << 0 << false << 2 << Qt::MiddleButton << pain;
        QTest::newRow("seconde ligne")
            << QStringLiteral("courses\n[ ] pain\nlait") << 1 << int(PremiereLigne) << false << 2
            << Qt::LeftButton << QStringLiteral("courses\n[x] pain\nlait");
        const QString longue = QStringLiteral("[ ] ") + QStringLiteral("mot ").repeated(30);
        QTest::newRow("suite d'une ligne repliee")
            << longue << 0 << int(Suite) << false << 2 << Qt::LeftButton
            << QStringLiteral("[x] ") + longue.mid(4);
        QTest::newRow("sous la derniere ligne")
            << QStringLiteral("lait\n[ ] pain") << -1 << int(SousLeTexte) << false << 2
            << Qt::LeftButton << QStringLiteral("lait\n[x] pain");
        QTest::newRow("sans prefixe") << QStringLiteral("pain") << 0 << 0 << false << 2
                                      << Qt::LeftButton << QStringLiteral("pain");
        QTest::newRow("X majuscule") << QStringLiteral("[X] pain") << 0 << 0 << false << 2
                                     << Qt::LeftButton << QStringLiteral("[X] pain");
        QTest::newRow("sans espace") << QStringLiteral("[x]pain") << 0 << 0 << false << 2
                                     << Qt::LeftButton << QStringLiteral("[x]pain");
    }

    void clic_sur_la_case()
    {
        QFETCH(QString, texte);
        QFETCH(int, bloc);
        QFETCH(int, endroit);
        QFETCH(bool, depuis_fin_case);
        QFETCH(int, decalage);
        QFETCH(Qt::MouseButton, bouton);
        QFETCH(QString, attendu);

        _editeur->setPlainText(texte);
        _editeur->moveCursor(QTextCursor::End);
        const int caret = _editeur->textCursor().position();
        const int m = int(_editeur->document()->documentMargin());
        const int a = _editeur->fontMetrics().horizontalAdvance(PREFIXE_COCHE);
        const int x = (depuis_fin_case ? m + a : m) + decalage;
        QSignalSpy changements(_editeur.get(), &QTextEdit::textChanged);

        QTest::mouseClick(_editeur->viewport(), bouton, {},
                          QPoint(x, y_de(bloc, Endroit(endroit))));

        QCOMPARE(_editeur->toPlainText(), attendu);
        const bool bascule = attendu != texte;
        QCOMPARE(changements.count(), bascule ? 1 : 0);
        if (bascule)
            QCOMPARE(_editeur->textCursor().position(), caret); // the press never got through
        else if (bouton == Qt::LeftButton)
            QVERIFY(_editeur->textCursor().position() != caret); // ordinary caret placement
    }

    void bascule_annulable_en_un_pas()
    {
        _editeur->setPlainText(QStringLiteral("[ ] pain\nlait"));
        _editeur->moveCursor(QTextCursor::End);
        QSignalSpy changements(_editeur.get(), &QTextEdit::textChanged);

        _editeur->basculer_ligne(1); // not a checklist line
        _editeur->basculer_ligne(2); // no such block
        QCOMPARE(changements.count(), 0);

        _editeur->basculer_ligne(0);
        QCOMPARE(_editeur->toPlainText(), QStringLiteral("[x] pain\nlait"));
        QCOMPARE(changements.count(), 1);
        QCOMPARE(_editeur->textCursor().position(), 13);
        _editeur->undo();
        QCOMPARE(_editeur->toPlainText(), QStringLiteral("[ ] pain\nlait"));
        QVERIFY(!_editeur->document()->isUndoAvailable());
        _editeur->redo();
        QCOMPARE(_editeur->toPlainText(), QStringLiteral("[x] pain\nlait"));
    }

    void ctrl_l_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<int>("ancre");
        QTest::addColumn<int>("position");
        QTest::addColumn<Qt::KeyboardModifiers>("modificateurs");
        QTest::addColumn<QString>("attendu");

        const QString courses = QStringLiteral("courses");
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        QTest::newRow("ligne simple") << courses << 7 << 7 << ctrl << QStringLiteral("[ ] courses");
        QTest::newRow("cochee, avec Maj")
            << QStringLiteral("[x] courses") << 2 << 2 << (ctrl | Qt::ShiftModifier) << courses;
        QTest::newRow("non cochee, avec Alt")
            << QStringLiteral("[ ] courses") << 0 << 0 << (ctrl | Qt::AltModifier) << courses;
        QTest::newRow("ligne vide") << QString() << 0 << 0 << ctrl << QStringLiteral("[ ] ");
        QTest::newRow("prefixe seul") << QStringLiteral("[ ] ") << 4 << 4 << ctrl << QString();
        QTest::newRow("ligne du curseur seulement")
            << QStringLiteral("a\nb\nc") << 2 << 2 << ctrl << QStringLiteral("a\n[ ] b\nc");
        QTest::newRow("extremite mobile de la selection")
            << QStringLiteral("a\nb\nc") << 5 << 0 << ctrl << QStringLiteral("[ ] a\nb\nc");
        QTest::newRow("L seul") << courses << 7 << 7 << Qt::KeyboardModifiers()
                                << QStringLiteral("coursesl");
    }

    void ctrl_l()
    {
        QFETCH(QString, texte);
        QFETCH(int, ancre);
        QFETCH(int, position);
        QFETCH(Qt::KeyboardModifiers, modificateurs);
        QFETCH(QString, attendu);

        _editeur->setPlainText(texte);
        QTextCursor curseur = _editeur->textCursor();
        curseur.setPosition(ancre);
        curseur.setPosition(position, QTextCursor::KeepAnchor);
        _editeur->setTextCursor(curseur);
        QSignalSpy changements(_editeur.get(), &QTextEdit::textChanged);

        QTest::keyClick(_editeur.get(), Qt::Key_L, modificateurs);

        QCOMPARE(_editeur->toPlainText(), attendu);
        QCOMPARE(changements.count(), 1);
        _editeur->undo();
        QCOMPARE(_editeur->toPlainText(), texte);
    }

    void ctrl_espace_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("attendu");

        const QString texte = QStringLiteral("[ ] pain\n[x] lait\nnote");
        QTest::newRow("unticked line: ticked") << 6 << QStringLiteral("[x] pain\n[x] lait\nnote");
        QTest::newRow("ticked line, caret at its start: unticked")
            << 9 << QStringLiteral("[ ] pain\n[ ] lait\nnote");
        QTest::newRow("plain line: nothing") << 20 << texte;
    }

    void ctrl_espace()
    {
        QFETCH(int, position);
        QFETCH(QString, attendu);
        const QString texte = QStringLiteral("[ ] pain\n[x] lait\nnote");
        _editeur->setPlainText(texte);
        QTextCursor curseur = _editeur->textCursor();
        curseur.setPosition(position);
        _editeur->setTextCursor(curseur);

        QTest::keyClick(_editeur.get(), Qt::Key_Space, Qt::ControlModifier);

        QCOMPARE(_editeur->toPlainText(), attendu);
        QCOMPARE(_editeur->textCursor().position(), position);
        _editeur->undo();
        QCOMPARE(_editeur->toPlainText(), texte);
    }

    // A screen reader hears the state of the caret's checklist line, and its change.
    void ligne_de_case_decrite()
    {
        _editeur->setPlainText(QStringLiteral("[ ] pain\nlait"));
        const auto description = [this] {
            return QAccessible::queryAccessibleInterface(_editeur.get())
                ->text(QAccessible::Description);
        };
        _editeur->moveCursor(QTextCursor::Start);
        QCOMPARE(description(), QStringLiteral("Case non cochée"));
        QTest::keyClick(_editeur.get(), Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(description(), QStringLiteral("Case cochée"));
        _editeur->moveCursor(QTextCursor::End);
        QCOMPARE(description(), QString());
    }

    void ligne_cochee_barree_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<bool>("barree");

        QTest::newRow("cochee") << QStringLiteral("[x] pain") << true;
        QTest::newRow("emoji en fin de ligne")
            << QStringLiteral("[x] pain \U0001F956\U0001F950") << true;
        QTest::newRow("non cochee") << QStringLiteral("[ ] pain") << false;
        QTest::newRow("X majuscule") << QStringLiteral("[X] pain") << false;
        QTest::newRow("sans espace") << QStringLiteral("[x]pain") << false;
    }

    void ligne_cochee_barree()
    {
        QFETCH(QString, texte);
        QFETCH(bool, barree);

        _editeur->setPlainText(QStringLiteral("titre\n") + texte);
        const QTextBlock bloc = _editeur->document()->findBlockByNumber(1);
        const QList<QTextLayout::FormatRange> formats = bloc.layout()->formats();
        QVERIFY(_editeur->document()->firstBlock().layout()->formats().isEmpty());
        if (!barree) {
            QVERIFY(formats.isEmpty());
            return;
        }
        QCOMPARE(formats.size(), 1);
        QCOMPARE(formats[0].start, 0);
        QCOMPARE(formats[0].length, int(texte.size())); // every UTF-16 unit, emoji included
        QVERIFY(formats[0].format.fontStrikeOut());
        QCOMPARE(formats[0].format.foreground().color(), QColor(0x7a, 0x7a, 0x7a));
        QVERIFY(!_editeur->toHtml().contains(QStringLiteral("line-through"))); // display only
    }

    void coller_du_texte_mis_en_forme()
    {
        auto* donnees = new QMimeData;
        donnees->setHtml(QStringLiteral("<b>gras</b>"));
        donnees->setText(QStringLiteral("gras"));
        QGuiApplication::clipboard()->setMimeData(donnees);

        _editeur->paste();

        QCOMPARE(_editeur->toPlainText(), QStringLiteral("gras"));
        QTextCursor curseur(_editeur->document());
        curseur.setPosition(2);
        QVERIFY(!curseur.charFormat().hasProperty(QTextFormat::FontWeight));
    }
};

QTEST_MAIN(TestEditeurNote)
#include "TestEditeurNote.moc"

/*
 * Exercises the settings dialog inside the test process, with no state file or real overlay. A
 * test builds DialogueReglages from a Reglages value and a callback that plays the part of drawing
 * the zone, acts on the widgets, then reads the message line, the layout or resultat(). Two kinds
 * of change must be kept apart: a drawn zone reaches resultat() at once, whereas the shortcuts,
 * the check box and the paper reach it when valider() accepts them. Several tests find widgets by
 * type, so they depend on the order in which the dialog creates its buttons.
 */
#include "application_qt.h"
#include "combinaison.h"
#include "demarrage.h"
#include "outils.h"
#include "reglages_ui.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTranslator>

#include <deque>
#include <memory>

namespace {

// Relies on the dialog having a single button box, as findChild returns the first one. A button
// that the box does not have comes back as null, which lignes uses to check that both are present.
QPushButton* bouton(const DialogueReglages& dialogue, QDialogButtonBox::StandardButton quel)
{
    return dialogue.findChild<QDialogButtonBox*>()->button(quel);
}

// What a screen reader says of a widget.
QString nom_lu(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

} // namespace

class TestReglagesUi : public QObject
{
    Q_OBJECT

private slots:
    void lignes();
    void choisir_la_zone();
    void dossier_des_notes_data();
    void dossier_des_notes();
    void dossier_long_coupe_aux_separateurs();
    void confirmer_apres_la_zone_data();
    void confirmer_apres_la_zone();
    void valider_data();
    void valider();
    void corriger_apres_un_refus();
    void message_en_texte_brut();
    void message_sans_ecraser_data();
    void message_sans_ecraser();
    void rejeter_data();
    void rejeter();
    void declencheurs_du_bureau_data();
    void declencheurs_du_bureau();
    void textes_de_qt_en_francais();
    void champs_nommes();
};

// Pins the layout down row by row, along with the text shown for given settings and for those left
// at their defaults.
void TestReglagesUi::lignes()
{
    Reglages reglages;
    // The negative x is what a monitor placed to the left of the main one gives; the text must
    // keep the sign.
    reglages.zone = {-1920, 0, 3840, 1080};
    reglages.raccourci_masquer = QStringLiteral("ctrl + alt + m");
    reglages.demarrage_auto = true;
    // The callback returns an empty optional, which stands for a drawing that was cancelled; here
    // the button is not even pressed.
    DialogueReglages dialogue(reglages, [] { return std::optional<Rect>(); });

    QCOMPARE(dialogue.windowTitle(), QStringLiteral("Réglages des memoli"));
    // From top to bottom: the form, the message line, the buttons.
    const QLayout* disposition = dialogue.layout();
    QCOMPARE(disposition->count(), 3);
    const auto* formulaire = qobject_cast<const QFormLayout*>(disposition->itemAt(0)->layout());
    QVERIFY(formulaire);
    QCOMPARE(disposition->itemAt(1)->widget(), dialogue.message);
    QCOMPARE(disposition->itemAt(2)->widget(), dialogue.findChild<QDialogButtonBox*>());

    QCOMPARE(formulaire->rowCount(), 5);
    QStringList libelles;
    for (int ligne = 0; ligne < 5; ++ligne) {
        // The check box row has no label, since the box carries its own text. itemAt then returns
        // null, recorded as an empty string in the fourth place of the expected list.
        const QLayoutItem* libelle = formulaire->itemAt(ligne, QFormLayout::LabelRole);
        libelles << (libelle ? qobject_cast<QLabel*>(libelle->widget())->text() : QString());
    }
    QCOMPARE(libelles,
             (QStringList{QStringLiteral("Zone d'affichage"), QStringLiteral("Masquer / afficher"),
                          QStringLiteral("Nouvelle note"), QString(), QStringLiteral("Papier")}));

    // The zone row: its text taking the room, then the button.
    const QLayout* ligne_zone = formulaire->itemAt(0, QFormLayout::FieldRole)->layout();
    QCOMPARE(ligne_zone->itemAt(0)->widget(), dialogue.etiquette_zone);
    // The size comes first and the position after it: {-1920, 0, 3840, 1080} reads as 3840 × 1080
    // at (-1920, 0).
    QCOMPARE(dialogue.etiquette_zone->text(), QStringLiteral("3840 × 1080 à (-1920, 0)"));
    const auto* definir = qobject_cast<QPushButton*>(ligne_zone->itemAt(1)->widget());
    QCOMPARE(definir->text(), QStringLiteral("Définir la zone…"));
    QCOMPARE(ligne_zone->count(), 2);

    QCOMPARE(formulaire->itemAt(1, QFormLayout::FieldRole)->widget(), dialogue.champ_masquer);
    // Shown as stored, in lower case and with its spaces; the dialog does not rewrite the user's
    // spelling.
    QCOMPARE(dialogue.champ_masquer->text(), QStringLiteral("ctrl + alt + m"));
    QCOMPARE(formulaire->itemAt(2, QFormLayout::FieldRole)->widget(), dialogue.champ_nouvelle);
    // Not set above, so this is the default of Reglages.
    QCOMPARE(dialogue.champ_nouvelle->text(), QStringLiteral("Ctrl+Alt+Shift+N"));
    QCOMPARE(formulaire->itemAt(3, QFormLayout::FieldRole)->widget(), dialogue.case_demarrage);
    QVERIFY(dialogue.case_demarrage->isChecked());
    // The text differs between platforms, so it is compared with the function that supplies it,
    // and that function with the exact words just below.
    QCOMPARE(dialogue.case_demarrage->text(), texte_case_demarrage());
#ifdef Q_OS_WIN
    QCOMPARE(texte_case_demarrage(), QStringLiteral("Démarrer avec Windows"));
#else
    QCOMPARE(texte_case_demarrage(), QStringLiteral("Démarrer avec la session"));
#endif
    // The paper: light unless chosen otherwise.
    QCOMPARE(formulaire->itemAt(4, QFormLayout::FieldRole)->widget(), dialogue.choix_papier);
    QStringList papiers;
    for (int i = 0; i < dialogue.choix_papier->count(); ++i)
        papiers << dialogue.choix_papier->itemText(i);
    QCOMPARE(papiers, (QStringList{QStringLiteral("clair"), QStringLiteral("sombre"),
                                   QStringLiteral("comme le système")}));
    QCOMPARE(dialogue.choix_papier->currentText(), QStringLiteral("clair"));

    QCOMPARE(dialogue.message->text(), QString());
    QVERIFY(dialogue.message->wordWrap());
    QCOMPARE(dialogue.message->palette().color(QPalette::WindowText), QColor(0xb0, 0x00, 0x20));
    QVERIFY(bouton(dialogue, QDialogButtonBox::Ok));
    QVERIFY(bouton(dialogue, QDialogButtonBox::Cancel));
    QCOMPARE(dialogue.findChild<QDialogButtonBox*>()->buttons().size(), 2);

    QCOMPARE(texte_zone(Reglages().zone), QStringLiteral("1920 × 1080 à (0, 0)"));
}

// Each press of the button asks the callback once; a result replaces the zone and its text, an
// empty one leaves both as they were.
void TestReglagesUi::choisir_la_zone()
{
    // One answer for each click, used up in order. The callback reads the front without checking,
    // so a click added below needs an answer added here.
    std::deque<std::optional<Rect>> reponses{Rect{100, 50, 800, 600}, std::nullopt,
                                             Rect{-1910, 20, 2100, 500}};
    DialogueReglages dialogue(Reglages(), [&reponses] {
        const std::optional<Rect> zone = reponses.front();
        reponses.pop_front();
        return zone;
    });
    // The first button found is expected to be the zone one; the check of its text that follows
    // catches a change in that order.
    QPushButton* definir = dialogue.findChild<QPushButton*>();
    QCOMPARE(definir->text(), QStringLiteral("Définir la zone…"));

    // Shown as soon as drawn; a cancelled drawing keeps the last one.
    QTest::mouseClick(definir, Qt::LeftButton);
    QCOMPARE(dialogue.etiquette_zone->text(), QStringLiteral("800 × 600 à (100, 50)"));
    QTest::mouseClick(definir, Qt::LeftButton);
    QCOMPARE(dialogue.etiquette_zone->text(), QStringLiteral("800 × 600 à (100, 50)"));
    QCOMPARE(dialogue.resultat().zone, (Rect{100, 50, 800, 600}));
    QTest::mouseClick(definir, Qt::LeftButton);
    QCOMPARE(dialogue.etiquette_zone->text(), QStringLiteral("2100 × 500 à (-1910, 20)"));
    QCOMPARE(dialogue.resultat().zone, (Rect{-1910, 20, 2100, 500}));
}

// An empty reason means that the folder is accepted. Otherwise it is how the explanation after the
// folder name must begin.
void TestReglagesUi::dossier_des_notes_data()
{
    QTest::addColumn<QString>("choisi");
    QTest::addColumn<QString>("raison");

    // Relative to a fresh folder; "/proc" is read-only even to root.
    QTest::newRow("usable") << "synchro" << QString();
    QTest::newRow("missing") << "absent"
                             << "ce dossier n'existe pas.";
    QTest::newRow("a file") << "fichier"
                            << "c'est un fichier, pas un dossier.";
    QTest::newRow("not writable") << "/proc"
                                  << "Memoli ne peut pas y écrire";
}

// Prepares a folder and a file under a temporary root and leaves "absent" uncreated, so each name
// in the table meets a different case.
void TestReglagesUi::dossier_des_notes()
{
    QFETCH(QString, choisi);
    QFETCH(QString, raison);
    QTemporaryDir racine;
    QVERIFY(QDir(racine.path()).mkdir(QStringLiteral("synchro")));
    QFile fichier(racine.filePath(QStringLiteral("fichier")));
    QVERIFY(fichier.open(QIODevice::WriteOnly));
    fichier.close();
    // A name starting with a slash is taken as it is, which is how "/proc" escapes the temporary
    // folder.
    const QString chemin = choisi.startsWith(u'/') ? choisi : racine.filePath(choisi);

    // No zone is drawn in this test, so an empty callback will do.
    DialogueReglages dialogue(Reglages(), {});
    // Below the form, which keeps its rows.
    const auto* formulaire =
        qobject_cast<const QFormLayout*>(dialogue.layout()->itemAt(0)->layout());
    const int lignes = formulaire->rowCount();
    // The chooser must be opened on the current folder. Given another starting point, it returns
    // an empty string, as a cancelled choice would, and the checks below fail.
    dialogue.montrer_dossier(racine.path(), [&](const QString& depart) {
        return depart == racine.path() ? chemin : QString();
    });
    QCOMPARE(formulaire->rowCount(), lignes);
    QCOMPARE(dialogue.bouton_dossier->text(), QStringLiteral("Dossier des notes…"));
    QTest::mouseClick(dialogue.bouton_dossier, Qt::LeftButton);
    if (raison.isEmpty()) {
        QCOMPARE(dialogue.dossier(), chemin);
        // Compared through the accessible name because the label's own text can contain zero-width
        // break points, which a screen reader should not be given.
        QCOMPARE(nom_lu(dialogue.etiquette_dossier), QDir::toNativeSeparators(chemin));
        QVERIFY(dialogue.message->text().isEmpty());
        // The trial write left nothing behind.
        QCOMPARE(QDir(chemin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    } else {
        // A refused folder changes neither the value nor the label; only the message tells of it.
        QCOMPARE(dialogue.dossier(), racine.path());
        QCOMPARE(nom_lu(dialogue.etiquette_dossier), QDir::toNativeSeparators(racine.path()));
        // Just the beginning is compared, because more text can follow the reason, as the row for
        // "/proc", which has no final stop, allows for.
        QVERIFY2(dialogue.message->text().startsWith(
                     QStringLiteral("Les notes ne peuvent pas aller dans %1 : %2")
                         .arg(QDir::toNativeSeparators(chemin), raison)),
                 qPrintable(dialogue.message->text()));
    }
}

// Lays the label's text out by hand in a narrow column and looks at where the lines end, which the
// label itself does not expose.
void TestReglagesUi::dossier_long_coupe_aux_separateurs()
{
    // A narrow dialog: the path of a data folder under the roaming profile takes several lines,
    // each ending with a separator (it used to break after "C:").
    DialogueReglages dialogue(Reglages(), {});
    dialogue.montrer_dossier(QStringLiteral("C:/Users/Camille/AppData/Roaming/MemoliDesk"), {});
    const QString natif = QDir::toNativeSeparators(QStringLiteral("C:/Users/"));
    const QLabel* etiquette = dialogue.etiquette_dossier;

    QTextLayout couche(etiquette->text(), etiquette->font());
    QTextOption option;
    // Breaks are allowed at word boundaries alone, so where a line ends depends on the break
    // points put into the text and not on the width in letters.
    option.setWrapMode(QTextOption::WordWrap);
    couche.setTextOption(option);
    couche.beginLayout();
    // Just wide enough for "C:/Users/" and two pixels more, so the next folder name cannot fit on
    // the first line.
    const qreal largeur = QFontMetricsF(etiquette->font()).horizontalAdvance(natif) + 2;
    QStringList lignes;
    // createLine returns an invalid line when the text is used up, which ends the loop. The width
    // must be set before the start and length are read, as it decides how much the line holds.
    for (QTextLine ligne = couche.createLine(); ligne.isValid(); ligne = couche.createLine()) {
        ligne.setLineWidth(largeur);
        // The zero-width spaces are taken out, so that a line can be compared with the path as it
        // is read and its last character is the separator.
        lignes << etiquette->text()
                      .mid(ligne.textStart(), ligne.textLength())
                      .remove(QChar(0x200B));
    }
    couche.endLayout();
    // With two lines or fewer, the loop below would check almost nothing.
    QVERIFY2(lignes.size() > 2, qPrintable(lignes.join(u'|')));
    QCOMPARE(lignes.first(), natif);
    // Stops before the last line, which ends with the folder name and has no separator after it.
    for (qsizetype i = 0; i + 1 < lignes.size(); ++i)
        QVERIFY2(lignes[i].endsWith(QDir::separator()), qPrintable(lignes.join(u'|')));
}

// Qt reports the main key and the one on the keypad as two different codes, so both need a row.
void TestReglagesUi::confirmer_apres_la_zone_data()
{
    QTest::addColumn<int>("touche");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

// With the focus on an ordinary dialog button, Return could press that button again. Here it must
// accept the dialog, and the counter of requests shows which of the two happened.
void TestReglagesUi::confirmer_apres_la_zone()
{
    QFETCH(int, touche);
    int demandes = 0;
    DialogueReglages dialogue(Reglages(), [&demandes] {
        ++demandes;
        return std::optional<Rect>(Rect{0, 0, 400, 300});
    });
    dialogue.show();
    // An exposed window is not enough here: hasFocus() is true only in the active window.
    QVERIFY(QTest::qWaitForWindowActive(&dialogue));
    QPushButton* definir = dialogue.findChild<QPushButton*>();
    QTest::mouseClick(definir, Qt::LeftButton);
    QCOMPARE(demandes, 1);
    // The focus is back on the zone button, as when the overlay closes.
    QVERIFY(definir->hasFocus());

    // The key confirms the dialog; it does not open the overlay again.
    QTest::keyClick(definir, Qt::Key(touche));
    // Still 1: a second request would mean that the key had pressed the zone button.
    QCOMPARE(demandes, 1);
    QVERIFY(!dialogue.isVisible());
    QCOMPARE(dialogue.result(), int(QDialog::Accepted));
    QCOMPARE(dialogue.resultat().zone, (Rect{0, 0, 400, 300}));
}

void TestReglagesUi::valider_data()
{
    QTest::addColumn<QString>("masquer");
    QTest::addColumn<QString>("nouvelle");
    QTest::addColumn<QString>("message");

    // The %1 is filled with the text after trimming, so a row typed as " Strg+N " expects "Strg+N"
    // in the message.
    const QString illisible =
        QStringLiteral("Raccourci illisible : « %1 ». Exemple attendu : Ctrl+Alt+N.");
    const QString identiques = QStringLiteral("Les deux raccourcis sont identiques.");
    QTest::newRow("defaults") << QStringLiteral("Ctrl+Alt+N") << QStringLiteral("Ctrl+Alt+Shift+N")
                              << QString();
    // Covers several kinds of blank, among them the no-break space U+00A0, the ideographic space
    // U+3000 and the paragraph separator U+2029.
    QTest::newRow("trimmed of Unicode white space")
        << QStringLiteral("\u00a0\u2003 Ctrl+Alt+F5\t")
        << QStringLiteral("\u3000win+n\u2029\u0085 ") << QString();
    QTest::newRow("inner spaces and case kept")
        << QStringLiteral("ctrl + ALT + n") << QStringLiteral("Maj+Ctrl+7") << QString();
    // "N" is refused as well, having no modifier, but a single message is shown and it is about
    // the first field.
    QTest::newRow("both unreadable: the first is named")
        << QStringLiteral(" Strg+N ") << QStringLiteral("N")
        << illisible.arg(QStringLiteral("Strg+N"));
    QTest::newRow("second unreadable")
        << QStringLiteral("Ctrl+Alt+N") << QStringLiteral(" Ctrl+Espace\u00a0")
        << illisible.arg(QStringLiteral("Ctrl+Espace"));
    QTest::newRow("empty field") << QString() << QStringLiteral("Ctrl+Alt+Shift+N")
                                 << QStringLiteral("Raccourci illisible : «  ». Exemple attendu : "
                                                   "Ctrl+Alt+N.");
    QTest::newRow("white space only")
        << QStringLiteral("Ctrl+Alt+N") << QStringLiteral(" \u2002\t") << illisible.arg(QString());
    // Not white space: it stays, and makes the modifier unknown.
    QTest::newRow("zero-width space")
        << QStringLiteral("\u200bCtrl+Alt+N") << QStringLiteral("Ctrl+Alt+Shift+N")
        << illisible.arg(QStringLiteral("\u200bCtrl+Alt+N"));
    // Compared by meaning and not as text: "control" counts as Ctrl, and case and spaces do not
    // matter.
    QTest::newRow("identical, written differently")
        << QStringLiteral("Ctrl+Alt+N") << QStringLiteral("control + alt + n") << identiques;
    // "maj" counts as Shift and "f01" as F1, and the order of the modifiers is ignored, so both
    // sides name the same keys.
    QTest::newRow("identical, modifiers reordered")
        << QStringLiteral("Shift+Alt+Ctrl+F1") << QStringLiteral("ctrl+maj+alt+f01") << identiques;
}

// Checks the all-or-nothing rule: if either shortcut is refused, the check box and paper changed
// at the same time are not taken over either.
void TestReglagesUi::valider()
{
    QFETCH(QString, masquer);
    QFETCH(QString, nouvelle);
    QFETCH(QString, message);

    Reglages avant;
    // Values that no row uses and that are not the defaults, so a refusal must return precisely
    // these and not something that happens to look the same.
    avant.raccourci_masquer = QStringLiteral("Win+F1");
    avant.raccourci_nouvelle = QStringLiteral("Win+F2");
    DialogueReglages dialogue(avant, [] { return std::optional<Rect>(); });
    dialogue.champ_masquer->setText(masquer);
    dialogue.champ_nouvelle->setText(nouvelle);
    dialogue.case_demarrage->setChecked(true);
    dialogue.choix_papier->setCurrentText(QStringLiteral("comme le système"));

    const bool accepte = dialogue.valider();
    QCOMPARE(accepte, message.isEmpty());
    QCOMPARE(dialogue.message->text(), message);
    // Starts from the old settings and takes the new ones after an acceptance only. Trimming is
    // the sole change made to a shortcut: "ctrl + ALT + n" keeps its case and its inner spaces.
    Reglages attendu = avant;
    if (accepte) {
        attendu.raccourci_masquer = masquer.trimmed();
        attendu.raccourci_nouvelle = nouvelle.trimmed();
        attendu.demarrage_auto = true;
        attendu.papier = Papier::systeme;
    }
    QCOMPARE(dialogue.resultat(), attendu);
}

// A refusal must not be final: the same dialog, corrected, is accepted and its message disappears.
void TestReglagesUi::corriger_apres_un_refus()
{
    DialogueReglages dialogue(Reglages(), [] { return std::optional<Rect>(); });
    dialogue.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialogue));
    // The same as the default of the first field, which is left alone, so the two collide.
    dialogue.champ_nouvelle->setText(QStringLiteral("Ctrl+Alt+N"));
    QTest::mouseClick(bouton(dialogue, QDialogButtonBox::Ok), Qt::LeftButton);
    QVERIFY(dialogue.isVisible());
    QCOMPARE(dialogue.message->text(), QStringLiteral("Les deux raccourcis sont identiques."));

    dialogue.champ_nouvelle->setText(QStringLiteral(" Ctrl+Alt+B "));
    QTest::mouseClick(bouton(dialogue, QDialogButtonBox::Ok), Qt::LeftButton);
    QVERIFY(!dialogue.isVisible());
    QCOMPARE(dialogue.result(), int(QDialog::Accepted));
    QCOMPARE(dialogue.message->text(), QString());
    QCOMPARE(dialogue.resultat().raccourci_nouvelle, QStringLiteral("Ctrl+Alt+B"));
}

// The message repeats what the user typed, so markup in it must be shown and not interpreted. This
// is checked by comparing pictures rather than the text format alone.
void TestReglagesUi::message_en_texte_brut()
{
    DialogueReglages dialogue(Reglages(), [] { return std::optional<Rect>(); });
    dialogue.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialogue));
    dialogue.champ_masquer->setText(QStringLiteral("Ctrl+<i>N</i>"));
    QVERIFY(!dialogue.valider());
    // Lets the layout settle first, since a new message changes the size of the label and the size
    // is copied below.
    QCoreApplication::sendPostedEvents();

    // Shown as typed, tags included, like a label of plain text; read as markup, the tags
    // would vanish and the N would lean.
    const auto rendu = [&dialogue](Qt::TextFormat format) {
        // Declared before its child label, so the label is destroyed first and the parent does not
        // delete it a second time.
        QWidget fond; // drawn as a child, on no background of its own
        QLabel temoin(dialogue.message->text(), &fond);
        temoin.setTextFormat(format);
        temoin.setWordWrap(true);
        temoin.setStyleSheet(dialogue.message->styleSheet());
        temoin.resize(dialogue.message->size());
        return temoin.grab().toImage();
    };
    const QImage vu = dialogue.message->grab().toImage();
    // Without this, the comparison below would prove nothing: if both formats gave the same
    // picture, a label reading markup would pass too.
    QVERIFY(rendu(Qt::RichText) != vu);
    QCOMPARE(vu, rendu(Qt::PlainText));
}

// From a short message to one that wraps over several lines, as the text typed is quoted in it.
void TestReglagesUi::message_sans_ecraser_data()
{
    QTest::addColumn<QString>("nouvelle");
    QTest::newRow("identical") << QStringLiteral("Ctrl+Alt+N");
    QTest::newRow("unreadable") << QStringLiteral("Strg+N");
    QTest::newRow("several lines")
        << QStringLiteral("Ctrl+Alt+une touche que personne ne trouvera sur son clavier, "
                          "même en cherchant longtemps");
}

// A message appearing in an open dialog needs room. It must come from a taller window and not from
// squeezed fields, so the height of a field is noted before and compared after.
void TestReglagesUi::message_sans_ecraser()
{
    QFETCH(QString, nouvelle);
    DialogueReglages dialogue(Reglages(), [] { return std::optional<Rect>(); });
    dialogue.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialogue));
    const int hauteur_champ = dialogue.champ_masquer->sizeHint().height();
    QCOMPARE(dialogue.champ_masquer->height(), hauteur_champ);

    dialogue.champ_nouvelle->setText(nouvelle);
    QVERIFY(!dialogue.valider());
    // The resizing is done through posted events, which have to be handled before the heights are
    // read.
    QCoreApplication::sendPostedEvents();

    // The dialog grew to hold the message; the fields kept their height.
    QVERIFY(dialogue.message->height()
            >= dialogue.message->heightForWidth(dialogue.message->width()));
    QCOMPARE(dialogue.champ_masquer->height(), hauteur_champ);
    QCOMPARE(dialogue.champ_nouvelle->height(), hauteur_champ);
    QVERIFY2(
        dialogue.height() >= dialogue.sizeHint().height(),
        qPrintable(
            QStringLiteral("%1 < %2").arg(dialogue.height()).arg(dialogue.sizeHint().height())));
}

void TestReglagesUi::rejeter_data()
{
    QTest::addColumn<QString>("comment");
    QTest::newRow("Cancel") << QStringLiteral("Cancel");
    QTest::newRow("Escape") << QStringLiteral("Escape");
    QTest::newRow("close button") << QStringLiteral("close");
}

// The three ways of leaving without confirming must end alike: window closed, result Rejected, no
// message.
void TestReglagesUi::rejeter()
{
    QFETCH(QString, comment);
    DialogueReglages dialogue(Reglages(), [] { return std::optional<Rect>(Rect{0, 0, 400, 300}); });
    dialogue.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialogue));
    // A zone is drawn beforehand, so the dialog holds a change at the moment it is rejected.
    dialogue.choisir_la_zone();
    // An unreadable text: a rejection never checks anything.
    dialogue.champ_masquer->setText(QStringLiteral("rien"));
    // Escape is sent to a text field and not to the dialog, as it would be while typing; the field
    // must let it through.
    if (comment == u"Cancel")
        QTest::mouseClick(bouton(dialogue, QDialogButtonBox::Cancel), Qt::LeftButton);
    else if (comment == u"Escape")
        QTest::keyClick(dialogue.champ_masquer, Qt::Key_Escape);
    else
        dialogue.close();
    QVERIFY(!dialogue.isVisible());
    QCOMPARE(dialogue.result(), int(QDialog::Rejected));
    // An empty message shows that the unreadable text was not checked, since valider() would have
    // complained about it.
    QCOMPARE(dialogue.message->text(), QString());
}

void TestReglagesUi::declencheurs_du_bureau_data()
{
    QTest::addColumn<Declencheurs>("declencheurs");
    QTest::addColumn<QString>("masquer");
    QTest::addColumn<QString>("nouvelle");

    const QString refuse = QStringLiteral("Refusé par le bureau");
    // The tags in the second value must reach the label unchanged, which goes with the plain text
    // format checked in the test.
    QTest::newRow("both held, in the desktop's words")
        << Declencheurs{{ID_MASQUER, QStringLiteral("Ctrl+Alt+N")},
                        {ID_NOUVELLE, QStringLiteral("Super+<b>N</b>")}}
        << QStringLiteral("Attribué par le bureau : Ctrl+Alt+N")
        << QStringLiteral("Attribué par le bureau : Super+<b>N</b>");
    // An empty text and a missing entry are different things: here the shortcut is held but has no
    // keys, while in the next row the desktop did not grant it.
    QTest::newRow("held without keys")
        << Declencheurs{{ID_MASQUER, QString()}, {ID_NOUVELLE, QStringLiteral("Ctrl+Alt+J")}}
        << QStringLiteral("Le bureau n'y a attribué aucune touche")
        << QStringLiteral("Attribué par le bureau : Ctrl+Alt+J");
    QTest::newRow("one missing: refused")
        << Declencheurs{{ID_MASQUER, QStringLiteral("Ctrl+Alt+N")}}
        << QStringLiteral("Attribué par le bureau : Ctrl+Alt+N") << refuse;
    // An empty set still means that the desktop answered, so both lines say refused; having no
    // answer at all is passed as std::nullopt.
    QTest::newRow("none held") << Declencheurs{} << refuse << refuse;
}

// Follows the two extra lines through their life in one dialog: not there at first, added under
// their fields, then hidden again.
void TestReglagesUi::declencheurs_du_bureau()
{
    QFETCH(Declencheurs, declencheurs);
    QFETCH(QString, masquer);
    QFETCH(QString, nouvelle);
    DialogueReglages dialogue(Reglages(), [] { return std::optional<Rect>(); });
    const auto* formulaire =
        qobject_cast<const QFormLayout*>(dialogue.layout()->itemAt(0)->layout());
    const auto ligne = [formulaire](QWidget* widget) {
        // Stays at -1 for a widget that is not in the form, so a line never added cannot be taken
        // for one in row 0.
        int rang = -1;
        QFormLayout::ItemRole role{};
        formulaire->getWidgetPosition(widget, &rang, &role);
        return rang;
    };

    // With X11 grabs the desktop says nothing, and the form keeps its five rows.
    dialogue.montrer_declencheurs(std::nullopt);
    QCOMPARE(formulaire->rowCount(), 5);

    // Each under its own field, as text.
    dialogue.montrer_declencheurs(declencheurs);
    // Compared with the row of the field and not with a fixed number, because inserting the first
    // line pushes the rows below it down by one.
    QCOMPARE(ligne(dialogue.declencheur_masquer), ligne(dialogue.champ_masquer) + 1);
    QCOMPARE(ligne(dialogue.declencheur_nouvelle), ligne(dialogue.champ_nouvelle) + 1);
    QCOMPARE(dialogue.declencheur_masquer->text(), masquer);
    QCOMPARE(dialogue.declencheur_nouvelle->text(), nouvelle);
    QCOMPARE(dialogue.declencheur_nouvelle->textFormat(), Qt::PlainText);
    QVERIFY(formulaire->isRowVisible(dialogue.declencheur_masquer));
    QVERIFY(formulaire->isRowVisible(dialogue.declencheur_nouvelle));

    // The desktop gone quiet (its portal failed and X11 took over): the lines go.
    dialogue.montrer_declencheurs(std::nullopt);
    // The rows are hidden, not removed, so the labels still exist and can be asked about.
    QVERIFY(!formulaire->isRowVisible(dialogue.declencheur_masquer));
    QVERIFY(!formulaire->isRowVisible(dialogue.declencheur_nouvelle));
}

void TestReglagesUi::champs_nommes()
{
    // What a screen reader says of each field: its own name, and the label of its row.
    DialogueReglages dialogue(Reglages(), [] { return std::optional<Rect>(); });
    QStringList noms;
    // Goes through all descendants and keeps the line edits, buttons and combo boxes, plus the
    // zone label. A control of one of these types added later is thus checked without touching
    // this test.
    for (QWidget* champ : dialogue.findChildren<QWidget*>()) {
        if (!qobject_cast<QLineEdit*>(champ) && !qobject_cast<QAbstractButton*>(champ)
            && !qobject_cast<QComboBox*>(champ) && champ != dialogue.etiquette_zone)
            continue;
        QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(champ);
        const QString nom = interface->text(QAccessible::Name);
        QVERIFY2(!nom.isEmpty(), champ->metaObject()->className());
        noms << nom;
        // Where the platform gives the label of the row as a relation (a combo box on Linux,
        // whose name is its current entry).
        for (const auto& [etiquette, relation] : interface->relations(QAccessible::Label))
            noms << etiquette->text(QAccessible::Name);
    }
    // The list mixes names and row labels, so these three checks hold whether the platform gives
    // the label as the name or as a relation.
    QVERIFY(noms.contains(QStringLiteral("Zone d'affichage")));
    QVERIFY(noms.contains(QStringLiteral("Masquer / afficher")));
    QVERIFY(noms.contains(QStringLiteral("Papier")));
}

// Widgets need a full QApplication, which this macro creates before it runs the slots.
QTEST_MAIN(TestReglagesUi)
#include "TestReglagesUi.moc"

void TestReglagesUi::textes_de_qt_en_francais()
{
    // Removes itself from the application when it is destroyed at the end of this test, so the
    // other slots run without the translation.
    QTranslator traduction;
    QVERIFY(installer_traduction_qt(traduction));
    Reglages reglages;
    // Built after the translation is installed, so the standard buttons take their French text
    // from the start.
    DialogueReglages dialogue(reglages, [] { return std::optional<Rect>(); });
    QCOMPARE(bouton(dialogue, QDialogButtonBox::Cancel)->text(), QStringLiteral("Annuler"));

    // The text fields' own menu, which the note editor shows too.
    QLineEdit champ(QStringLiteral("texte"));
    // The caller owns the menu that createStandardContextMenu returns, hence the smart pointer.
    const std::unique_ptr<QMenu> menu(champ.createStandardContextMenu());
    QStringList entrees;
    // An action's text can hold a mnemonic and, after a tab, a shortcut: "&Copier\tCtrl+C" is
    // reduced to "Copier".
    for (const QAction* action : menu->actions())
        entrees << action->text().remove(u'&').section(u'\t', 0, 0);
    QVERIFY2(entrees.contains(QStringLiteral("Copier")), qPrintable(entrees.join(u", ")));
}

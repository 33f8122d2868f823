#include "reglages_ui.h"

#include "combinaison.h"
#include "demarrage.h"
#include "depot.h"
#include "premier_plan.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString texte_declencheur(const Declencheurs& declencheurs, int identifiant)
{
    if (!declencheurs.contains(identifiant))
        return QStringLiteral("Refusé par le bureau");
    const QString touches = declencheurs.value(identifiant);
    if (touches.isEmpty())
        return QStringLiteral("Le bureau n'y a attribué aucune touche");
    return QStringLiteral("Attribué par le bureau : ") + touches;
}

// A long path wraps after one of its separators rather than after the drive's colon; a screen
// reader is given the plain path.
void montrer_chemin(QLabel* etiquette, const QString& chemin)
{
    const QString natif = QDir::toNativeSeparators(chemin);
    const QChar separateur = QDir::separator();
    etiquette->setText(QString(natif).replace(separateur, QString(separateur) + QChar(0x200B)));
    etiquette->setAccessibleName(natif);
}

} // namespace

QString texte_zone(const Rect& zone)
{
    return QStringLiteral("%1 × %2 à (%3, %4)")
        .arg(zone.largeur)
        .arg(zone.hauteur)
        .arg(zone.x)
        .arg(zone.y);
}

DialogueReglages::DialogueReglages(const Reglages& reglages, ChoixZone choisir_zone,
                                   QWidget* parent)
    : QDialog(parent)
    , _reglages(reglages)
    , _choisir_zone(std::move(choisir_zone))
{
    setWindowTitle(QStringLiteral("Réglages des memoli"));
    // The notes stay above every other window: a note would otherwise hide the fields.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    garder_au_premier_plan(this);
    auto* disposition = new QVBoxLayout(this);
    auto* formulaire = new QFormLayout;
    _formulaire = formulaire;
    disposition->addLayout(formulaire);

    auto* ligne_zone = new QHBoxLayout;
    etiquette_zone = new QLabel(texte_zone(_reglages.zone));
    auto* definir = new QPushButton(QStringLiteral("Définir la zone…"));
    // Once a zone is drawn the button has the focus again: as the dialog's default there, it
    // would take Return and open the overlay anew instead of confirming the dialog.
    definir->setAutoDefault(false);
    connect(definir, &QPushButton::clicked, this, &DialogueReglages::choisir_la_zone);
    ligne_zone->addWidget(etiquette_zone, 1);
    ligne_zone->addWidget(definir, 0);
    etiquette_zone->setAccessibleName(QStringLiteral("Zone d'affichage"));
    formulaire->addRow(QStringLiteral("Zone d'affichage"), ligne_zone);

    champ_masquer = new QLineEdit(_reglages.raccourci_masquer);
    formulaire->addRow(intitule_raccourci(ID_MASQUER), champ_masquer);
    champ_nouvelle = new QLineEdit(_reglages.raccourci_nouvelle);
    formulaire->addRow(intitule_raccourci(ID_NOUVELLE), champ_nouvelle);
    case_demarrage = new QCheckBox(texte_case_demarrage());
    case_demarrage->setChecked(_reglages.demarrage_auto);
    formulaire->addRow(QString(), case_demarrage);
    choix_papier = new QComboBox;
    for (const auto& [texte, papier] :
         {std::pair{QStringLiteral("clair"), Papier::clair},
          std::pair{QStringLiteral("sombre"), Papier::sombre},
          std::pair{QStringLiteral("comme le système"), Papier::systeme}})
        choix_papier->addItem(texte, int(papier));
    choix_papier->setCurrentIndex(choix_papier->findData(int(_reglages.papier)));
    formulaire->addRow(QStringLiteral("Papier"), choix_papier);

    message = new QLabel;
    message->setStyleSheet(QStringLiteral("color: #b00020;"));
    // It quotes what the user typed: "Ctrl+<i>N</i>" is not markup.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    disposition->addWidget(message);

    auto* boutons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(boutons, &QDialogButtonBox::accepted, this, &DialogueReglages::_sur_ok);
    connect(boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    disposition->addWidget(boutons);
}

void DialogueReglages::montrer_dossier(const QString& dossier, ChoixDossier choisir)
{
    _dossier = dossier;
    _choisir_dossier = std::move(choisir);
    if (!etiquette_dossier) {
        // Below the form, whose rows stay those of the settings in the state file.
        auto* ligne = new QHBoxLayout;
        etiquette_dossier = new QLabel;
        etiquette_dossier->setTextFormat(Qt::PlainText);
        etiquette_dossier->setWordWrap(true);
        bouton_dossier = new QPushButton(QStringLiteral("Dossier des notes…"));
        bouton_dossier->setAutoDefault(false);
        connect(bouton_dossier, &QPushButton::clicked, this, [this] {
            const QString choisi = _choisir_dossier
                                     ? _choisir_dossier(_dossier)
                                     : QFileDialog::getExistingDirectory(
                                         this, QStringLiteral("Dossier des notes"), _dossier);
            // A native chooser may close leaving no window active (wine's does): the dialog
            // takes the keyboard back, so that Return still reaches "OK".
            activateWindow();
            if (!choisi.isEmpty())
                prendre_le_dossier(choisi);
        });
        ligne->addWidget(etiquette_dossier, 1);
        ligne->addWidget(bouton_dossier, 0);
        static_cast<QVBoxLayout*>(layout())->insertLayout(1, ligne);
    }
    montrer_chemin(etiquette_dossier, dossier);
}

bool DialogueReglages::prendre_le_dossier(const QString& chemin)
{
    const QString raison = dossier_inutilisable(chemin);
    if (!raison.isEmpty()) {
        _dire(QStringLiteral("Les notes ne peuvent pas aller dans %1 : %2")
                  .arg(QDir::toNativeSeparators(chemin), raison));
        return false;
    }
    message->clear();
    _dossier = QDir::cleanPath(QFileInfo(chemin).absoluteFilePath());
    if (etiquette_dossier)
        montrer_chemin(etiquette_dossier, _dossier);
    return true;
}

void DialogueReglages::choisir_la_zone()
{
    const std::optional<Rect> zone = _choisir_zone();
    if (!zone)
        return;
    _reglages.zone = *zone;
    etiquette_zone->setText(texte_zone(*zone));
}

bool DialogueReglages::valider()
{
    // trimmed() takes every Unicode white space off, the no-break ones included.
    const QString masquer = champ_masquer->text().trimmed();
    const QString nouvelle = champ_nouvelle->text().trimmed();
    const auto illisible = [this](const QString& texte) {
        _dire(QStringLiteral("Raccourci illisible : « %1 ». Exemple attendu : Ctrl+Alt+N.")
                  .arg(texte));
        return false;
    };
    const std::optional<Combinaison> lue_masquer = analyser_combinaison(masquer);
    if (!lue_masquer)
        return illisible(masquer);
    const std::optional<Combinaison> lue_nouvelle = analyser_combinaison(nouvelle);
    if (!lue_nouvelle)
        return illisible(nouvelle);
    if (*lue_masquer == *lue_nouvelle) {
        _dire(QStringLiteral("Les deux raccourcis sont identiques."));
        return false;
    }
    message->clear();
    _reglages.raccourci_masquer = masquer;
    _reglages.raccourci_nouvelle = nouvelle;
    _reglages.demarrage_auto = case_demarrage->isChecked();
    _reglages.papier = Papier(choix_papier->currentData().toInt());
    return true;
}

void DialogueReglages::montrer_declencheurs(const std::optional<Declencheurs>& declencheurs)
{
    // Rows of their own, under the fields, and only once there is something to say: with X11
    // grabs and on Windows the form keeps its first rows only.
    const auto ligne_sous = [this](QWidget* champ) {
        int ligne = 0;
        QFormLayout::ItemRole role{};
        _formulaire->getWidgetPosition(champ, &ligne, &role);
        auto* etiquette = new QLabel;
        // The desktop's words, not markup.
        etiquette->setTextFormat(Qt::PlainText);
        etiquette->setWordWrap(true);
        _formulaire->insertRow(ligne + 1, static_cast<QWidget*>(nullptr), etiquette);
        return etiquette;
    };
    if (declencheurs && !declencheur_masquer) {
        declencheur_masquer = ligne_sous(champ_masquer);
        declencheur_nouvelle = ligne_sous(champ_nouvelle);
    }
    if (!declencheur_masquer)
        return;
    for (const auto& [etiquette, identifiant] : {std::pair{declencheur_masquer, ID_MASQUER},
                                                 std::pair{declencheur_nouvelle, ID_NOUVELLE}}) {
        _formulaire->setRowVisible(etiquette, declencheurs.has_value());
        if (declencheurs)
            etiquette->setText(texte_declencheur(*declencheurs, identifiant));
    }
}

void DialogueReglages::_dire(const QString& texte)
{
    message->setText(texte);
    // A window's minimum size leaves out the height a word-wrapped line needs at its width:
    // without this, the new lines would squeeze the fields instead of growing the dialog.
    const int hauteur = heightForWidth(width());
    if (hauteur > height())
        resize(width(), hauteur);
}

void DialogueReglages::_sur_ok()
{
    if (valider())
        accept();
}

#pragma once

#include "modele.h"
#include "raccourci_plateforme.h"
#include "rect.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks the user for a new display zone: nothing when the user cancelled.
using ChoixZone = std::function<std::optional<Rect>()>;
// Asks the user for a folder, starting from the given one: empty when the user cancelled.
using ChoixDossier = std::function<QString(const QString&)>;

// The settings dialog. It edits a copy of the settings; the caller applies the result of
// an accepted dialog.
class DialogueReglages : public QDialog
{
    Q_OBJECT

public:
    DialogueReglages(const Reglages& reglages, ChoixZone choisir_zone, QWidget* parent = nullptr);

    // Lets the user draw a new zone, shown at once; a cancelled drawing changes nothing.
    void choisir_la_zone();
    // Checks both combinations; when they pass, stores them with the switch into the copy.
    // Otherwise the message line says why.
    bool valider();
    Reglages resultat() const { return _reglages; }
    // Under each combination, what the desktop says of it when the desktop holds the
    // shortcuts: the keys that trigger it there, which the user may have chosen in the
    // desktop's settings, or its refusal. Nothing: the lines go.
    void montrer_declencheurs(const std::optional<Declencheurs>& declencheurs);

    // The folder of the notes, kept outside the state file: shown, and changed through
    // `choisir` (a folder chooser by default).
    void montrer_dossier(const QString& dossier, ChoixDossier choisir = {});
    // Takes `chemin` as the folder of the notes when it can hold them; otherwise the message
    // line says why, and the folder stays.
    bool prendre_le_dossier(const QString& chemin);
    const QString& dossier() const { return _dossier; }

    QLabel* etiquette_zone = nullptr;
    QLineEdit* champ_masquer = nullptr;
    QLineEdit* champ_nouvelle = nullptr;
    QCheckBox* case_demarrage = nullptr;
    QComboBox* choix_papier = nullptr;
    QLabel* message = nullptr;
    QLabel* etiquette_dossier = nullptr;
    QPushButton* bouton_dossier = nullptr;
    // Made when the desktop first says something.
    QLabel* declencheur_masquer = nullptr;
    QLabel* declencheur_nouvelle = nullptr;

private:
    // Shows the message, the dialog growing to fit it.
    void _dire(const QString& texte);
    void _sur_ok();

    Reglages _reglages;
    ChoixZone _choisir_zone;
    QFormLayout* _formulaire = nullptr;
    QString _dossier;
    ChoixDossier _choisir_dossier;
};

// "1920 × 1080 à (0, 0)".
QString texte_zone(const Rect& zone);

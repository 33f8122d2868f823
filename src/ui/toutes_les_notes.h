#pragma once

#include <QWidget>

#include <functional>

class Gestionnaire;
class ModeleFiches;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

inline const QString TITRE_TOUTES = QStringLiteral("Toutes les notes");

// The window that lists every note, with a search field on top: what is typed keeps the notes
// whose text holds every word, highlighted. Enter or a double click brings the chosen note
// forward, or restores it from the trash; Delete asks before sending a note to the trash;
// Escape closes. The keys work from the search field too: arrows and Page keys move in the
// list, and Delete acts on the note once there is nothing after the caret.
class FenetreToutes : public QWidget
{
    Q_OBJECT

public:
    explicit FenetreToutes(Gestionnaire& gestionnaire, QWidget* parent = nullptr);
    ~FenetreToutes() override;

    // Asked before a note goes to the trash, with the note's title and, when the trash is full,
    // the title of the note it would drop; true to go on. A message box by default.
    std::function<bool(const QString& titre, const QString& perdue)> confirmer;

    QLineEdit* champ() const { return _champ; }
    QListView* liste() const { return _liste; }
    ModeleFiches* modele() const { return _modele; }

    // What Enter does on the chosen row: brings the note forward, with the caret on the first
    // match, or restores it from the trash.
    void activer();
    void supprimer();
    // Puts the keyboard in the search field, its text selected.
    void chercher();

signals:
    // Its place and size, for the next opening.
    void fermee(const QByteArray& geometrie);

protected:
    bool eventFilter(QObject* objet, QEvent* evenement) override;
    void closeEvent(QCloseEvent* evenement) override;

private:
    void _sur_saisie(const QString& texte);
    void _choisir(int ligne);
    void _mettre_a_jour();

    Gestionnaire& _gestionnaire;
    ModeleFiches* _modele = nullptr;
    QLineEdit* _champ = nullptr;
    QListView* _liste = nullptr;
    QLabel* _etat = nullptr;
    QPushButton* _bouton_activer = nullptr;
    QPushButton* _bouton_supprimer = nullptr;
};

#pragma once

#include "historique.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class Gestionnaire;
class QCloseEvent;
class QLabel;
class QListWidget;
class QPushButton;

inline const QString TITRE_HISTORIQUE = QStringLiteral("Historique");

// How long ago, in French words: "à l'instant", "il y a 3 heures", "il y a 2 semaines".
QString il_y_a(qint64 secondes);
// A snapshot's date in French, local time: "mardi 15 décembre 2026 à 23:10".
QString date_en_clair(const QDateTime& date);
// What differs, counted: "2 notes modifiées, 1 supprimée", or "Identique à maintenant".
QString resume(const std::vector<Difference>& liste);

// The window that lists the snapshots, the newest first, each with what differs from now; for
// the chosen one, what differs note by note. A note comes back with "Restaurer cette note";
// "Revenir à cet état…" puts the whole snapshot in place of the notes, after asking, and after
// a snapshot of the present that lets the step be undone.
class FenetreHistorique : public QWidget
{
    Q_OBJECT

public:
    FenetreHistorique(Gestionnaire& gestionnaire, Historique& historique,
                      QWidget* parent = nullptr);
    ~FenetreHistorique() override;

    // Asked before the notes go back to a snapshot, with its date; true to go on. A message
    // box by default.
    std::function<bool(const QString& date)> confirmer;

    // A line above the list, after an incident at start: which copy was restored.
    void signaler(const QString& texte);

    QListWidget* instantanes() const { return _instantanes; }
    QListWidget* differences() const { return _differences; }
    // The snapshots again from the folder; the newest chosen.
    void recharger();
    void choisir(int ligne);
    // "Restaurer cette note", on the chosen difference.
    void restaurer_note();
    // "Revenir à cet état…", on the chosen snapshot.
    void revenir();

signals:
    // Its place and size, for the next opening.
    void fermee(const QByteArray& geometrie);

protected:
    void closeEvent(QCloseEvent* evenement) override;

private:
    void _sur_choix();
    // Shows what differs for the chosen snapshot, as the notes are now.
    void _montrer_differences();
    // Works out the summary of the next snapshot whose row lacks one, one per turn of the
    // event loop: the window shows at once, whatever the number of snapshots.
    void _resumer_suivant();
    // Notes came or went: the differences now, and every count again.
    void _notes_changees();
    void _mettre_a_jour();

    Gestionnaire& _gestionnaire;
    Historique& _historique;
    std::vector<Instantane> _liste;
    // The chosen snapshot's state, read once.
    std::optional<Etat> _choisi;
    std::vector<Difference> _ecarts;
    std::size_t _a_resumer = 0;
    QTimer _resumes;
    QTimer _suivi;
    QLabel* _incident = nullptr;
    QListWidget* _instantanes = nullptr;
    QListWidget* _differences = nullptr;
    QLabel* _etat = nullptr;
    QPushButton* _bouton_restaurer = nullptr;
    QPushButton* _bouton_revenir = nullptr;
};

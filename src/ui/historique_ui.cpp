#include "historique_ui.h"

#include "boites.h"
#include "gestionnaire.h"
#include "plateau.h"
#include "premier_plan.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr QSize TAILLE_DEFAUT(720, 560);
// The present is compared again this long after the last change to a note.
constexpr int DELAI_SUIVI_MS = 300;
const QString VIDE = QStringLiteral("(vide)");

QString pluriel(qint64 n, const QString& un, const QString& plusieurs)
{
    return QStringLiteral("%1 %2").arg(n).arg(n > 1 ? plusieurs : un);
}

QString entete(const Difference& d)
{
    const QString t = titre(d.version.texte);
    switch (d.sorte) {
    case Difference::Sorte::Modifiee:
        return QStringLiteral("Modifiée : %1").arg(t);
    case Difference::Sorte::Supprimee:
        return d.dans_la_corbeille ? QStringLiteral("Dans la corbeille : %1").arg(t)
                                   : QStringLiteral("Supprimée : %1").arg(t);
    case Difference::Sorte::Effacee:
        return QStringLiteral("Sortie de la corbeille : %1").arg(t);
    case Difference::Sorte::Ajoutee:
        return QStringLiteral("Ajoutée depuis : %1").arg(t);
    }
    return t;
}

QString ou_vide(const QString& extrait)
{
    return extrait.isEmpty() ? VIDE : extrait;
}

} // namespace

QString il_y_a(qint64 secondes)
{
    const qint64 s = std::max<qint64>(0, secondes);
    if (s < 60)
        return QStringLiteral("à l'instant");
    if (s < 3600)
        return QStringLiteral("il y a ")
             + pluriel(s / 60, QStringLiteral("minute"), QStringLiteral("minutes"));
    if (s < JOUR_S)
        return QStringLiteral("il y a ")
             + pluriel(s / 3600, QStringLiteral("heure"), QStringLiteral("heures"));
    const qint64 jours = s / JOUR_S;
    if (jours < 14)
        return QStringLiteral("il y a ")
             + pluriel(jours, QStringLiteral("jour"), QStringLiteral("jours"));
    if (jours < 61)
        return QStringLiteral("il y a ")
             + pluriel(jours / 7, QStringLiteral("semaine"), QStringLiteral("semaines"));
    if (jours < 365)
        return QStringLiteral("il y a %1 mois").arg(jours / 30);
    return QStringLiteral("il y a plus d'un an");
}

QString date_en_clair(const QDateTime& date)
{
    return francais().toString(date.toLocalTime(), QStringLiteral("dddd d MMMM yyyy 'à' HH:mm"));
}

QString resume(const std::vector<Difference>& liste)
{
    qint64 modifiees = 0, supprimees = 0, ajoutees = 0, sorties = 0;
    for (const Difference& d : liste) {
        switch (d.sorte) {
        case Difference::Sorte::Modifiee:
            ++modifiees;
            break;
        case Difference::Sorte::Supprimee:
            ++supprimees;
            break;
        case Difference::Sorte::Effacee:
            ++sorties;
            break;
        case Difference::Sorte::Ajoutee:
            ++ajoutees;
            break;
        }
    }
    QStringList parties;
    // "note" once, on the first count: "2 notes modifiées, 1 supprimée".
    const auto ajouter = [&parties](qint64 n, const QString& un, const QString& plusieurs) {
        if (n == 0)
            return;
        const QString nom = parties.isEmpty()
                              ? (n > 1 ? QStringLiteral("notes ") : QStringLiteral("note "))
                              : QString();
        parties << QStringLiteral("%1 %2%3").arg(n).arg(nom, n > 1 ? plusieurs : un);
    };
    ajouter(modifiees, QStringLiteral("modifiée"), QStringLiteral("modifiées"));
    ajouter(supprimees, QStringLiteral("supprimée"), QStringLiteral("supprimées"));
    ajouter(sorties, QStringLiteral("sortie de la corbeille"),
            QStringLiteral("sorties de la corbeille"));
    ajouter(ajoutees, QStringLiteral("ajoutée"), QStringLiteral("ajoutées"));
    return parties.isEmpty() ? QStringLiteral("Identique à maintenant")
                             : parties.join(QStringLiteral(", "));
}

FenetreHistorique::FenetreHistorique(Gestionnaire& gestionnaire, Historique& historique,
                                     QWidget* parent)
    : QWidget(parent, Qt::Window)
    , _gestionnaire(gestionnaire)
    , _historique(historique)
{
    setWindowTitle(TITRE_HISTORIQUE);
    setWindowIcon(icone_memoli());
    // The notes stay above every other window: they would hide the versions, and a note
    // brought back from here would cover them again.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    garder_au_premier_plan(this);

    _incident = new QLabel(this);
    _incident->setTextFormat(Qt::PlainText);
    _incident->setWordWrap(true);
    _incident->hide();

    _instantanes = new QListWidget(this);
    _instantanes->setAccessibleName(QStringLiteral("Instantanés"));
    _instantanes->setSelectionMode(QAbstractItemView::SingleSelection);
    _differences = new QListWidget(this);
    _differences->setAccessibleName(QStringLiteral("Différences"));
    _differences->setSelectionMode(QAbstractItemView::SingleSelection);
    _differences->setWordWrap(true);
    auto* separation = new QSplitter(Qt::Vertical, this);
    separation->addWidget(_instantanes);
    separation->addWidget(_differences);
    separation->setStretchFactor(1, 2);

    _etat = new QLabel(this);
    _etat->setTextFormat(Qt::PlainText);
    _etat->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _bouton_restaurer = new QPushButton(QStringLiteral("Restaurer cette note"), this);
    _bouton_revenir = new QPushButton(QStringLiteral("Revenir à cet état…"), this);

    auto* disposition = new QVBoxLayout(this);
    disposition->addWidget(_incident);
    disposition->addWidget(separation, 1);
    auto* pied = new QHBoxLayout;
    pied->addWidget(_etat, 1);
    pied->addWidget(_bouton_revenir);
    pied->addWidget(_bouton_restaurer);
    disposition->addLayout(pied);

    connect(_instantanes, &QListWidget::currentRowChanged, this, &FenetreHistorique::_sur_choix);
    connect(_differences, &QListWidget::currentRowChanged, this,
            &FenetreHistorique::_mettre_a_jour);
    connect(_differences, &QListWidget::itemActivated, this, &FenetreHistorique::restaurer_note);
    connect(_bouton_restaurer, &QPushButton::clicked, this, &FenetreHistorique::restaurer_note);
    connect(_bouton_revenir, &QPushButton::clicked, this, &FenetreHistorique::revenir);

    _resumes.setInterval(0);
    connect(&_resumes, &QTimer::timeout, this, &FenetreHistorique::_resumer_suivant);
    _suivi.setSingleShot(true);
    _suivi.setInterval(DELAI_SUIVI_MS);
    connect(&_suivi, &QTimer::timeout, this, &FenetreHistorique::_montrer_differences);
    connect(&_gestionnaire, &Gestionnaire::note_modifiee, &_suivi, qOverload<>(&QTimer::start));
    // The counts read every snapshot again: only when notes come or go, not at each pause in
    // the typing of a note.
    connect(&_gestionnaire, &Gestionnaire::liste_changee, this,
            &FenetreHistorique::_notes_changees);

    confirmer = [this](const QString& date) {
        return confirmer_par_boite(
            this, TITRE_HISTORIQUE,
            QStringLiteral("Remplacer toutes les notes et la corbeille par leur état du %1 ?\n\n"
                           "L'état actuel est d'abord gardé dans l'historique : ce retour "
                           "pourra être annulé.")
                .arg(date),
            QStringLiteral("Revenir à cet état"));
    };

    centrer_sous_la_souris(this, TAILLE_DEFAUT);
    recharger();
}

FenetreHistorique::~FenetreHistorique() = default;

void FenetreHistorique::signaler(const QString& texte)
{
    _incident->setText(texte);
    _incident->setVisible(!texte.isEmpty());
}

void FenetreHistorique::recharger()
{
    _liste = _historique.instantanes();
    QSignalBlocker bloque(_instantanes);
    _instantanes->clear();
    const QDateTime maintenant = QDateTime::currentDateTime();
    for (const Instantane& i : _liste) {
        QString premiere =
            QStringLiteral("%1 (%2)").arg(date_en_clair(i.date), il_y_a(i.date.secsTo(maintenant)));
        premiere[0] = premiere[0].toUpper();
        if (i.motif == Instantane::Motif::AvantRetour)
            premiere += QStringLiteral(", avant un retour en arrière");
        auto* ligne = new QListWidgetItem(premiere, _instantanes);
        ligne->setData(Qt::AccessibleTextRole, premiere);
    }
    bloque.unblock();
    _a_resumer = 0;
    _resumes.start();
    choisir(0);
}

void FenetreHistorique::choisir(int ligne)
{
    if (_liste.empty()) {
        _sur_choix();
        return;
    }
    ligne = std::clamp(ligne, 0, int(_liste.size()) - 1);
    if (_instantanes->currentRow() == ligne)
        _sur_choix();
    else
        _instantanes->setCurrentRow(ligne);
}

void FenetreHistorique::_sur_choix()
{
    const int ligne = _instantanes->currentRow();
    _choisi.reset();
    if (ligne >= 0 && std::size_t(ligne) < _liste.size())
        _choisi = Historique::lire(_liste[std::size_t(ligne)]);
    _montrer_differences();
}

void FenetreHistorique::_montrer_differences()
{
    const int avant = _differences->currentRow();
    _differences->clear();
    _ecarts = _choisi ? ::differences(*_choisi, _gestionnaire.etat()) : std::vector<Difference>{};
    for (const Difference& d : _ecarts) {
        QString texte = entete(d);
        if (d.sorte != Difference::Sorte::Ajoutee)
            texte += QStringLiteral("\n   alors : ") + ou_vide(d.avant);
        if (d.sorte == Difference::Sorte::Modifiee || d.sorte == Difference::Sorte::Ajoutee)
            texte += QStringLiteral("\n   maintenant : ") + ou_vide(d.apres);
        auto* ligne = new QListWidgetItem(texte, _differences);
        ligne->setData(Qt::AccessibleTextRole, entete(d));
        if (d.sorte == Difference::Sorte::Ajoutee)
            ligne->setForeground(palette().color(QPalette::PlaceholderText));
    }
    if (!_ecarts.empty())
        _differences->setCurrentRow(std::clamp(avant, 0, int(_ecarts.size()) - 1));
    _mettre_a_jour();
}

void FenetreHistorique::_resumer_suivant()
{
    if (_a_resumer >= _liste.size()) {
        _resumes.stop();
        return;
    }
    const std::size_t i = _a_resumer++;
    QListWidgetItem* ligne = _instantanes->item(int(i));
    if (!ligne)
        return;
    const std::optional<Etat> etat = Historique::lire(_liste[i]);
    const QString premiere = ligne->text().section(u'\n', 0, 0);
    ligne->setText(premiere + u'\n'
                   + (etat ? resume(::differences(*etat, _gestionnaire.etat()))
                           : QStringLiteral("Illisible")));
}

void FenetreHistorique::_notes_changees()
{
    _montrer_differences();
    _a_resumer = 0;
    _resumes.start();
}

void FenetreHistorique::_mettre_a_jour()
{
    const int ligne = _differences->currentRow();
    const bool restaurable = ligne >= 0 && std::size_t(ligne) < _ecarts.size()
                          && _ecarts[std::size_t(ligne)].sorte != Difference::Sorte::Ajoutee;
    _bouton_restaurer->setEnabled(restaurable);
    _bouton_revenir->setEnabled(_choisi.has_value());
    if (_liste.empty())
        _etat->setText(QStringLiteral("Aucun instantané pour l'instant : le premier est pris "
                                      "au fil des modifications."));
    else if (!_choisi)
        _etat->setText(QStringLiteral("Cet instantané est illisible."));
    else
        _etat->setText(resume(_ecarts));
}

void FenetreHistorique::restaurer_note()
{
    const int ligne = _differences->currentRow();
    if (ligne < 0 || std::size_t(ligne) >= _ecarts.size())
        return;
    const Difference d = _ecarts[std::size_t(ligne)];
    if (d.sorte == Difference::Sorte::Ajoutee)
        return;
    // The trash holds this very version: it goes back to the desktop, no copy is made.
    const ListeNotes& corbeille = _gestionnaire.etat().corbeille;
    const auto dans_la_corbeille =
        std::find_if(corbeille.begin(), corbeille.end(), [&d](const Note& n) {
            return n.id == d.version.id && n.texte == d.version.texte;
        });
    if (dans_la_corbeille != corbeille.end())
        _gestionnaire.restaurer(d.version.id);
    else
        _gestionnaire.ramener(d.version);
    // The manager has emitted liste_changee: the differences already show the change.
}

void FenetreHistorique::revenir()
{
    const int ligne = _instantanes->currentRow();
    if (!_choisi || ligne < 0 || std::size_t(ligne) >= _liste.size())
        return;
    const Etat cible = *_choisi;
    if (confirmer && !confirmer(date_en_clair(_liste[std::size_t(ligne)].date)))
        return;
    // Without a copy of the present, the step could not be undone: nothing is replaced.
    if (!_historique.prendre(_gestionnaire.etat(), Instantane::Motif::AvantRetour)) {
        _etat->setText(QStringLiteral("L'état actuel n'a pas pu être gardé : rien n'a été "
                                      "remplacé. Détails dans le journal."));
        return;
    }
    _gestionnaire.remplacer(cible);
    _gestionnaire.enregistrer_maintenant();
    recharger();
}

void FenetreHistorique::closeEvent(QCloseEvent* evenement)
{
    emit fermee(saveGeometry());
    QWidget::closeEvent(evenement);
}

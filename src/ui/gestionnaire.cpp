#include "gestionnaire.h"

#include "editeur_note.h"
#include "fenetre_note.h"
#include "fichiers.h"
#include "fusion.h"
#include "historique.h"
#include "journal.h"
#include "zone.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// Writes held back for a half-written state file before it is written over: five seconds.
constexpr int MAX_REPRISES = 10;

} // namespace

MinuteurQt::MinuteurQt()
{
    _timer.setSingleShot(true);
}

void MinuteurQt::configurer(std::function<void()> rappel)
{
    QObject::connect(&_timer, &QTimer::timeout, &_timer, std::move(rappel));
}

void MinuteurQt::demarrer(int delai_ms)
{
    _timer.start(delai_ms);
}

void MinuteurQt::arreter()
{
    _timer.stop();
}

Gestionnaire::Gestionnaire(Etat& etat, Depot& depot, std::unique_ptr<Minuteur> minuteur,
                           QObject* parent)
    : QObject(parent)
    , _etat(etat)
    , _depot(depot)
    , _differeur(depot, minuteur ? std::move(minuteur) : std::make_unique<MinuteurQt>())
{
    _differeur.sur_echec([this] { emit enregistrement_echoue(); });
    _differeur.apres_ecriture([this](const Etat& ecrit, const std::string& octets) {
        if (_synchro)
            _synchro->retenir(ecrit, octets);
        if (_historique)
            _historique->apres_enregistrement(ecrit, octets);
    });
    _differeur.avant_ecriture([this] {
        emit ecriture_imminente();
        // A file that stays unreadable is written over in the end: its content goes to the
        // backup, and the notes typed meanwhile must reach the disk.
        if (accueillir() != Synchro::Releve::Constat::Illisible || ++_reprises > MAX_REPRISES) {
            _reprises = 0;
            return true;
        }
        return false;
    });
}

Gestionnaire::~Gestionnaire() = default;

void Gestionnaire::demarrer()
{
    for (Note& note : _etat.notes)
        _ouvrir(note);
}

void Gestionnaire::suivre(Historique* historique)
{
    _historique = historique;
}

void Gestionnaire::synchroniser(Synchro* synchro)
{
    _synchro = synchro;
}

Synchro::Releve::Constat Gestionnaire::accueillir()
{
    if (!_synchro)
        return Synchro::Releve::Constat::Inchange;
    Synchro::Releve releve = _synchro->examiner();
    if (releve.constat != Synchro::Releve::Constat::Change)
        return releve.constat;
    if (_historique)
        _historique->prendre(_etat);
    BilanFusion bilan = fusionner(_synchro->base(), _etat, releve.etat, _synchro->anciennes());
    _synchro->retenir(releve);
    // Written back only when it holds something the file lacks: two instances that merged
    // the same changes do not answer each other's writes forever.
    const bool a_ecrire = !meme_contenu_partage(bilan.etat, releve.etat);
    const bool reglages = bilan.etat.reglages != _etat.reglages;
    _adopter(std::move(bilan.etat));
    if (a_ecrire)
        _noter_modification();
    emit fusionnee(bilan.conflits, reglages);
    return Synchro::Releve::Constat::Change;
}

void Gestionnaire::accueillir_copies(const QString& dossier)
{
    for (const QString& chemin : copies_de_conflit(dossier)) {
        const std::optional<QByteArray> octets = fichiers::lire(chemin, Depot::TAILLE_MAX_ETAT);
        const std::optional<Etat> copie =
            octets ? Depot::depuis_texte(*octets, chemin) : std::nullopt;
        if (!copie)
            continue;
        accueillir_etat(*copie);
        const Journal trace(QStringLiteral("memoli.depot"));
        trace.warning(QStringLiteral("copie de conflit fusionnée : %1")
                          .arg(QDir::toNativeSeparators(chemin)));
        try {
            ranger_copie(dossier, chemin);
        } catch (const std::system_error& echec) {
            // Left in place, it is merged again at the next look, which may keep the other
            // versions twice: better than losing the copy.
            trace.error(QStringLiteral("copie de conflit non rangée : %1")
                            .arg(QDir::toNativeSeparators(chemin)),
                        journal::details(echec));
        }
    }
}

void Gestionnaire::accueillir_etat(const Etat& autre)
{
    BilanFusion bilan = fusionner_sans_base(_etat, autre);
    // A copy that brings nothing (a sync tool's copy of changes merged already) is no
    // change: writing anyway would hand the sync tool yet another version to carry.
    if (meme_contenu_partage(bilan.etat, _etat))
        return;
    if (_historique)
        _historique->prendre(_etat);
    _adopter(std::move(bilan.etat));
    _noter_modification();
    emit fusionnee(bilan.conflits, false);
}

void Gestionnaire::_adopter(Etat&& etat)
{
    // Every live note by id, and which list holds it.
    QHash<QString, std::pair<ListeNotes*, ListeNotes::iterator>> vivantes;
    for (ListeNotes* liste : {&_etat.notes, &_etat.corbeille})
        for (auto it = liste->begin(); it != liste->end(); ++it)
            vivantes.insert(it->id, {liste, it});
    QSet<QString> changees;
    ListeNotes listes[2];
    ListeNotes* sources[2] = {&etat.notes, &etat.corbeille};
    for (int i = 0; i < 2; ++i)
        for (auto it = sources[i]->begin(); it != sources[i]->end();) {
            const auto suivante = std::next(it);
            const auto vivante = vivantes.constFind(it->id);
            if (vivante == vivantes.constEnd()) {
                listes[i].splice(listes[i].end(), *sources[i], it);
            } else {
                // The same node: a window keeps its reference to it.
                const auto [liste, noeud] = *vivante;
                if (*noeud != *it) {
                    *noeud = std::move(*it);
                    changees.insert(noeud->id);
                } else {
                    noeud->origine = std::move(it->origine);
                }
                listes[i].splice(listes[i].end(), *liste, noeud);
            }
            it = suivante;
        }
    _etat.reglages = etat.reglages;
    // Windows of the notes no longer on the desktop go first: they refer to their notes.
    QSet<QString> sur_le_bureau;
    for (const Note& n : listes[0])
        sur_le_bureau.insert(n.id);
    for (auto it = _fenetres.begin(); it != _fenetres.end();) {
        if (sur_le_bureau.contains(it->first)) {
            ++it;
            continue;
        }
        FenetreNote* fenetre = it->second.release();
        fenetre->close();
        fenetre->deleteLater();
        it = _fenetres.erase(it);
    }
    _etat.notes.clear();
    _etat.notes.splice(_etat.notes.end(), listes[0]);
    _etat.corbeille.clear();
    _etat.corbeille.splice(_etat.corbeille.end(), listes[1]);
    for (Note& note : _etat.notes) {
        if (FenetreNote* f = fenetre(note.id)) {
            if (changees.contains(note.id)) {
                f->recharger();
                emit note_modifiee(note.id);
            }
        } else {
            _ouvrir(note);
        }
    }
    emit liste_changee();
}

std::size_t Gestionnaire::_position(const QString& id) const
{
    return std::size_t(std::find_if(_fenetres.begin(), _fenetres.end(),
                                    [&id](const auto& entree) { return entree.first == id; })
                       - _fenetres.begin());
}

FenetreNote* Gestionnaire::fenetre(const QString& id) const
{
    const std::size_t i = _position(id);
    return i < _fenetres.size() ? _fenetres[i].second.get() : nullptr;
}

std::vector<FenetreNote*> Gestionnaire::fenetres() const
{
    std::vector<FenetreNote*> liste;
    liste.reserve(_fenetres.size());
    for (const auto& [id, fenetre] : _fenetres)
        liste.push_back(fenetre.get());
    return liste;
}

FenetreNote* Gestionnaire::nouvelle_note(const QString& texte)
{
    // New notes cascade so that several in a row do not hide each other.
    const int decalage = int(_etat.notes.size() % CYCLE_CASCADE) * DECALAGE;
    const Rect centre = centrer(LARGEUR_DEFAUT, HAUTEUR_DEFAUT, zone());
    Note note = Note::nouvelle(centre.x + decalage, centre.y + decalage);
    note.poser(confiner({note.x, note.y, centre.largeur, centre.hauteur}, zone()));
    note.texte = texte;
    _etat.notes.push_back(std::move(note));
    montrer();
    FenetreNote* fenetre = _ouvrir(_etat.notes.back());
    fenetre->editeur()->moveCursor(QTextCursor::End);
    fenetre->editeur()->setFocus();
    _noter_modification();
    emit liste_changee();
    return fenetre;
}

void Gestionnaire::supprimer(const QString& id)
{
    if (const std::size_t i = _position(id); i < _fenetres.size()) {
        // The request may come from the window's own close button or menu: close it now,
        // destroy it once control is back in the event loop.
        FenetreNote* fenetre = _fenetres[i].second.release();
        _fenetres.erase(_fenetres.begin() + std::ptrdiff_t(i));
        fenetre->close();
        fenetre->deleteLater();
    }
    const auto note = std::find_if(_etat.notes.begin(), _etat.notes.end(),
                                   [&id](const Note& n) { return n.id == id; });
    if (note != _etat.notes.end())
        _etat.corbeille.splice(_etat.corbeille.begin(), _etat.notes, note);
    if (_etat.corbeille.size() > std::size_t(TAILLE_CORBEILLE)) {
        // The state still holds the notes about to leave the trash: a snapshot keeps them.
        if (_historique)
            for (auto n = std::next(_etat.corbeille.begin(), TAILLE_CORBEILLE);
                 n != _etat.corbeille.end(); ++n)
                _historique->avant_perte(_etat, *n);
        _etat.corbeille.resize(TAILLE_CORBEILLE);
    }
    _noter_modification();
    emit liste_changee();
}

FenetreNote* Gestionnaire::restaurer_derniere()
{
    return _etat.corbeille.empty() ? nullptr : restaurer(_etat.corbeille.front().id);
}

FenetreNote* Gestionnaire::restaurer(const QString& id)
{
    const auto trouvee = std::find_if(_etat.corbeille.begin(), _etat.corbeille.end(),
                                      [&id](const Note& n) { return n.id == id; });
    if (trouvee == _etat.corbeille.end())
        return nullptr;
    _etat.notes.splice(_etat.notes.end(), _etat.corbeille, trouvee);
    Note& note = _etat.notes.back();
    note.poser(confiner(note.geometrie(), zone()));
    montrer();
    FenetreNote* fenetre = _ouvrir(note);
    _noter_modification();
    emit liste_changee();
    return fenetre;
}

FenetreNote* Gestionnaire::amener(const QString& id, int position)
{
    FenetreNote* f = fenetre(id);
    if (!f)
        return nullptr;
    if (!_visible)
        montrer();
    // Closed on its own by the window system (Alt+F4, a pager).
    f->show();
    if (f->note().repliee)
        f->basculer_repli();
    f->raise();
    f->activateWindow();
    EditeurNote* editeur = f->editeur();
    if (position >= 0) {
        QTextCursor curseur = editeur->textCursor();
        // The document holds the note's text unit for unit, plus its final paragraph end.
        curseur.setPosition(std::min(position, editeur->document()->characterCount() - 1));
        editeur->setTextCursor(curseur);
    }
    editeur->ensureCursorVisible();
    editeur->setFocus();
    return f;
}

FenetreNote* Gestionnaire::activer_voisine(const QString& id, int sens)
{
    const std::size_t depart = _position(id);
    const std::size_t n = _fenetres.size();
    if (depart >= n)
        return nullptr;
    for (std::size_t pas = 1; pas < n; ++pas) {
        const std::size_t i = (depart + (sens > 0 ? pas : n - pas)) % n;
        FenetreNote* f = _fenetres[i].second.get();
        if (!f->isVisible())
            continue;
        f->raise();
        f->activateWindow();
        if (f->note().repliee)
            f->setFocus();
        else
            f->editeur()->setFocus();
        return f;
    }
    return nullptr;
}

FenetreNote* Gestionnaire::ramener(const Note& version)
{
    const auto meme_id = [&version](const Note& n) { return n.id == version.id; };
    const auto actuelle = std::find_if(_etat.notes.begin(), _etat.notes.end(), meme_id);
    const bool sur_le_bureau = actuelle != _etat.notes.end();
    Note note = version;
    // Ids stay unique across the desktop and the trash.
    if (sur_le_bureau || std::any_of(_etat.corbeille.begin(), _etat.corbeille.end(), meme_id))
        note.id = Note::nouvelle(0, 0).id;
    Rect place = note.geometrie();
    if (sur_le_bureau) {
        // On its right, or on its left when the zone ends there: both stay in sight.
        const Rect a_cote = actuelle->geometrie();
        place.y = a_cote.y;
        place.x = a_cote.x + a_cote.largeur;
        if (qint64(place.x) + place.largeur > qint64(zone().x) + zone().largeur)
            place.x = a_cote.x - place.largeur;
    }
    note.poser(confiner(place, zone()));
    _etat.notes.push_back(std::move(note));
    montrer();
    FenetreNote* fenetre = _ouvrir(_etat.notes.back());
    fenetre->raise();
    _noter_modification();
    emit liste_changee();
    return fenetre;
}

void Gestionnaire::remplacer(const Etat& autre)
{
    // Each window refers to its Note: the windows go before the notes do.
    for (auto& [id, fenetre] : _fenetres) {
        FenetreNote* brut = fenetre.release();
        brut->close();
        brut->deleteLater();
    }
    _fenetres.clear();
    Etat remis = autre;
    deriver_du_present(_etat, remis);
    _etat.notes = std::move(remis.notes);
    _etat.corbeille = std::move(remis.corbeille);
    montrer();
    // Where they were, as at start.
    for (Note& note : _etat.notes)
        _ouvrir(note);
    _noter_modification();
    emit liste_changee();
}

void Gestionnaire::basculer_visibilite()
{
    if (_visible)
        masquer();
    else
        montrer();
}

void Gestionnaire::montrer()
{
    _visible = true;
    for (const auto& [id, fenetre] : _fenetres)
        fenetre->show();
}

void Gestionnaire::masquer()
{
    _visible = false;
    // Oldest first: windows open on top of the others, so the oldest is usually the lowest,
    // and hiding it uncovers no other note. Newest first, the X server works out what each
    // hiding uncovers below it: with 3000 notes that took it twice as long.
    for (const auto& [id, fenetre] : _fenetres)
        fenetre->hide();
}

void Gestionnaire::appliquer_zone(const Rect& nouvelle)
{
    const Rect ancienne = zone();
    _etat.reglages.zone = nouvelle;
    for (const auto& [id, fenetre] : _fenetres) {
        fenetre->zone = nouvelle;
        fenetre->poser(remapper(fenetre->geometrie(), ancienne, nouvelle));
    }
    _noter_modification();
}

void Gestionnaire::rendre_sombre(bool sombre)
{
    _sombre = sombre;
    for (const auto& [id, fenetre] : _fenetres)
        fenetre->rendre_sombre(sombre);
}

void Gestionnaire::montrer_ombres(bool ombres)
{
    _ombres = ombres;
    for (const auto& [id, fenetre] : _fenetres)
        fenetre->montrer_ombre(ombres);
}

bool Gestionnaire::enregistrer_maintenant()
{
    _differeur.demander(_etat);
    return _differeur.forcer();
}

void Gestionnaire::_noter_modification()
{
    _differeur.demander(_etat);
}

FenetreNote* Gestionnaire::_ouvrir(Note& note)
{
    auto fenetre = std::make_unique<FenetreNote>(note, zone());
    FenetreNote* brut = fenetre.get();
    brut->rendre_sombre(_sombre);
    brut->montrer_ombre(_ombres);
    connect(brut, &FenetreNote::modifiee, this, &Gestionnaire::_sur_modification);
    connect(brut, &FenetreNote::suppression_demandee, this, &Gestionnaire::supprimer);
    connect(brut, &FenetreNote::nouvelle_demandee, this, [this] { nouvelle_note(); });
    connect(brut, &FenetreNote::recherche_demandee, this, &Gestionnaire::recherche_demandee);
    connect(brut, &FenetreNote::voisine_demandee, this, &Gestionnaire::activer_voisine);
    if (const std::size_t i = _position(note.id); i < _fenetres.size())
        _fenetres[i].second = std::move(fenetre);
    else
        _fenetres.emplace_back(note.id, std::move(fenetre));
    if (_visible)
        brut->show();
    return brut;
}

void Gestionnaire::_sur_modification(const QString& id)
{
    FenetreNote* f = fenetre(id);
    if (f && f->note().repliee)
        f->rafraichir();
    _noter_modification();
    emit note_modifiee(id);
}

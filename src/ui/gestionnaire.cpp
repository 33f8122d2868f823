#include "gestionnaire.h"

#include "editeur_note.h"
#include "fenetre_note.h"
#include "historique.h"
#include "zone.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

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
    if (!historique) {
        _differeur.apres_ecriture({});
        return;
    }
    _differeur.apres_ecriture([historique](const Etat& etat, const std::string& octets) {
        historique->apres_enregistrement(etat, octets);
    });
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
    _etat.notes = autre.notes;
    _etat.corbeille = autre.corbeille;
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

void Gestionnaire::enregistrer_maintenant()
{
    _differeur.demander(_etat);
    _differeur.forcer();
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

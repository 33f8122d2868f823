#include "raccourci.h"

#include "journal.h"

#include <exception>

namespace {

Journal journal_raccourci()
{
    return Journal(QStringLiteral("memoli.raccourci"));
}

void illisible(const QString& texte)
{
    journal_raccourci().warning(QStringLiteral("combinaison illisible : %1").arg(litteral(texte)));
}

void refusee(const QString& texte, Refus refus)
{
    journal_raccourci().warning(refus == Refus::Bureau
                                    ? QStringLiteral("le bureau a refusé %1").arg(litteral(texte))
                                    : ligne_raccourci_refuse(litteral(texte)));
}

} // namespace

RaccourcisGlobaux::RaccourcisGlobaux(std::unique_ptr<PlateformeRaccourcis> plateforme,
                                     QObject* parent)
    : QObject(parent)
    , _plateforme(std::move(plateforme))
{
    connect(_plateforme.get(), &PlateformeRaccourcis::presse, this, [this](int identifiant) {
        if (_enregistres.contains(identifiant))
            emit declenche(identifiant);
    });
    connect(_plateforme.get(), &PlateformeRaccourcis::refusees, this,
            &RaccourcisGlobaux::_sur_refus);
    connect(_plateforme.get(), &PlateformeRaccourcis::decrits, this,
            [this](const std::optional<Declencheurs>& declencheurs) {
                _declencheurs = declencheurs;
                emit decrits(declencheurs);
            });
}

RaccourcisGlobaux::~RaccourcisGlobaux() = default;

bool RaccourcisGlobaux::enregistrer(int identifiant, const QString& combinaison)
{
    const auto lue = analyser_combinaison(combinaison);
    if (!lue) {
        illisible(combinaison);
        return false;
    }
    // Registering over a registered id would leave its old combination active beside the new.
    _plateforme->liberer(identifiant);
    return _enregistrer(identifiant, combinaison, *lue);
}

QStringList RaccourcisGlobaux::poser(const QList<std::pair<int, QString>>& raccourcis)
{
    QList<std::optional<Combinaison>> lues;
    for (const auto& [identifiant, texte] : raccourcis) {
        lues << analyser_combinaison(texte);
        if (lues.back())
            _plateforme->liberer(identifiant);
    }
    QStringList refusees;
    for (qsizetype i = 0; i < raccourcis.size(); ++i) {
        const auto& [identifiant, texte] = raccourcis[i];
        if (!lues[i])
            illisible(texte);
        if (!lues[i] || !_enregistrer(identifiant, texte, *lues[i]))
            refusees << texte;
    }
    return refusees;
}

bool RaccourcisGlobaux::_enregistrer(int identifiant, const QString& texte,
                                     const Combinaison& combinaison)
{
    _textes[identifiant] = texte;
    if (!_plateforme->enregistrer(identifiant, combinaison.modificateurs, combinaison.code)) {
        refusee(texte, Refus::Systeme);
        return false;
    }
    if (!_enregistres.contains(identifiant))
        _enregistres << identifiant;
    return true;
}

void RaccourcisGlobaux::_sur_refus(const QList<int>& identifiants, Refus refus)
{
    QStringList textes;
    for (auto it = _textes.cbegin(); it != _textes.cend(); ++it) {
        if (identifiants.contains(it.key())) {
            refusee(it.value(), refus);
            textes << it.value();
        }
    }
    if (!textes.isEmpty())
        emit refusees(textes, refus);
}

void RaccourcisGlobaux::liberer_tout()
{
    for (const int identifiant : std::as_const(_enregistres))
        _plateforme->liberer(identifiant);
    _enregistres.clear();
}

bool RaccourcisGlobaux::nativeEventFilter(const QByteArray& type, void* message, qintptr* resultat)
{
    // Qt calls native filters straight from the platform's message loop, outside notify: a
    // failure of a receiver must end here, or it would unwind through the system's own code.
    try {
        const auto identifiant = _plateforme->identifiant_presse(type, message);
        if (identifiant && _enregistres.contains(*identifiant))
            emit declenche(*identifiant);
    } catch (...) {
        journal::recevoir_echec(std::current_exception());
    }
    if (resultat)
        *resultat = 0;
    return false;
}

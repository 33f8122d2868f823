/*
 * Lets Qt Test store and print Rect values, and gives tests a timer fired by hand and a
 * ready-placed Note.
 */
#pragma once

// Small fixtures shared by the unit tests.

#include "depot.h"
#include "modele.h"

#include <QTest>

#include <functional>

Q_DECLARE_METATYPE(Rect)

namespace QTest {
template <>
inline char* toString(const Rect& r)
{
    // QTest frees the returned string with delete[], so it must come from qstrdup.
    return qstrdup(QStringLiteral("Rect(%1, %2, %3, %4)")
                       .arg(r.x)
                       .arg(r.y)
                       .arg(r.largeur)
                       .arg(r.hauteur)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

// Hand-driven timer: expires only when the test says so.
class FauxMinuteur : public Minuteur
{
public:
    void configurer(std::function<void()> rappel) override { _rappel = std::move(rappel); }
    void demarrer(int delai_ms) override
    {
        actif = true;
        delai = delai_ms;
        ++demarrages;
    }
    void arreter() override { actif = false; }

    void expirer()
    {
        if (!actif)
            return;
        // Cleared before the callback runs, so that a demarrer() made inside it leaves the timer
        // active again.
        actif = false;
        _rappel();
    }

    bool actif = false;
    int delai = -1;
    // Counts restarts of an already active timer too; stopping or expiring never lowers it.
    int demarrages = 0;

private:
    std::function<void()> _rappel;
};

inline Note note_en(const QString& id, const Rect& r)
{
    Note n;
    n.id = id;
    n.poser(r);
    return n;
}

#pragma once

#include <QString>

#include <memory>

// Starting the program with the user's session: the Run value of the registry on Windows,
// an XDG autostart entry elsewhere. The settings record holds the switch and the system's
// entry follows it; at start the switch takes the entry's state, which an installer or the
// system's own startup settings may have changed meanwhile.
class Demarrage
{
public:
    virtual ~Demarrage() = default;

    // Whether the system's entry is there and starts this executable.
    virtual bool inscrit() const = 0;

    // Writes the entry that starts this executable (replacing any earlier one), or removes
    // it; a missing entry is no failure. A failure is logged, never thrown.
    virtual void appliquer(bool actif) = 0;
};

// The implementation of the system this program runs on.
std::unique_ptr<Demarrage> demarrage_systeme();

// The text of the settings dialog's check box, named after what the system calls it.
QString texte_case_demarrage();

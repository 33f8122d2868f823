#include "app.h"
#include "application_qt.h"
#include "commande.h"
#include "session.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

QStringList arguments_bruts(int argc, char* argv[])
{
    QStringList liste;
    for (int i = 0; i < argc; ++i)
        liste << QString::fromLocal8Bit(argv[i]);
    return liste;
}

// A Windows program without a console writes nowhere: one started from a console answers
// in it, unless its output goes to a file or a pipe.
void ecrire(std::FILE* flux, const QString& texte)
{
#ifdef Q_OS_WIN
    const DWORD quel = flux == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    if (GetFileType(GetStdHandle(quel)) == FILE_TYPE_UNKNOWN
        && (AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED)) {
        std::FILE* console = nullptr;
        freopen_s(&console, "CONOUT$", "w", flux);
    }
#endif
    std::fputs(texte.toLocal8Bit().constData(), flux);
    std::fflush(flux);
}

} // namespace

int main(int argc, char* argv[])
{
    // Everything but a start of the program works without a display, from a console, cron or
    // ssh: the help, an error, and a command, which reaches the running instance through the
    // channel.
    const OptionsDeQt qt = separer_options_de_qt(arguments_bruts(argc, argv));
    const LigneDeCommande lu = lire_ligne_de_commande(qt.programme);
    if (!lu.commande) {
        ecrire(lu.code == 0 ? stdout : stderr, lu.code == 0 ? lu.sortie : lu.erreur + u'\n');
        return lu.code;
    }
    preparer_session();
    {
        const QCoreApplication noyau(argc, argv);
        Guichet guichet;
        const bool remise = guichet.transmettre(*lu.commande);
        // With no instance running there is nothing to stop, and nothing starts; the code
        // tells an installer whether a Memoli was running, to start it again afterwards.
        if (lu.commande->action == Commande::Action::Quitter)
            return remise ? 0 : 1;
        if (remise)
            return 0;
    }
    // Qt would abort, in English, where the display cannot be reached.
    if (QString raison; !ecran_joignable(qt.plateforme, qt.affichage, raison)) {
        ecrire(stderr, QCoreApplication::translate("main", "Memoli ne peut pas démarrer sans "
                                                           "écran : %1.\n")
                           .arg(raison));
        return 1;
    }
    ApplicationQt qapplication(argc, argv);
    // No main window: closing the last note must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    Guichet guichet;
    // Knocks again: another launch may have started meanwhile.
    if (!guichet.prendre_la_main(*lu.commande))
        return 0; // the running instance has the command
    return executer(qapplication, guichet, *lu.commande);
}

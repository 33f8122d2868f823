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
    // The help and the version need neither a display nor the running instance.
    if (const QStringList bruts = arguments_bruts(argc, argv); demande_seulement_un_texte(bruts)) {
        ecrire(stdout, lire_ligne_de_commande(bruts).sortie);
        return 0;
    }

    preparer_session();
    ApplicationQt qapplication(argc, argv);
    // No main window: closing the last note must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // Read once Qt has taken its own options (-platform, -session…).
    const LigneDeCommande lu = lire_ligne_de_commande(QCoreApplication::arguments());
    if (!lu.commande) {
        ecrire(lu.code == 0 ? stdout : stderr, lu.code == 0 ? lu.sortie : lu.erreur + u'\n');
        return lu.code;
    }
    Guichet guichet;
    if (lu.commande->action == Commande::Action::Quitter) {
        // With no instance running there is nothing to stop, and nothing starts; the code
        // tells an installer whether a Memoli was running, to start it again afterwards.
        return guichet.transmettre(*lu.commande) ? 0 : 1;
    }
    if (!guichet.prendre_la_main(*lu.commande))
        return 0; // the running instance has the command
    return executer(qapplication, guichet, *lu.commande);
}

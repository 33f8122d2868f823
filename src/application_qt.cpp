#include "application_qt.h"

#include "journal.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <exception>

ApplicationQt::ApplicationQt(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool installer_traduction_qt(QTranslator& traduction)
{
    // French whatever the system's language: every text of the program itself is French.
    const QLocale francais(QLocale::French, QLocale::France);
    for (const QString& dossier :
         {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        if (traduction.load(francais, QStringLiteral("qtbase"), QStringLiteral("_"), dossier))
            return QCoreApplication::installTranslator(&traduction);
    }
    return false;
}

bool ApplicationQt::notify(QObject* receveur, QEvent* evenement)
{
    try {
        return QApplication::notify(receveur, evenement);
    } catch (...) {
        // Before the net is installed a failure belongs to the start-up code, which ends
        // the program.
        if (!journal::filet_installe())
            throw;
        journal::recevoir_echec(std::current_exception());
        return false;
    }
}

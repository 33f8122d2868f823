#include "demarrage_xdg.h"

#include "fichiers.h"
#include "journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <string>
#include <system_error>

#include <unistd.h>

std::unique_ptr<Demarrage> demarrage_systeme()
{
    return std::make_unique<DemarrageXdg>(DemarrageXdg::dossier_par_defaut(),
                                          QCoreApplication::applicationFilePath());
}

QString texte_case_demarrage()
{
    return QStringLiteral("Démarrer avec la session");
}

QString DemarrageXdg::dossier_par_defaut()
{
    // A relative value is to be ignored, as if it were unset.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

DemarrageXdg::DemarrageXdg(QString dossier, QString executable)
    : _dossier(std::move(dossier))
    , _executable(std::move(executable))
{
}

bool DemarrageXdg::inscrit() const
{
    QFile entree(chemin());
    if (!entree.open(QIODevice::ReadOnly))
        return false;
    const QByteArray exec = "\nExec=" + ligne_exec(_executable).toUtf8() + '\n';
    return entree.read(64 * 1024).contains(exec);
}

void DemarrageXdg::appliquer(bool actif)
{
    try {
        if (actif)
            _ecrire();
        else
            _supprimer();
    } catch (const std::exception& echec) {
        Journal(QStringLiteral("memoli.demarrage"))
            .error(QStringLiteral("écriture impossible dans %1").arg(_dossier),
                   journal::details(echec));
    }
}

void DemarrageXdg::_ecrire() const
{
    // Through a temporary name that the session does not read (not *.desktop), so that a
    // login never meets a half-written entry.
    const QString temporaire = chemin() + QStringLiteral(".tmp");
    const QString contenu = QStringLiteral("[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=Memoli\n"
                                           "Comment=Notes autocollantes pour le bureau\n"
                                           "Exec=%1\n")
                                .arg(ligne_exec(_executable));
    fichiers::creer_dossier(_dossier);
    try {
        fichiers::ecrire_durablement(temporaire, contenu.toStdString());
        fichiers::renommer(temporaire, chemin());
    } catch (...) {
        ::unlink(QFile::encodeName(temporaire).constData());
        throw;
    }
}

void DemarrageXdg::_supprimer() const
{
    if (::unlink(QFile::encodeName(chemin()).constData()) != 0 && errno != ENOENT)
        throw fichiers::Echec(std::error_code(errno, std::generic_category()),
                              QStringLiteral("suppression de ") + chemin());
}

QString ligne_exec(const QString& executable)
{
    QString exec = QStringLiteral("\"");
    for (const QChar c : executable) {
        // Inside a quoted argument, these four take a backslash; a percent sign would start
        // a field code.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            exec += u'\\';
        else if (c == u'%')
            exec += u'%';
        exec += c;
    }
    exec += u'"';

    // The value is then a string: its own escapes apply on top of the quoting.
    QString valeur;
    for (const QChar c : exec) {
        switch (c.unicode()) {
        case u'\\':
            valeur += QStringLiteral("\\\\");
            break;
        case u'\n':
            valeur += QStringLiteral("\\n");
            break;
        case u'\t':
            valeur += QStringLiteral("\\t");
            break;
        case u'\r':
            valeur += QStringLiteral("\\r");
            break;
        default:
            valeur += c;
        }
    }
    return valeur;
}

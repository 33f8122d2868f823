#include "canal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A Unix socket path longer than 107 bytes cannot listen.
constexpr int LONGUEUR_MAX = 100;

QString dossier_prive_nom()
{
    return QStringLiteral("MemoliDesk-") + QString::number(::getuid());
}

bool assez_court(const QString& chemin)
{
    return QFile::encodeName(chemin).size() < LONGUEUR_MAX;
}

// Creates the folder 0700 if missing; true when it is this user's own folder (not a link)
// that nobody else may enter.
bool dossier_a_soi(const QString& dossier)
{
    const QByteArray nom = QFile::encodeName(dossier);
    if (::mkdir(nom.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat infos;
    return ::lstat(nom.constData(), &infos) == 0 && S_ISDIR(infos.st_mode)
        && infos.st_uid == ::getuid() && (infos.st_mode & 077) == 0;
}

} // namespace

QStringList noms_canal_utilisateur(const QString& base)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        const QString chemin = QDir(runtime).filePath(base);
        // Private to the user: nobody else can take the name.
        if (assez_court(chemin))
            return {chemin};
    }
    QStringList noms;
    const QString commun =
        QDir(QDir::tempPath()).filePath(base + u'-' + QString::number(::getuid()));
    if (assez_court(commun))
        noms << commun;
    // A folder of the user's own: another user can hold a name in the shared temporary
    // folder, not one inside it. In /tmp when the temporary folder's path is too long.
    const QString prive = dossier_prive_nom() + u'/' + base;
    QString chemin = QDir(QDir::tempPath()).filePath(prive);
    if (!assez_court(chemin))
        chemin = QStringLiteral("/tmp/") + prive;
    noms << chemin;
    return noms;
}

bool canal_a_soi(const QString& nom)
{
    const QFileInfo info(nom);
    if (info.dir().dirName() == dossier_prive_nom() && !dossier_a_soi(info.path()))
        return false;
    return !info.exists() || info.ownerId() == ::getuid();
}

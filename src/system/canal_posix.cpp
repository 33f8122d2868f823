#include "canal.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

QString nom_canal_utilisateur(const QString& base)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString dossier;
    QString nom = base;
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        dossier = runtime;
    } else {
        dossier = QDir::tempPath();
        nom += u'-' + QString::number(::getuid());
    }
    QString chemin = QDir(dossier).filePath(nom);
    // A Unix socket path longer than 107 bytes cannot listen.
    if (chemin.toLocal8Bit().size() >= 100)
        chemin = QDir(QDir::tempPath()).filePath(base + u'-' + QString::number(::getuid()));
    return chemin;
}

bool canal_a_soi(const QString& nom)
{
    const QFileInfo info(nom);
    return !info.exists() || info.ownerId() == ::getuid();
}

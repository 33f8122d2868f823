#include "canal.h"

#include <QCryptographicHash>

#include <windows.h>

QStringList noms_canal_utilisateur(const QString& base)
{
    wchar_t nom[256 + 1];
    DWORD taille = DWORD(std::size(nom));
    QString utilisateur = GetUserNameW(nom, &taille) ? QString::fromWCharArray(nom)
                                                     : qEnvironmentVariable("USERNAME");
    const QByteArray empreinte =
        QCryptographicHash::hash(utilisateur.toLower().toUtf8(), QCryptographicHash::Sha256);
    return {base + u'-' + QString::fromLatin1(empreinte.toHex().left(12))};
}

bool canal_a_soi(const QString&)
{
    // Named pipes are created with an access list that admits only this user
    // (QLocalServer::UserAccessOption), and removing one is a no-op on Windows.
    return true;
}

#include "apparence.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

bool bureau_sombre()
{
    QDBusMessage lecture = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    lecture.setArguments(
        {QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")});
    // Asked at start and when the settings change only; a desktop without the portal answers
    // at once, a stuck one must not hold the program long.
    const QDBusMessage reponse = QDBusConnection::sessionBus().call(lecture, QDBus::Block, 1000);
    if (reponse.type() != QDBusMessage::ReplyMessage || reponse.arguments().isEmpty())
        return false;
    // Read gives the value wrapped in a variant, itself in the reply's variant.
    QVariant valeur = reponse.arguments().constFirst();
    while (valeur.canConvert<QDBusVariant>() && valeur.userType() == qMetaTypeId<QDBusVariant>())
        valeur = valeur.value<QDBusVariant>().variant();
    return valeur.toUInt() == 1;
}

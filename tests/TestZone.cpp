#include "zone.h"

#include <QTest>

class TestZone : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(TestZone)
#include "TestZone.moc"

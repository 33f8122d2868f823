#include "modele.h"

#include <QTest>

class TestModele : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(TestModele)
#include "TestModele.moc"

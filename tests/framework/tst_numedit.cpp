#include <QTest>

class tst_NumEdit : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(tst_NumEdit)
#include "tst_numedit.moc"

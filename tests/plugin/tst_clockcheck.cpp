#include "base/dates.h"
#include "plugin/clockcheck.h"

#include <QTest>

class tst_ClockCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clocks_data();
    void clocks();
};

void tst_ClockCheck::clocks_data()
{
    QTest::addColumn<QTime>("server");
    QTest::addColumn<QTime>("local");
    QTest::addColumn<bool>("agree");

    QTest::newRow("same time") << QTime(12, 0) << QTime(12, 0) << true;
    QTest::newRow("server exactly three hours ahead") << QTime(15, 0) << QTime(12, 0) << true;
    QTest::newRow("server exactly three hours behind") << QTime(9, 0) << QTime(12, 0) << true;
    QTest::newRow("server three hours and a minute ahead") << QTime(15, 1) << QTime(12, 0) << false;
    QTest::newRow("server three hours and a minute behind")
        << QTime(8, 59) << QTime(12, 0) << false;
}

void tst_ClockCheck::clocks()
{
    QFETCH(QTime, server);
    QFETCH(QTime, local);
    const QDate day(2026, 12, 15);
    QTEST(koral::clocksAgree(koral::dateTimeToDays(QDateTime(day, server)),
                             koral::dateTimeToDays(QDateTime(day, local))),
          "agree");
}

QTEST_GUILESS_MAIN(tst_ClockCheck)
#include "tst_clockcheck.moc"

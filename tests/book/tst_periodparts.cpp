/*
 * Hands periods to koral::periodParts and compares the spans it returns with a fixed list. A
 * period comes back as consecutive spans, both ends included: the first day by itself, then spans
 * of 2, 4, 8 and more days, the last one cut at the period's end. The expected spans are not
 * fetched: QTEST reads them from the row's "parts" column.
 */
#include "book/periodparts.h"

#include <QTest>

using koral::DaySpan;

class tst_PeriodParts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void partsOfAPeriod_data();
    void partsOfAPeriod();
};

void tst_PeriodParts::partsOfAPeriod_data()
{
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QList<DaySpan>>("parts");
    QTest::newRow("one day") << QDate(2026, 3, 5) << QDate(2026, 3, 5)
                             << QList<DaySpan> { { QDate(2026, 3, 5), QDate(2026, 3, 5) } };
    QTest::newRow("a month: the first day alone, then parts twice as long")
        << QDate(2026, 1, 1) << QDate(2026, 1, 31)
        << QList<DaySpan> { { QDate(2026, 1, 1), QDate(2026, 1, 1) },
                            { QDate(2026, 1, 2), QDate(2026, 1, 3) },
                            { QDate(2026, 1, 4), QDate(2026, 1, 7) },
                            { QDate(2026, 1, 8), QDate(2026, 1, 15) },
                            { QDate(2026, 1, 16), QDate(2026, 1, 31) } };
    // After parts of 1 and 2 days the next would take 4, but only 2 March is left. February has 28
    // days in 2026, so the second part crosses into March.
    QTest::newRow("the last part ends with the period")
        << QDate(2026, 2, 27) << QDate(2026, 3, 2)
        << QList<DaySpan> { { QDate(2026, 2, 27), QDate(2026, 2, 27) },
                            { QDate(2026, 2, 28), QDate(2026, 3, 1) },
                            { QDate(2026, 3, 2), QDate(2026, 3, 2) } };
    QTest::newRow("a period that ends before it starts: as given")
        << QDate(2026, 3, 5) << QDate(2026, 3, 1)
        << QList<DaySpan> { { QDate(2026, 3, 5), QDate(2026, 3, 1) } };
}

void tst_PeriodParts::partsOfAPeriod()
{
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QTEST(koral::periodParts(first, last), "parts");
}

QTEST_APPLESS_MAIN(tst_PeriodParts)
#include "tst_periodparts.moc"

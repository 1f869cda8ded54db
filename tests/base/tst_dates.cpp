/*
 * Checks the conversions between dates, their text and a count of days from 30/12/1899. Qt Test
 * runs each function ending in _data first and then its namesake once per row, which QFETCH reads
 * by column name. Text goes both ways under the default settings and under others passed in, and
 * day counts go there and back. Input that is no date must throw koral::Error.
 */
#include "base/dates.h"
#include "base/error.h"

#include <QTest>

class tst_Dates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textAndBack_data();
    void textAndBack();
    void notDates_data();
    void notDates();
    void otherShortDateFormat();
    void dateTimeText();
    void days_data();
    void days();
    void threeHoursIsAnEighthOfADay();
};

// The shown column is apart from the text because reading is looser than writing: "1/2/2026" is
// accepted but comes back padded as "01/02/2026".
void tst_Dates::textAndBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("shown");

    QTest::newRow("day first") << "15/12/2026" << QDate(2026, 12, 15) << "15/12/2026";
    QTest::newRow("one-digit day and month are accepted")
        << "1/2/2026" << QDate(2026, 2, 1) << "01/02/2026";
    QTest::newRow("spaces around are ignored")
        << " 05/01/2026 " << QDate(2026, 1, 5) << "05/01/2026";
    QTest::newRow("leap day") << "29/02/2024" << QDate(2024, 2, 29) << "29/02/2024";
    QTest::newRow("the host's day zero") << "30/12/1899" << QDate(1899, 12, 30) << "30/12/1899";
}

void tst_Dates::textAndBack()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QFETCH(QString, shown);
    QCOMPARE(koral::StrToDate(text), date);
    QCOMPARE(koral::DateToStr(date), shown);
}

void tst_Dates::notDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("no such day") << "31/02/2026";
    QTest::newRow("not a leap year") << "29/02/2026";
    QTest::newRow("month thirteen") << "01/13/2026";
    QTest::newRow("another separator") << "15-12-2026";
    QTest::newRow("two-digit year") << "15/12/26";
    QTest::newRow("empty") << "";
    QTest::newRow("words") << "ontem";
    QTest::newRow("four parts") << "15/12/2026/1";
    QTest::newRow("a letter in the day") << "1a/12/2026";
    QTest::newRow("a sign in the month") << "15/+1/2026";
}

void tst_Dates::notDates()
{
    QFETCH(QString, text);
    try {
        koral::StrToDate(text);
        QFAIL("not a date, yet accepted");
    } catch (const koral::Error &error) {
        // The message must quote the text exactly as it was given, so the empty row expects a pair
        // of quotes with nothing between.
        QCOMPARE(error.message(), QStringLiteral("'%1' não é uma data válida.").arg(text));
    }
}

void tst_Dates::otherShortDateFormat()
{
    // The slash in the format stands for the date separator and is not printed itself: with '-'
    // set, "yyyy/mm/dd" writes 2026-01-05, and text with slashes is refused.
    koral::FormatSettings iso;
    iso.shortDateFormat = QStringLiteral("yyyy/mm/dd");
    iso.dateSeparator = u'-';
    QCOMPARE(koral::DateToStr(QDate(2026, 1, 5), iso), u"2026-01-05");
    QCOMPARE(koral::StrToDate(QStringLiteral("2026-01-05"), iso), QDate(2026, 1, 5));
    QVERIFY_THROWS_EXCEPTION(koral::Error, koral::StrToDate(QStringLiteral("05/01/2026"), iso));
}

void tst_Dates::dateTimeText()
{
    QCOMPARE(koral::DateTimeToStr(QDateTime(QDate(2026, 12, 15), QTime(14, 5, 9))),
             u"15/12/2026 14:05:09");
    // A time of exactly midnight is left out of the text.
    QCOMPARE(koral::DateTimeToStr(QDateTime(QDate(2026, 12, 15), QTime(0, 0))), u"15/12/2026");
    QVERIFY_THROWS_EXCEPTION(koral::Error,
                             koral::formatDateTime(QStringLiteral("dddd"), QDateTime(), {}));
    QVERIFY_THROWS_EXCEPTION(koral::Error,
                             koral::formatDateTime(QStringLiteral("dd 'de"), QDateTime(), {}));
}

void tst_Dates::days_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<double>("days");

    QTest::newRow("day zero") << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << 0.0;
    QTest::newRow("first of January 1900") << QDateTime(QDate(1900, 1, 1), QTime(0, 0)) << 2.0;
    // 15/12/2026 is day 46371, and 18 of 24 hours add 0.75.
    QTest::newRow("six in the evening is three quarters")
        << QDateTime(QDate(2026, 12, 15), QTime(18, 0)) << 46371.75;
    // Before day zero the fraction still counts from midnight, away from zero.
    QTest::newRow("before day zero") << QDateTime(QDate(1899, 12, 29), QTime(6, 0)) << -1.25;
    QTest::newRow("a millisecond before midnight")
        << QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59, 999))
        << 46371.0 + 86399999.0 / 86400000.0;
}

void tst_Dates::days()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(double, days);
    // For -1.25, the whole part is one day before day zero and the 0.25 is six hours after that
    // day's midnight, where plain addition would give -0.75. QCOMPARE on doubles allows about one
    // part in 10^12, some 4 ms at day 46371, so the comparison of QDateTime below is the one that
    // pins the millisecond.
    QCOMPARE(koral::dateTimeToDays(dateTime), days);
    QCOMPARE(koral::daysToDateTime(days), dateTime);
}

void tst_Dates::threeHoursIsAnEighthOfADay()
{
    // The clock check compares day numbers with a tolerance of 0.125: the difference of two
    // times three hours apart must be exactly that, not a hair above it.
    const double server = koral::dateTimeToDays(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    const double local = koral::dateTimeToDays(QDateTime(QDate(2026, 12, 15), QTime(12, 0)));
    // 9:00 is 0.375 of a day and 12:00 is 0.5; these fractions and 0.125 are exact in binary, so
    // the two sides are equal and "less than" is false. One minute more, about 0.0007 of a day,
    // must tip it.
    QVERIFY(!(server + 0.125 < local));
    const double later = koral::dateTimeToDays(QDateTime(QDate(2026, 12, 15), QTime(12, 1)));
    QVERIFY(server + 0.125 < later);
    QVERIFY_THROWS_EXCEPTION(koral::Error, koral::daysToDateTime(qQNaN()));
}

// The guiless main needs no display. The .moc is included because the Q_OBJECT class is declared
// in this source file.
QTEST_GUILESS_MAIN(tst_Dates)
#include "tst_dates.moc"

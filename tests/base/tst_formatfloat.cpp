/*
 * Checks FormatFloat: how numbers are rounded, grouped and signed under a mask, and which masks
 * are refused. A mask has sections split by semicolons for positive, negative and zero values; a
 * section left out or empty falls back on another rule. Rounding works on the decimal a double
 * stands for, not on its binary value, and comes before the section is chosen. Tests that pass no
 * settings rely on the process-wide ones, with a comma for decimals and a point for thousands, so
 * a test that changes those must put them back.
 */
#include "base/error.h"
#include "base/formatfloat.h"

#include <QTest>

using koral::FormatFloat;

class tst_FormatFloat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bookMasks_data();
    void bookMasks();
    void maskRules_data();
    void maskRules();
    void otherSettings();
    void badMasks_data();
    void badMasks();
};

void tst_FormatFloat::bookMasks_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    // The comma before the digits turns on grouping by thousands; it is not a place where a
    // separator is printed. The negative section writes its own minus.
    const QString taxFigures = QStringLiteral(",0.00;-,0.00");
    QTest::newRow("tax figure with thousands") << taxFigures << 1234.5 << "1.234,50";
    QTest::newRow("tax figure negative") << taxFigures << -1234.5 << "-1.234,50";
    QTest::newRow("tax figure zero") << taxFigures << 0.0 << "0,00";
    QTest::newRow("half cent rounds up") << taxFigures << 0.005 << "0,01";
    QTest::newRow("negative half cent rounds away from zero") << taxFigures << -0.005 << "-0,01";
    // 2.675 is 2.67499999... in binary; the database held 2.675.
    QTest::newRow("binary just below the half still rounds as its decimal")
        << taxFigures << 2.675 << "2,68";
    QTest::newRow("1.005 rounds up as a decimal") << taxFigures << 1.005 << "1,01";
    // 0.01 + 0.215 is 0.22499999999999998 in binary: the sum of two amounts is 0.225.
    QTest::newRow("a binary sum just below the half rounds as its decimal")
        << taxFigures << (0.01 + 0.215) << "0,23";
    QTest::newRow("binary noise above the cent vanishes") << taxFigures << (0.1 + 0.2) << "0,30";
    // Rounded to two places this is zero, so the negative section and its minus are not used.
    QTest::newRow("negative rounding to zero prints no sign") << taxFigures << -0.004 << "0,00";
    // 999.995 rounds up to 1000.00, which gains a digit and so a separator: grouping must follow
    // rounding.
    QTest::newRow("carry runs across the thousands") << taxFigures << -999.995 << "-1.000,00";
    QTest::newRow("large amount") << taxFigures << 123456789012.34 << "123.456.789.012,34";
    QTest::newRow("a quadrillion") << taxFigures << 1e15 << "1.000.000.000.000.000,00";

    const QString bracketed = QStringLiteral("#,0.00;(#,0.00)");
    QTest::newRow("accounting value") << bracketed << 1234.56 << "1.234,56";
    QTest::newRow("negative accounting value in parentheses")
        << bracketed << -1234.56 << "(1.234,56)";
    QTest::newRow("accounting value zero") << bracketed << 0.0 << "0,00";
    QTest::newRow("rate below one keeps its zero") << bracketed << 0.5 << "0,50";
    // 0.125 is exact in binary, a true half, and goes away from zero to 0.13.
    QTest::newRow("negative half cent in parentheses") << bracketed << -0.125 << "(0,13)";
    QTest::newRow("negative rounding to zero uses the positive section")
        << bracketed << -0.001 << "0,00";
    QTest::newRow("billions") << bracketed << 9876543210.987 << "9.876.543.210,99";

    // There is no negative section, so a minus is put before the positive one.
    const QString running = QStringLiteral("###,###,##0.00");
    QTest::newRow("running total zero") << running << 0.0 << "0,00";
    QTest::newRow("running total just below a half cent") << running << 0.994 << "0,99";
    // Paired with 0.994 above: the half cent carries through both decimals into the integer part.
    QTest::newRow("running total half cent") << running << 0.995 << "1,00";
    QTest::newRow("running total millions") << running << 1234567.8 << "1.234.567,80";
    QTest::newRow("running total negative gets a minus")
        << running << -1234567.8 << "-1.234.567,80";
    // Eleven integer digits against nine places: the extra ones are printed, and grouped, not cut.
    QTest::newRow("more digits than the mask has places")
        << running << 12345678901.5 << "12.345.678.901,50";

    // The three zeros are the least number of digits printed, so 7 gives 007. The comma still
    // groups: 1234 gives 1.234, with the separator where the thousands fall.
    const QString pageNumber = QStringLiteral("###,000");
    QTest::newRow("book seven prints three digits") << pageNumber << 7.0 << "007";
    QTest::newRow("page zero") << pageNumber << 0.0 << "000";
    QTest::newRow("page 999") << pageNumber << 999.0 << "999";
    QTest::newRow("four-digit page gets a thousands separator") << pageNumber << 1234.0 << "1.234";
    QTest::newRow("page one thousand") << pageNumber << 1000.0 << "1.000";
    // There are no decimal places, so the half is rounded into the integer: 12.5 becomes 13,
    // padded to 013.
    QTest::newRow("a half rounds up to the next page") << pageNumber << 12.5 << "013";
    QTest::newRow("negative page number") << pageNumber << -7.0 << "-007";
    QTest::newRow("millions of pages") << pageNumber << 1234567.0 << "1.234.567";

    const QString substitution = QStringLiteral("#,0.00;-#,0.00");
    // The double nearest 1500.255 need not be exactly that half; rounding as a decimal gives
    // 1500.26 with either sign.
    QTest::newRow("substitution figure") << substitution << 1500.255 << "1.500,26";
    QTest::newRow("substitution figure negative") << substitution << -1500.255 << "-1.500,26";
    QTest::newRow("substitution figure zero") << substitution << 0.0 << "0,00";
    QTest::newRow("substitution negative below half a cent") << substitution << -0.0049 << "0,00";
    QTest::newRow("substitution large") << substitution << -98765432109.87 << "-98.765.432.109,87";
}

void tst_FormatFloat::bookMasks()
{
    QFETCH(QString, mask);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(FormatFloat(mask, value), expected);
}

void tst_FormatFloat::maskRules_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero section is used for zero") << "0.00;-0.00;\"zero\"" << 0.0 << "zero";
    // The section follows the rounded value: -0.001 is 0.00, so it goes to the third section and
    // not to the second.
    QTest::newRow("zero section is used for what rounds to zero")
        << "0.00;-0.00;\"zero\"" << -0.001 << "zero";
    // An empty negative section counts as absent: the positive one is used with a minus before it.
    QTest::newRow("empty negative section means minus and the positive section")
        << "0.00;;\"zero\"" << -5.0 << "-5,00";
    // When a negative section is given no minus is added, so this one marks the sign with its
    // letter alone.
    QTest::newRow("negative section writes its own sign wherever it likes")
        << "0.00;0.00\" D\"" << -5.0 << "5,00 D";
    // A # after the point prints its digit unless it is a trailing zero, while a 0 prints in any
    // case: 1.5 gives 1,5 and 1.0 gives 1,0.
    QTest::newRow("optional decimals are dropped") << "0.0#" << 1.5 << "1,5";
    QTest::newRow("optional decimals are rounded") << "0.0#" << 1.256 << "1,26";
    QTest::newRow("forced decimal stays") << "0.0#" << 1.0 << "1,0";
    // With no digit to print, the decimal separator goes too.
    QTest::newRow("all optional prints nothing for zero") << "#.##" << 0.0 << "";
    QTest::newRow("all optional drops the leading zero") << "#.##" << 0.5 << ",5";
    QTest::newRow("quoted literal before the digits") << "\"R$ \"#,0.00" << 1234.5 << "R$ 1.234,50";
    // The added minus stands before the whole section, literal included, not next to the digits.
    QTest::newRow("minus goes before the literal") << "\"R$ \"#,0.00" << -5.0 << "-R$ 5,00";
    QTest::newRow("single quotes quote too") << "0' kg'" << 3.0 << "3 kg";
    // Digits fill the places from the right: 3 takes the last, and the first place takes all that
    // remain, 12, with the dash between.
    QTest::newRow("literal between digit places") << "0-0" << 123.0 << "12-3";
    QTest::newRow("no integer places still prints the integer") << ".00" << 12.5 << "12,50";
    // After the point the comma does not turn on grouping either, so 1234 stays without a
    // separator.
    QTest::newRow("a comma after the point is ignored") << "0.0,0" << 1234.5 << "1234,50";
    QTest::newRow("a second point is ignored") << "0.0.0" << 1.25 << "1,25";
    // An empty mask prints the shortest decimal, 2,675, with no fixed places; very large or small
    // values turn to an exponent without padding or plus sign.
    QTest::newRow("empty mask is the general form") << "" << 2.675 << "2,675";
    QTest::newRow("empty mask for a huge value is scientific") << "" << 1.5e20 << "1,5E20";
    QTest::newRow("empty mask for a tiny value is scientific") << "" << 0.000001 << "1E-6";
    QTest::newRow("empty positive section is the general form") << ";-0" << 2.5 << "2,5";
    // Values that are not finite pass the mask by: neither its places nor its literals are
    // printed.
    QTest::newRow("not a number") << "0.00" << qQNaN() << "NAN";
    QTest::newRow("infinity") << "0.00" << -qInf() << "-INF";
}

void tst_FormatFloat::maskRules()
{
    QFETCH(QString, mask);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(FormatFloat(mask, value), expected);
}

void tst_FormatFloat::otherSettings()
{
    koral::FormatSettings us;
    us.decimalSeparator = u'.';
    us.thousandSeparator = u',';
    // Both separators come from the settings passed in, while the mask keeps its own signs: the
    // comma and point there are fixed symbols.
    QCOMPARE(FormatFloat(QStringLiteral(",0.00;-,0.00"), -1234567.891, us), u"-1,234,567.89");
    QCOMPARE(koral::FloatToStr(2.5, us), u"2.5");

    // The process-wide settings follow a scoped replacement and come back afterwards.
    {
        // The inner block matters: the replacement ends with it, and the last check needs the
        // default settings back.
        koral::ScopedFormatSettings scoped(us);
        QCOMPARE(FormatFloat(QStringLiteral("###,000"), 1234), u"1,234");
    }
    QCOMPARE(FormatFloat(QStringLiteral("###,000"), 1234), u"1.234");
}

void tst_FormatFloat::badMasks_data()
{
    QTest::addColumn<QString>("mask");
    QTest::newRow("unbalanced double quote") << "0.00 \"reais";
    // The open quote is in the negative section while the value tried is 1.0, so the whole mask
    // must be checked, not just the section in use.
    QTest::newRow("unbalanced single quote") << "0.00;'(0.00)";
    QTest::newRow("exponent part") << "0.00E+00";
}

void tst_FormatFloat::badMasks()
{
    QFETCH(QString, mask);
    try {
        FormatFloat(mask, 1.0);
        QFAIL("a bad mask was accepted");
    } catch (const koral::Error &error) {
        // The message must quote the mask, so that a user can tell which one was refused.
        QVERIFY2(error.message().contains(mask), qPrintable(error.message()));
    }
}

QTEST_GUILESS_MAIN(tst_FormatFloat)
#include "tst_formatfloat.moc"

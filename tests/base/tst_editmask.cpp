/*
 * Checks how text is laid into an edit mask, and which masks are refused. A mask has up to three
 * fields split by semicolons: the pattern, a flag telling whether the text already carries the
 * literals, and the blank character. The rows feed FormatMaskText, while one test also looks into
 * a parsed EditMask. A bad mask must throw koral::Error.
 */
#include "base/editmask.h"
#include "base/error.h"

#include <QTest>

class tst_EditMask : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatMaskText_data();
    void formatMaskText();
    void dateSeparatorFollowsSettings();
    void badMasks_data();
    void badMasks();
};

void tst_EditMask::formatMaskText_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Flag 0: the text holds digits alone and the mask supplies the points, slash and dash.
    const QString cnpj = QStringLiteral("99.999.999/9999-99;0;_");
    QTest::newRow("a full CNPJ") << cnpj << "12345678000195"
                                 << "12.345.678/0001-95";
    // Places with no digit print as spaces, not as the mask's blank '_'. The literals after them
    // are still printed.
    QTest::newRow("a short CNPJ leaves spaces") << cnpj << "1234"
                                                << "12.34 .   /    -  ";
    QTest::newRow("an empty CNPJ prints only the literals") << cnpj << ""
                                                            << "  .   .   /    -  ";
    // The mask takes 14 digits, so the fifteenth, 5, follows the last place.
    QTest::newRow("extra digits are kept at the end, not lost") << cnpj << "123456789012345"
                                                                << "12.345.678/9012-345";
    QTest::newRow("stored with literals, literals are not doubled") << "99/99/9999;1;_"
                                                                    << "15/12/2026"
                                                                    << "15/12/2026";
    QTest::newRow("save-literals is the default") << "99/99/9999"
                                                  << "15/12/2026"
                                                  << "15/12/2026";
    // The mask is \999 once C++ has read the string: a literal 9, then two places for 1 and 2.
    QTest::newRow("a backslash makes a position character literal") << "\\999;0;_"
                                                                    << "12"
                                                                    << "912";
    QTest::newRow("an underscore in the mask is a space") << "99_99;0;_"
                                                          << "1234"
                                                          << "12 34";
    // The > and < take no place, so the four letters fill the four L.
    QTest::newRow("case switches print nothing") << ">LL<ll;0;_"
                                                 << "SPab"
                                                 << "SPab";
    // The escaped semicolon does not end the pattern field, so 0 is still read as the flag.
    QTest::newRow("an escaped semicolon is part of the mask") << "9\\;9;0;_"
                                                              << "12"
                                                              << "1;2";
}

void tst_EditMask::formatMaskText()
{
    QFETCH(QString, mask);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(koral::FormatMaskText(mask, text), expected);
}

void tst_EditMask::dateSeparatorFollowsSettings()
{
    koral::FormatSettings settings;
    settings.dateSeparator = u'-';
    // The slash in a mask is the date separator, so it prints as the '-' set here.
    QCOMPARE(koral::FormatMaskText(
                 QStringLiteral("99/99/9999;0;_"), QStringLiteral("15122026"), settings),
             u"15-12-2026");
    const koral::EditMask mask
        = koral::EditMask::parse(QStringLiteral("99.999.999/9999-99;0;_"), settings);
    QCOMPARE(mask.saveLiterals(), false);
    QCOMPARE(mask.blank(), u'_');
    // 14 digit places and 4 literals, each an item of its own.
    QCOMPARE(mask.items().size(), 18);
}

void tst_EditMask::badMasks_data()
{
    QTest::addColumn<QString>("mask");
    QTest::newRow("right-to-left fill") << "!99.99;0;_";
    QTest::newRow("save flag that is neither 0 nor 1") << "99;2;_";
    QTest::newRow("blank of two characters") << "99;0;__";
    QTest::newRow("backslash at the end") << "99\\";
    QTest::newRow("four fields") << "99;0;_;x";
}

void tst_EditMask::badMasks()
{
    QFETCH(QString, mask);
    try {
        // The text would fit a two-digit mask, so the refusal has to come from the mask.
        koral::FormatMaskText(mask, QStringLiteral("12"));
        QFAIL("a bad mask was accepted");
    } catch (const koral::Error &error) {
        // The message must hold the whole mask as given, not just the faulty field.
        QVERIFY2(error.message().contains(mask), qPrintable(error.message()));
    }
}

QTEST_GUILESS_MAIN(tst_EditMask)
#include "tst_editmask.moc"

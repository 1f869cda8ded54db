/*
 * Checks how text is measured, wrapped and fitted into a box, with widths in millimetres. The
 * wrapping and fitting tests judge their lines with TextMeasure::width itself, so they rely on the
 * test that compares those widths with Qt's own font metrics at 1200 dots per inch. Tests with a
 * _data partner run once for each row of its table. Where a result depends on the font's exact
 * widths, the tables hold a negative number and the test checks a looser condition instead.
 */
#include "engine/fonts.h"
#include "engine/layout.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>

using koral::FontSpec;
using koral::TextMeasure;

class tst_TextMeasure : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wrap_data();
    void wrap();
    void widthGrowsWithText();
    void widthIsWhatTheFontShapes_data();
    void widthIsWhatTheFontShapes();
    void fittedTextStaysInItsBox_data();
    void fittedTextStaysInItsBox();
};

void tst_TextMeasure::wrap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("width");
    // A count of -1 asks only for more than one line, since the exact number depends on the font's
    // widths.
    QTest::addColumn<int>("lines");

    QTest::newRow("short text stays on one line") << "Inutilizada" << 40.0 << 1;
    QTest::newRow("words wrap at spaces")
        << "Mercadoria recebida com avaria parcial na embalagem" << 15.0 << -1;
    QTest::newRow("a line break starts a new line") << "um\ndois" << 40.0 << 2;
    QTest::newRow("a word longer than the line is cut")
        << "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" << 10.0 << -1;
    // Empty text must give a list holding one empty string, not an empty list.
    QTest::newRow("empty text is one empty line") << "" << 10.0 << 1;
}

void tst_TextMeasure::wrap()
{
    QFETCH(QString, text);
    QFETCH(double, width);
    QFETCH(int, lines);
    const FontSpec font { QStringLiteral("Arial"), 5 };
    const QStringList wrapped = TextMeasure::wrap(font, text, width);
    if (lines >= 0)
        QCOMPARE(wrapped.size(), lines);
    else
        QVERIFY(wrapped.size() > 1);
    // Every line fits, nothing is lost, and no line could have taken the next line's first word.
    for (qsizetype i = 0; i < wrapped.size(); ++i) {
        QVERIFY2(TextMeasure::width(font, wrapped.at(i)) <= width, qPrintable(wrapped.at(i)));
        // The check for lines broken too early needs words to pull up. It skips text with a line
        // break, where a line may end short on purpose, and text without spaces, where a word is
        // cut anywhere.
        if (i + 1 < wrapped.size() && !text.contains(u'\n') && text.contains(u' ')) {
            const QString next = wrapped.at(i + 1).section(u' ', 0, 0);
            QVERIFY(TextMeasure::width(font, wrapped.at(i) + u' ' + next) > width);
        }
    }
    // Each break swallows the separator it happened at, so joining with that same separator must
    // restore the text.
    QString joined = wrapped.join(text.contains(u' ')    ? u' '
                                  : text.contains(u'\n') ? u'\n'
                                                         : QChar());
    // A word that was cut lost no separator. A null QChar would still put a character between the
    // pieces, so they are joined again with an empty string.
    if (!text.contains(u' ') && !text.contains(u'\n'))
        joined = wrapped.join(QString());
    QCOMPARE(joined, text);
}

void tst_TextMeasure::widthGrowsWithText()
{
    const FontSpec font { QStringLiteral("Arial"), 8 };
    // The copy differs in weight only, so the comparison below shows the effect of bold alone.
    FontSpec bold = font;
    bold.bold = true;
    QVERIFY(TextMeasure::width(font, "Registro de Entradas")
            > TextMeasure::width(font, "Registro"));
    QVERIFY(TextMeasure::width(bold, "Registro") > TextMeasure::width(font, "Registro"));
    // Arial 8 is about 2.8 mm high on paper.
    QVERIFY(TextMeasure::lineHeight(font) > 2.5 && TextMeasure::lineHeight(font) < 4.0);
}

void tst_TextMeasure::widthIsWhatTheFontShapes_data()
{
    QTest::addColumn<double>("pointSize");
    QTest::addColumn<bool>("bold");
    QTest::newRow("the book's figures") << 7.0 << false;
    QTest::newRow("a figure stepped down to fit its box") << 4.5 << false;
    QTest::newRow("the smallest step of the narrowest column") << 3.5 << false;
    QTest::newRow("bold totals") << 8.0 << true;
}

void tst_TextMeasure::widthIsWhatTheFontShapes()
{
    // The layout's widths decide what fits: measured from the characters or kept from an earlier
    // call, they must be what the font gives the whole string, to the last 64th of a pixel.
    QFETCH(double, pointSize);
    QFETCH(bool, bold);
    const FontSpec font { QStringLiteral("Arial"), pointSize, bold };
    // Nothing is drawn on this image; it only gives the font metrics a resolution. 1200 dots per
    // inch are 47244.09 per metre, rounded to 47244.
    QImage device(1, 1, QImage::Format_ARGB32);
    device.setDotsPerMeterX(int(1200 / 0.0254 + 0.5));
    device.setDotsPerMeterY(int(1200 / 0.0254 + 0.5));
    const QFontMetricsF reference(koral::deviceFont(font), &device);
    const auto expected = [&](const QString &text) {
        // The advance comes in pixels of that device, and 1200 of them make 25.4 mm. The results
        // are compared exactly, so even another order of these two operations could change the
        // last bit.
        return reference.horizontalAdvance(text) * 25.4 / 1200;
    };

    // Besides figures, the list has cases where a string may be wider or narrower than its
    // characters added up, such as the letters ffl, which a font may join, and the empty string.
    QStringList texts { QStringLiteral("999.999.999.999,99"),
                        QStringLiteral("15/03/2026"),
                        QStringLiteral("12.345.678/0001-95"),
                        QStringLiteral("1.102 2.102 (3)"),
                        QStringLiteral("Beneficiamento fiscal ffl"),
                        QStringLiteral("Ação – Inutilizada"),
                        QStringLiteral("") };
    // The fixed seed makes each run draw the same 300 strings, so a failure can be repeated.
    QRandomGenerator random(7);
    const QString characters = QStringLiteral("0123456789.,/-: ()");
    for (int i = 0; i < 300; ++i) {
        QString text;
        // The upper bound is exclusive: the strings have 1 to 23 characters.
        for (int n = int(random.bounded(1, 24)); n > 0; --n)
            text.append(characters.at(random.bounded(int(characters.size()))));
        texts.append(text);
    }
    // Twice: the second answer of a string comes from what the first measured.
    for (int round = 0; round < 2; ++round) {
        for (const QString &text : std::as_const(texts))
            QVERIFY2(TextMeasure::width(font, text) == expected(text), qPrintable(text));
    }
}

void tst_TextMeasure::fittedTextStaysInItsBox_data()
{
    QTest::addColumn<QString>("text");
    // smallest is the lowest point size the fit may step down to and lines the most lines it may
    // use; commands is the number of lines it must draw.
    QTest::addColumn<double>("smallest");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("commands");
    // The size expected on each drawn line; -1 asks only for something below the original 8
    // points.
    QTest::addColumn<double>("pointSize");

    QTest::newRow("a text that fits keeps its font and its one line")
        << "Inutilizada" << 4.5 << 2 << 1 << 8.0;
    QTest::newRow("a text a little too wide steps down to one line")
        << "Distribuidora Paulista de Papéis Ltda" << 4.5 << 2 << 1 << -1.0;
    // With the smallest size equal to the font's own 8 points there is no room to step down, so
    // breaking is the only way left to fit.
    QTest::newRow("a text that only fits broken keeps its font on two lines")
        << "Distribuidora de Papel Ipiranga Ltda" << 8.0 << 2 << 2 << 8.0;
}

void tst_TextMeasure::fittedTextStaysInItsBox()
{
    // A 35 mm box of 8 pt text: whatever the fit decides, every line drawn stays inside the box
    // and the lines put together give the text back.
    QFETCH(QString, text);
    QFETCH(double, smallest);
    QFETCH(int, lines);
    QFETCH(int, commands);
    QFETCH(double, pointSize);
    const FontSpec font { QStringLiteral("Arial"), 8 };
    const QRectF box(10, 20, 35, 4);
    QList<koral::PageCommand> out;
    koral::addFittedText(out, box, text, font, Qt::AlignLeft, koral::FitToBox { smallest, lines });
    QCOMPARE(out.size(), commands);
    QStringList drawn;
    for (const koral::PageCommand &command : std::as_const(out)) {
        // std::get throws if the command is of another kind, so the fit may add nothing but texts.
        const auto &line = std::get<koral::TextCommand>(command);
        // The width is taken with the line's own font, which may be smaller than the one passed
        // in.
        QVERIFY2(TextMeasure::width(line.font, line.text) <= box.width(), qPrintable(line.text));
        // Each line keeps the full width of the box, not the width of its text, so its alignment
        // still refers to the box.
        QCOMPARE(line.rect.width(), box.width());
        if (pointSize > 0)
            QCOMPARE(line.font.pointSize, pointSize);
        else
            QVERIFY(line.font.pointSize < font.pointSize);
        drawn.append(line.text);
    }
    // A break takes the place of one space, so joining with a space must give the text back.
    QCOMPARE(drawn.join(u' '), text);
}

// Fonts need a QGuiApplication, which this macro creates when the test is built with Qt Gui.
QTEST_MAIN(tst_TextMeasure)
#include "tst_textmeasure.moc"

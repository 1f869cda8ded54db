#include "engine/fonts.h"

#include <QGuiApplication>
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
};

void tst_TextMeasure::wrap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("lines");

    QTest::newRow("short text stays on one line") << "Inutilizada" << 40.0 << 1;
    QTest::newRow("words wrap at spaces")
        << "Mercadoria recebida com avaria parcial na embalagem" << 15.0 << -1;
    QTest::newRow("a line break starts a new line") << "um\ndois" << 40.0 << 2;
    QTest::newRow("a word longer than the line is cut")
        << "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" << 10.0 << -1;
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
        if (i + 1 < wrapped.size() && !text.contains(u'\n') && text.contains(u' ')) {
            const QString next = wrapped.at(i + 1).section(u' ', 0, 0);
            QVERIFY(TextMeasure::width(font, wrapped.at(i) + u' ' + next) > width);
        }
    }
    QString joined = wrapped.join(text.contains(u' ')    ? u' '
                                  : text.contains(u'\n') ? u'\n'
                                                         : QChar());
    if (!text.contains(u' ') && !text.contains(u'\n'))
        joined = wrapped.join(QString());
    QCOMPARE(joined, text);
}

void tst_TextMeasure::widthGrowsWithText()
{
    const FontSpec font { QStringLiteral("Arial"), 8 };
    FontSpec bold = font;
    bold.bold = true;
    QVERIFY(TextMeasure::width(font, "Registro de Entradas")
            > TextMeasure::width(font, "Registro"));
    QVERIFY(TextMeasure::width(bold, "Registro") > TextMeasure::width(font, "Registro"));
    // Arial 8 is about 2.8 mm high on paper.
    QVERIFY(TextMeasure::lineHeight(font) > 2.5 && TextMeasure::lineHeight(font) < 4.0);
}

QTEST_MAIN(tst_TextMeasure)
#include "tst_textmeasure.moc"

#include "base/formatsettings.h"
#include "framework/numeditkeyfilter.h"
#include "framework/tnumedit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QVBoxLayout>

using koral::NumEditKeyAction;
using koral::TNumEdit;

Q_DECLARE_METATYPE(koral::NumEditKeyAction)

namespace {

// The numeric edit with a plain edit after it to take the focus.
struct EditWindow
{
    EditWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        numEdit = new TNumEdit(&window);
        other = new QLineEdit(&window);
        layout->addWidget(numEdit);
        layout->addWidget(other);
    }

    bool showActive()
    {
        window.show();
        return QTest::qWaitForWindowActive(&window);
    }

    QWidget window;
    TNumEdit *numEdit;
    QLineEdit *other;
};

// The grey level of the darkest pixel: the text, unless the text is drawn lighter than the frame.
int darkestGrey(const QImage &image)
{
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            darkest = qMin(darkest, qGray(image.pixel(x, y)));
    }
    return darkest;
}

// The pixels a line edit has for its text: the style's contents rectangle less the 2 pixels the
// edit keeps on each side.
int textRoom(const QLineEdit *edit)
{
    QStyleOptionFrame frame;
    frame.initFrom(edit);
    frame.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, edit);
    return edit->style()->subElementRect(QStyle::SE_LineEditContents, &frame, edit).width() - 4;
}

// Whether a number shows whole in the edit: typed, with the caret after it and room for the
// font's overhangs as a line edit wants before it scrolls, and painted with its thousands
// separators.
bool showsWhole(const TNumEdit *edit, const QString &typed)
{
    const QFontMetrics metrics(edit->font());
    const int overhangs = qMax(0, -metrics.minLeftBearing()) + qMax(0, -metrics.minRightBearing());
    const QString painted
        = QLocale(QLocale::Portuguese, QLocale::Brazil).toString(typed.toLongLong());
    return metrics.horizontalAdvance(typed) + 1 + overhangs <= textRoom(edit)
           && metrics.horizontalAdvance(painted) <= textRoom(edit);
}

QString allOf(const TNumEdit *edit)
{
    return edit->selectedText() == edit->text() ? QStringLiteral("all") : edit->selectedText();
}

} // namespace

class tst_NumEdit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void keyFilter_data();
    void keyFilter();
    void typing_data();
    void typing();
    void regionalSettingsGiveTheSeparators();
    void defaultsAndProperties();
    void valueText_data();
    void valueText();
    void settersRewriteAndSelectWhileFocused();
    void focusEntryShowsThePlainNumberSelected();
    void firstClickSelectsAll();
    void rangeCheckOnExit_data();
    void rangeCheckOnExit();
    void paintsTheFormattedValueWhenUnfocused();
    void typingStopsAtTheVisibleWidth_data();
    void typingStopsAtTheVisibleWidth();
};

void tst_NumEdit::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<double>("expected");

    QTest::newRow("thousands separators are dropped") << "1.234,56" << QChar(',') << 1234.56;
    QTest::newRow("a leading minus makes the number negative") << "-7" << QChar(',') << -7.0;
    QTest::newRow("an empty text is zero") << "" << QChar(',') << 0.0;
    QTest::newRow("a minus inside the number is dropped") << "12-3" << QChar(',') << 123.0;
    QTest::newRow("only the first decimal separator counts") << "1,2,3" << QChar(',') << 1.23;
    QTest::newRow("spaces and letters are dropped") << " R$ 12,5 " << QChar(',') << 12.5;
    QTest::newRow("a lone separator is zero") << "," << QChar(',') << 0.0;
    QTest::newRow("a minus before letters is zero") << "-abc" << QChar(',') << 0.0;
    QTest::newRow("a point separator reads the comma as thousands")
        << "1,234.56" << QChar('.') << 1234.56;
}

void tst_NumEdit::parse()
{
    QFETCH(QString, text);
    QFETCH(QChar, separator);
    QFETCH(double, expected);

    QCOMPARE(koral::parseNumEditText(text, separator), expected);
}

void tst_NumEdit::keyFilter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionLength");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QChar>("key");
    QTest::addColumn<NumEditKeyAction>("action");
    QTest::addColumn<QChar>("passedKey");
    QTest::addColumn<bool>("rewritten");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<int>("newCaret");

    const auto Pass = NumEditKeyAction::Pass;
    const auto Swallow = NumEditKeyAction::Swallow;
    const auto Refuse = NumEditKeyAction::Refuse;
    const QChar comma(',');
    const QChar backspace(koral::NumEditChar::Backspace);
    const QChar ctrlV(koral::NumEditChar::CtrlV);

    // Characters.
    QTest::newRow("a point types the comma of the regional settings")
        << "12" << 2 << -1 << 0 << 2 << comma << QChar('.') << Pass << comma << false << "12" << 2;
    QTest::newRow("a comma types the point of other settings")
        << "12" << 2 << -1 << 0 << 2 << QChar('.') << comma << Pass << QChar('.') << false << "12"
        << 2;
    QTest::newRow("a letter is refused") << "12" << 2 << -1 << 0 << 2 << comma << QChar('a')
                                         << Refuse << QChar('a') << false << "12" << 2;
    QTest::newRow("a space is refused") << "12" << 2 << -1 << 0 << 2 << comma << QChar(' ')
                                        << Refuse << QChar(' ') << false << "12" << 2;
    QTest::newRow("Ctrl+A is refused") << "12" << 2 << -1 << 0 << 2 << comma << QChar(0x01)
                                       << Refuse << QChar(0x01) << false << "12" << 2;
    QTest::newRow("Ctrl+V passes")
        << "12" << 2 << -1 << 0 << 2 << comma << ctrlV << Pass << ctrlV << false << "12" << 2;

    // Nothing goes in front of the minus sign.
    QTest::newRow("Backspace at the start of a negative number is refused")
        << "-15" << 0 << -1 << 0 << 2 << comma << backspace << Refuse << backspace << false << "-15"
        << 0;
    QTest::newRow("a digit over a selection at the start of a negative number passes")
        << "-15" << 1 << 0 << 1 << 2 << comma << QChar('3') << Pass << QChar('3') << false << "-15"
        << 0;
    QTest::newRow("a digit at the start of a minus alone passes")
        << "-" << 0 << -1 << 0 << 2 << comma << QChar('3') << Pass << QChar('3') << false << "-"
        << 0;

    // The minus sign.
    QTest::newRow("a minus over the whole text replaces it")
        << "15" << 2 << 0 << 2 << 2 << comma << QChar('-') << Pass << QChar('-') << false << "15"
        << 0;
    QTest::newRow("a minus in an empty text is typed")
        << "" << 0 << -1 << 0 << 2 << comma << QChar('-') << Pass << QChar('-') << false << "" << 0;
    QTest::newRow("a minus on zero does nothing")
        << "0,00" << 1 << -1 << 0 << 2 << comma << QChar('-') << Swallow << QChar('-') << false
        << "0,00" << 1;
    QTest::newRow("a minus with part of the text selected toggles from the selection start")
        << "1234" << 3 << 1 << 2 << 2 << comma << QChar('-') << Swallow << QChar('-') << true
        << "-1234" << 2;
    QTest::newRow("a minus on a negative number with the caret at the start keeps it there")
        << "-15" << 0 << -1 << 0 << 2 << comma << QChar('-') << Swallow << QChar('-') << true
        << "15" << 0;

    // The decimal separator.
    QTest::newRow("a separator cuts the digits its decimals cannot hold")
        << "12345" << 1 << -1 << 0 << 2 << comma << comma << Pass << comma << true << "123" << 1;
    QTest::newRow("a separator with room for every digit after it cuts nothing")
        << "12345" << 3 << -1 << 0 << 2 << comma << comma << Pass << comma << false << "12345" << 3;
    QTest::newRow("a separator over the whole text replaces it")
        << "12,34" << 5 << 0 << 5 << 2 << comma << comma << Pass << comma << false << "12,34" << 0;
    QTest::newRow("a second separator jumps behind the first")
        << "12,34" << 5 << -1 << 0 << 2 << comma << comma << Swallow << comma << true << "12,34"
        << 3;
    QTest::newRow("a second separator over a partial selection jumps as well")
        << "12,34" << 1 << 0 << 1 << 2 << comma << comma << Swallow << comma << true << "12,34"
        << 3;

    // Full decimals.
    QTest::newRow("a digit over a selection in full decimals keeps every digit")
        << "12,34" << 5 << 3 << 2 << 2 << comma << QChar('9') << Pass << QChar('9') << false
        << "12,34" << 3;
    QTest::newRow("Backspace at the end of full decimals erases")
        << "12,34" << 5 << -1 << 0 << 2 << comma << backspace << Pass << backspace << false
        << "12,34" << 5;
    QTest::newRow("Backspace inside full decimals first drops the last digit")
        << "12,34" << 4 << -1 << 0 << 2 << comma << backspace << Pass << backspace << true << "12,3"
        << 4;
    QTest::newRow("a digit after a separator with no decimals is refused")
        << "12," << 3 << -1 << 0 << 0 << comma << QChar('5') << Refuse << QChar('5') << false
        << "12," << 3;
}

void tst_NumEdit::keyFilter()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionLength);
    QFETCH(int, decimals);
    QFETCH(QChar, separator);
    QFETCH(QChar, key);

    koral::NumEditKeyState state;
    state.text = text;
    state.caret = caret;
    state.selectionStart = selectionStart;
    state.selectionLength = selectionLength;
    state.decimals = decimals;
    state.decimalSeparator = separator;
    const koral::NumEditKeyResult result = koral::filterNumEditKey(state, key);

    QTEST(result.action, "action");
    if (result.action != NumEditKeyAction::Refuse)
        QTEST(result.key, "passedKey");
    QTEST(result.rewritten, "rewritten");
    QTEST(result.text, "newText");
    QTEST(result.caret, "newCaret");
}

void tst_NumEdit::typing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("selectionLength"); // from the caret on
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("expectedCaret");
    QTest::addColumn<int>("beeps");

    QTest::newRow("a digit at the start of 12,34 goes in front") << "12,34" << 2 << 0 << 0 << "5"
                                                                 << "512,34" << 1 << 0;
    QTest::newRow("a digit between the 1 and the 2 widens the integer part")
        << "12,34" << 2 << 1 << 0 << "5"
        << "152,34" << 2 << 0;
    QTest::newRow("a digit before the comma widens the integer part")
        << "12,34" << 2 << 2 << 0 << "5"
        << "125,34" << 3 << 0;
    QTest::newRow("a digit right after the comma pushes the last decimal out")
        << "12,34" << 2 << 3 << 0 << "5"
        << "12,53" << 4 << 0;
    QTest::newRow("a digit between the 3 and the 4 replaces the 4") << "12,34" << 2 << 4 << 0 << "5"
                                                                    << "12,35" << 5 << 0;
    QTest::newRow("a digit after full decimals is refused") << "12,34" << 2 << 5 << 0 << "5"
                                                            << "12,34" << 5 << 1;

    QTest::newRow("a minus puts the sign on with the caret before the same digit")
        << "15" << 2 << 1 << 0 << "-"
        << "-15" << 2 << 0;
    QTest::newRow("a second minus takes the sign off again") << "15" << 2 << 1 << 0 << "--"
                                                             << "15" << 1 << 0;
    QTest::newRow("a minus over the whole text starts a new number") << "15" << 2 << 0 << 2 << "-7"
                                                                     << "-7" << 2 << 0;
    QTest::newRow("a digit in front of the minus is refused") << "-15" << 2 << 0 << 0 << "3"
                                                              << "-15" << 0 << 1;

    QTest::newRow("with no decimals a comma is refused") << "12" << 0 << 2 << 0 << ","
                                                         << "12" << 2 << 1;
    QTest::newRow("with no decimals a point is refused") << "12" << 0 << 2 << 0 << "."
                                                         << "12" << 2 << 1;
    QTest::newRow("a comma before the decimals only moves the caret behind the comma")
        << "12,34" << 2 << 0 << 0 << ","
        << "12,34" << 3 << 0;
    QTest::newRow("a point types the comma") << "12" << 2 << 2 << 0 << ".5"
                                             << "12,5" << 4 << 0;
    QTest::newRow("a comma drops the digits beyond the decimals") << "12345" << 2 << 1 << 0 << ","
                                                                  << "1,23" << 2 << 0;
    QTest::newRow("Backspace at the end of full decimals erases") << "12,34" << 2 << 5 << 0 << "\b"
                                                                  << "12,3" << 4 << 0;
    QTest::newRow("a letter is refused") << "12" << 2 << 2 << 0 << "x"
                                         << "12" << 2 << 1;
}

void tst_NumEdit::typing()
{
    QFETCH(QString, text);
    QFETCH(int, decimals);
    QFETCH(int, caret);
    QFETCH(int, selectionLength);
    QFETCH(QString, keys);

    EditWindow w;
    QVERIFY(w.showActive());
    w.numEdit->setFocus();
    QCOMPARE(QApplication::focusWidget(), w.numEdit);
    w.numEdit->setDecimals(quint8(decimals));
    w.numEdit->setText(text);
    if (selectionLength > 0)
        w.numEdit->setSelection(caret, selectionLength);
    else
        w.numEdit->setCursorPosition(caret);
    QSignalSpy beeped(w.numEdit, &TNumEdit::beeped);

    QTest::keyClicks(w.numEdit, keys);

    QTEST(w.numEdit->text(), "expectedText");
    QTEST(w.numEdit->cursorPosition(), "expectedCaret");
    QTEST(int(beeped.count()), "beeps");
}

void tst_NumEdit::regionalSettingsGiveTheSeparators()
{
    koral::FormatSettings settings;
    settings.decimalSeparator = u'.';
    settings.thousandSeparator = u',';
    const koral::ScopedFormatSettings scoped(settings);

    TNumEdit edit;
    edit.setValue(1234.5);
    QCOMPARE(edit.text(), "1234.50");
    QCOMPARE(edit.formattedText(), "1,234.50");

    edit.setText("12");
    edit.setCursorPosition(2);
    QTest::keyClick(&edit, ',');
    QCOMPARE(edit.text(), "12.");
    edit.setText("1,234.5");
    QCOMPARE(edit.Value(), 1234.5);
}

void tst_NumEdit::defaultsAndProperties()
{
    TNumEdit edit;
    QCOMPARE(edit.property("Decimals").value<quint8>(), quint8(2));
    QCOMPARE(edit.property("Alignment").value<Qt::Alignment>(), Qt::AlignRight);
    QVERIFY(edit.alignment() & Qt::AlignRight);
    QCOMPARE(edit.property("ShowSeparator").toBool(), true);
    QCOMPARE(edit.property("MaxValue").toDouble(), 0.0);
    QCOMPARE(edit.property("MinValue").toDouble(), 0.0);
    QCOMPARE(edit.property("Value").toDouble(), 0.0);
    QVERIFY(!edit.OnOutOfRange());

    QVERIFY(edit.setProperty("Value", 3.25));
    QCOMPARE(edit.text(), "3,25");
    QCOMPARE(edit.Value(), 3.25);
}

void tst_NumEdit::valueText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("showSeparator");
    QTest::addColumn<QString>("editText");
    QTest::addColumn<QString>("painted");

    QTest::newRow("1234.5 with two decimals and thousands") << 1234.5 << 2 << true << "1234,50"
                                                            << "1.234,50";
    QTest::newRow("without separators the painted text is the plain one")
        << 1234.5 << 2 << false << "1234,50"
        << "1234,50";
    QTest::newRow("a negative million with three decimals")
        << -1234567.891 << 3 << true << "-1234567,891"
        << "-1.234.567,891";
    QTest::newRow("no decimals round half away from zero") << 1234.5 << 0 << true << "1235"
                                                           << "1.235";
    QTest::newRow("zero shows its decimals") << 0.0 << 2 << true << "0,00"
                                             << "0,00";
}

void tst_NumEdit::valueText()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(bool, showSeparator);

    TNumEdit edit;
    edit.setDecimals(quint8(decimals));
    edit.setShowSeparator(showSeparator);
    edit.setValue(value);

    QTEST(edit.text(), "editText");
    QTEST(edit.formattedText(), "painted");
}

void tst_NumEdit::settersRewriteAndSelectWhileFocused()
{
    EditWindow w;
    QVERIFY(w.showActive());
    w.numEdit->setFocus();
    w.numEdit->setText("12,5");
    w.numEdit->setCursorPosition(1);

    w.numEdit->setDecimals(3);
    QCOMPARE(w.numEdit->text(), "12,500");
    QCOMPARE(allOf(w.numEdit), "all");

    w.numEdit->setCursorPosition(1);
    w.numEdit->setAlignment(Qt::AlignHCenter);
    QCOMPARE(w.numEdit->Alignment(), Qt::AlignHCenter);
    QCOMPARE(w.numEdit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(allOf(w.numEdit), "all");

    w.numEdit->setCursorPosition(1);
    w.numEdit->setValue(7);
    QCOMPARE(w.numEdit->text(), "7,000");
    QCOMPARE(allOf(w.numEdit), "all");
}

void tst_NumEdit::focusEntryShowsThePlainNumberSelected()
{
    EditWindow w;
    QVERIFY(w.showActive());
    w.other->setFocus();
    w.numEdit->setValue(1234.5);
    QCOMPARE(w.numEdit->formattedText(), "1.234,50");

    // Whatever the text holds, entering shows the value the way it is edited.
    w.numEdit->setText("1.234,5");
    w.numEdit->setFocus();
    QCOMPARE(QApplication::focusWidget(), w.numEdit);
    QCOMPARE(w.numEdit->text(), "1234,50");
    QCOMPARE(allOf(w.numEdit), "all");

    w.other->setFocus();
    QCOMPARE(QApplication::focusWidget(), w.other);
    QCOMPARE(w.numEdit->formattedText(), "1.234,50");
}

void tst_NumEdit::firstClickSelectsAll()
{
    EditWindow w;
    w.numEdit->setAlignment(Qt::AlignLeft);
    w.numEdit->setValue(1234.5);
    QVERIFY(w.showActive());
    w.other->setFocus();
    const QPoint intoTheText(w.numEdit->fontMetrics().horizontalAdvance("12") + 4,
                             w.numEdit->height() / 2);

    QTest::mouseClick(w.numEdit, Qt::LeftButton, {}, intoTheText);
    QCOMPARE(QApplication::focusWidget(), w.numEdit);
    QCOMPARE(allOf(w.numEdit), "all");

    // Once focused, a click places the caret as usual.
    QTest::mouseClick(w.numEdit, Qt::LeftButton, {}, intoTheText);
    QVERIFY(!w.numEdit->hasSelectedText());
    QVERIFY(w.numEdit->cursorPosition() > 0);
    QVERIFY(w.numEdit->cursorPosition() < w.numEdit->text().size());
}

void tst_NumEdit::rangeCheckOnExit_data()
{
    QTest::addColumn<double>("minValue");
    QTest::addColumn<double>("maxValue");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("withHandler");
    QTest::addColumn<bool>("byMouse");
    QTest::addColumn<bool>("leaves");

    QTest::newRow("above the maximum the control beeps and keeps the focus")
        << 1.0 << 10.0 << 11.0 << false << false << false;
    QTest::newRow("above the maximum the handler is called instead of the beep")
        << 1.0 << 10.0 << 11.0 << true << false << false;
    QTest::newRow("clicking elsewhere out of range keeps the focus as well")
        << 1.0 << 10.0 << 11.0 << false << true << false;
    QTest::newRow("below the minimum the focus stays")
        << 1.0 << 10.0 << 0.5 << false << false << false;
    QTest::newRow("the limits themselves are inside the range")
        << 1.0 << 10.0 << 10.0 << true << false << true;
    QTest::newRow("with both limits zero any value leaves")
        << 0.0 << 0.0 << -1e6 << true << false << true;
}

void tst_NumEdit::rangeCheckOnExit()
{
    QFETCH(double, minValue);
    QFETCH(double, maxValue);
    QFETCH(double, value);
    QFETCH(bool, withHandler);
    QFETCH(bool, byMouse);
    QFETCH(bool, leaves);

    EditWindow w;
    w.numEdit->setMinValue(minValue);
    w.numEdit->setMaxValue(maxValue);
    QList<TNumEdit *> handlerCalls;
    if (withHandler)
        w.numEdit->setOnOutOfRange([&](TNumEdit *sender) { handlerCalls.append(sender); });
    QVERIFY(w.showActive());
    w.numEdit->setFocus();
    w.numEdit->setValue(value);
    w.numEdit->setCursorPosition(1);
    QSignalSpy beeped(w.numEdit, &TNumEdit::beeped);
    QSignalSpy finished(w.numEdit, &QLineEdit::editingFinished);

    if (byMouse)
        QTest::mouseClick(w.other, Qt::LeftButton);
    else
        QTest::keyClick(w.numEdit, Qt::Key_Tab);
    QApplication::processEvents();

    if (leaves) {
        QCOMPARE(QApplication::focusWidget(), w.other);
        QCOMPARE(beeped.count(), 0);
        QVERIFY(handlerCalls.isEmpty());
        return;
    }
    QCOMPARE(QApplication::focusWidget(), w.numEdit);
    QCOMPARE(allOf(w.numEdit), "all");
    QCOMPARE(finished.count(), 0);
    if (withHandler) {
        QCOMPARE(handlerCalls, QList<TNumEdit *> { w.numEdit });
        QCOMPARE(beeped.count(), 0);
    } else {
        QCOMPARE(beeped.count(), 1);
    }

    // Back in range, the focus goes.
    w.numEdit->setValue(5);
    QTest::keyClick(w.numEdit, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.other);
    QCOMPARE(finished.count(), 1);
}

void tst_NumEdit::paintsTheFormattedValueWhenUnfocused()
{
    // Unfocused, each edit paints its formatted value: the thousands separator shows.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *withSeparator = new TNumEdit(&window);
    auto *plain = new TNumEdit(&window);
    auto *other = new QLineEdit(&window);
    layout->addWidget(withSeparator);
    layout->addWidget(plain);
    layout->addWidget(other);
    plain->setShowSeparator(false);
    withSeparator->setValue(1234.5);
    plain->setValue(1234.5);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    QCOMPARE(withSeparator->size(), plain->size());

    const QImage separated = withSeparator->grab().toImage();
    QVERIFY(separated != plain->grab().toImage());

    withSeparator->setShowSeparator(false);
    QCOMPARE(withSeparator->grab().toImage(), plain->grab().toImage());

    const int enabledText = darkestGrey(plain->grab().toImage());
    plain->setEnabled(false);
    QVERIFY2(darkestGrey(plain->grab().toImage()) > enabledText, "disabled text is not greyed");
}

void tst_NumEdit::typingStopsAtTheVisibleWidth_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("how"); // "type", "ctrl+v", "menu"
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("takesAll"); // false: it stops (typing) or is refused (paste)

    const QString many(40, u'9');
    QTest::newRow("forty digits typed into the book's field stop where the field ends")
        << ""
        << "type" << many << false;
    QTest::newRow("digits typed in front of a number stop at the same width")
        << "12"
        << "type" << many << false;
    QTest::newRow("a short number typed goes in whole") << ""
                                                        << "type"
                                                        << "1234" << true;
    QTest::newRow("a pasted number wider than the field is refused") << "12"
                                                                     << "ctrl+v" << many << false;
    QTest::newRow("a pasted number that fits goes in") << "12"
                                                       << "ctrl+v"
                                                       << "345" << true;
    QTest::newRow("the context menu's paste is refused the same way") << "12"
                                                                      << "menu" << many << false;
    QTest::newRow("the context menu's paste of a short number goes in") << "12"
                                                                        << "menu"
                                                                        << "345" << true;
}

void tst_NumEdit::typingStopsAtTheVisibleWidth()
{
    QFETCH(QString, start);
    QFETCH(QString, how);
    QFETCH(QString, input);
    QFETCH(bool, takesAll);

    // The book number's field of the entries book's window.
    QWidget window;
    auto *edit = new TNumEdit(&window);
    edit->setDecimals(0);
    edit->setGeometry(10, 10, 74, 21);
    window.resize(120, 50);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    edit->setText(start);
    edit->setCursorPosition(0);
    QSignalSpy beeped(edit, &TNumEdit::beeped);

    if (how == "type") {
        QTest::keyClicks(edit, input);
    } else {
        QGuiApplication::clipboard()->setText(input);
        if (how == "ctrl+v") {
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        } else {
            QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5));
            QApplication::sendEvent(edit, &event);
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            QAction *paste = nullptr;
            for (QAction *action : menu->actions()) {
                if (action->text().section(u'\t', 0, 0) == QLineEdit::tr("&Paste"))
                    paste = action;
            }
            QVERIFY(paste);
            paste->trigger();
            menu->close();
        }
    }

    const QString text = edit->text();
    QVERIFY2(showsWhole(edit, text), qPrintable(text));
    if (takesAll) {
        QCOMPARE(text, input + start);
        QCOMPARE(beeped.count(), 0);
    } else if (how == "type") {
        // It stops at the last digit that still shows, beeping for each one refused.
        QVERIFY(text.size() > start.size() + 3);
        QVERIFY(!showsWhole(edit, text + u'9'));
        QCOMPARE(beeped.count(), input.size() + start.size() - text.size());
    } else {
        QCOMPARE(text, start);
        QCOMPARE(beeped.count(), 1);
    }
}

QTEST_MAIN(tst_NumEdit)
#include "tst_numedit.moc"

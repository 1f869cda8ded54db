/*
 * Checks a masked date edit with a drop-down calendar: what typed keys turn into, how a set date
 * is shown, which keys it keeps and which go on to its window, and what picking a day or leaving
 * the calendar does to the text. Most tests put the edit in a small active window that lists the
 * key presses reaching it, as the focus and the calendar popup need a real window. The calendar is
 * found through the active popup, so its being open or closed is read from there.
 */
#include "framework/dateedit.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <ctime>

using koral::DateEdit;

namespace {

// The date edit in a window that records every key reaching it, with a plain edit after it.
struct EditWindow : public QObject
{
    EditWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        dateEdit = new DateEdit(&window);
        other = new QLineEdit(&window);
        layout->addWidget(dateEdit);
        layout->addWidget(other);
        // A key that the focused child ignores is passed on by Qt to its parent, so this filter
        // sees just the keys the edit did not keep, as well as those sent to the window itself.
        window.installEventFilter(this);
    }

    bool showActive()
    {
        window.show();
        return QTest::qWaitForWindowActive(&window);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            keysAtWindow.append(static_cast<QKeyEvent *>(event)->key());
        // False lets the event go on, so recording does not change what the window does.
        return false;
    }

    QWidget window;
    // Both edits are children of the window, which deletes them.
    DateEdit *dateEdit;
    QLineEdit *other;
    QList<int> keysAtWindow;
};

// Returns null when no popup is open or the popup holds no calendar, so it also serves as the test
// for an open calendar.
QCalendarWidget *openCalendar()
{
    QWidget *popup = QApplication::activePopupWidget();
    return popup ? popup->findChild<QCalendarWidget *>() : nullptr;
}

} // namespace

class tst_DateEdit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void typedText_data();
    void typedText();
    void setDate_data();
    void setDate();
    void keys_data();
    void keys();
    void pickingADayWritesIt_data();
    void pickingADayWritesIt();
    void escapeLeavesTheTextAlone_data();
    void escapeLeavesTheTextAlone();
};

void tst_DateEdit::initTestCase()
{
    // São Paulo's clocks skipped midnight when summer time began (15/10/2017 began at 1:00).
    qputenv("TZ", "America/Sao_Paulo");
    // Makes the C library read the changed TZ variable. It is done before any test works with
    // dates, and the row for 15/10/2017 depends on it.
    tzset();
}

void tst_DateEdit::typedText_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<bool>("blank");
    // Without a valid date this is 0, for a blank edit as much as for an impossible date; only the
    // blank column tells the two apart.
    QTest::addColumn<double>("days");

    // 36526 is the serial a spreadsheet shows for 01/01/2000.
    QTest::newRow("a whole date converts") << "01012000" << QDate(2000, 1, 1) << false << 36526.0;
    // Dropping the two letters leaves 10062025, that is 10/06/2025.
    QTest::newRow("letters are not taken, the digits make the date")
        << "1a0b062025" << QDate(2025, 6, 10) << false << 45818.0;
    QTest::newRow("nothing typed is blank and no date") << "" << QDate() << true << 0.0;
    QTest::newRow("31/02/2026 is typed whole but February has no such day")
        << "31022026" << QDate() << false << 0.0;
    QTest::newRow("a year typed halfway is no date yet") << "150320" << QDate() << false << 0.0;
    // The typed separator ends the short day and month, so "1/3/" is read as 01/03 and the next
    // digits go into the year.
    QTest::newRow("a day typed short with its separator converts")
        << "1/3/2026" << QDate(2026, 3, 1) << false << 46082.0;
    QTest::newRow("a day whose midnight the clock skipped still counts whole days")
        << "15102017" << QDate(2017, 10, 15) << false << 43023.0;
}

void tst_DateEdit::typedText()
{
    QFETCH(QString, keys);
    QFETCH(QDate, date);
    QFETCH(bool, blank);
    QFETCH(double, days);

    EditWindow w;
    QVERIFY(w.showActive());
    w.dateEdit->setFocus();
    // Typing starts at the cursor, so it is put at the first place of the mask, wherever setting
    // the focus left it.
    w.dateEdit->setCursorPosition(0);
    QTest::keyClicks(w.dateEdit, keys);

    QCOMPARE(w.dateEdit->date(), date);
    QCOMPARE(w.dateEdit->isBlank(), blank);
    QCOMPARE(w.dateEdit->Date(), days);
    QCOMPARE(w.dateEdit->textConverts(), date.isValid());
}

void tst_DateEdit::setDate_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("shown");

    QTest::newRow("a December day is written in full") << QDate(2026, 12, 15) << "15/12/2026";
    QTest::newRow("a one-digit day and month get their zeros") << QDate(2026, 3, 5) << "05/03/2026";
    QTest::newRow("an invalid date clears what was there") << QDate() << "__/__/____";
}

void tst_DateEdit::setDate()
{
    QFETCH(QDate, date);

    DateEdit edit;
    // A date is there beforehand, so the row with an invalid date shows that the old one is
    // cleared and not merely that a new edit is blank.
    edit.setDate(QDate(1999, 7, 20));
    edit.setDate(date);

    // displayText() includes the blanks of the mask, which is why an empty edit reads
    // "__/__/____".
    QTEST(edit.displayText(), "shown");
    QCOMPARE(edit.date(), date);
    QCOMPARE(edit.isBlank(), !date.isValid());

    edit.clear();
    QVERIFY(edit.isBlank());
    QCOMPARE(edit.date(), QDate());
}

void tst_DateEdit::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("opensCalendar");
    QTest::addColumn<bool>("reachesWindow");

    const Qt::KeyboardModifiers none;
    QTest::newRow("F4 opens the calendar") << int(Qt::Key_F4) << none << false << true << false;
    QTest::newRow("Alt+Down opens the calendar")
        << int(Qt::Key_Down) << Qt::KeyboardModifiers(Qt::AltModifier) << false << true << false;
    // The key does not reach the window either: the edit keeps F4 even when it has nothing to
    // open.
    QTest::newRow("in a read-only edit F4 opens nothing")
        << int(Qt::Key_F4) << none << true << false << false;
    QTest::newRow("Return goes on to the window")
        << int(Qt::Key_Return) << none << false << false << true;
    // The Enter key of the number pad comes with the keypad modifier, so the row sends it the same
    // way.
    QTest::newRow("Enter goes on to the window")
        << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << false << false
        << true;
    QTest::newRow("F3 goes on to the window") << int(Qt::Key_F3) << none << false << false << true;
}

void tst_DateEdit::keys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, readOnly);
    QFETCH(bool, opensCalendar);
    QFETCH(bool, reachesWindow);

    EditWindow w;
    QVERIFY(w.showActive());
    w.dateEdit->setDate(QDate(2025, 6, 10));
    w.dateEdit->setReadOnly(readOnly);
    w.dateEdit->setFocus();
    QCOMPARE(QApplication::focusWidget(), w.dateEdit);

    QTest::keyClick(w.dateEdit, Qt::Key(key), modifiers);

    QCOMPARE(w.keysAtWindow.contains(key), reachesWindow);
    QCalendarWidget *calendar = openCalendar();
    QCOMPARE(calendar != nullptr, opensCalendar);
    if (calendar) {
        // The calendar opens on the date in the edit: the day is selected and its month is the one
        // shown.
        QCOMPARE(calendar->selectedDate(), QDate(2025, 6, 10));
        QCOMPARE(calendar->yearShown(), 2025);
        QCOMPARE(calendar->monthShown(), 6);
        // Closed here so that no popup is left over for the next row. The text is compared after
        // that, so neither opening nor closing may change it.
        QApplication::activePopupWidget()->close();
    }
    QCOMPARE(w.dateEdit->text(), "10/06/2025");
}

void tst_DateEdit::pickingADayWritesIt_data()
{
    QTest::addColumn<bool>("byClick");
    QTest::addColumn<QDate>("picked");

    QTest::newRow("a click on a day of another month writes it") << true << QDate(2025, 8, 4);
    QTest::newRow("Enter on the day reached with the arrow keys writes it")
        << false << QDate(2025, 6, 11);
}

void tst_DateEdit::pickingADayWritesIt()
{
    QFETCH(bool, byClick);
    QFETCH(QDate, picked);

    EditWindow w;
    QVERIFY(w.showActive());
    w.dateEdit->setDate(QDate(2025, 6, 10));
    // Cleared after setDate(), so that a set flag at the end can only come from picking the day.
    w.dateEdit->setModified(false);
    // The focus starts on the other edit, so the click on the button is what must bring it over.
    w.other->setFocus();

    // The button gives the edit the focus, as a click on the text would, and drops the calendar.
    QTest::mouseClick(w.dateEdit->findChild<QToolButton *>(), Qt::LeftButton);
    QTRY_VERIFY(openCalendar());
    QCalendarWidget *calendar = openCalendar();
    if (byClick) {
        // Selecting the day and emitting the signal stand in for a mouse click on its cell. 4
        // August is not in the month the calendar opened on.
        calendar->setSelectedDate(picked);
        Q_EMIT calendar->clicked(picked);
    } else {
        // The keys go to the widget holding the focus inside the popup. Right moves from 10 to 11
        // June, and Return takes that day.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(w.dateEdit->date(), QDate(2025, 6, 10)); // moving only selects
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }

    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(w.dateEdit->date(), picked);
    QVERIFY(w.dateEdit->isModified());
    // The focus may come back only once further events have run, so this waits for it. Return must
    // have been used up by the calendar and not have reached the window as well.
    QTRY_COMPARE(QApplication::focusWidget(), w.dateEdit);
    QVERIFY(!w.keysAtWindow.contains(Qt::Key_Return));
}

void tst_DateEdit::escapeLeavesTheTextAlone_data()
{
    QTest::addColumn<QDate>("date");

    QTest::newRow("a date stays as typed") << QDate(2025, 6, 10);
    QTest::newRow("a blank edit does not get today") << QDate();
}

void tst_DateEdit::escapeLeavesTheTextAlone()
{
    QFETCH(QDate, date);

    EditWindow w;
    QVERIFY(w.showActive());
    w.dateEdit->setDate(date);
    // Taken from the edit and not written out, so the same check serves the date and the blank
    // row.
    const QString before = w.dateEdit->text();
    w.dateEdit->setFocus();
    QTest::keyClick(w.dateEdit, Qt::Key_F4);
    QTRY_VERIFY(openCalendar());
    // Kept because activePopupWidget() no longer returns it once it is closed, while the check
    // below asks this very popup.
    QWidget *popup = QApplication::activePopupWidget();
    // Moves the selection off the starting day, so that there is a choice for Esc to discard: with
    // 10/06/2025 the calendar stands on the 11th, and the edit must still hold the 10th.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    QTRY_VERIFY(!popup->isVisible());
    QCOMPARE(w.dateEdit->text(), before);
    QCOMPARE(w.dateEdit->date(), date);
    // The window would take Esc as "close": the calendar keeps it.
    QVERIFY(!w.keysAtWindow.contains(Qt::Key_Escape));
    QTRY_COMPARE(QApplication::focusWidget(), w.dateEdit);
}

QTEST_MAIN(tst_DateEdit)
#include "tst_dateedit.moc"

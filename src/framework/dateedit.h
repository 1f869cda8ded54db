#pragma once

#include <QDate>
#include <QLineEdit>

class QCalendarWidget;
class QFrame;
class QToolButton;

namespace koral {

// A date typed as "dd/mm/yyyy" through an input mask, with a button at the right edge that drops
// down a calendar (Alt+Down or F4 from the keyboard). The date lives in the text only and is read
// with the regional settings. The control checks nothing when the focus leaves: a text that is no
// date is for the window's exit check to refuse.
class DateEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit DateEdit(QWidget *parent = nullptr);
    ~DateEdit() override;

    // Invalid while the text is blank or no date (partly typed, or a day the month lacks).
    QDate date() const;
    // An invalid date clears the control.
    void setDate(const QDate &date);

    // No digit typed yet.
    bool isBlank() const;
    // Something typed, and it is a date.
    bool textConverts() const;

    // The host's date number, days since 30/12/1899; 0 without a date.
    double Date() const;

    // Drops the calendar down on the control's date, or on today when there is none. A pick
    // writes the day; Esc or a click elsewhere closes it with the text as it was.
    void showCalendar();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void createCalendar();
    void pick(const QDate &date);
    int buttonWidth() const;
    void placeButton();

    QToolButton *m_button;
    QFrame *m_popup = nullptr;
    QCalendarWidget *m_calendar = nullptr;
};

} // namespace koral

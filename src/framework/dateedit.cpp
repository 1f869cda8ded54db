#include "dateedit.h"

#include "base/dates.h"
#include "base/error.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace koral {

DateEdit::DateEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_button(new QToolButton(this))
{
    setInputMask(QStringLiteral("99/99/9999;_"));

    m_button->setObjectName(QStringLiteral("dateEditButton"));
    m_button->setArrowType(Qt::DownArrow);
    m_button->setAutoRaise(true);
    // Clicking the button gives the focus to the edit, as clicking the text would.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setCursor(Qt::ArrowCursor);
    connect(m_button, &QToolButton::clicked, this, &DateEdit::showCalendar);
    setTextMargins(0, 0, buttonWidth(), 0);
}

DateEdit::~DateEdit() = default;

QDate DateEdit::date() const
{
    if (isBlank())
        return {};
    try {
        return StrToDate(text());
    } catch (const Error &) {
        // A text that is no date is an answer here, not a failure: the window decides.
        return {};
    }
}

void DateEdit::setDate(const QDate &date)
{
    if (date.isValid())
        setText(DateToStr(date));
    else
        clear();
}

bool DateEdit::isBlank() const
{
    // The mask leaves its separators in the text even when nothing was typed.
    const QString typed = text();
    return std::none_of(typed.begin(), typed.end(), [](QChar c) { return c.isDigit(); });
}

bool DateEdit::textConverts() const
{
    return date().isValid();
}

double DateEdit::Date() const
{
    const QDate day = date();
    // Midnight in UTC: on the days Brazilian summer time began, local midnight did not exist
    // (newer Qt moves it to 1:00, a fraction of a day too many).
    return day.isValid() ? dateTimeToDays(QDateTime(day, QTime(0, 0), QTimeZone::utc())) : 0;
}

void DateEdit::showCalendar()
{
    if (isReadOnly() || !isEnabled())
        return;
    if (!m_popup)
        createCalendar();
    const QDate current = date();
    m_calendar->setSelectedDate(current.isValid() ? current : QDate::currentDate());

    // Under the edit, or over it when the screen ends first.
    const QSize size = m_popup->sizeHint();
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen *screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        if (at.y() + size.height() > available.bottom() + 1)
            at.setY(mapToGlobal(QPoint(0, 0)).y() - size.height());
        at.setX(qMax(available.left(), qMin(at.x(), available.right() + 1 - size.width())));
    }
    m_popup->resize(size);
    m_popup->move(at);
    // The click on the button that closes the open calendar must not open it again.
    m_button->setAttribute(Qt::WA_NoMouseReplay);
    m_popup->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void DateEdit::createCalendar()
{
    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setObjectName(QStringLiteral("dateEditPopup"));
    m_popup->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    m_calendar = new QCalendarWidget(m_popup);
    m_calendar->setObjectName(QStringLiteral("dateEditCalendar"));
    // The dates are Brazilian whatever the machine's language: month names and Sunday first.
    m_calendar->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    auto *layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_calendar);
    // A click picks; so do Enter and a double click. Moving with the arrows only selects.
    connect(m_calendar, &QCalendarWidget::clicked, this, &DateEdit::pick);
    connect(m_calendar, &QCalendarWidget::activated, this, &DateEdit::pick);
}

void DateEdit::pick(const QDate &date)
{
    m_popup->close();
    setDate(date);
    setModified(true); // the user's edit, like typing it
}

int DateEdit::buttonWidth() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

void DateEdit::placeButton()
{
    const int frame
        = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) : 0;
    const int width = buttonWidth();
    m_button->setGeometry(this->width() - frame - width, frame, width, height() - 2 * frame);
}

void DateEdit::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_F4 && modifiers == Qt::NoModifier)
        || (event->key() == Qt::Key_Down && modifiers == Qt::AltModifier)) {
        event->accept();
        showCalendar();
        return;
    }
    // Enter, Return and F3 are left unused by the line edit and go on to the window.
    QLineEdit::keyPressEvent(event);
}

void DateEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeButton();
}

void DateEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::StyleChange) {
        setTextMargins(0, 0, buttonWidth(), 0);
        placeButton();
    } else if (event->type() == QEvent::ReadOnlyChange) {
        m_button->setEnabled(!isReadOnly());
    }
}

} // namespace koral

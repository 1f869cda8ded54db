#include "tnumedit.h"

#include "base/formatfloat.h"
#include "base/formatsettings.h"
#include "guard.h"
#include "numeditkeyfilter.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>

namespace koral {

namespace {

// The room QLineEdit itself leaves between its contents rectangle and the text.
constexpr int HorizontalTextMargin = 2;
constexpr int VerticalTextMargin = 1;

QString numberMask(int decimals, bool thousands)
{
    QString mask = thousands ? QStringLiteral(",0") : QStringLiteral("0");
    if (decimals > 0)
        mask += u'.' + QString(decimals, u'0');
    return mask;
}

// Another window or a popup borrowing the keyboard neither enters nor leaves the control.
bool isBorrowedFocus(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

// The character a key types, as the host's edit receives it. Null for keys that type none
// (caret moves, Delete, Enter, Esc): those reach the edit unfiltered, so Enter still reaches
// whoever waits for it.
QChar typedCharacter(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool control
        = modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier);
    if (event->key() == Qt::Key_Backspace)
        return control ? QChar(u'\x7f') : QChar(NumEditChar::Backspace);
    if (control && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
        return QChar(char16_t(event->key() - Qt::Key_A + 1));
    const QString text = event->text();
    if (text.isEmpty() || !text.at(0).isPrint())
        return {};
    return text.at(0);
}

} // namespace

TNumEdit::TNumEdit(QWidget *parent)
    : QLineEdit(parent)
{
    QLineEdit::setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Composed input would bypass the key filter, and a number needs none.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // A dropped text would pass neither the key filter nor the width check.
    setAcceptDrops(false);
}

TNumEdit::~TNumEdit() = default;

Qt::Alignment TNumEdit::Alignment() const
{
    return alignment() & Qt::AlignHorizontal_Mask;
}

void TNumEdit::setAlignment(Qt::Alignment alignment)
{
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (alignment.testFlag(Qt::AlignHCenter))
        horizontal = Qt::AlignHCenter;
    else if (alignment.testFlag(Qt::AlignRight))
        horizontal = Qt::AlignRight;
    QLineEdit::setAlignment(horizontal | Qt::AlignVCenter);
    if (hasFocus())
        selectAll();
}

void TNumEdit::setDecimals(quint8 decimals)
{
    const double value = Value();
    m_decimals = decimals;
    setValue(value);
}

void TNumEdit::setShowSeparator(bool show)
{
    m_showSeparator = show;
    update();
}

double TNumEdit::Value() const
{
    return parseNumEditText(text(), formatSettings().decimalSeparator);
}

void TNumEdit::setValue(double value)
{
    setText(editText(value));
    if (hasFocus())
        selectAll();
    update();
}

void TNumEdit::setBlankWhenEmpty(bool blank)
{
    m_blankWhenEmpty = blank;
    update();
}

QString TNumEdit::formattedText() const
{
    if (m_blankWhenEmpty && text().trimmed().isEmpty())
        return QString();
    return FormatFloat(numberMask(m_decimals, m_showSeparator), Value());
}

QString TNumEdit::editText(double value) const
{
    return FormatFloat(numberMask(m_decimals, false), value);
}

int TNumEdit::textRoom() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
                               .marginsRemoved(textMargins());
    return contents.width() - 2 * HorizontalTextMargin;
}

int TNumEdit::roomFor(const QString &text) const
{
    const QFontMetricsF metrics(font());
    // While editing, the caret and the glyphs' overhangs need their pixels too.
    const qreal editing = metrics.horizontalAdvance(text) + 1
                          + std::max<qreal>(0, -metrics.minLeftBearing())
                          + std::max<qreal>(0, -metrics.minRightBearing());
    const double value = parseNumEditText(text, formatSettings().decimalSeparator);
    const qreal painted
        = metrics.horizontalAdvance(FormatFloat(numberMask(m_decimals, m_showSeparator), value));
    return int(std::ceil(std::max(editing, painted)));
}

bool TNumEdit::fitsVisibleWidth(const QString &text) const
{
    return roomFor(text) <= textRoom();
}

int TNumEdit::widthToShow(const QString &text) const
{
    return roomFor(text) + width() - textRoom();
}

QString TNumEdit::withInserted(const QString &inserted) const
{
    QString result = text();
    if (hasSelectedText())
        return result.replace(selectionStart(), selectionLength(), inserted);
    return result.insert(cursorPosition(), inserted);
}

bool TNumEdit::clipboardFits() const
{
    return fitsVisibleWidth(withInserted(QGuiApplication::clipboard()->text()));
}

void TNumEdit::pasteIfFits()
{
    if (clipboardFits())
        paste();
    else
        beep();
}

bool TNumEdit::inRange() const
{
    if (m_maxValue == 0 && m_minValue == 0)
        return true;
    const double value = Value();
    return value <= m_maxValue && value >= m_minValue;
}

void TNumEdit::beep()
{
    QApplication::beep();
    Q_EMIT beeped();
}

void TNumEdit::focusInEvent(QFocusEvent *event)
{
    if (m_takingFocusBack || (m_editing && isBorrowedFocus(event->reason()))) {
        QLineEdit::focusInEvent(event);
        return;
    }
    m_editing = true;
    setText(editText(Value()));
    QLineEdit::focusInEvent(event);
    selectAll();
    // The click that brought the focus would otherwise put the caret over the selection.
    m_selectAllOnClick = event->reason() == Qt::MouseFocusReason;
}

void TNumEdit::focusOutEvent(QFocusEvent *event)
{
    // A control being hidden or disabled cannot keep the focus, so it leaves unchecked; so does
    // one that never saw the focus arrive (it was taken back from it at once).
    if (isBorrowedFocus(event->reason()) || !m_editing || !isVisible() || !isEnabled()
        || inRange()) {
        if (!isBorrowedFocus(event->reason())) {
            m_editing = false;
            m_selectAllOnClick = false;
        }
        update();
        QLineEdit::focusOutEvent(event);
        return;
    }

    // Out of range: the leaving is not completed, so the exit handling (editingFinished) does
    // not run.
    const QPointer<TNumEdit> self(this);
    if (m_onOutOfRange)
        runGuarded([this] { m_onOutOfRange(this); }); // the window's handler, like any other
    else
        beep();
    if (!self)
        return;
    selectAll();
    m_takingFocusBack = true;
    setFocus(Qt::OtherFocusReason);
    m_takingFocusBack = false;
}

void TNumEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste) && !clipboardFits()) {
        event->accept();
        beep();
        return;
    }
    const QChar typed = typedCharacter(event);
    if (typed.isNull()) {
        QLineEdit::keyPressEvent(event);
        return;
    }

    NumEditKeyState state;
    state.text = text();
    state.caret = cursorPosition();
    state.selectionStart = selectionStart();
    state.selectionLength = selectionLength();
    state.decimals = m_decimals;
    state.decimalSeparator = formatSettings().decimalSeparator;
    const NumEditKeyResult result = filterNumEditKey(state, typed);

    if (result.action == NumEditKeyAction::Refuse) {
        event->accept();
        beep();
        return;
    }
    // A key that adds a character (a digit, the separator, the sign) must leave the text whole
    // in sight.
    const QChar key = result.key;
    if ((key >= u'0' && key <= u'9') || key == u'-' || key == state.decimalSeparator) {
        QString after = result.rewritten ? result.text : state.text;
        if (result.action == NumEditKeyAction::Pass) {
            // The key replaces the selection, or goes in at the caret.
            const bool overSelection = !result.rewritten && state.selectionLength > 0;
            after.replace(result.caret, overSelection ? state.selectionLength : 0, key);
        }
        if (!fitsVisibleWidth(after)) {
            event->accept();
            beep();
            return;
        }
    }
    if (result.rewritten) {
        // Setting the same text again would only lose the undo history.
        if (result.text != text())
            setText(result.text);
        setCursorPosition(result.caret);
    }
    if (result.action == NumEditKeyAction::Swallow) {
        event->accept();
        return;
    }
    if (result.key == typed) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // "." or "," typed: the edit gets the regional decimal separator instead.
    QKeyEvent mapped(event->type(),
                     event->key(),
                     event->modifiers(),
                     QString(result.key),
                     event->isAutoRepeat(),
                     quint16(event->count()));
    QLineEdit::keyPressEvent(&mapped);
    event->setAccepted(mapped.isAccepted());
}

void TNumEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    // The menu's paste keeps to the visible width as Ctrl+V does. Its entry is found by the
    // caption the edit gives it, translated as the menu's own.
    const QString pasteCaption = QLineEdit::tr("&Paste");
    for (QAction *action : menu->actions()) {
        if (action->text().section(u'\t', 0, 0) == pasteCaption) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, [this] { pasteIfFits(); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TNumEdit::mousePressEvent(QMouseEvent *event)
{
    const bool selectAfter = m_selectAllOnClick && event->button() == Qt::LeftButton;
    m_selectAllOnClick = false;
    QLineEdit::mousePressEvent(event);
    if (selectAfter)
        selectAll();
}

void TNumEdit::paintEvent(QPaintEvent *event)
{
    // A popup (the context menu) takes the keyboard without ending the editing.
    if (hasFocus() || (m_editing && QApplication::activePopupWidget())) {
        QLineEdit::paintEvent(event);
        return;
    }

    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);

    QRect textRect = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    textRect = textRect.marginsRemoved(textMargins());
    textRect.adjust(
        HorizontalTextMargin, VerticalTextMargin, -HorizontalTextMargin, -VerticalTextMargin);
    painter.setClipRect(textRect);
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(textRect, int(Alignment() | Qt::AlignVCenter), formattedText());
}

} // namespace koral

#pragma once

#include <QLineEdit>

#include <functional>

namespace koral {

// A single-line edit for numbers. With the focus it shows the plain number for editing and only
// lets a well-formed number with at most Decimals places be typed ("-" toggles the sign);
// without the focus it paints the value formatted. It can refuse to let the focus go while the
// value lies outside [MinValue, MaxValue].
class TNumEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(Qt::Alignment Alignment READ Alignment WRITE setAlignment)
    Q_PROPERTY(quint8 Decimals READ Decimals WRITE setDecimals)
    Q_PROPERTY(bool ShowSeparator READ ShowSeparator WRITE setShowSeparator)
    Q_PROPERTY(double MaxValue READ MaxValue WRITE setMaxValue)
    Q_PROPERTY(double MinValue READ MinValue WRITE setMinValue)
    Q_PROPERTY(double Value READ Value WRITE setValue)

public:
    using OutOfRangeHandler = std::function<void(TNumEdit *sender)>;

    explicit TNumEdit(QWidget *parent = nullptr);
    ~TNumEdit() override;

    // Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter; right by default. The edit's own
    // alignment holds it, so the painted text follows whichever setter was used.
    Qt::Alignment Alignment() const;
    void setAlignment(Qt::Alignment alignment);

    quint8 Decimals() const { return m_decimals; }
    void setDecimals(quint8 decimals);

    // Thousands separators in the painted text.
    bool ShowSeparator() const { return m_showSeparator; }
    void setShowSeparator(bool show);

    // An empty text paints nothing instead of the 0 it reads as; false by default.
    bool BlankWhenEmpty() const { return m_blankWhenEmpty; }
    void setBlankWhenEmpty(bool blank);

    // Both 0 means no range.
    double MaxValue() const { return m_maxValue; }
    void setMaxValue(double value) { m_maxValue = value; }
    double MinValue() const { return m_minValue; }
    void setMinValue(double value) { m_minValue = value; }

    // The number lives in the text only: reading parses it, writing rewrites it in fixed notation
    // with Decimals places.
    double Value() const;
    void setValue(double value);

    // Called when the focus tries to leave with the value out of range; without one the control
    // beeps.
    const OutOfRangeHandler &OnOutOfRange() const { return m_onOutOfRange; }
    void setOnOutOfRange(OutOfRangeHandler handler) { m_onOutOfRange = std::move(handler); }

    // The text painted while the control does not have the focus.
    QString formattedText() const;

    // Whether a text would show whole in the visible width, while editing and painted formatted
    // once the focus leaves. The control never scrolls sideways: a key or a paste that would
    // make the text wider is refused.
    bool fitsVisibleWidth(const QString &text) const;
    // The width the control needs for a text to show whole, while editing and painted.
    int widthToShow(const QString &text) const;

Q_SIGNALS:
    // The control beeped: a refused key, or the focus kept for a value out of range.
    void beeped();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString editText(double value) const;
    // The room for the text inside the frame and the margins, and the room a text needs.
    int textRoom() const;
    int roomFor(const QString &text) const;
    // The text with the selection (or at the caret) replaced by the inserted text.
    QString withInserted(const QString &inserted) const;
    bool clipboardFits() const;
    void pasteIfFits();
    bool inRange() const;
    void beep();

    quint8 m_decimals = 2;
    bool m_showSeparator = true;
    bool m_blankWhenEmpty = false;
    double m_maxValue = 0;
    double m_minValue = 0;
    OutOfRangeHandler m_onOutOfRange;
    // Between entering and leaving the control; a popup or another window taking the
    // keyboard is no leaving.
    bool m_editing = false;
    bool m_selectAllOnClick = false;
    bool m_takingFocusBack = false;
};

} // namespace koral

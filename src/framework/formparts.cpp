#include "formparts.h"

#include <QEvent>
#include <QFrame>
#include <QToolButton>

namespace koral {

namespace {

constexpr int ToolbarHeight = 37;

// Keeps the toolbar frame as wide as the window.
class ToolbarFollower : public QObject
{
public:
    ToolbarFollower(QWidget *window, ToolbarFrame frame)
        : QObject(window)
        , m_frame(frame)
    {
        window->installEventFilter(this);
        place(window->width());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            place(static_cast<QWidget *>(watched)->width());
        return false;
    }

private:
    void place(int width)
    {
        m_frame.Panel_ToolBar->setGeometry(0, 0, width, ToolbarHeight);
        m_frame.Panel_TopToolBar->setGeometry(0, 0, width, 5);
        m_frame.ToolBar1->setGeometry(0, 5, width, 30);
        m_frame.Bevel_Panel->setGeometry(0, ToolbarHeight - 3, width, 3);
    }

    ToolbarFrame m_frame;
};

QFrame *whitePanel(QWidget *parent, const QString &name)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    panel->setPalette(palette);
    return panel;
}

} // namespace

ToolbarFrame buildToolbarFrame(QWidget *window)
{
    ToolbarFrame frame;
    frame.Panel_ToolBar = whitePanel(window, QStringLiteral("Panel_ToolBar"));
    frame.Panel_TopToolBar = whitePanel(frame.Panel_ToolBar, QStringLiteral("Panel_TopToolBar"));
    frame.ToolBar1 = whitePanel(frame.Panel_ToolBar, QStringLiteral("ToolBar1"));
    frame.Bevel_Panel = new QFrame(frame.Panel_ToolBar);
    frame.Bevel_Panel->setObjectName(QStringLiteral("Bevel_Panel"));
    frame.Bevel_Panel->setFrameShape(QFrame::HLine);
    frame.Bevel_Panel->setFrameShadow(QFrame::Sunken);
    new ToolbarFollower(window, frame);
    return frame;
}

QToolButton *addToolButton(
    QWidget *toolbar, const QString &name, const QString &caption, const QString &hint, int left)
{
    auto *button = new QToolButton(toolbar);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setGeometry(left, 2, 65, 26);
    button->setFocusPolicy(Qt::NoFocus);
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
    // Navy while it can be clicked; a disabled button keeps the style's greyed text.
    QPalette palette = button->palette();
    palette.setColor(QPalette::Active, QPalette::ButtonText, QColor(0, 0, 128));
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, QColor(0, 0, 128));
    button->setPalette(palette);
    return button;
}

QFrame *addDivider(QWidget *toolbar, const QString &name, int left)
{
    auto *divider = new QFrame(toolbar);
    divider->setObjectName(name);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    divider->setGeometry(left, 2, 8, 26);
    return divider;
}

void setFormColours(QWidget *window, const QColor &text)
{
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(240, 240, 240));
    palette.setColor(QPalette::WindowText, text);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

} // namespace koral

#include "exitcheck.h"

#include "guard.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace koral {

namespace {

class ExitCheck : public QObject
{
public:
    ExitCheck(QWidget *control, std::function<void()> check)
        : QObject(control)
        , m_control(control)
        , m_check(std::move(check))
    {
        setObjectName(QStringLiteral("koral_exit_check"));
        control->installEventFilter(this);
        rememberWhatIsAlive();
    }

    void run() { m_check(); }
    bool m_skipNext = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            rememberWhatIsAlive();
        if (event->type() != QEvent::FocusOut)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Switching to another window or opening a menu is not leaving the control.
        if (m_skipNext || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return false;
        if (!alive())
            return false;
        if (!runGuarded(m_check)) {
            QPointer<QWidget> control = m_control;
            QTimer::singleShot(0, control, [control] {
                if (control)
                    control->setFocus(Qt::OtherFocusReason);
            });
        }
        return false;
    }

private:
    // The classes the control and its window had when the control last took the focus.
    void rememberWhatIsAlive()
    {
        m_controlType = m_control->metaObject();
        m_window = m_control->window();
        m_windowType = m_window->metaObject();
    }

    // Qt takes the focus from a control as the control or its window is taken apart (the window
    // system may not have told the window yet that it lost the activation). By then the class
    // the check belongs to may be gone, what is left being of a base class. A check runs only
    // while the control and its window are what they were when the focus came and the window is
    // shown: a window that is closed or going away asks nothing of the user.
    bool alive() const
    {
        QWidget *window = m_control->window();
        return m_control->metaObject() == m_controlType && window == m_window
               && window->metaObject() == m_windowType && window->isVisible();
    }

    QWidget *m_control;
    std::function<void()> m_check;
    const QMetaObject *m_controlType = nullptr;
    QWidget *m_window = nullptr;
    const QMetaObject *m_windowType = nullptr;
};

} // namespace

void setExitCheck(QWidget *control, std::function<void()> check)
{
    delete control->findChild<ExitCheck *>(QStringLiteral("koral_exit_check"),
                                           Qt::FindDirectChildrenOnly);
    new ExitCheck(control, std::move(check));
}

void SetActiveControlToNone(QWidget *window)
{
    QWidget *control = window->focusWidget();
    if (!control)
        return;
    auto *check = control->findChild<ExitCheck *>(QStringLiteral("koral_exit_check"),
                                                  Qt::FindDirectChildrenOnly);
    if (check)
        check->run(); // a failure ends the caller's action
    if (check)
        check->m_skipNext = true;
    control->clearFocus();
    if (check)
        check->m_skipNext = false;
}

} // namespace koral

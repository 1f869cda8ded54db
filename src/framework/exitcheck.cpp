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
    }

    void run() { m_check(); }
    bool m_skipNext = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::FocusOut)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Switching to another window or opening a menu is not leaving the control.
        if (m_skipNext || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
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
    QWidget *m_control;
    std::function<void()> m_check;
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

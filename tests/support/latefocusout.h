#pragma once

#include <QCoreApplication>
#include <QFocusEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace koraltest {

// Sends a control the focus-out that Qt sends when the window system reports the window's
// deactivation late (X11): the control loses the focus only as the window is taken apart, after
// the window's own part is gone. Made before the control, it goes before it.
class LateFocusOut : public QObject
{
public:
    using QObject::QObject;
    ~LateFocusOut() override
    {
        if (!control)
            return;
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(control, &out);
    }
    QPointer<QWidget> control;
};

} // namespace koraltest

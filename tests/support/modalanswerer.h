#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class QDialog;
class QWidget;

namespace koraltest {

// Answers every modal window that comes up while it lives. A message box is recorded as its text
// and closed; any other dialog goes to onDialog, which should end it (by default it is recorded
// by object name and rejected).
class ModalAnswerer : public QObject
{
public:
    ModalAnswerer();

    QStringList seen;
    std::function<void(QDialog *dialog)> onDialog;

private:
    QTimer m_timer;
};

} // namespace koraltest

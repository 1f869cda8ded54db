#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace koral {

// The standard message boxes, their titles and button captions in the active language.
enum class MsgDlgType { Warning, Error, Information, Confirmation };

// Shows a modal box and answers the button pressed. The text is given in Portuguese and shown in
// the windows' language when the messages' table holds it.
QMessageBox::StandardButton MessageDlg(const QString &text,
                                       MsgDlgType type,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                       QWidget *parent = nullptr);

// A plain box with the application's title, no icon and an OK button: the window's checks speak
// through it.
void ShowMessage(const QString &text, QWidget *parent = nullptr);

} // namespace koral

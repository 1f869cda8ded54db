#pragma once

#include <functional>

class QWidget;

namespace koral {

// A control's exit check: it runs when the focus leaves the control. When it fails the user is
// told (through the guard) and the focus goes back to the control.
void setExitCheck(QWidget *control, std::function<void()> check);

// Takes the focus away from the window's active control, committing what is being edited: the
// control's exit check runs first, and its failure goes on to the caller with the focus left
// where it was.
void SetActiveControlToNone(QWidget *window);

} // namespace koral

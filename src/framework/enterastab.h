#pragma once

class QKeyEvent;
class QWidget;

namespace koral {

// Enter moves on as Tab does: in a single-line control the key is swallowed and the next control
// in tab order takes the focus; in a grid the current column moves one to the right, wrapping to
// the first, and the key goes on to the grid; a multi-line text takes it as a new line.
// Answers whether the key was swallowed.
bool enterAsTab(QWidget *window, QKeyEvent *event);

} // namespace koral

#pragma once

#include <QString>

class QColor;
class QFrame;
class QToolButton;
class QWidget;

namespace koral {

// The toolbar frame at the top of every window: a white panel 37 high with a 5-pixel margin,
// the toolbar 30 high at top 5 and a bottom line separating it from the client area.
struct ToolbarFrame
{
    QFrame *Panel_ToolBar = nullptr;
    QFrame *Bevel_Panel = nullptr;
    QFrame *Panel_TopToolBar = nullptr;
    QFrame *ToolBar1 = nullptr;
};

ToolbarFrame buildToolbarFrame(QWidget *window);

// A flat toolbar button, 65 x 26, navy bold caption (grey when disabled) under its (empty) glyph,
// hint shown.
QToolButton *addToolButton(
    QWidget *toolbar, const QString &name, const QString &caption, const QString &hint, int left);
// A divider between toolbar buttons, 8 wide.
QFrame *addDivider(QWidget *toolbar, const QString &name, int left);

// The window's client area colour and its text colour.
void setFormColours(QWidget *window, const QColor &text);

} // namespace koral

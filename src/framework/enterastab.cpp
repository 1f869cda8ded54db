#include "enterastab.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace koral {

bool enterAsTab(QWidget *window, QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    QWidget *active = QApplication::focusWidget();
    if (!active || !window->isAncestorOf(active))
        return false;
    if (qobject_cast<QPlainTextEdit *>(active) || qobject_cast<QTextEdit *>(active))
        return false;
    // An item view's viewport may hold the focus on behalf of the view.
    QAbstractItemView *grid = qobject_cast<QAbstractItemView *>(active);
    if (!grid && active->parentWidget())
        grid = qobject_cast<QAbstractItemView *>(active->parentWidget());
    if (grid) {
        const QModelIndex current = grid->currentIndex();
        if (current.isValid() && grid->model()) {
            const int columns = grid->model()->columnCount(current.parent());
            const int next = columns > 0 ? (current.column() + 1) % columns : 0;
            grid->setCurrentIndex(current.siblingAtColumn(next));
        }
        return false;
    }
    // The next control in tab order that can take the focus, as Tab would choose it.
    for (QWidget *next = active->nextInFocusChain(); next != active;
         next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisibleTo(window)
            && window->isAncestorOf(next)) {
            next->setFocus(Qt::TabFocusReason);
            break;
        }
    }
    return true;
}

} // namespace koral

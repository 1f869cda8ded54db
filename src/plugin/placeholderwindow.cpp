#include "placeholderwindow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace koral {

PlaceholderWindow::PlaceholderWindow(QWidget *owner, const QString &name, const QString &caption)
    : QDialog(owner, Qt::Window)
{
    setObjectName(name);
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(caption, this));
}

} // namespace koral

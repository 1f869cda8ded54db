#pragma once

#include <QDialog>

namespace koral {

// Stands in for a window of the library until its own class exists: a window with the right
// name and caption, owned by the application object.
class PlaceholderWindow : public QDialog
{
    Q_OBJECT

public:
    PlaceholderWindow(QWidget *owner, const QString &name, const QString &caption);
};

} // namespace koral

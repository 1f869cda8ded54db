#include "modalanswerer.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace koraltest {

ModalAnswerer::ModalAnswerer()
{
    connect(&m_timer, &QTimer::timeout, this, [this] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            seen.append(box->text());
            box->done(QMessageBox::Ok);
            return;
        }
        auto *dialog = qobject_cast<QDialog *>(modal);
        if (!dialog)
            return;
        if (onDialog) {
            onDialog(dialog);
            return;
        }
        seen.append(dialog->objectName());
        dialog->reject();
    });
    m_timer.start(10);
}

} // namespace koraltest

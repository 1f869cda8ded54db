#include "tform.h"

#include "base/heapstring.h"
#include "guard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

namespace koral {

namespace {

// Shows the window every key of its controls first.
class KeyPreviewFilter : public QObject
{
public:
    explicit KeyPreviewFilter(TForm *form)
        : m_form(form)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (widget != m_form && !m_form->isAncestorOf(widget))
            return false;
        // Each key is looked at once, where it first arrives: a key a control leaves unused
        // travels on to its parents and must not be seen again there.
        QWidget *first = QApplication::focusWidget() ? QApplication::focusWidget() : m_form;
        if (widget != first)
            return false;
        bool swallowed = false;
        runGuarded([&] { swallowed = m_form->FormKeyPress(static_cast<QKeyEvent *>(event)); });
        return swallowed;
    }

private:
    TForm *m_form;
};

} // namespace

TForm::TForm(QWidget *owner)
    : QDialog(owner, Qt::Window)
{
    setFont(QFont(QStringList { heapString(u"MS Sans Serif"), heapString(u"Liberation Sans") }, 8));
}

void TForm::setKeyPreview(bool on)
{
    if (on && !m_keyPreview)
        m_keyPreview = std::make_unique<KeyPreviewFilter>(this);
    else if (!on)
        m_keyPreview.reset();
}

void TForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_centred) {
        m_centred = true;
        if (const QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
    runGuarded([this] { FormShow(); });
}

void TForm::keyPressEvent(QKeyEvent *event)
{
    // Esc and Enter mean what the window's own conventions say, not what a dialog does with them.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace koral

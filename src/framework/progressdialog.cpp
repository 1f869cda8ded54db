#include "progressdialog.h"

#include "translationtable.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace koral {

namespace {

int s_showDelay = 500;
ProgressDialog *s_current = nullptr;

} // namespace

ProgressDialog::ProgressDialog(QWidget *parent)
    : QDialog(parent)
    , m_delay(s_showDelay)
    , m_outer(s_current)
{
    s_current = this;
    setObjectName(QStringLiteral("ProgressDialog"));
    setWindowTitle(QStringLiteral("Gerando o relatório"));
    // Modal by its own filter, see the class.
    setWindowModality(Qt::NonModal);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);

    m_label = new QLabel(QStringLiteral("Gerando as páginas..."), this);
    m_label->setObjectName(QStringLiteral("L_Progresso"));
    m_label->setMinimumWidth(240);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 0); // how many pages there will be is known only at the end
    m_bar->setTextVisible(false);
    m_cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancel->setObjectName(QStringLiteral("B_Cancelar"));
    connect(m_cancel, &QPushButton::clicked, this, &ProgressDialog::cancel);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);
    followLanguage(this, { QStringLiteral("siLang_Progresso") });
}

ProgressDialog::~ProgressDialog()
{
    qApp->removeEventFilter(this);
    // Boxes end in the reverse order of their runs.
    if (s_current == this)
        s_current = m_outer;
}

ProgressDialog *ProgressDialog::current()
{
    return s_current;
}

void ProgressDialog::reject()
{
    cancel();
    Q_EMIT dismissed();
}

void ProgressDialog::closeEvent(QCloseEvent *event)
{
    event->ignore();
    cancelToClose();
    Q_EMIT closeRequested();
}

void ProgressDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_blocked.clear();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible())
            m_blocked.append(window);
    }
    qApp->installEventFilter(this);
}

void ProgressDialog::hideEvent(QHideEvent *event)
{
    qApp->removeEventFilter(this);
    m_blocked.clear();
    QDialog::hideEvent(event);
}

bool ProgressDialog::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
        // Esc goes on to the window's own Esc item, which stops the run.
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            return false;
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        break;
    default:
        return false;
    }
    if (!watched->isWidgetType())
        return false;
    const QWidget *window = static_cast<QWidget *>(watched)->window();
    if (!m_blocked.contains(const_cast<QWidget *>(window)))
        return false;
    // An accepted override keeps the window's shortcuts from firing.
    if (event->type() == QEvent::ShortcutOverride)
        event->accept();
    return true;
}

bool ProgressDialog::poll()
{
    if (m_canceled)
        return false;
    start();
    // Before the first page only the database can be what the run waits for.
    if (m_pagesDone == 0)
        m_label->setText(messageText(QStringLiteral("Consultando o banco de dados...")));
    if (!isVisible() && m_delay >= 0 && m_clock.elapsed() >= m_delay)
        show();
    QCoreApplication::processEvents(isVisible() ? QEventLoop::AllEvents
                                                : QEventLoop::ExcludeUserInputEvents);
    return !m_canceled;
}

int ProgressDialog::showDelay()
{
    return s_showDelay;
}

void ProgressDialog::setShowDelay(int milliseconds)
{
    s_showDelay = milliseconds;
}

void ProgressDialog::start()
{
    if (!m_clock.isValid())
        m_clock.start();
    if (m_delay == 0 && !isVisible())
        show();
}

ProgressCallback ProgressDialog::callback()
{
    return [this](int pagesDone) {
        return report(pagesDone);
    };
}

void ProgressDialog::cancelToClose()
{
    m_closing = true;
    cancel();
}

void ProgressDialog::cancel()
{
    if (m_canceled)
        return;
    m_canceled = true;
    m_label->setText(messageText(QStringLiteral("Cancelando...")));
    m_cancel->setEnabled(false);
}

bool ProgressDialog::report(int pagesDone)
{
    // Once cancelled the run only has to stop; nothing more to show or wait for.
    if (m_canceled)
        return false;
    start();
    m_pagesDone = pagesDone;
    m_label->setText(messageText(QStringLiteral("Páginas geradas: %1").arg(pagesDone)));
    if (!isVisible() && m_delay >= 0 && m_clock.elapsed() >= m_delay)
        show();
    // The Cancel button and the painting need the event loop; a hidden box needs neither.
    if (isVisible())
        QCoreApplication::processEvents();
    return !m_canceled;
}

} // namespace koral

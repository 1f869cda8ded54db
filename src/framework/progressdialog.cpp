#include "progressdialog.h"

#include "translationtable.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace koral {

namespace {

int s_showDelay = 500;

} // namespace

ProgressDialog::ProgressDialog(QWidget *parent)
    : QDialog(parent)
    , m_delay(s_showDelay)
{
    setObjectName(QStringLiteral("ProgressDialog"));
    setWindowTitle(QStringLiteral("Gerando o relatório"));
    setWindowModality(Qt::ApplicationModal);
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

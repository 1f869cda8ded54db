#pragma once

#include "engine/pagesink.h"

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace koral {

// The box a page run shows while it goes on: the pages done and a Cancel button. It appears
// only once the run has taken showDelay milliseconds, so that a short run does not flash it;
// until it appears the run takes no detour through the event loop.
class ProgressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProgressDialog(QWidget *parent = nullptr);

    // For every dialog made afterwards: 0 shows it at once, a negative value never.
    static int showDelay();
    static void setShowDelay(int milliseconds);

    // The run's progress callback: shows the pages done and answers false once Cancel was
    // pressed. The dialog must outlive the run.
    ProgressCallback callback();
    // Starts the clock; the first call to the callback does it too.
    void start();

    bool wasCanceled() const { return m_canceled; }
    int pagesDone() const { return m_pagesDone; }

    QLabel *label() const { return m_label; }
    QPushButton *cancelButton() const { return m_cancel; }

public Q_SLOTS:
    void cancel();
    // Esc and the close button cancel too; the box stays until the run ends.
    void reject() override { cancel(); }

private:
    bool report(int pagesDone);

    QLabel *m_label;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
    QElapsedTimer m_clock;
    int m_delay;
    int m_pagesDone = 0;
    bool m_canceled = false;
};

} // namespace koral

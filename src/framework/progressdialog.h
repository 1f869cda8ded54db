#pragma once

#include "engine/pagesink.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace koral {

// The box a page run shows while it goes on: the pages done and a Cancel button. It appears
// only once the run has taken showDelay milliseconds, so that a short run does not flash it;
// until it appears the run takes no detour through the event loop.
//
// While it shows, the windows that were there before it take no clicks and no keys but Esc, as
// under a modal box, yet still hear a close request: Qt drops the close request of a window that
// a modal box blocks, and a window closed during a run must stop the run and close. Their own
// Esc item then stops the run, as the box's Esc does.
class ProgressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProgressDialog(QWidget *parent = nullptr);
    ~ProgressDialog() override;

    // For every dialog made afterwards: 0 shows it at once, a negative value never.
    static int showDelay();
    static void setShowDelay(int milliseconds);

    // The run's progress callback: shows the pages done and answers false once Cancel was
    // pressed. The dialog must outlive the run.
    ProgressCallback callback();
    // Starts the clock; the first call to the callback does it too.
    void start();
    // For a StatementWait while a statement runs: shows the box once its delay passed, keeps the
    // windows painted and the Cancel button alive, and answers false once Cancel was pressed.
    // Until the box shows, the user's clicks and keys wait: the window under it must not start
    // anything while the run holds the connection.
    bool poll();

    // The box of the innermost run going on in this thread, or null.
    static ProgressDialog *current();

    bool wasCanceled() const { return m_canceled; }
    // Cancelled because a window of the run is closing: the run ends without telling the user
    // what he no longer waits for.
    bool closing() const { return m_closing; }
    int pagesDone() const { return m_pagesDone; }

    QLabel *label() const { return m_label; }
    QPushButton *cancelButton() const { return m_cancel; }

public Q_SLOTS:
    void cancel();
    void cancelToClose();
    // Esc and the close button cancel too; the box stays until the run ends. Besides, Esc is
    // told as dismissed() and a close request as closeRequested(), for the window that runs the
    // report to take them as its own.
    void reject() override;

Q_SIGNALS:
    void dismissed();
    void closeRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool report(int pagesDone);

    QLabel *m_label;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
    QElapsedTimer m_clock;
    int m_delay;
    int m_pagesDone = 0;
    bool m_canceled = false;
    bool m_closing = false;
    ProgressDialog *m_outer;
    // The windows shown before the box, which take no input while it shows.
    QList<QPointer<QWidget>> m_blocked;
};

} // namespace koral

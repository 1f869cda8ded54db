#pragma once

#include "pagesink.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace koral {

// Hands pages to another sink on a thread of its own, in the order they come, so that a slow
// device (the PDF writer) works while the next pages are read and laid out. The device begins the
// report on the caller's thread (it may check its target against the caller's database
// connection); its pages, end or abort all happen on the one thread of the sink (a paint device's
// fonts belong to the thread that drew with them). At most `depth` pages wait at once: memory
// stays flat whatever the book's size. A failure of the device reaches the run at its next page
// (or at the end), as if the device had thrown there; the run's abort discards what waits.
class ThreadedSink : public PageSink
{
public:
    explicit ThreadedSink(PageSink &target, int depth = 8);
    // A report neither ended nor aborted is aborted.
    ~ThreadedSink() override;

    void beginReport(const QStringList &recordFields) override;
    void addPage(Page page) override;
    void addRecord(const QStringList &values) override;
    bool wantsRecords() const override { return m_target.wantsRecords(); }
    void endReport() override;
    void abortReport() override;

private:
    struct Item
    {
        enum class Kind { Page, Record, End, Abort } kind;
        Page page;
        QStringList values;
    };
    void push(Item item, bool discardWaiting = false);
    // Waits until the thread has handled everything pushed so far.
    void waitUntilDone();
    void rethrowFailure();
    void work();
    void join();

    PageSink &m_target;
    const size_t m_depth;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_queue;
    qint64 m_pushed = 0;
    qint64 m_handled = 0;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

} // namespace koral

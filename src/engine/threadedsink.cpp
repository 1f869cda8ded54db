#include "threadedsink.h"

#include <pthread.h>

namespace koral {

ThreadedSink::ThreadedSink(PageSink &target, int depth)
    : m_target(target)
    , m_depth(size_t(std::max(depth, 1)))
{ }

ThreadedSink::~ThreadedSink()
{
    if (m_thread.joinable())
        push({ Item::Kind::Abort, {}, {} }, true);
    join();
}

void ThreadedSink::beginReport(const QStringList &recordFields)
{
    if (m_thread.joinable()) {
        push({ Item::Kind::Abort, {}, {} }, true);
        join();
    }
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
        m_pushed = m_handled = 0;
        m_failure = nullptr;
    }
    m_target.beginReport(recordFields);
    m_thread = std::thread([this] { work(); });
}

void ThreadedSink::addPage(Page page)
{
    rethrowFailure();
    push({ Item::Kind::Page, std::move(page), {} });
}

void ThreadedSink::addRecord(const QStringList &values)
{
    rethrowFailure();
    push({ Item::Kind::Record, {}, values });
}

void ThreadedSink::endReport()
{
    push({ Item::Kind::End, {}, {} });
    waitUntilDone();
    rethrowFailure();
    join();
}

void ThreadedSink::abortReport()
{
    if (!m_thread.joinable()) {
        m_target.abortReport();
        return;
    }
    push({ Item::Kind::Abort, {}, {} }, true);
    join();
}

void ThreadedSink::push(Item item, bool discardWaiting)
{
    std::unique_lock lock(m_mutex);
    if (discardWaiting) {
        m_handled += qint64(m_queue.size());
        m_queue.clear();
    }
    // Only pages and records wait for a free place; what ends the report never does.
    if (item.kind == Item::Kind::Page || item.kind == Item::Kind::Record)
        m_changed.wait(lock, [this] { return m_queue.size() < m_depth || m_failure; });
    m_queue.push_back(std::move(item));
    ++m_pushed;
    m_changed.notify_all();
}

void ThreadedSink::waitUntilDone()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_handled == m_pushed; });
}

void ThreadedSink::rethrowFailure()
{
    std::exception_ptr failure;
    {
        std::lock_guard lock(m_mutex);
        failure = m_failure;
    }
    if (failure)
        std::rethrow_exception(failure);
}

void ThreadedSink::work()
{
    // Named, so that a profile or top tells the writer's work from the layout's.
    pthread_setname_np(pthread_self(), "koral-writer");
    for (;;) {
        Item item;
        bool failed = false;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_queue.empty(); });
            item = std::move(m_queue.front());
            m_queue.pop_front();
            failed = bool(m_failure);
        }
        bool finished = false;
        try {
            switch (item.kind) {
            case Item::Kind::Page:
                // After a failure the device is told nothing but the abort that follows.
                if (!failed)
                    m_target.addPage(std::move(item.page));
                break;
            case Item::Kind::Record:
                if (!failed)
                    m_target.addRecord(item.values);
                break;
            case Item::Kind::End:
                if (!failed) {
                    m_target.endReport();
                    finished = true;
                }
                break;
            case Item::Kind::Abort:
                finished = true;
                m_target.abortReport();
                break;
            }
        } catch (...) {
            std::lock_guard lock(m_mutex);
            if (!m_failure)
                m_failure = std::current_exception();
        }
        // After a failure the pages still waiting are passed over (not written) until the end or
        // abort the run sends: the run itself no longer waits for a free place.
        std::lock_guard lock(m_mutex);
        ++m_handled;
        m_changed.notify_all();
        if (finished)
            return;
    }
}

void ThreadedSink::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace koral

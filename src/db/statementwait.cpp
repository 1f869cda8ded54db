#include "statementwait.h"

#include "sqlitehostfunctions.h"

#include <QSqlDriver>

#include <algorithm>
#include <sqlite3.h>
#include <vector>

namespace koral {

namespace {

// Engine steps between two looks at the wait: a fraction of a millisecond of work.
constexpr int SqliteStepsPerCheck = 1000;

thread_local StatementWait *t_current = nullptr;

// The SQLite connections of this thread whose progress handler is ours, once per watch on them.
std::vector<sqlite3 *> &watchedConnections()
{
    thread_local std::vector<sqlite3 *> connections;
    return connections;
}

int sqliteProgress(void *)
{
    StatementWait *wait = StatementWait::current();
    // Non-zero makes SQLite end the statement with SQLITE_INTERRUPT.
    return wait && !wait->keepGoing() ? 1 : 0;
}

} // namespace

const char *StatementCancelled::what() const noexcept
{
    return "statement cancelled";
}

StatementWait::StatementWait(Poll poll)
    : m_poll(std::move(poll))
    , m_outer(t_current)
{
    t_current = this;
}

StatementWait::~StatementWait()
{
    t_current = m_outer;
}

StatementWait *StatementWait::current()
{
    return t_current;
}

bool StatementWait::keepGoing()
{
    if (m_cancelled)
        return false;
    // A statement that runs while the poll itself goes on (something the poll let happen) only
    // hears of a cancel; the poll does not call itself.
    if (m_polling || m_running == 0 || m_statement.elapsed() < FirstPollAfter)
        return true;
    if (m_lastPoll.isValid() && m_lastPoll.elapsed() < PollInterval)
        return true;
    m_polling = true;
    const bool goOn = !m_poll || m_poll();
    m_polling = false;
    m_lastPoll.start();
    if (!goOn)
        m_cancelled = true;
    return !m_cancelled;
}

UnwatchedStatements::UnwatchedStatements()
    : m_saved(t_current)
{
    t_current = nullptr;
}

UnwatchedStatements::~UnwatchedStatements()
{
    t_current = m_saved;
}

StatementWatch::StatementWatch(const QSqlDatabase &connection)
    : m_wait(StatementWait::current())
{
    if (!m_wait)
        return;
    if (m_wait->m_running++ == 0) {
        m_wait->m_statement.start();
        m_wait->m_lastPoll.invalidate();
    }
    if (!connection.isOpen() || connection.driverName() != u"QSQLITE")
        return;
    m_sqlite = sqliteHandle(connection);
    std::vector<sqlite3 *> &watched = watchedConnections();
    if (std::find(watched.begin(), watched.end(), m_sqlite) == watched.end()) {
        sqlite3_progress_handler(m_sqlite, SqliteStepsPerCheck, sqliteProgress, nullptr);
        m_installed = true;
    }
    watched.push_back(m_sqlite);
}

StatementWatch::~StatementWatch()
{
    if (!m_wait)
        return;
    --m_wait->m_running;
    if (!m_sqlite)
        return;
    std::vector<sqlite3 *> &watched = watchedConnections();
    const auto mine = std::find(watched.rbegin(), watched.rend(), m_sqlite);
    if (mine != watched.rend())
        watched.erase(std::next(mine).base());
    if (m_installed)
        sqlite3_progress_handler(m_sqlite, 0, nullptr, nullptr);
}

void StatementWatch::check() const
{
    if (cancelled())
        throw StatementCancelled();
}

} // namespace koral

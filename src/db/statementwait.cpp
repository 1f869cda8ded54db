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
// Polls going on in this thread, of any wait.
thread_local int t_polling = 0;

// The connections of this thread with a statement under watch, once per watch on them.
std::vector<QString> &watchedConnections()
{
    thread_local std::vector<QString> connections;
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
    ++t_polling;
    const bool goOn = !m_poll || m_poll();
    --t_polling;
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
    std::vector<QString> &watched = watchedConnections();
    const bool busy
        = std::find(watched.begin(), watched.end(), connection.connectionName()) != watched.end();
    // What a poll lets happen must not run a statement on a connection whose statement is under
    // way: SQLite forbids it in the middle of a step, and PostgreSQL's client library would wait
    // for the statement's end and take its result.
    if (busy && t_polling > 0) {
        m_wait = nullptr;
        throw Error(QStringLiteral("O banco de dados está ocupado com outra consulta; tente de "
                                   "novo quando ela terminar."));
    }
    m_connection = connection.connectionName();
    watched.push_back(m_connection);
    if (m_wait->m_running++ == 0) {
        m_wait->m_statement.start();
        m_wait->m_lastPoll.invalidate();
    }
    if (!busy && connection.isOpen() && connection.driverName() == u"QSQLITE") {
        m_sqlite = sqliteHandle(connection);
        sqlite3_progress_handler(m_sqlite, SqliteStepsPerCheck, sqliteProgress, nullptr);
    }
}

StatementWatch::~StatementWatch()
{
    if (!m_wait)
        return;
    --m_wait->m_running;
    std::vector<QString> &watched = watchedConnections();
    const auto mine = std::find(watched.rbegin(), watched.rend(), m_connection);
    if (mine != watched.rend())
        watched.erase(std::next(mine).base());
    // The outermost watch of the connection put the handler in place.
    if (m_sqlite)
        sqlite3_progress_handler(m_sqlite, 0, nullptr, nullptr);
}

void StatementWatch::check() const
{
    if (cancelled())
        throw StatementCancelled();
}

} // namespace koral

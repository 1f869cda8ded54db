#pragma once

#include "base/error.h"

#include <QElapsedTimer>
#include <QSqlDatabase>

#include <functional>

struct sqlite3;

namespace koral {

// A statement was stopped because the user cancelled the run it belonged to. The run ends
// without a message, as a silent abort does, and keeps nothing of what it started.
class StatementCancelled : public SilentAbort
{
public:
    const char *what() const noexcept override;
};

// While it lives, a statement of this thread that runs longer than a moment calls poll every
// PollInterval milliseconds until it ends: the caller keeps its windows alive (painting, a Cancel
// button, a close request) and answers whether the statement may go on. Once it says no, the
// engine stops the statement and the query throws StatementCancelled; every later statement under
// the same wait stops at its start. Waits nest: the innermost one decides.
class StatementWait
{
public:
    using Poll = std::function<bool()>;

    // How long a statement runs before the first poll, and then between two polls.
    static constexpr int FirstPollAfter = 100;
    static constexpr int PollInterval = 50;

    explicit StatementWait(Poll poll);
    ~StatementWait();
    StatementWait(const StatementWait &) = delete;
    StatementWait &operator=(const StatementWait &) = delete;

    // The innermost wait of this thread, or null.
    static StatementWait *current();

    // Called by the engines as often as they like while a statement runs: polls when it is time.
    // False once the statement must stop.
    bool keepGoing();
    bool cancelled() const { return m_cancelled; }
    // Stops the statements under this wait, as a "no" from poll does.
    void cancel() { m_cancelled = true; }

private:
    friend class StatementWatch;
    friend class UnwatchedStatements;

    Poll m_poll;
    StatementWait *m_outer;
    QElapsedTimer m_statement; // since the outermost statement under watch started
    QElapsedTimer m_lastPoll;
    int m_running = 0;
    bool m_polling = false;
    bool m_cancelled = false;
};

// While it lives, this thread's statements run outside every wait: the clean-up after a cancelled
// run (its lists deleted, its record abandoned, its lock let go) must run to its end.
class UnwatchedStatements
{
public:
    UnwatchedStatements();
    ~UnwatchedStatements();
    UnwatchedStatements(const UnwatchedStatements &) = delete;
    UnwatchedStatements &operator=(const UnwatchedStatements &) = delete;

private:
    StatementWait *m_saved;
};

// One statement's run (its execution, or a step through its rows) under the current wait, if
// any: on SQLite the connection's progress handler lets the wait poll every few thousand steps of
// the engine; PostgreSQL's cursor polls on its own while it waits on the server. Nested watches
// on one connection share the handler. While a poll goes on, a statement on a connection whose
// statement is under way is refused with koral::Error.
class StatementWatch
{
public:
    explicit StatementWatch(const QSqlDatabase &connection);
    ~StatementWatch();
    StatementWatch(const StatementWatch &) = delete;
    StatementWatch &operator=(const StatementWatch &) = delete;

    // The wait stopped the statement (or had stopped its run before it started).
    bool cancelled() const { return m_wait && m_wait->cancelled(); }
    // Throws StatementCancelled when the wait stopped the statement.
    void check() const;

private:
    StatementWait *m_wait;
    QString m_connection;
    sqlite3 *m_sqlite = nullptr; // when this watch put the progress handler in place
};

} // namespace koral

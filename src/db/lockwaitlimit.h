#pragma once

#include <QString>

#include <chrono>

namespace koral {

class Database;
class Error;

// While it lives, the statements of a PostgreSQL connection wait at most so long for a lock that
// another session holds (a "lock table", a row it changes) and then fail, instead of waiting
// without end and without a word. The connection's own limit comes back afterwards, so that the
// host's other statements wait as the host set them. SQLite's connections wait their busy timeout
// whatever this says; other engines keep their own waits.
class LockWaitLimit
{
public:
    LockWaitLimit(Database &database, std::chrono::milliseconds limit);
    ~LockWaitLimit();
    LockWaitLimit(const LockWaitLimit &) = delete;
    LockWaitLimit &operator=(const LockWaitLimit &) = delete;

    // Whether a statement failed because a limit of this kind was reached.
    static bool reached(const Error &failure);

private:
    Database &m_database;
    QString m_previous; // the connection's own limit, in the server's words; empty: none changed
};

} // namespace koral

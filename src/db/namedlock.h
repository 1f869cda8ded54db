#pragma once

#include <QString>

#include <memory>

namespace koral {

class Database;

// A lock named by a text, seen by every process and machine that shares the database: on
// PostgreSQL a session advisory lock, on SQLite a lock on one byte of a file beside the library's
// own, chosen by the name. It is held by this object and gone with it, also when the process
// dies or its session breaks. Two holders apart are two processes, or two connections of one
// process, alike; one connection never takes the same name twice in the same mode.
// The file whose bytes an embedded database's locks hold: beside the file of its koral schema.
QString namedLockFile(const QString &koralFile);

class NamedLock
{
public:
    enum class Mode { Exclusive, Shared };

    // The lock, taken without waiting; null when another holder's lock keeps it from this one
    // (an exclusive lock against any other, a shared one against an exclusive). Throws
    // koral::Error when the lock cannot be asked for at all.
    static std::unique_ptr<NamedLock> tryTake(Database &database,
                                              const QString &name,
                                              Mode mode = Mode::Exclusive);
    // Whether any holder, this process included, has the lock in either mode. It takes nothing.
    static bool isHeld(Database &database, const QString &name);

    ~NamedLock();
    NamedLock(const NamedLock &) = delete;
    NamedLock &operator=(const NamedLock &) = delete;

    const QString &name() const { return m_name; }
    Mode mode() const { return m_mode; }

private:
    NamedLock(Database &database, QString name, Mode mode);

    Database &m_database;
    QString m_name;
    Mode m_mode;
    int m_file = -1; // SQLite: the lock file, whose byte the lock holds
    QString m_heldKey; // the connection, name and mode, among those this process holds
};

} // namespace koral

#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace koral {

// A server-side cursor on a PostgreSQL connection, read in batches: a select read once from its
// first row to its last keeps one batch in memory, and several can be read in turns on one
// connection (the driver streams only one result per connection at a time).
//
// The cursor is declared WITH HOLD, so that it outlives the statement's own transaction when the
// connection has none open, and lives in the host's transaction when it has one; it is closed
// when the last batch arrives, by close() and when destroyed. The parameters go to the server
// apart from the statement's text, as values of the types the server infers for them.
class PostgresCursor
{
public:
    // Rows per FETCH: the batches' memory against one round trip per batch.
    static constexpr int BatchRows = 2000;

    explicit PostgresCursor(const QSqlDatabase &connection);
    ~PostgresCursor();
    PostgresCursor(const PostgresCursor &) = delete;
    PostgresCursor &operator=(const PostgresCursor &) = delete;

    // Declares the cursor for statement, whose markers "$1", "$2", ... take values in order.
    // False with the server's text in *error.
    bool declare(const QString &statement, const QList<QVariant> &values, QString *error);
    // Runs the next batch into query, on the row before its first. False with the driver's text
    // in *error.
    bool fetch(QSqlQuery &query, QString *error);
    // Runs every row left into query, which keeps them, and closes the cursor.
    bool fetchAll(QSqlQuery &query, QString *error);
    // The last batch has arrived: no rows are left on the server.
    bool exhausted() const { return !m_open; }
    void close();

private:
    QString m_connectionName;
    QString m_name;
    bool m_open = false;
    int m_backend = 0; // the server process of the session the cursor lives in
};

// The text of the last failure the client library reported on a PostgreSQL connection, also
// once the connection is lost; empty for another engine or a closed connection.
QString lastPostgresError(const QSqlDriver *driver);

} // namespace koral

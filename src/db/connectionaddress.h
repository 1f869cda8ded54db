#pragma once

#include <QString>

namespace koral {

// Where the host database is: "sqlite:FOLDER" (one file per schema in FOLDER) or
// "postgresql://USER@HOST:PORT/DBNAME" (HOST may be a socket folder). A password never travels
// in an address: it comes from PGPASSWORD, ~/.pgpass or the deployment settings.
struct ConnectionAddress
{
    enum class Engine { Sqlite, Postgres };

    Engine engine = Engine::Sqlite;
    QString folder; // SQLite
    QString user; // PostgreSQL; empty: libpq's default
    QString host; // PostgreSQL; empty: the local socket
    int port = 5432; // PostgreSQL
    QString database; // PostgreSQL

    // Throws koral::Error naming the address (never its password) when it cannot be read.
    static ConnectionAddress parse(const QString &text);

    // The address as text, as a message may show it.
    QString toString() const;
};

} // namespace koral

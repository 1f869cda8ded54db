#pragma once

#include <QSqlDatabase>
#include <QStringList>

namespace koral {

// The SQL dialects the library's statements are written in. Every statement exists in each,
// as sql/<dialect>/<name>.sql; the dialect follows the connection's driver.
enum class Dialect { Oracle, Postgres, Sqlite };

// Throws koral::Error for a driver of no known dialect.
Dialect dialectOf(const QSqlDatabase &database);
QString dialectName(Dialect dialect); // "oracle", "postgres", "sqlite"

// The statement's lines; throws koral::Error naming the statement when it does not exist.
QStringList sqlStatement(const QString &name, Dialect dialect);
// The names of every statement of a dialect, sorted.
QStringList sqlStatementNames(Dialect dialect);

} // namespace koral

/*
 * Turns a connection's driver into a dialect and the dialect into a folder of the compiled-in
 * resources, from which statements are read by name or listed.
 */
#include "sqlcatalog.h"

#include "base/error.h"

#include <QDir>
#include <QFile>
#include <QSqlDriver>

namespace koral {

Dialect dialectOf(const QSqlDatabase &database)
{
    // A null driver counts as UnknownDbms and so ends in the throw.
    switch (database.driver() ? database.driver()->dbmsType() : QSqlDriver::UnknownDbms) {
    case QSqlDriver::Oracle:
        return Dialect::Oracle;
    case QSqlDriver::PostgreSQL:
        return Dialect::Postgres;
    case QSqlDriver::SQLite:
        return Dialect::Sqlite;
    default:
        throw Error(QStringLiteral("O banco de dados do driver %1 não é suportado.")
                        .arg(database.driverName()));
    }
}

QString dialectName(Dialect dialect)
{
    switch (dialect) {
    case Dialect::Oracle:
        return QStringLiteral("oracle");
    case Dialect::Postgres:
        return QStringLiteral("postgres");
    case Dialect::Sqlite:
        break;
    }
    return QStringLiteral("sqlite");
}

QStringList sqlStatement(const QString &name, Dialect dialect)
{
    // For example, "x" in Postgres opens ":/sql/postgres/x.sql"; the folder must match
    // dialectName() exactly.
    QFile file(QStringLiteral(":/sql/%1/%2.sql").arg(dialectName(dialect), name));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("A instrução SQL \"%1\" não existe no dialeto %2.")
                        .arg(name, dialectName(dialect)));
    QString text = QString::fromUtf8(file.readAll());
    // Trailing line ends go before the split, which would otherwise add empty last lines:
    // "a\r\nb\r\n" gives "a" and "b". An empty file still gives one empty line.
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    text.remove(u'\r');
    return text.split(u'\n');
}

QStringList sqlStatementNames(Dialect dialect)
{
    QStringList names;
    const QDir folder(QStringLiteral(":/sql/") + dialectName(dialect));
    // The filter guarantees the four characters of ".sql" that chopped(4) removes.
    for (const QString &file :
         folder.entryList({ QStringLiteral("*.sql") }, QDir::Files, QDir::Name))
        names.append(file.chopped(4));
    return names;
}

} // namespace koral

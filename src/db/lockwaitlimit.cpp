#include "lockwaitlimit.h"

#include "base/error.h"
#include "database.h"
#include "query.h"
#include "statementwait.h"

#include <algorithm>

namespace koral {

namespace {

QString setLimit(Database &database, const QString &limit)
{
    Query query;
    query.setDatabaseName(database.databaseName());
    query.loadSql(QStringLiteral("limita_espera_bloqueio"));
    query.paramByName(QStringLiteral("espera")).setAsString(limit);
    query.open();
    const QString set = query.fieldByName(QStringLiteral("espera")).asString();
    query.close();
    return set;
}

} // namespace

LockWaitLimit::LockWaitLimit(Database &database, std::chrono::milliseconds limit)
    : m_database(database)
{
    if (database.dialect() != Dialect::Postgres)
        return;
    Query current;
    current.setDatabaseName(database.databaseName());
    current.loadSql(QStringLiteral("espera_bloqueio"));
    current.open();
    const QString previous = current.fieldByName(QStringLiteral("espera")).asString();
    current.close();
    // The server counts in milliseconds; 0 would mean no limit at all.
    setLimit(database, QString::number(std::max<qint64>(limit.count(), 1)) + QStringLiteral("ms"));
    m_previous = previous.isEmpty() ? QStringLiteral("0") : previous;
}

LockWaitLimit::~LockWaitLimit()
{
    if (m_previous.isEmpty())
        return;
    // Also after a cancel, and after a failure. In a transaction that the failure ended, the
    // server gives the old limit back itself when the transaction is rolled back.
    const UnwatchedStatements restore;
    try {
        setLimit(m_database, m_previous);
    } catch (const Error &) {
        // A lost connection takes the setting with it; a destructor has no one to tell.
    }
}

bool LockWaitLimit::reached(const Error &failure)
{
    // The server's state for "lock_not_available", whatever language its messages are in.
    return failure.message().contains(QLatin1String("(55P03)"));
}

} // namespace koral

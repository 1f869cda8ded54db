#include "pgcursor.h"

#include "statementwait.h"

#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>

#include <atomic>
#include <cmath>
#include <libpq-fe.h>
#include <poll.h>
#include <vector>

namespace koral {

namespace {

// The driver's own connection, also a lost one; null when it is closed or of another engine.
PGconn *driverHandle(const QSqlDriver *driver)
{
    if (!driver)
        return nullptr;
    const QVariant handle = driver->handle();
    // Qt names the type by its structure ("pg_conn*"), or as declared in older versions.
    const char *type = handle.typeName();
    if (!handle.isValid() || (qstrcmp(type, "pg_conn*") != 0 && qstrcmp(type, "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

// The driver's own connection while it is open, else null.
PGconn *handleOf(const QSqlDatabase &connection)
{
    return connection.isOpen() ? driverHandle(connection.driver()) : nullptr;
}

QString newCursorName()
{
    static std::atomic<quint64> count { 0 };
    return QStringLiteral("koral_cursor_%1").arg(++count);
}

// Null as the driver binds it: also a null text.
bool isNullValue(const QVariant &value)
{
    if (value.isNull())
        return true;
    switch (value.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString *>(value.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray *>(value.constData())->isNull();
    default:
        return false;
    }
}

// A parameter's value as the server reads it: numbers in the C locale and exact, texts as they are.
QByteArray parameterText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (std::isnan(number))
            return QByteArrayLiteral("NaN");
        if (std::isinf(number))
            return number > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
        return QString::number(number, 'g', QLocale::FloatingPointShortest).toLatin1();
    }
    default:
        return value.toString().toUtf8();
    }
}

// The server's text in the words the driver uses for a statement that failed.
QString serverError(PGconn *connection, const PGresult *result)
{
    QString text = QString::fromUtf8(PQerrorMessage(connection));
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (state)
        text += QStringLiteral("(%1)").arg(QString::fromLatin1(state));
    return QSqlError(QStringLiteral("QPSQL: Unable to create query"),
                     text,
                     QSqlError::StatementError,
                     QString::fromLatin1(state))
        .text();
}

// Runs the statement without blocking the thread in the client library: while the server works
// (the DECLARE of a cursor WITH HOLD outside a transaction computes the whole result), the
// thread's statement wait polls in short slices, and once it says stop the server is asked to
// cancel the statement. Every result is read, so that the connection is free afterwards; the
// answer is the last, null when the connection failed before any.
PGresult *executeWaiting(PGconn *connection,
                         const QByteArray &sql,
                         const std::vector<const char *> &values,
                         bool *cancelled)
{
    *cancelled = false;
    // As PQexecParams does: a result left unread goes first.
    while (PGresult *left = PQgetResult(connection))
        PQclear(left);
    if (!PQsendQueryParams(connection,
                           sql.constData(),
                           int(values.size()),
                           nullptr,
                           values.data(),
                           nullptr,
                           nullptr,
                           0))
        return nullptr;
    StatementWait *wait = StatementWait::current();
    constexpr int SliceMs = 10;
    while (PQisBusy(connection)) {
        if (wait && !*cancelled && !wait->keepGoing()) {
            // The server's answer to the cancel is the statement's failure, read below.
            if (PGcancel *cancel = PQgetCancel(connection)) {
                char text[256];
                PQcancel(cancel, text, int(sizeof text));
                PQfreeCancel(cancel);
            }
            *cancelled = true;
        }
        pollfd socket { PQsocket(connection), POLLIN, 0 };
        if (socket.fd < 0)
            break;
        ::poll(&socket, 1, wait && !*cancelled ? SliceMs : -1);
        if (!PQconsumeInput(connection))
            break;
    }
    PGresult *last = nullptr;
    while (PGresult *result = PQgetResult(connection)) {
        PQclear(last);
        last = result;
    }
    return last;
}

} // namespace

PostgresCursor::PostgresCursor(const QSqlDatabase &connection)
    : m_connectionName(connection.connectionName())
{ }

PostgresCursor::~PostgresCursor()
{
    close();
}

bool PostgresCursor::declare(const QString &statement,
                             const QList<QVariant> &values,
                             QString *error)
{
    close();
    PGconn *connection = handleOf(QSqlDatabase::database(m_connectionName, false));
    if (!connection) {
        *error = QStringLiteral("a conexão com o banco de dados não está aberta.");
        return false;
    }
    m_name = newCursorName();
    const QByteArray sql
        = (QStringLiteral("DECLARE %1 NO SCROLL CURSOR WITH HOLD FOR ").arg(m_name) + statement)
              .toUtf8();
    // The values travel apart from the statement: no value can change what it does.
    std::vector<QByteArray> texts;
    texts.reserve(values.size());
    std::vector<const char *> pointers;
    pointers.reserve(values.size());
    for (const QVariant &value : values) {
        if (isNullValue(value)) {
            pointers.push_back(nullptr);
        } else {
            texts.push_back(parameterText(value));
            pointers.push_back(texts.back().constData());
        }
    }
    bool cancelled = false;
    PGresult *result = executeWaiting(connection, sql, pointers, &cancelled);
    const bool declared = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!declared)
        *error = serverError(connection, result);
    PQclear(result);
    if (!declared)
        return false;
    m_open = true;
    m_backend = PQbackendPID(connection);
    // Done before the server heard of the cancel: the caller hears of it all the same.
    if (cancelled) {
        close();
        *error = QStringLiteral("cancelado.");
        return false;
    }
    return true;
}

bool PostgresCursor::fetch(QSqlQuery &query, QString *error)
{
    // Qt answers a statement on a closed connection with a warning and no error.
    if (!QSqlDatabase::database(m_connectionName, false).isOpen()) {
        *error = QStringLiteral("a conexão com o banco de dados não está aberta.");
        return false;
    }
    if (!query.exec(QStringLiteral("FETCH FORWARD %1 FROM %2").arg(BatchRows).arg(m_name))) {
        *error = query.lastError().text();
        return false;
    }
    // A short batch is the last: its rows are here, the cursor can go.
    if (query.size() < BatchRows)
        close();
    return true;
}

bool PostgresCursor::fetchAll(QSqlQuery &query, QString *error)
{
    if (!QSqlDatabase::database(m_connectionName, false).isOpen()) {
        *error = QStringLiteral("a conexão com o banco de dados não está aberta.");
        return false;
    }
    if (!query.exec(QStringLiteral("FETCH ALL FROM %1").arg(m_name))) {
        *error = query.lastError().text();
        return false;
    }
    close();
    return true;
}

void PostgresCursor::close()
{
    if (!m_open)
        return;
    m_open = false;
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    const QSqlDatabase connection = QSqlDatabase::database(m_connectionName, false);
    PGconn *handle = handleOf(connection);
    // A cursor goes with its session: a closed or new session has nothing of ours.
    if (!handle || PQstatus(handle) != CONNECTION_OK || PQbackendPID(handle) != m_backend)
        return;
    QSqlQuery statement(connection);
    switch (PQtransactionStatus(handle)) {
    case PQTRANS_INERROR:
        // Nothing runs until the host ends its failed transaction; a cursor declared in it goes
        // with it, one declared before lasts until the session ends.
        return;
    case PQTRANS_INTRANS:
        // The host's transaction that held the cursor may have been rolled back: a CLOSE of a
        // cursor that is gone would fail the host's transaction now open.
        if (!statement.exec(
                QStringLiteral("select 1 from pg_cursors where name = '%1'").arg(m_name))
            || !statement.next())
            return;
        break;
    default:
        break;
    }
    // Closing runs where nothing can be reported (destructors, closing the connection); a
    // cursor it cannot close goes with the session.
    statement.exec(QStringLiteral("CLOSE %1").arg(m_name));
}

QString lastPostgresError(const QSqlDriver *driver)
{
    PGconn *handle = driverHandle(driver);
    return handle ? QString::fromUtf8(PQerrorMessage(handle)) : QString();
}

} // namespace koral

#include "query.h"

#include "base/dates.h"
#include "base/error.h"
#include "base/formatfloat.h"
#include "database.h"
#include "pgcursor.h"
#include "sqlparameters.h"
#include "statementwait.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

#include <optional>

namespace koral {

namespace {

// A date-time as the engine keeps it. SQLite stores ISO text: a date alone when there is no time,
// so that it compares equal with the dates of date columns.
QVariant boundValue(const Param &param, Dialect dialect)
{
    switch (param.type()) {
    case Param::Type::Unset:
    case Param::Type::Null:
        return QVariant(QMetaType(QMetaType::QString));
    case Param::Type::DateTime: {
        const QDateTime value = param.value().toDateTime();
        if (dialect == Dialect::Sqlite && value.time() == QTime(0, 0))
            return value.date().toString(Qt::ISODate);
        return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    default:
        return param.value();
    }
}

QDateTime parseStoredDateTime(const QString &text, bool *ok)
{
    for (const QString &format : { QStringLiteral("yyyy-MM-dd HH:mm:ss"),
                                   QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
                                   QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"),
                                   QStringLiteral("yyyy-MM-dd") }) {
        const QDateTime value = QDateTime::fromString(text, format);
        if (value.isValid()) {
            *ok = true;
            return value;
        }
    }
    *ok = false;
    return QDateTime();
}

// Whether nothing can run on the connection any more: it was closed, or it was lost (the server
// ended the session, the network failed). Qt answers a statement on it with a warning and no
// error.
bool isLost(const QSqlDriver *driver)
{
    return !driver || !driver->isOpen();
}

// The failure of a statement on a closed or lost connection, with the reason the server or the
// client library gave.
ConnectionLost lostConnection(const QSqlDriver *driver)
{
    // The first line is the reason; the lines after it are the client library's guess at the
    // cause and where the statement was.
    QString reason = lastPostgresError(driver).section(u'\n', 0, 0).trimmed();
    static const QRegularExpression severity(QStringLiteral("^(FATAL|ERROR|PANIC):\\s*"));
    reason.remove(severity);
    if (reason.endsWith(u'.'))
        reason.chop(1);
    QString message = QStringLiteral("A conexão com o banco de dados foi encerrada");
    if (!reason.isEmpty())
        message += QStringLiteral(": ") + reason;
    return ConnectionLost(message + u'.');
}

// Lets go of a query's statement. One prepared on a lost PostgreSQL connection cannot be freed,
// its session having gone with the connection, and the driver would warn trying: it is kept until
// the driver goes, which then frees nothing.
void letGo(QSqlQuery &query)
{
    const QSqlDriver *driver = query.driver();
    if (driver && driver->dbmsType() == QSqlDriver::PostgreSQL && !driver->isOpen()) {
        auto *kept = new QSqlQuery(std::move(query));
        QObject::connect(driver, &QObject::destroyed, [kept] { delete kept; });
    }
    query = QSqlQuery();
}

} // namespace

QString Field::asString() const
{
    if (m_value.isNull())
        return QString();
    switch (m_value.typeId()) {
    case QMetaType::QDate:
        return DateToStr(m_value.toDate());
    case QMetaType::QDateTime:
        return DateTimeToStr(m_value.toDateTime());
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatToStr(m_value.toDouble());
    default:
        return m_value.toString();
    }
}

// Numbers arrive as numbers, or as text where the engine keeps them so (SQLite, numeric).
double Field::number(bool *ok) const
{
    return m_value.typeId() == QMetaType::QString
               ? QLocale::c().toDouble(m_value.toString().trimmed(), ok)
               : m_value.toDouble(ok);
}

qint32 Field::asInteger() const
{
    if (m_value.isNull())
        return 0;
    bool ok = false;
    const double number = this->number(&ok);
    if (!ok || number != number || number > 2147483647.0 || number < -2147483648.0)
        throw Error(QStringLiteral("O campo %1 não tem um número inteiro: '%2'.")
                        .arg(m_name, m_value.toString()));
    return qint32(qRound64(number));
}

double Field::asFloat() const
{
    if (m_value.isNull())
        return 0;
    bool ok = false;
    const double number = this->number(&ok);
    if (!ok)
        throw Error(
            QStringLiteral("O campo %1 não tem um número: '%2'.").arg(m_name, m_value.toString()));
    return number;
}

QDateTime Field::asDateTime() const
{
    if (m_value.isNull())
        return QDateTime();
    if (m_value.typeId() == QMetaType::QDateTime)
        return m_value.toDateTime();
    if (m_value.typeId() == QMetaType::QDate)
        return QDateTime(m_value.toDate(), QTime(0, 0));
    bool ok = false;
    const QDateTime value = parseStoredDateTime(m_value.toString(), &ok);
    if (!ok)
        throw Error(
            QStringLiteral("O campo %1 não tem uma data: '%2'.").arg(m_name, m_value.toString()));
    return value;
}

Query::Query(QObject *parent)
    : QObject(parent)
{ }

Query::~Query()
{
    close();
    releaseStatement();
}

void Query::setSql(const QStringList &lines)
{
    close();
    m_sql = lines;
    QList<Param> params;
    for (const QString &name : parseSqlParameters(m_sql.join(u'\n')).names()) {
        Param param(name);
        for (const Param &old : std::as_const(m_params)) {
            if (old.name().compare(name, Qt::CaseInsensitive) == 0)
                param = Param(old);
        }
        params.append(param);
    }
    m_params = params;
}

void Query::loadSql(const QString &statementName)
{
    setSql(sqlStatement(statementName, database().dialect()));
}

bool Query::hasParam(const QString &name) const
{
    for (const Param &param : m_params) {
        if (param.name().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

Param &Query::paramByName(const QString &name)
{
    for (Param &param : m_params) {
        if (param.name().compare(name, Qt::CaseInsensitive) == 0)
            return param;
    }
    throw Error(QStringLiteral("%1: parâmetro '%2' não encontrado.").arg(objectName(), name));
}

Database &Query::database() const
{
    Database *database = Database::find(m_databaseName);
    if (!database)
        throw Error(QStringLiteral("%1: banco de dados '%2' não encontrado.")
                        .arg(objectName(), m_databaseName));
    return *database;
}

Dialect Query::dialect()
{
    return database().dialect();
}

QString Query::failure(const QString &what) const
{
    return objectName().isEmpty() ? what : objectName() + QStringLiteral(": ") + what;
}

void Query::run(bool select)
{
    close();
    m_part = 0;
    if (select && m_parts)
        m_parts(*this, 0);
    runStatement(select);
    if (select)
        opened(database());
}

// Runs the statement with the parameters' values; a select's result is left in m_query (and
// m_cursor), before its first row.
void Query::runStatement(bool select)
{
    m_recordKnown = false;
    Database &db = database();
    const QSqlDatabase connection = db.connection();
    if (isLost(connection.driver())) {
        releaseStatement();
        throw lostConnection(connection.driver());
    }
    // A run already cancelled starts nothing more; a long statement keeps the caller's window
    // alive and stops when the caller cancels.
    StatementWatch watch(connection);
    watch.check();
    const Dialect dialect = dialectOf(connection);
    const ParsedStatement parsed = parseSqlParameters(m_sql.join(u'\n'));

    QList<QVariant> values;
    for (const QString &marker : parsed.markers) {
        const Param &param = paramByName(marker);
        if (param.type() == Param::Type::Unset)
            throw Error(
                failure(QStringLiteral("sem valor para o parâmetro '%1'.").arg(param.name())));
        values.append(boundValue(param, dialect));
    }

    // A window waiting on a select keeps turning only where the client library is not blocked
    // in the driver: under a wait, a select whose rows are kept runs as a cursor too, read whole
    // once the server has its result.
    const bool keptThroughCursor
        = select && !m_uniDirectional && dialect == Dialect::Postgres && StatementWait::current();
    if (select && dialect == Dialect::Postgres && (m_uniDirectional || keptThroughCursor)) {
        // The driver streams one forward-only result per connection and loses it when another
        // statement runs meanwhile (the book's tax lines beside its documents): a cursor instead.
        releaseStatement();
        auto cursor = std::make_unique<PostgresCursor>(connection);
        m_query = QSqlQuery(connection);
        QString error;
        const QString numbered = parseSqlParameters(m_sql.join(u'\n'), MarkerStyle::Numbered).text;
        if (!cursor->declare(numbered, values, &error)
            || !(keptThroughCursor ? cursor->fetchAll(m_query, &error)
                                   : cursor->fetch(m_query, &error))) {
            letGo(m_query);
            watch.check();
            if (isLost(connection.driver()))
                throw lostConnection(connection.driver());
            throw Error(failure(error));
        }
        if (!keptThroughCursor)
            m_cursor = std::move(cursor);
        return;
    }

    const bool forwardOnly = !select || m_uniDirectional;
    const bool reuse = select && !values.isEmpty() && m_preparedOn == &db
                       && m_preparedText == parsed.text
                       && m_preparedConnection == connection.connectionName()
                       && m_query.isForwardOnly() == forwardOnly;
    if (!reuse) {
        releaseStatement();
        m_query = QSqlQuery(connection);
        m_query.setForwardOnly(forwardOnly);
    }
    // A statement without parameters runs as it stands: servers prepare no session commands.
    bool ran = false;
    if (values.isEmpty()) {
        ran = m_query.exec(parsed.text);
    } else if (reuse || m_query.prepare(parsed.text)) {
        for (qsizetype i = 0; i < values.size(); ++i)
            m_query.bindValue(int(i), values.at(i));
        ran = m_query.exec();
    }
    if (!ran) {
        // The server's own words when it gave any; Qt's "Unable to fetch row" adds nothing.
        const QSqlError lastError = m_query.lastError();
        const QString error = lastError.databaseText().trimmed().isEmpty()
                                  ? lastError.text()
                                  : lastError.databaseText().trimmed();
        releaseStatement();
        letGo(m_query);
        watch.check();
        if (isLost(connection.driver()))
            throw lostConnection(connection.driver());
        throw Error(failure(error));
    }
    if (!select) {
        m_rowsAffected = m_query.numRowsAffected();
        letGo(m_query);
        return;
    }
    if (!values.isEmpty() && !reuse) {
        m_preparedText = parsed.text;
        m_preparedConnection = connection.connectionName();
        m_preparedOn = &db;
        db.addStatementHolder(this);
    }
}

void Query::opened(Database &db)
{
    m_active = true;
    m_openOn = &db;
    db.addDataSet(this);
    m_eof = !m_query.first();
    // Empty first parts: the rows start in a later one.
    if (m_eof && m_parts)
        m_eof = !nextPart();
    m_hasRows = !m_eof;
    m_moved = false;
    Q_EMIT afterOpen();
    Q_EMIT afterScroll();
}

void Query::open()
{
    run(true);
}

void Query::execSql()
{
    run(false);
}

void Query::close()
{
    if (!m_active)
        return;
    Q_EMIT beforeClose();
    m_active = false;
    m_recordKnown = false;
    m_eof = true;
    m_hasRows = false;
    if (m_cursor) {
        m_cursor.reset();
        letGo(m_query);
    } else if (m_preparedOn) {
        // A kept statement only lets go of its rows.
        m_query.finish();
    } else {
        letGo(m_query);
    }
    if (m_openOn)
        m_openOn->removeDataSet(this);
    m_openOn = nullptr;
}

void Query::releaseStatement()
{
    if (m_preparedOn)
        m_preparedOn->removeStatementHolder(this);
    m_preparedOn = nullptr;
    m_preparedText.clear();
    m_preparedConnection.clear();
    if (!m_active)
        letGo(m_query);
}

void Query::first()
{
    if (!m_active)
        return;
    if (streamed()) {
        if (m_moved) {
            run(true);
            return;
        }
    } else {
        m_eof = !m_query.first();
    }
    Q_EMIT afterScroll();
}

void Query::next()
{
    if (!m_active || m_eof)
        return;
    m_moved = true;
    // A step may run the statement on (SQLite computes a sorted result at its first rows).
    std::optional<StatementWatch> watch;
    if (StatementWait::current() && m_openOn)
        watch.emplace(m_openOn->connection());
    if (!m_query.next() && !(m_cursor && nextBatch())) {
        // A stopped statement is no end of its rows.
        if (watch && watch->cancelled()) {
            close();
            throw StatementCancelled();
        }
        if (m_parts && nextPart()) {
            Q_EMIT afterScroll();
            return;
        }
        // Past the last row the last one stays current, where rows are kept.
        if (!streamed())
            m_query.last();
        m_eof = true;
        return;
    }
    Q_EMIT afterScroll();
}

bool Query::nextPart()
{
    try {
        while (m_parts(*this, m_part + 1)) {
            ++m_part;
            // The part before lets go of its result (and its cursor) before the next one runs.
            if (m_cursor) {
                m_cursor.reset();
                letGo(m_query);
            } else if (m_preparedOn) {
                m_query.finish();
            }
            runStatement(true);
            if (m_query.first())
                return true;
        }
    } catch (...) {
        close();
        throw;
    }
    return false;
}

bool Query::nextBatch()
{
    if (m_cursor->exhausted())
        return false;
    QString error;
    if (!m_cursor->fetch(m_query, &error)) {
        const QSqlDriver *driver = m_query.driver();
        const bool lost = isLost(driver);
        const QString reason = lost ? lostConnection(driver).message() : failure(error);
        close();
        if (lost)
            throw ConnectionLost(reason);
        throw Error(reason);
    }
    return m_query.next();
}

const QSqlRecord &Query::record() const
{
    // The driver builds a record anew at every call: one per statement is enough.
    if (!m_recordKnown) {
        m_record = m_query.record();
        m_recordKnown = true;
    }
    return m_record;
}

bool Query::hasField(const QString &name) const
{
    return m_active && record().indexOf(name) >= 0;
}

Field Query::fieldByName(const QString &name) const
{
    const int index = m_active ? record().indexOf(name) : -1;
    if (index < 0)
        throw Error(failure(QStringLiteral("campo '%1' não encontrado.").arg(name)));
    return Field(name, m_hasRows && m_query.isValid() ? m_query.value(index) : QVariant());
}

QStringList Query::fieldNames() const
{
    QStringList names;
    const QSqlRecord &record = this->record();
    for (int i = 0; i < record.count(); ++i)
        names.append(record.fieldName(i));
    return names;
}

} // namespace koral

#pragma once

#include "base/taggedvalue.h"
#include "sqlcatalog.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace koral {

class Database;
class PostgresCursor;

// A named parameter of a query: one value for every occurrence of its name.
class Param
{
public:
    enum class Type { Unset, Null, Text, Integer, Real, DateTime };

    explicit Param(QString name = {})
        : m_name(std::move(name))
    { }

    const QString &name() const { return m_name; }
    Type type() const { return m_type; }
    const QVariant &value() const { return m_value; }

    void setAsString(const QString &value) { set(Type::Text, value); }
    void setAsInteger(qint64 value) { set(Type::Integer, value); }
    void setAsFloat(double value) { set(Type::Real, value); }
    void setAsDateTime(const QDateTime &value) { set(Type::DateTime, value); }
    void setAsDate(const QDate &value) { set(Type::DateTime, QDateTime(value, QTime(0, 0))); }
    void clear() { set(Type::Null, QVariant()); }

private:
    void set(Type type, QVariant value)
    {
        m_type = type;
        m_value = std::move(value);
    }

    QString m_name;
    Type m_type = Type::Unset;
    QVariant m_value;
};

// The value of a field of the current row.
class Field
{
public:
    Field(QString name, QVariant value)
        : m_name(std::move(name))
        , m_value(std::move(value))
    { }

    const QString &name() const { return m_name; }
    const QVariant &value() const { return m_value; }
    bool isNull() const { return m_value.isNull(); }

    // Null reads as "", 0 or an invalid date-time; a text that is no number or date throws
    // koral::Error naming the field.
    QString asString() const;
    qint32 asInteger() const;
    double asFloat() const;
    QDateTime asDateTime() const;
    TaggedValue asVariant() const { return TaggedValue::fromVariant(m_value); }

private:
    double number(bool *ok) const;

    QString m_name;
    QVariant m_value;
};

// A statement on the database component of a name ("Data_Base"): SQL as lines, named
// parameters always bound (":name", found outside literals, quoted names and comments),
// open and exec, and a current row moved by first and next. Failures throw koral::Error with
// the database's text; an open query closes when it is destroyed.
class Query : public QObject
{
    Q_OBJECT

public:
    explicit Query(QObject *parent = nullptr);
    ~Query() override;

    QString databaseName() const { return m_databaseName; }
    void setDatabaseName(const QString &name) { m_databaseName = name; }

    const QStringList &sql() const { return m_sql; }
    // Parameters are found again; those of the same name keep their values.
    void setSql(const QStringList &lines);
    // The named statement of the library, in the dialect of the query's database.
    void loadSql(const QString &statementName);

    bool hasParam(const QString &name) const;
    Param &paramByName(const QString &name); // throws koral::Error when the SQL has no such name
    const QList<Param> &params() const { return m_params; }

    void open();
    void execSql();
    // The rows the last execSql() changed, as the driver counts them (-1 when it cannot tell).
    int rowsAffected() const { return m_rowsAffected; }
    void close();
    bool active() const { return m_active; }

    bool isEmpty() const { return m_active && !m_hasRows; }
    bool eof() const { return m_eof; }
    void first();
    void next();

    Field fieldByName(const QString &name) const; // throws koral::Error naming the field
    bool hasField(const QString &name) const;
    QStringList fieldNames() const;
    // The fields of the statement's rows.
    const QSqlRecord &record() const;
    QSqlQuery &sqlQuery() { return m_query; }
    Dialect dialect();

    // Lets go of the prepared statement kept between opens.
    void releaseStatement();

    // A query read once from the first row to the last keeps no rows behind it, so its memory
    // does not grow with its result; first() after moving on runs the statement again, and past
    // the last row no row is current. On PostgreSQL, whose driver streams only one result per
    // connection, its select is a server-side cursor read in batches, so that several can be
    // read in turns; next() then may fetch, and when that fails closes the query and throws
    // koral::Error.
    bool uniDirectional() const { return m_uniDirectional; }
    void setUniDirectional(bool on) { m_uniDirectional = on; }

    // A long select read in parts, one run of the statement after another, as one stream of rows:
    // before each run the query asks for part 0, 1, 2, ... to set its parameters, and the answer
    // false says no part is left. Part 0 always runs; the first rows come as soon as the first
    // part has them. Only the first part opens the query (afterOpen); the rows of the next parts
    // follow the last row of the one before, and the query is empty when every part is.
    using Parts = std::function<bool(Query &, int part)>;
    void setParts(Parts parts) { m_parts = std::move(parts); }

Q_SIGNALS:
    void afterOpen();
    void beforeClose();
    // The current row changed (after open, first and next).
    void afterScroll();

private:
    Database &database() const;
    QString failure(const QString &what) const;
    void run(bool select);
    void runStatement(bool select);
    void opened(Database &db);
    // Runs the next parts until one has rows; false when none is left.
    bool nextPart();
    // The rows are not all kept: the statement runs again to go back.
    bool streamed() const { return m_cursor || m_query.isForwardOnly(); }
    bool nextBatch();

    QString m_databaseName = QStringLiteral("Data_Base");
    QStringList m_sql;
    int m_rowsAffected = -1;
    QList<Param> m_params;
    QSqlQuery m_query; // the current batch, when read through m_cursor
    std::unique_ptr<PostgresCursor> m_cursor;
    QPointer<Database> m_openOn;
    bool m_active = false;
    bool m_eof = true;
    bool m_hasRows = false;
    bool m_uniDirectional = false;
    bool m_moved = false; // past the first row since the statement ran
    Parts m_parts;
    int m_part = 0;
    mutable QSqlRecord m_record;
    mutable bool m_recordKnown = false;
    // The statement prepared for the last open, kept for the next open of the same text on the
    // same connection: a query opened once per row of another binds and runs, without preparing
    // again (a round trip and a plan on a server).
    QString m_preparedText;
    QString m_preparedConnection;
    QPointer<Database> m_preparedOn;
};

} // namespace koral

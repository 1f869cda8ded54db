#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

namespace koral {

// Inserts rows into one table in multi-row statements, every value bound. Dates and date-times
// are stored as each engine keeps them (ISO text on SQLite).
class RowInserter
{
public:
    RowInserter(QSqlDatabase database,
                QString table,
                QStringList columns,
                int rowsPerStatement = 200);

    // Throws koral::Error when the row does not have one value per column.
    void add(const QVariantList &row);
    // Writes what is buffered; throws koral::Error with the database's text.
    void flush();
    qint64 rowsWritten() const { return m_written; }

private:
    QString statement(int rows) const;
    QVariant storedValue(const QVariant &value) const;

    QSqlDatabase m_database;
    QString m_table;
    QStringList m_columns;
    int m_rowsPerStatement;
    bool m_sqlite;
    QVariantList m_pending;
    QSqlQuery m_fullBatch;
    bool m_fullBatchPrepared = false;
    qint64 m_written = 0;
};

} // namespace koral

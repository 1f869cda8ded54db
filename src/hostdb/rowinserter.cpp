#include "rowinserter.h"

#include "base/error.h"

#include <QDate>
#include <QDateTime>
#include <QSqlError>

namespace koral {

RowInserter::RowInserter(QSqlDatabase database,
                         QString table,
                         QStringList columns,
                         int rowsPerStatement)
    : m_database(std::move(database))
    , m_table(std::move(table))
    , m_columns(std::move(columns))
    , m_rowsPerStatement(rowsPerStatement)
    , m_sqlite(m_database.driverName() == u"QSQLITE")
    , m_fullBatch(m_database)
{ }

QString RowInserter::statement(int rows) const
{
    QString oneRow = QStringLiteral("(?");
    for (qsizetype i = 1; i < m_columns.size(); ++i)
        oneRow += QStringLiteral(", ?");
    oneRow += u')';
    QStringList values;
    for (int i = 0; i < rows; ++i)
        values.append(oneRow);
    return QStringLiteral("insert into ") + m_table + QStringLiteral(" (")
           + m_columns.join(QStringLiteral(", ")) + QStringLiteral(") values ")
           + values.join(QStringLiteral(", "));
}

QVariant RowInserter::storedValue(const QVariant &value) const
{
    if (!m_sqlite)
        return value;
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(Qt::ISODate);
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return value;
}

void RowInserter::add(const QVariantList &row)
{
    if (row.size() != m_columns.size())
        throw Error(QStringLiteral("%1: linha com %2 valores para %3 colunas.")
                        .arg(m_table)
                        .arg(row.size())
                        .arg(m_columns.size()));
    for (const QVariant &value : row)
        m_pending.append(storedValue(value));
    if (m_pending.size() == qsizetype(m_rowsPerStatement) * m_columns.size())
        flush();
}

void RowInserter::flush()
{
    if (m_pending.isEmpty())
        return;
    const int rows = int(m_pending.size() / m_columns.size());
    QSqlQuery partial(m_database);
    QSqlQuery *query = &partial;
    if (rows == m_rowsPerStatement) {
        if (!m_fullBatchPrepared) {
            if (!m_fullBatch.prepare(statement(rows)))
                throw Error(m_table + QStringLiteral(": ") + m_fullBatch.lastError().text());
            m_fullBatchPrepared = true;
        }
        query = &m_fullBatch;
    } else if (!partial.prepare(statement(rows))) {
        throw Error(m_table + QStringLiteral(": ") + partial.lastError().text());
    }
    for (qsizetype i = 0; i < m_pending.size(); ++i)
        query->bindValue(int(i), m_pending.at(i));
    if (!query->exec())
        throw Error(m_table + QStringLiteral(": ") + query->lastError().text());
    m_written += rows;
    m_pending.clear();
}

} // namespace koral

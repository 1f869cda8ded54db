/*
 * Feeds report rows from memory or from a query through the same open-then-fetch sequence, with
 * fetch returning false at the end. Field names resolve to column positions through a cache in the
 * base class. A query's names are set by open, so look up its fields only after that; a memory
 * list's are set at construction.
 */
#include "pipeline.h"

#include "base/error.h"
#include "db/query.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace koral {

int DataPipeline::fieldIndex(const QString &field) const
{
    auto found = m_index.constFind(field);
    if (found != m_index.constEnd())
        return *found;
    // The hit is cached under the caller's spelling: if "total" matches "Total" at 2, the next
    // "total" skips this scan.
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).compare(field, Qt::CaseInsensitive) == 0) {
            m_index.insert(field, int(i));
            return int(i);
        }
    }
    throw Error(QStringLiteral("Campo '%1' não encontrado nos dados do relatório.").arg(field));
}

void DataPipeline::setFields(const QStringList &names)
{
    // Reopening with the same names keeps the cache; different names may shift columns, so old
    // indexes must go.
    if (names != m_fields) {
        m_fields = names;
        m_index.clear();
    }
}

MemoryPipeline::MemoryPipeline(const QStringList &fields, QList<QList<QVariant>> rows)
    : m_names(fields)
    , m_rows(std::move(rows))
{
    setFields(fields);
}

void MemoryPipeline::open(const RowView *master)
{
    m_current = rowsForMaster && master ? rowsForMaster(*master) : m_rows;
    m_next = 0;
}

bool MemoryPipeline::fetch(QList<QVariant> &row)
{
    if (m_next >= m_current.size())
        return false;
    row = m_current.at(m_next++);
    return true;
}

QStringList MemoryPipeline::fieldNames() const
{
    return m_names;
}

QueryPipeline::QueryPipeline(Query &query)
    : m_query(query)
{ }

void QueryPipeline::open(const RowView *master)
{
    // Parameters may differ for each master row, so beforeOpen forces a new open; otherwise an
    // active query is only rewound.
    if (beforeOpen || !m_query.active()) {
        if (beforeOpen)
            beforeOpen(m_query, master);
        m_query.open();
    } else {
        m_query.first();
    }
    setFields(m_query.fieldNames());
    m_first = true;
}

bool QueryPipeline::fetch(QList<QVariant> &row)
{
    // open already stands on the first row, so advancing before the first fetch would skip it.
    if (!m_first)
        m_query.next();
    m_first = false;
    if (m_query.eof())
        return false;
    const QSqlQuery &sql = m_query.sqlQuery();
    const int count = m_query.record().count();
    row.resize(count);
    for (int i = 0; i < count; ++i)
        row[i] = sql.value(i);
    return true;
}

QStringList QueryPipeline::fieldNames() const
{
    return m_query.fieldNames();
}

} // namespace koral

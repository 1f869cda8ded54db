#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace koral {

class Query;

// The current row of a pipeline, as the layout reads it.
class RowView
{
public:
    virtual ~RowView() = default;
    virtual QVariant value(const QString &field) const = 0;
};

// Rows for a report, read once from the first to the last. A detail pipeline runs again for each
// row of its master: open receives the master's current row.
class DataPipeline
{
public:
    virtual ~DataPipeline() = default;
    virtual void open(const RowView *master) = 0;
    virtual bool fetch(QList<QVariant> &row) = 0;
    virtual QStringList fieldNames() const = 0;

    // Throws koral::Error naming the field when the pipeline has none of that name.
    int fieldIndex(const QString &field) const;

protected:
    void setFields(const QStringList &names);

private:
    QStringList m_fields;
    mutable QHash<QString, int> m_index;
};

// Rows held in memory: tests, benchmarks and small lists.
class MemoryPipeline : public DataPipeline
{
public:
    MemoryPipeline(const QStringList &fields, QList<QList<QVariant>> rows = {});
    void addRow(QList<QVariant> row) { m_rows.append(std::move(row)); }
    // For a detail: picks the rows for the master's current row.
    std::function<QList<QList<QVariant>>(const RowView &master)> rowsForMaster;

    void open(const RowView *master) override;
    bool fetch(QList<QVariant> &row) override;
    QStringList fieldNames() const override;

private:
    QStringList m_names;
    QList<QList<QVariant>> m_rows;
    QList<QList<QVariant>> m_current;
    qsizetype m_next = 0;
};

// A query's rows. beforeOpen sets the query's parameters, from the master's row for a detail.
class QueryPipeline : public DataPipeline
{
public:
    explicit QueryPipeline(Query &query);
    std::function<void(Query &, const RowView *master)> beforeOpen;

    void open(const RowView *master) override;
    bool fetch(QList<QVariant> &row) override;
    QStringList fieldNames() const override;

private:
    Query &m_query;
    bool m_first = true;
};

} // namespace koral

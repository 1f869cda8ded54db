#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVariant>

namespace koral {

class Query;

// The rows of an open query as a read-only table, for the search dialogs' grids.
class QueryTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    // Reads every row of the query (search lists are short) and keeps them.
    void load(Query &query);
    void clear();

    const QStringList &fieldNames() const { return m_fields; }
    QVariant value(int row, int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_fields;
    QList<QList<QVariant>> m_rows;
};

} // namespace koral

/*
 * Copies a query's result into memory and serves the grid from that copy, so the rows stay
 * readable whatever the query does next. Loading replaces field names and rows together within a
 * model reset, while clearing drops the rows alone, so columns and titles remain.
 */
#include "querytablemodel.h"

#include "db/query.h"
#include "framework/translationtable.h"

#include <QFont>
#include <QSqlQuery>
#include <QSqlRecord>

namespace koral {

void QueryTableModel::load(Query &query)
{
    // A reset makes attached views drop their current index, so the caller has to select a row
    // again afterwards.
    beginResetModel();
    m_fields = query.fieldNames();
    m_rows.clear();
    if (query.active()) {
        const int columns = int(m_fields.size());
        for (query.first(); !query.eof(); query.next()) {
            QList<QVariant> row(columns);
            for (int i = 0; i < columns; ++i)
                row[i] = query.sqlQuery().value(i);
            m_rows.append(std::move(row));
        }
        // Reading moved the query's cursor to the end; this puts it back on the first row.
        query.first();
    }
    endResetModel();
}

void QueryTableModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

QVariant QueryTableModel::value(int row, int column) const
{
    // Callers may pass -1 for no row. A column out of range also gives an invalid variant, through
    // QList::value.
    if (row < 0 || row >= m_rows.size())
        return QVariant();
    return m_rows.at(row).value(column);
}

int QueryTableModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int QueryTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant QueryTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    const QVariant cell = value(index.row(), index.column());
    // A database null can arrive as a typed variant; the view gets an invalid one and shows an
    // empty cell. value() returns it unchanged.
    return cell.isNull() ? QVariant() : cell;
}

QVariant QueryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The title in the windows' language; the field keeps its name.
    if (role == Qt::DisplayRole)
        return windowText(m_fields.value(section));
    // The header also uses this font to measure titles, so it affects the minimum width in
    // SearchDialog::fitColumns.
    if (role == Qt::FontRole) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return QVariant();
}

} // namespace koral

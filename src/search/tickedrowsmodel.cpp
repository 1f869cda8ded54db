#include "tickedrowsmodel.h"

#include "db/query.h"

#include <QColor>
#include <QFont>
#include <QSqlQuery>

namespace koral {

using namespace MultiSelectGrid;

namespace {

// SEL shows and stores "1" and "0".
const QString Ticked = QStringLiteral("1");
const QString Unticked = QStringLiteral("0");

} // namespace

void TickedRowsModel::load(Query &query)
{
    QList<QList<QVariant>> rows;
    if (query.active()) {
        const int columns = int(query.fieldNames().size());
        for (query.first(); !query.eof(); query.next()) {
            QList<QVariant> row(columns);
            for (int i = 0; i < columns; ++i)
                row[i] = query.sqlQuery().value(i);
            rows.append(std::move(row));
        }
        query.first();
    }
    setRows(query.fieldNames(), rows);
}

void TickedRowsModel::setRows(const QStringList &fieldNames, const QList<QList<QVariant>> &rows)
{
    beginResetModel();
    m_fields = fieldNames;
    m_rows = rows;
    endResetModel();
}

void TickedRowsModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void TickedRowsModel::setLayout(const MultiSelectLayout &layout, bool activePanelShown)
{
    beginResetModel();
    m_layout = layout;
    m_activePanelShown = activePanelShown;
    endResetModel();
}

QVariant TickedRowsModel::value(int row, int field) const
{
    if (row < 0 || row >= m_rows.size())
        return QVariant();
    return m_rows.at(row).value(field);
}

bool TickedRowsModel::isTicked(int row) const
{
    return m_layout.selField >= 0 && value(row, m_layout.selField).toString() == Ticked;
}

void TickedRowsModel::setTicked(int row, bool ticked)
{
    if (m_layout.selField < 0 || row < 0 || row >= m_rows.size())
        return;
    QVariant &cell = m_rows[row][m_layout.selField];
    const QString text = ticked ? Ticked : Unticked;
    if (cell.userType() == QMetaType::QString && cell.toString() == text)
        return;
    cell = text;
    const QModelIndex changed = index(row, TickColumn);
    Q_EMIT dataChanged(changed, changed, { Qt::CheckStateRole, Qt::EditRole });
}

template<typename Rule>
void TickedRowsModel::tickEveryRow(Rule rule)
{
    for (int row = 0; row < m_rows.size(); ++row)
        setTicked(row, rule(isTicked(row)));
}

void TickedRowsModel::selectAll()
{
    tickEveryRow([](bool) { return true; });
}

void TickedRowsModel::unselectAll()
{
    tickEveryRow([](bool) { return false; });
}

void TickedRowsModel::invertSelection()
{
    tickEveryRow([](bool ticked) { return !ticked; });
}

QStringList TickedRowsModel::tickedValues(int field) const
{
    QStringList values;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (isTicked(row))
            values.append(value(row, field).toString());
    }
    return values;
}

int TickedRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TickedRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TickedRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const int field = m_layout.binding.at(index.column());
    if (index.column() == TickColumn) {
        if (field < 0)
            return QVariant();
        if (role == Qt::CheckStateRole)
            return isTicked(index.row()) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::EditRole)
            return isTicked(index.row()) ? Ticked : Unticked;
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return QVariant();
    }
    switch (role) {
    case Qt::DisplayRole: {
        if (field < 0)
            return QVariant();
        const QVariant cell = value(index.row(), field);
        return cell.isNull() ? QVariant() : cell;
    }
    case Qt::ForegroundRole: {
        // Rows that are not active are red while the active panel shows; the selected row
        // takes the grid's highlight colours instead.
        const bool inactive = m_activePanelShown && m_layout.activeField >= 0
                              && value(index.row(), m_layout.activeField).toString() != Ticked;
        return QColor(inactive ? Qt::red : Qt::black);
    }
    default:
        return QVariant();
    }
}

bool TickedRowsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != TickColumn || m_layout.selField < 0)
        return false;
    if (role == Qt::CheckStateRole)
        setTicked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    else if (role == Qt::EditRole)
        setTicked(index.row(), value.toString() == Ticked);
    else
        return false;
    return true;
}

Qt::ItemFlags TickedRowsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The tick column is the only one the user changes.
    if (index.column() == TickColumn && m_layout.selField >= 0)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant TickedRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        // The tick column has no title.
        if (section == TickColumn || section < 0 || section >= ColumnCount)
            return QString();
        return m_fields.value(m_layout.binding.at(section));
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::FontRole: {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    default:
        return QVariant();
    }
}

} // namespace koral

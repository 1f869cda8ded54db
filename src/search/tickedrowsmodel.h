#pragma once

#include "multiselectsearch.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVariant>

namespace koral {

class Query;

// The rows of the multi-select search in memory, shown through the grid's eleven columns, with
// the ticks of the field SEL. Ticks change only these rows: nothing here ever writes to the
// database, and the next load reads SEL from the statement again.
class TickedRowsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    // Reads every row of the open query (search lists are short).
    void load(Query &query);
    void setRows(const QStringList &fieldNames, const QList<QList<QVariant>> &rows);
    void clear();
    // Which field each grid column shows, where SEL and the active field are, and whether rows
    // that are not active are drawn in red.
    void setLayout(const MultiSelectLayout &layout, bool activePanelShown);

    const QStringList &fieldNames() const { return m_fields; }
    QVariant value(int row, int field) const;

    bool isTicked(int row) const;
    void setTicked(int row, bool ticked);
    // "Selecionar Todos", "Desmarcar Todos" and "Inverter Seleção": every row, in the grid's
    // order.
    void selectAll();
    void unselectAll();
    void invertSelection();
    // The field's value, as text, of every ticked row in the statement's order.
    QStringList tickedValues(int field) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    template<typename Rule>
    void tickEveryRow(Rule rule);

    QStringList m_fields;
    QList<QList<QVariant>> m_rows;
    MultiSelectLayout m_layout = multiSelectLayout({}, false, {});
    bool m_activePanelShown = false;
};

} // namespace koral

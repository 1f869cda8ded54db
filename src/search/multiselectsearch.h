#pragma once

#include "searchdialog.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <optional>

namespace koral {

// The parameters of one call of the multi-select search dialog. Every call starts from these
// defaults: the dialog puts them back after each call.
struct TParametrosPesquisa
{
    QString Sql; // the caller's statement, without marker lines
    // 1-based; in multi-select mode counted after SEL (1 is the field right after it).
    QVariant ResultField = 1;
    QVariant DefaultField = 2; // 1-based position in the search panel's field list
    QVariant DefaultOperator = 3; // 1-based position in the operator list ("Contendo")
    QString nomeCampoAtivo; // upper case; the field holding 1 for active rows, empty for none
    pgStyle Style = pgWordSearch; // kept for the caller: the search panel always shows
    bool utilizaMultiplasSelecao = false;
};

// The grid of the dialog: the tick column, nine value columns and the hidden active column.
namespace MultiSelectGrid {
inline constexpr int TickColumn = 0;
inline constexpr int FirstValueColumn = 1;
inline constexpr int LastValueColumn = 9;
inline constexpr int ActiveColumn = 10;
inline constexpr int ColumnCount = 11;
inline constexpr int TickColumnWidth = 41;
} // namespace MultiSelectGrid

// The caller's statement wrapped for the dialog: "SELECT T.*  FROM (", the statement, ") T ",
// the WHERE marker and the ORDER BY marker.
QStringList multiSelectStatement(const QString &sql);

// The active field of a call: the one named, else ATIVO when the statement mentions it anywhere
// (in any case), else none.
QString activeFieldOf(const TParametrosPesquisa &parametros);

// The restriction the active boxes add at the end of the statement: the field equal to 1 (only
// "Ativos"), to 0 (only "Inativos"), or nothing (both). It continues the search condition with
// AND, or starts the WHERE clause when there is none. Empty when neither box is ticked too: the
// dialog refuses that search before it gets here.
QString activeRestriction(const QString &field, bool ativos, bool inativos, bool afterCondition);

// How the query's fields fill the grid, and whether the statement fits it at all.
struct MultiSelectLayout
{
    // The field shown by each grid column, -1 for none.
    std::array<int, MultiSelectGrid::ColumnCount> binding;
    std::array<bool, MultiSelectGrid::ColumnCount> shown;
    int selField = -1;
    int activeField = -1;
    QString activeFieldName; // as the query names it
    QStringList searchFields; // the search panel's field list: no SEL, no active field
    bool sizeToContent = false; // more than three value columns
    QString refusal; // why the statement does not fit; empty when it does
};

// Binds the fields as the grid expects them: in multi-select mode SEL first, in the tick column,
// and each later field in the column of its position; in single mode field i in column i + 1.
// The active field, when there is one, is the last field and shows only in the hidden column.
// A statement with more than nine fields besides SEL, without SEL first in multi-select mode, or
// whose active field is missing or not last, is refused.
MultiSelectLayout multiSelectLayout(const QStringList &fieldNames,
                                    bool multiSelect,
                                    const QString &activeField);

// The 0-based field of the answer, or nothing when ResultField is no position among the fields.
std::optional<int> resultFieldIndex(const QVariant &resultField, bool multiSelect, int fieldCount);

// A 1-based list position held in a Variant as a 0-based index; -1 (no selection) when it is not
// a number or falls outside the list.
int listIndex(const QVariant &position, int count);

} // namespace koral

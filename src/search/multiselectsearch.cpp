/*
 * Holds the decisions of the multi-select search as plain functions, without widgets or shared
 * state. They wrap the caller's statement so that conditions can follow it, choose the field that
 * marks active rows, and build the restriction on it. Once the query's field names are known, the
 * layout function maps them to grid columns or gives a reason for refusing them. The last two
 * functions turn 1-based positions held in variants into checked indexes.
 */
#include "multiselectsearch.h"

#include "framework/clausulas.h"

namespace koral {

namespace {

constexpr int MaxValueFields = MultiSelectGrid::LastValueColumn - MultiSelectGrid::TickColumn;

// Doubles any quote inside the name, so a"b becomes "a""b" and stays one identifier. The name is
// taken by value because replace changes it in place.
QString quotedName(QString name)
{
    return u'"' + name.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The last position of a name, compared in upper case; -1 when absent.
int lastPosition(const QStringList &names, const QString &upperName)
{
    // Searching from the end matters with duplicate names: SEL, NOME, SEL gives 2, which
    // multiSelectLayout refuses because SEL is not found at position 0.
    for (int i = int(names.size()) - 1; i >= 0; --i) {
        if (names.at(i).toUpper() == upperName)
            return i;
    }
    return -1;
}

} // namespace

QStringList multiSelectStatement(const QString &sql)
{
    // Because the statement becomes a subquery, a WHERE added after it applies to its result, even
    // when the statement has a WHERE of its own.
    return { QStringLiteral("SELECT T.*  FROM ("),
             sql,
             QStringLiteral(") T "),
             ClausulaWhere,
             ClausulaOrderBy };
}

QString activeFieldOf(const TParametrosPesquisa &parametros)
{
    if (!parametros.nomeCampoAtivo.isEmpty())
        return parametros.nomeCampoAtivo;
    if (parametros.Sql.toUpper().contains(u"ATIVO"))
        return QStringLiteral("ATIVO");
    return QString();
}

QString activeRestriction(const QString &field, bool ativos, bool inativos, bool afterCondition)
{
    if (ativos == inativos)
        return QString();
    const QString keyword = afterCondition ? QStringLiteral("AND") : QStringLiteral("WHERE");
    // For the field ATIVO with only the active box ticked, after a condition, this gives AND
    // "ATIVO" = 1. In standard SQL a quoted name must match in case too.
    return QStringLiteral("%1 %2 = %3").arg(keyword, quotedName(field), ativos ? u"1" : u"0");
}

MultiSelectLayout multiSelectLayout(const QStringList &fieldNames,
                                    bool multiSelect,
                                    const QString &activeField)
{
    using namespace MultiSelectGrid;
    // A refusal returns at once with the layout partly filled, so callers must test refusal before
    // using the rest.
    MultiSelectLayout layout;
    layout.binding.fill(-1);
    layout.shown.fill(false);
    const int count = int(fieldNames.size());
    const int offset = multiSelect ? 1 : 0; // the fields before the first value field

    if (multiSelect) {
        layout.selField = lastPosition(fieldNames, QStringLiteral("SEL"));
        if (layout.selField != 0) {
            layout.refusal = QStringLiteral("O primeiro campo da seleção múltipla deve ser SEL.");
            return layout;
        }
    }
    // This limit also keeps the binding loop below inside the array: ten fields with SEL fill
    // columns 0 to 9, nine without it fill 1 to 9.
    if (count - offset > MaxValueFields) {
        layout.refusal = QStringLiteral("A pesquisa mostra no máximo %1 campos além de SEL.")
                             .arg(MaxValueFields);
        return layout;
    }
    if (!activeField.isEmpty()) {
        layout.activeField = lastPosition(fieldNames, activeField.toUpper());
        // The second test covers what the first lets through: with no fields at all, -1 equals
        // count - 1, and with SEL as the lone field, SEL could pass as the active field.
        if (layout.activeField != count - 1 || layout.activeField < offset) {
            layout.refusal
                = QStringLiteral("O campo %1 deve ser o último da pesquisa.").arg(activeField);
            layout.activeField = -1;
            return layout;
        }
        layout.activeFieldName = fieldNames.at(layout.activeField);
        layout.binding[ActiveColumn] = layout.activeField;
    }

    // In multi-select mode SEL sits in the tick column, so field i goes to column i; in single
    // mode the tick column stays empty and field i goes to column i + 1.
    const int firstColumn = multiSelect ? 0 : 1;
    // The active field is bound twice, here and in ActiveColumn. For SEL, COD, NOME, ATIVO,
    // columns 0 to 3 get fields 0 to 3 and column 10 gets field 3; listed is 3, so value columns 1
    // and 2 show and column 3 stays hidden.
    for (int i = 0; i < count; ++i)
        layout.binding[firstColumn + i] = i;
    const int listed = layout.activeField >= 0 ? count - 1 : count; // the active field not shown
    for (int column = FirstValueColumn; column <= LastValueColumn; ++column)
        layout.shown[column] = column < firstColumn + listed;
    layout.shown[TickColumn] = multiSelect;

    for (int i = 0; i < count; ++i) {
        if (i != layout.selField && i != layout.activeField)
            layout.searchFields.append(fieldNames.at(i));
    }
    layout.sizeToContent = layout.searchFields.size() > 3;
    return layout;
}

std::optional<int> resultFieldIndex(const QVariant &resultField, bool multiSelect, int fieldCount)
{
    bool ok = false;
    const int position = resultField.toInt(&ok);
    if (!ok)
        return std::nullopt;
    // Counted after SEL in multi-select mode, from the first field otherwise.
    const int index = multiSelect ? position : position - 1;
    // Position 0 in multi-select mode would be SEL itself and is refused; position 1 gives index 1
    // there and index 0 in single mode.
    if (index < (multiSelect ? 1 : 0) || index >= fieldCount)
        return std::nullopt;
    return index;
}

int listIndex(const QVariant &position, int count)
{
    bool ok = false;
    const int index = position.toInt(&ok) - 1;
    // With five entries, position 3 gives 2, while 0, 6 and unconvertible text give -1.
    return ok && index >= 0 && index < count ? index : -1;
}

} // namespace koral

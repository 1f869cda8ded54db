#pragma once

#include "db/sqlcatalog.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace koral {

// How the search text is compared: upper case, lower case, or as typed.
enum class SearchCase { Upper, Lower, Identical };

// The parameter that carries the user's search text: the text never becomes SQL.
inline const QString SearchParameter = QStringLiteral("KORAL_PESQUISA");

// A search condition: the one line that follows the WHERE marker, and the value to bind to
// SearchParameter.
struct SearchCondition
{
    QString line;
    QString value;
};

// The caller's statement wrapped for a search dialog: "SELECT * FROM (", the statement, ")",
// the WHERE marker, the ORDER BY marker and, when orderField is not empty, ORDER BY that field.
QStringList searchStatement(const QString &sql, const QString &orderField, Dialect dialect);

// "WHERE <column> <operator> :KORAL_PESQUISA" for the field and operator ("Contendo", "Iniciado",
// "Finalizado", "=", "<", "<=", ">", ">=", "<>"), the value built from the text as Predicado
// builds its literal: blanks and control characters stripped at both ends, the case applied to
// a to z only, percent signs added for the three LIKE operators (the user's own % and _ keep
// their LIKE meaning).
SearchCondition searchCondition(const QString &field,
                                const QString &operador,
                                const QString &text,
                                SearchCase searchCase,
                                Dialect dialect);

// The statement with its condition line replaced: the WHERE marker and the old condition go,
// any sort stays, and the marker comes back followed by the new line.
QStringList withCondition(QStringList sql, const QString &conditionLine);

// The statement sorted by a clicked field: everything from the last ORDER BY marker gives way to
// the marker and ORDER BY the field in double quotes (inner quotes doubled).
QStringList orderedByField(QStringList sql, const QString &field);

// The comparison text of a condition, for callers that want text: the operator and the value as
// an SQL string literal, single quotes doubled, blanks and control characters stripped at both
// ends, followed by one blank.
QString Predicado(const QString &operador, const QString &valor);

// The title click of the word-search dialog on a flat statement S: its first "where" and
// "order by" (any case) split it into head, condition and ordering; the result sorts by the
// field, ascending first and flipping at each click on the same field, or drops the sort when
// the current ordering is exactly the quoted field.
QString ordenarPorColuna(const QString &S, const QString &fieldName);

// The pattern bound to the parameter WordSearch of the word-search dialog: a to z in upper case,
// stripped at both ends, with percent signs as the mode asks.
enum class WordSearchMode { Contains, StartsWith, EndsWith };
QString wordSearchPattern(const QString &text, WordSearchMode mode);

} // namespace koral

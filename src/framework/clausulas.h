#pragma once

#include <QString>
#include <QStringList>

namespace koral {

// The marker lines of statements that windows rewrite: a search condition is the one line after
// the WHERE marker, a sort everything after the ORDER BY marker.
inline const QString ClausulaWhere = QStringLiteral("/* Clausula WHERE */");
inline const QString ClausulaOrderBy = QStringLiteral("/* Clausula ORDER BY */");

// The statement sorted by a field: the last ORDER BY marker (not on the first line) and all
// after it give way to the marker and "ORDER BY" with the field's name in double quotes; a
// statement without that marker gains the WHERE marker first.
QStringList sortedByField(QStringList sql, const QString &fieldName);

} // namespace koral

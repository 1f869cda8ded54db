#include "clausulas.h"

namespace koral {

QStringList sortedByField(QStringList sql, const QString &fieldName)
{
    qsizetype marker = -1;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        if (sql.at(i).contains(ClausulaOrderBy))
            marker = i;
    }
    if (marker > 0)
        sql.erase(sql.begin() + marker, sql.end());
    else
        sql.append(ClausulaWhere);
    QString quoted = fieldName;
    quoted.replace(u'"', QStringLiteral("\"\""));
    sql.append(ClausulaOrderBy);
    sql.append(QStringLiteral("ORDER BY \"") + quoted + u'"');
    return sql;
}

} // namespace koral

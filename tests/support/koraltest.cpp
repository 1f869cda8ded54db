#include "koraltest.h"

#include "base/error.h"
#include "db/sqlcatalog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtGlobal>

namespace koraltest {

QString postgresAddress()
{
    return qEnvironmentVariable("KORAL_TEST_PG");
}

bool runningOnCi()
{
    return qEnvironmentVariable("CI").compare(u"true", Qt::CaseInsensitive) == 0;
}

QString filterListTable(const QSqlDatabase &database)
{
    if (koral::dialectOf(database) != koral::Dialect::Sqlite)
        return QStringLiteral("koral.clausula_in");
    // The library's own statements, so the table is the one its lists go to.
    for (const char *name : { "cria_clausula_in_sessao", "cria_indice_clausula_in_sessao" }) {
        const QString statement
            = koral::sqlStatement(QLatin1String(name), koral::Dialect::Sqlite).join(u'\n');
        QSqlQuery query(database);
        if (!query.exec(statement))
            throw koral::Error(statement + QStringLiteral(": ") + query.lastError().text());
    }
    return QStringLiteral("temp.clausula_in");
}

} // namespace koraltest

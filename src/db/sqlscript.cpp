#include "sqlscript.h"

#include "base/error.h"
#include "sqlitehostfunctions.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace koral {

void runSqlScript(const QSqlDatabase &database, const QString &script, const QString &what)
{
    if (database.driverName() == u"QSQLITE") {
        // QSQLITE runs only the first statement of a text; the native call runs them all.
        sqlite3 *db = sqliteHandle(database);
        char *message = nullptr;
        if (sqlite3_exec(db, script.toUtf8().constData(), nullptr, nullptr, &message)
            != SQLITE_OK) {
            const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
            sqlite3_free(message);
            throw Error(what + QStringLiteral(": ") + text);
        }
        return;
    }
    // The simple query protocol of PostgreSQL takes a whole script.
    QSqlQuery query(database);
    if (!query.exec(script))
        throw Error(what + QStringLiteral(": ") + query.lastError().text());
}

} // namespace koral

#pragma once

#include <QList>
#include <QString>

class QSqlDatabase;

namespace koral {

// One statement of a script: its text and the line of the script where it begins.
struct ScriptStatement
{
    QString text;
    int line = 0;
};

// Cuts a PostgreSQL script at the semicolons that end its statements: those inside quotes,
// quoted names, dollar-quoted bodies and comments do not count. Blank statements are left out.
QList<ScriptStatement> splitSqlScript(const QString &script);

// Runs a script of several statements (";"-separated, PL/pgSQL bodies included) on an open
// connection, one statement after the other, and stops at the first that fails. Throws
// koral::Error prefixed by what, naming that statement (its number, line and first line) with
// the database's text.
void runSqlScript(const QSqlDatabase &database, const QString &script, const QString &what);

} // namespace koral

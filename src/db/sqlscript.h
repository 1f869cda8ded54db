#pragma once

#include <QString>

class QSqlDatabase;

namespace koral {

// Runs a script of several statements (";"-separated, PL/pgSQL bodies included) on an open
// connection. Throws koral::Error with the database's text, prefixed by what.
void runSqlScript(const QSqlDatabase &database, const QString &script, const QString &what);

} // namespace koral

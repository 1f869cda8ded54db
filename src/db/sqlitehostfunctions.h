#pragma once

class QSqlDatabase;
struct sqlite3;

namespace koral {

// The host's server functions, registered in C++ on an open SQLite connection through its
// native handle: formata_cnpj, formata_rg_inscricao, permissao_empresa, pkg_koral_get_empresa,
// pkg_koral_set_empresa, set_nls_parameters, pkg_erro_mensagem_erro and the two
// pkg_inconsistencia_contabil routines. The current company lives with the connection.
// Each call throws koral::Error when the connection is not an open SQLite one.

// Registers those the connection does not have yet (all of them on a new connection).
void registerSqliteHostFunctions(const QSqlDatabase &database);

// Takes every function of that list off the connection, whoever registered it.
void unregisterSqliteHostFunctions(const QSqlDatabase &database);

// For a connection that outlives this code (the host's): the functions it has are used as they
// are, with their state; only the missing ones are added, and this code then stays loaded for
// the rest of the process, so that nothing the connection keeps can point into unloaded code.
void lendSqliteHostFunctions(const QSqlDatabase &database);

// Takes off what lendSqliteHostFunctions added and is still there. Never fails on an open SQLite
// connection: while a statement of it is running SQLite refuses, and the function stays, working.
void takeBackSqliteHostFunctions(const QSqlDatabase &database);

// The native handle of an open SQLite connection; throws koral::Error for any other.
sqlite3 *sqliteHandle(const QSqlDatabase &database);

} // namespace koral

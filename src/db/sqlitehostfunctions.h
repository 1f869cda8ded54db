#pragma once

class QSqlDatabase;
struct sqlite3;

namespace koral {

// Registers the host's server functions on an open SQLite connection, through its native
// handle: formata_cnpj, formata_rg_inscricao, permissao_empresa, pkg_koral_get_empresa,
// pkg_koral_set_empresa, set_nls_parameters, pkg_erro_mensagem_erro and the two
// pkg_inconsistencia_contabil routines. The current company lives with the connection.
// Throws koral::Error when the connection is not an open SQLite one.
void registerSqliteHostFunctions(const QSqlDatabase &database);

// Takes the functions off again, so that a connection that outlives this code (the host's, once
// the library is unloaded) holds nothing of it.
void unregisterSqliteHostFunctions(const QSqlDatabase &database);

// The native handle of an open SQLite connection; throws koral::Error for any other.
sqlite3 *sqliteHandle(const QSqlDatabase &database);

} // namespace koral

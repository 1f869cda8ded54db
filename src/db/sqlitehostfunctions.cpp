#include "sqlitehostfunctions.h"

#include "base/error.h"
#include "hostformats.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <optional>
#include <sqlite3.h>

namespace koral {

namespace {

// What the host's server keeps per database session.
struct SessionState
{
    std::optional<double> company;
};

QString textArgument(sqlite3_value *value)
{
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return QString();
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return QString::fromUtf8(text, sqlite3_value_bytes(value));
}

void resultText(sqlite3_context *context, const QString &text)
{
    if (text.isNull()) {
        sqlite3_result_null(context);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void formataCnpjFunction(sqlite3_context *context, int, sqlite3_value **args)
{
    resultText(context, formataCnpj(textArgument(args[0])));
}

void formataRgInscricaoFunction(sqlite3_context *context, int, sqlite3_value **args)
{
    resultText(
        context,
        formataRgInscricao(textArgument(args[0]), textArgument(args[1]), textArgument(args[2])));
}

// A statement on the function's own connection; null, with the error set as the function's
// result, when it cannot be prepared.
sqlite3_stmt *prepare(sqlite3_context *context, const char *sql)
{
    sqlite3 *db = sqlite3_context_db_handle(context);
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_result_error(context, sqlite3_errmsg(db), -1);
        return nullptr;
    }
    return statement;
}

void permissaoEmpresaFunction(sqlite3_context *context, int, sqlite3_value **args)
{
    sqlite3 *db = sqlite3_context_db_handle(context);
    sqlite3_stmt *statement
        = prepare(context, "select 1 from koral.empresas_permitidas where codigo_empresa = ?");
    if (!statement)
        return;
    sqlite3_bind_value(statement, 1, args[0]);
    const int step = sqlite3_step(statement);
    if (step == SQLITE_ROW || step == SQLITE_DONE)
        sqlite3_result_int(context, step == SQLITE_ROW ? 1 : 0);
    else
        sqlite3_result_error(context, sqlite3_errmsg(db), -1);
    sqlite3_finalize(statement);
}

void getEmpresaFunction(sqlite3_context *context, int, sqlite3_value **)
{
    const auto *state = static_cast<SessionState *>(sqlite3_user_data(context));
    if (state->company)
        sqlite3_result_double(context, *state->company);
    else
        sqlite3_result_null(context);
}

void setEmpresaFunction(sqlite3_context *context, int, sqlite3_value **args)
{
    auto *state = static_cast<SessionState *>(sqlite3_user_data(context));
    if (sqlite3_value_type(args[0]) == SQLITE_NULL)
        state->company.reset();
    else
        state->company = sqlite3_value_double(args[0]);
    sqlite3_result_null(context);
}

void nothingFunction(sqlite3_context *context, int, sqlite3_value **)
{
    sqlite3_result_null(context);
}

void mensagemErroFunction(sqlite3_context *context, int, sqlite3_value **args)
{
    const QString error = textArgument(args[0]);
    sqlite3 *db = sqlite3_context_db_handle(context);
    sqlite3_stmt *statement
        = prepare(context, "select padrao, mensagem from koral.erro_mensagem order by ordem");
    if (!statement)
        return;
    QString message;
    int step = SQLITE_DONE;
    while (!error.isNull() && (step = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto *pattern = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        if (sqlLike(error, QString::fromUtf8(pattern))) {
            message = QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)));
            break;
        }
    }
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        sqlite3_result_error(context, sqlite3_errmsg(db), -1);
    else
        resultText(context, message);
    sqlite3_finalize(statement);
}

void execFunction(sqlite3_context *context, const char *sql)
{
    sqlite3 *db = sqlite3_context_db_handle(context);
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        sqlite3_result_error(context, message ? message : sqlite3_errmsg(db), -1);
        sqlite3_free(message);
        return;
    }
    sqlite3_result_null(context);
}

void gravaInconsistenciaFunction(sqlite3_context *context, int, sqlite3_value **)
{
    execFunction(context,
                 "insert into koral_fis.inconsistencia_contabilizacao "
                 "(codigo_empresa, data, chave, especie, documento, descricao_erro) "
                 "select codigo_empresa, data, chave, especie, documento, descricao_erro "
                 "from koral_fis.inconsistencia_pendente");
}

void zeraInconsistenciaFunction(sqlite3_context *context, int, sqlite3_value **)
{
    execFunction(context, "delete from koral_fis.inconsistencia_pendente");
}

} // namespace

sqlite3 *sqliteHandle(const QSqlDatabase &database)
{
    if (!database.isOpen() || database.driverName() != u"QSQLITE")
        throw Error(
            QStringLiteral("As funções do servidor só se registram numa conexão SQLite aberta "
                           "(conexão \"%1\").")
                .arg(database.connectionName()));
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw Error(QStringLiteral("A conexão \"%1\" não expõe o SQLite nativo.")
                        .arg(database.connectionName()));
    return *static_cast<sqlite3 *const *>(handle.constData());
}

namespace {

struct Function
{
    const char *name;
    int arguments;
    int flags;
    void (*call)(sqlite3_context *, int, sqlite3_value **);
};

constexpr int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
// The company routines come last: they share the connection's state.
constexpr Function functions[] = {
    { "formata_cnpj", 1, pure, formataCnpjFunction },
    { "formata_rg_inscricao", 3, pure, formataRgInscricaoFunction },
    { "permissao_empresa", 1, SQLITE_UTF8, permissaoEmpresaFunction },
    { "set_nls_parameters", 0, SQLITE_UTF8, nothingFunction },
    { "pkg_erro_mensagem_erro", 1, SQLITE_UTF8, mensagemErroFunction },
    { "pkg_inconsistencia_contabil_grava_inconsistencia",
      0,
      SQLITE_UTF8,
      gravaInconsistenciaFunction },
    { "pkg_inconsistencia_contabil_zera_inconsistencia",
      0,
      SQLITE_UTF8,
      zeraInconsistenciaFunction },
    { "pkg_koral_set_empresa", 1, SQLITE_UTF8, setEmpresaFunction },
    { "pkg_koral_get_empresa", 0, SQLITE_UTF8, getEmpresaFunction },
};

} // namespace

void registerSqliteHostFunctions(const QSqlDatabase &database)
{
    sqlite3 *db = sqliteHandle(database);
    // The setter owns the state and frees it when the function goes (unregistered, replaced or
    // the connection closed); the getter only borrows it.
    auto *state = new SessionState;
    bool stateOwned = false;
    for (const Function &f : functions) {
        const bool setter = f.call == setEmpresaFunction;
        const bool company = setter || f.call == getEmpresaFunction;
        void (*destroy)(void *) = nullptr;
        if (setter)
            destroy = [](void *p) {
                delete static_cast<SessionState *>(p);
            };
        if (sqlite3_create_function_v2(db,
                                       f.name,
                                       f.arguments,
                                       f.flags,
                                       company ? state : nullptr,
                                       f.call,
                                       nullptr,
                                       nullptr,
                                       destroy)
            != SQLITE_OK) {
            // SQLite frees the state itself when the setter's registration fails.
            if (!stateOwned && !setter)
                delete state;
            throw Error(QStringLiteral("Não foi possível registrar a função %1 no SQLite: %2")
                            .arg(QLatin1String(f.name), QString::fromUtf8(sqlite3_errmsg(db))));
        }
        stateOwned = stateOwned || setter;
    }
}

void unregisterSqliteHostFunctions(const QSqlDatabase &database)
{
    sqlite3 *db = sqliteHandle(database);
    for (const Function &f : functions)
        sqlite3_create_function_v2(
            db, f.name, f.arguments, f.flags, nullptr, nullptr, nullptr, nullptr, nullptr);
}

} // namespace koral

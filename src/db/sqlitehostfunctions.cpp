#include "sqlitehostfunctions.h"

#include "base/error.h"
#include "hostformats.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <bitset>
#include <dlfcn.h>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <sqlite3.h>

namespace koral {

namespace {

// What the host's server keeps per database session.
struct SessionState
{
    std::optional<double> company;
};

// The companies the user may see, as last read, with what tells whether they may have changed
// since: the connection's own changes and the version of the file that holds them.
struct PermittedCompanies
{
    bool read = false;
    sqlite3_int64 changes = 0;
    unsigned int version = 0;
    std::unordered_set<double> codes;
};

// What each function registered by this code carries, freed by SQLite when the function goes
// (taken off, replaced or its connection closed).
struct Registration
{
    sqlite3 *db;
    int index; // in the table of functions
    bool lent; // on a connection that outlives this code
    std::shared_ptr<SessionState> state; // the company routines' own, shared by the two
    PermittedCompanies permitted; // the permission function's own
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

// The version of the file of the schema as the connection's open transaction reads it; none
// when no transaction reads the file (its version is only read when one starts).
std::optional<unsigned int> readVersion(sqlite3 *db, const char *schema)
{
    const int state = sqlite3_txn_state(db, schema);
    unsigned int version = 0;
    if ((state != SQLITE_TXN_READ && state != SQLITE_TXN_WRITE)
        || sqlite3_file_control(db, schema, SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
        return std::nullopt;
    return version;
}

// A company list calls the function for each of its companies: the permitted codes are read once
// in a transaction and read again when the transaction is another, the connection has changed
// rows since, or another connection has changed the file that holds them.
void permissaoEmpresaFunction(sqlite3_context *context, int, sqlite3_value **args)
{
    sqlite3 *db = sqlite3_context_db_handle(context);
    PermittedCompanies &permitted
        = static_cast<Registration *>(sqlite3_user_data(context))->permitted;
    const std::optional<unsigned int> version = readVersion(db, "koral");
    const sqlite3_int64 changes = sqlite3_total_changes64(db);
    if (!version || !permitted.read || permitted.changes != changes
        || permitted.version != *version) {
        sqlite3_stmt *statement
            = prepare(context, "select codigo_empresa from koral.empresas_permitidas");
        if (!statement)
            return;
        permitted.read = false;
        permitted.codes.clear();
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            if (sqlite3_column_type(statement, 0) != SQLITE_NULL)
                permitted.codes.insert(sqlite3_column_double(statement, 0));
        }
        sqlite3_finalize(statement);
        if (step != SQLITE_DONE) {
            sqlite3_result_error(context, sqlite3_errmsg(db), -1);
            return;
        }
        // Read in the statement's transaction, which lasts while the statement runs: the file's
        // version is known now.
        const std::optional<unsigned int> read = readVersion(db, "koral");
        permitted.read = read.has_value();
        permitted.changes = changes;
        permitted.version = read.value_or(0);
    }
    // Compared as the integer column compares: a number, or a text that reads as one.
    const int type = sqlite3_value_numeric_type(args[0]);
    const bool found = (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
                       && permitted.codes.count(sqlite3_value_double(args[0])) > 0;
    sqlite3_result_int(context, found ? 1 : 0);
}

void getEmpresaFunction(sqlite3_context *context, int, sqlite3_value **)
{
    const SessionState &state = *static_cast<Registration *>(sqlite3_user_data(context))->state;
    if (state.company)
        sqlite3_result_double(context, *state.company);
    else
        sqlite3_result_null(context);
}

void setEmpresaFunction(sqlite3_context *context, int, sqlite3_value **args)
{
    SessionState &state = *static_cast<Registration *>(sqlite3_user_data(context))->state;
    if (sqlite3_value_type(args[0]) == SQLITE_NULL)
        state.company.reset();
    else
        state.company = sqlite3_value_double(args[0]);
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

namespace {

constexpr int functionCount = int(std::size(functions));
using FunctionSet = std::bitset<functionCount>;

bool isCompanyRoutine(int index)
{
    return functions[index].call == setEmpresaFunction
           || functions[index].call == getEmpresaFunction;
}

using LentFunctions = std::map<sqlite3 *, FunctionSet>;

// The functions lent to each connection that outlives this code and still there; null until
// something is lent. Made only once this code stays loaded (keepThisCodeLoaded), and then never
// destroyed: a host may close its connection, and so drop what was lent to it, at process exit,
// after this code's static objects are gone. A plug-in that lent nothing is unloaded and leaves
// nothing behind.
LentFunctions *&lentFunctions()
{
    static LentFunctions *lent = nullptr;
    return lent;
}

// What was lent to the connection; none when nothing was.
FunctionSet lentTo(sqlite3 *db)
{
    const LentFunctions *lent = lentFunctions();
    if (!lent)
        return FunctionSet();
    const auto found = lent->find(db);
    return found == lent->end() ? FunctionSet() : found->second;
}

void forgetRegistration(void *data)
{
    const auto *registration = static_cast<Registration *>(data);
    if (registration->lent && lentFunctions()) {
        LentFunctions &lent = *lentFunctions();
        const auto found = lent.find(registration->db);
        if (found != lent.end()) {
            found->second.reset(std::size_t(registration->index));
            if (found->second.none())
                lent.erase(found);
        }
    }
    delete registration;
}

// SQLite cannot list a connection's functions: a call with the function's arity that prepares
// tells that it exists.
bool hasFunction(sqlite3 *db, const Function &f)
{
    QByteArray sql = QByteArray("select ") + f.name + '(';
    for (int i = 0; i < f.arguments; ++i)
        sql += i == 0 ? "?" : ",?";
    sql += ')';
    sqlite3_stmt *statement = nullptr;
    const int result = sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
    sqlite3_finalize(statement);
    if (result == SQLITE_OK)
        return true;
    const QByteArray message(sqlite3_errmsg(db));
    if (message.startsWith("no such function") || message.startsWith("wrong number of arguments"))
        return false;
    throw Error(QStringLiteral("Não foi possível verificar se a conexão tem a função %1: %2")
                    .arg(QLatin1String(f.name), QString::fromUtf8(message)));
}

// A function of this code may stay on a connection that outlives it: SQLite refuses to take a
// function off while a statement of the connection is running, which the host decides, and an
// unload without LibExit gives no later chance. So the code that implements it stays mapped for
// the rest of the process: a later dlclose of the plug-in only drops its reference. An
// executable never unloads, and there this does nothing.
void keepThisCodeLoaded()
{
    static bool kept = false;
    Dl_info info {};
    if (kept || !dladdr(reinterpret_cast<void *>(&keepThisCodeLoaded), &info) || !info.dli_fname)
        return;
    // The handle is never closed: the image stays anyway.
    kept = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

void takeOff(sqlite3 *db, int index)
{
    const Function &f = functions[index];
    sqlite3_create_function_v2(
        db, f.name, f.arguments, f.flags, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Registers the functions the connection does not have. The two company routines share their
// state and so come from one side only: when the connection has either, neither is added.
void provideMissing(const QSqlDatabase &database, bool lend)
{
    sqlite3 *db = sqliteHandle(database);
    const FunctionSet lentAlready = lentTo(db);
    FunctionSet missing;
    for (int i = 0; i < functionCount; ++i) {
        if (!lentAlready.test(std::size_t(i)) && !hasFunction(db, functions[i]))
            missing.set(std::size_t(i));
    }
    for (int i = 0; i < functionCount; ++i) {
        if (isCompanyRoutine(i) && !missing.test(std::size_t(i))) {
            for (int j = 0; j < functionCount; ++j) {
                if (isCompanyRoutine(j))
                    missing.reset(std::size_t(j));
            }
        }
    }
    if (missing.none())
        return;
    if (lend) {
        keepThisCodeLoaded();
        if (!lentFunctions())
            lentFunctions() = new LentFunctions;
    }

    const auto state = std::make_shared<SessionState>();
    FunctionSet added;
    for (int i = 0; i < functionCount; ++i) {
        if (!missing.test(std::size_t(i)))
            continue;
        const Function &f = functions[i];
        auto *registration
            = new Registration { db, i, lend, isCompanyRoutine(i) ? state : nullptr, {} };
        // SQLite frees the registration itself, also when the call fails.
        if (sqlite3_create_function_v2(db,
                                       f.name,
                                       f.arguments,
                                       f.flags,
                                       registration,
                                       f.call,
                                       nullptr,
                                       nullptr,
                                       forgetRegistration)
            != SQLITE_OK) {
            const QString reason = QString::fromUtf8(sqlite3_errmsg(db));
            for (int j = 0; j < functionCount; ++j) {
                if (added.test(std::size_t(j)))
                    takeOff(db, j);
            }
            throw Error(QStringLiteral("Não foi possível registrar a função %1 no SQLite: %2")
                            .arg(QLatin1String(f.name), reason));
        }
        added.set(std::size_t(i));
        if (lend)
            (*lentFunctions())[db].set(std::size_t(i));
    }
}

} // namespace

void registerSqliteHostFunctions(const QSqlDatabase &database)
{
    provideMissing(database, false);
}

void unregisterSqliteHostFunctions(const QSqlDatabase &database)
{
    sqlite3 *db = sqliteHandle(database);
    for (int i = 0; i < functionCount; ++i)
        takeOff(db, i);
}

void lendSqliteHostFunctions(const QSqlDatabase &database)
{
    provideMissing(database, true);
}

void takeBackSqliteHostFunctions(const QSqlDatabase &database)
{
    sqlite3 *db = sqliteHandle(database);
    // A copy: every function taken off leaves the list as SQLite frees its registration.
    const FunctionSet lent = lentTo(db);
    for (int i = 0; i < functionCount; ++i) {
        if (lent.test(std::size_t(i)))
            takeOff(db, i);
    }
}

} // namespace koral

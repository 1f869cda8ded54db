#include "hostdatabasekit.h"

#include "base/error.h"
#include "db/hostconnection.h"
#include "db/sqlscript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace koral {

namespace {

QString resourceText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Recurso interno ausente: %1").arg(path));
    return QString::fromUtf8(file.readAll());
}

QString uniqueConnectionName()
{
    return QStringLiteral("koral-kit-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

Error alreadyThere(const ConnectionAddress &address)
{
    return Error(
        QStringLiteral("O banco de dados %1 já tem os objetos do sistema; nada foi alterado. "
                       "Use --force para apagá-los e criá-los de novo.")
            .arg(address.toString()));
}

// How a transaction begins. Serialized ones of a database run one after the other: the next
// waits at its start until the one before has ended, and then sees what it did.
enum class Start { AsDriverBegins, Serialized };

// How long a serialized transaction on SQLite waits for the one before it.
constexpr int SerializedWaitMs = 30'000;

void begin(QSqlDatabase &db, const ConnectionAddress &address, Start start)
{
    QSqlQuery query(db);
    const auto run = [&](const QString &statement) {
        if (!query.exec(statement))
            throw Error(QStringLiteral("Não foi possível começar a transação em %1: %2")
                            .arg(address.toString(), query.lastError().text()));
    };
    const bool sqlite = address.engine == ConnectionAddress::Engine::Sqlite;
    if (start == Start::Serialized && sqlite) {
        // The driver's transaction takes the write lock only when it first writes, and one that
        // has read by then is answered "database is locked" at once, without waiting: this one
        // takes the lock as it begins, waiting for it.
        run(QStringLiteral("pragma busy_timeout = %1").arg(SerializedWaitMs));
        run(QStringLiteral("begin immediate"));
        return;
    }
    if (!db.transaction())
        throw Error(db.lastError().text());
    if (start == Start::Serialized) {
        // Released when the transaction ends, committed or not.
        run(QStringLiteral(
            "select pg_advisory_xact_lock(hashtext('koral.transacao_serializada'))"));
    }
}

// Runs work in one transaction on a connection of its own, closed afterwards; a failure rolls
// the transaction back and goes on to the caller.
void inTransaction(const ConnectionAddress &address,
                   const HostConnectionOptions &options,
                   Start start,
                   const std::function<void(QSqlDatabase &)> &work)
{
    const QString name = uniqueConnectionName();
    QSqlDatabase db = openHostDatabase(address, name, options);
    try {
        begin(db, address, start);
        work(db);
        if (!db.commit())
            throw Error(db.lastError().text());
    } catch (...) {
        db.rollback();
        db = QSqlDatabase();
        closeHostDatabase(name);
        throw;
    }
    db = QSqlDatabase();
    closeHostDatabase(name);
}

void inTransaction(const ConnectionAddress &address,
                   const HostConnectionOptions &options,
                   const std::function<void(QSqlDatabase &)> &work)
{
    inTransaction(address, options, Start::AsDriverBegins, work);
}

QString schemaCountStatement()
{
    return QStringLiteral("select count(*) from pg_namespace where nspname in "
                          "('koral', 'koral_fis', 'koral_mat', 'koral_ven')");
}

// The library's tables, all in schema koral.
const QStringList &libraryTables()
{
    static const QStringList tables { QStringLiteral("dados_termo_livro"),
                                      QStringLiteral("emissao_oficial_livro"),
                                      QStringLiteral("lote_livro") };
    return tables;
}

// Tables and views of the host that every database a kit made has, some of each schema: a
// database without one of them does not have the host's objects.
const QStringList &hostObjects()
{
    static const QStringList objects {
        QStringLiteral("koral.koral_session"),           QStringLiteral("koral.config_koral"),
        QStringLiteral("koral.empresas_permitidas"),     QStringLiteral("koral_fis.empresa"),
        QStringLiteral("koral_fis.v_nota_entrada_icms"), QStringLiteral("koral_mat.estado"),
        QStringLiteral("koral_ven.parametros")
    };
    return objects;
}

QString libraryScript(ConnectionAddress::Engine engine)
{
    return resourceText(engine == ConnectionAddress::Engine::Sqlite
                            ? QStringLiteral(":/hostdb/kits/library_sqlite.sql")
                            : QStringLiteral(":/hostdb/kits/library_postgres.sql"));
}

QString libraryFailure()
{
    return QStringLiteral("Erro ao criar os objetos do livro");
}

void createObjects(QSqlDatabase &db,
                   ConnectionAddress::Engine engine,
                   HostDatabaseKit::Objects objects,
                   const HostDatabaseKit::Fill &fill)
{
    const bool sqlite = engine == ConnectionAddress::Engine::Sqlite;
    runSqlScript(db,
                 resourceText(sqlite ? QStringLiteral(":/hostdb/kits/sqlite.sql")
                                     : QStringLiteral(":/hostdb/kits/postgres.sql")),
                 QStringLiteral("Erro ao criar os objetos"));
    if (objects == HostDatabaseKit::Objects::All)
        runSqlScript(db, libraryScript(engine), libraryFailure());
    runSqlScript(db,
                 resourceText(QStringLiteral(":/hostdb/kits/seed.sql")),
                 QStringLiteral("Erro ao gravar os dados de referência"));
    if (fill)
        fill(db);
}

Error withoutHostObjects(const ConnectionAddress &address)
{
    return Error(QStringLiteral("O banco de dados %1 não tem os objetos do sistema: use init-db "
                                "para criá-los; nada foi alterado.")
                     .arg(address.toString()));
}

// Whether a table or view exists; name is "schema.object", one of ours.
bool objectExists(const QSqlDatabase &db, ConnectionAddress::Engine engine, const QString &name)
{
    QSqlQuery query(db);
    if (engine == ConnectionAddress::Engine::Sqlite) {
        const QString schema = name.section(u'.', 0, 0);
        query.prepare(QStringLiteral("select count(*) from %1.sqlite_master "
                                     "where type in ('table', 'view') and name = ?")
                          .arg(schema));
        query.addBindValue(name.section(u'.', 1));
    } else {
        query.prepare(QStringLiteral("select count(*) from (select to_regclass(?) as object) o "
                                     "where object is not null"));
        query.addBindValue(name);
    }
    if (!query.exec() || !query.next())
        throw Error(query.lastError().text());
    return query.value(0).toInt() > 0;
}

// Columns the library's tables gained after they were first made: update() adds them to an older
// table, in the form the table's script gives them.
struct LibraryColumn
{
    const char *table;
    const char *column;
    const char *definition;
};
constexpr LibraryColumn AddedColumns[] = {
    { "emissao_oficial_livro",
      "situacao",
      "char(1) not null default 'C' check (situacao in ('P', 'C', 'A'))" },
    { "emissao_oficial_livro", "folha_encerramento", "integer" },
    { "emissao_oficial_livro", "sha256", "varchar(64)" },
    { "emissao_oficial_livro", "codigo_verificacao", "varchar(14)" },
    { "emissao_oficial_livro", "arquivo", "varchar(4096)" },
    { "dados_termo_livro", "cpf_contador", "varchar(11)" },
    { "lote_livro", "assinado_por", "varchar(255)" },
};

bool columnExists(const QSqlDatabase &db,
                  ConnectionAddress::Engine engine,
                  const QString &table,
                  const QString &column)
{
    QSqlQuery query(db);
    if (engine == ConnectionAddress::Engine::Sqlite)
        query.prepare(QStringLiteral("select count(*) from pragma_table_info(?, 'koral') "
                                     "where name = ?"));
    else
        query.prepare(QStringLiteral("select count(*) from information_schema.columns "
                                     "where table_schema = 'koral' and table_name = ? "
                                     "and column_name = ?"));
    query.addBindValue(table);
    query.addBindValue(column);
    if (!query.exec() || !query.next())
        throw Error(query.lastError().text());
    return query.value(0).toInt() > 0;
}

// The added columns an existing table of the library lacks, as "koral.table.column".
QStringList missingColumns(const QSqlDatabase &db, ConnectionAddress::Engine engine)
{
    QStringList missing;
    for (const LibraryColumn &added : AddedColumns) {
        const QString table = QLatin1String(added.table);
        if (objectExists(db, engine, QStringLiteral("koral.") + table)
            && !columnExists(db, engine, table, QLatin1String(added.column)))
            missing.append(QStringLiteral("koral.%1.%2").arg(table, QLatin1String(added.column)));
    }
    return missing;
}

void addColumns(const QSqlDatabase &db, const QStringList &columns)
{
    for (const QString &name : columns) {
        for (const LibraryColumn &added : AddedColumns) {
            if (name
                != QStringLiteral("koral.%1.%2")
                       .arg(QLatin1String(added.table), QLatin1String(added.column)))
                continue;
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("alter table koral.%1 add column %2 %3")
                                .arg(QLatin1String(added.table),
                                     QLatin1String(added.column),
                                     QLatin1String(added.definition))))
                throw Error(QStringLiteral("%1: %2").arg(name, query.lastError().text()));
        }
    }
}

// The triggers that hold the rules of the official runs' records, which came after their table:
// update() gives them to an older table, as "koral.trigger"; a table it creates has them.
QStringList missingRules(const QSqlDatabase &db, ConnectionAddress::Engine engine)
{
    const bool sqlite = engine == ConnectionAddress::Engine::Sqlite;
    if (!objectExists(db, engine, QStringLiteral("koral.emissao_oficial_livro")))
        return {};
    // On PostgreSQL the row trigger kept its name and checks more: the statement trigger that
    // came with the rules tells an older table.
    const QStringList triggers
        = sqlite ? QStringList { QStringLiteral("emissao_oficial_livro_pendente"),
                                 QStringLiteral("emissao_oficial_livro_sobreposta") }
                 : QStringList { QStringLiteral("emissao_oficial_livro_sem_truncate") };
    QStringList missing;
    for (const QString &trigger : triggers) {
        QSqlQuery query(db);
        query.prepare(sqlite ? QStringLiteral("select count(*) from koral.sqlite_master "
                                              "where type = 'trigger' and name = ?")
                             : QStringLiteral("select count(*) from pg_trigger t "
                                              "join pg_class c on c.oid = t.tgrelid "
                                              "join pg_namespace n on n.oid = c.relnamespace "
                                              "where n.nspname = 'koral' "
                                              "and c.relname = 'emissao_oficial_livro' "
                                              "and t.tgname = ?"));
        query.addBindValue(trigger);
        if (!query.exec() || !query.next())
            throw Error(query.lastError().text());
        if (query.value(0).toInt() == 0)
            missing.append(QStringLiteral("koral.") + trigger);
    }
    return missing;
}

// The folder taken exclusively: every connection holds a shared lock on its folder while it is
// open (openHostDatabase), so that files are swapped in only while none has them open. A reader
// that comes meanwhile waits for the swap. A file system without locks goes without.
class ExclusiveFolder
{
public:
    explicit ExclusiveFolder(const ConnectionAddress &address)
        : m_fd(::open(QFile::encodeName(address.folder).constData(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        // Readers that open and close one after the other leave moments between them.
        for (int attempt = 0; ::flock(m_fd, LOCK_EX | LOCK_NB) != 0; ++attempt) {
            if (errno != EWOULDBLOCK)
                return;
            if (attempt == 1000) {
                ::close(m_fd);
                m_fd = -1;
                throw Error(QStringLiteral("O banco de dados %1 está aberto por outro processo "
                                           "(livro-entradas janela ou imprimir); nada foi "
                                           "alterado. Feche-o e tente de novo.")
                                .arg(address.toString()));
            }
            QThread::msleep(10);
        }
    }
    ~ExclusiveFolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ExclusiveFolder(const ExclusiveFolder &) = delete;
    ExclusiveFolder &operator=(const ExclusiveFolder &) = delete;

private:
    int m_fd;
};

// Moves the new files over the old ones, each with rename(2). The old files are kept under
// other names until all four are in, to be put back if one cannot be moved. Journals beside the
// old files are left-overs of a process that stopped mid-write: they would be played back into
// the new files.
void swapFiles(const QDir &staging, const QDir &folder, const ConnectionAddress &address)
{
    const auto path = [](const QDir &dir, const QString &file) {
        return QFile::encodeName(dir.filePath(file));
    };
    QStringList kept;
    QStringList moved;
    try {
        for (const QString &schema : hostSchemas()) {
            const QString file = schema + QStringLiteral(".db");
            const QString old = schema + QStringLiteral(".antigo");
            if (QFileInfo::exists(folder.filePath(file))) {
                if (::link(path(folder, file).constData(), path(staging, old).constData()) != 0) {
                    const int error = errno;
                    throw Error(QStringLiteral("Não foi possível guardar %1 de \"%2\": %3")
                                    .arg(file, address.folder, qt_error_string(error)));
                }
                kept.append(schema);
            }
            if (::rename(path(staging, file).constData(), path(folder, file).constData()) != 0) {
                const int error = errno;
                throw Error(QStringLiteral("Não foi possível mover %1 para \"%2\": %3")
                                .arg(file, address.folder, qt_error_string(error)));
            }
            moved.append(schema);
        }
    } catch (...) {
        for (const QString &schema : std::as_const(moved)) {
            const QString file = schema + QStringLiteral(".db");
            if (kept.contains(schema))
                ::rename(path(staging, schema + QStringLiteral(".antigo")).constData(),
                         path(folder, file).constData());
            else
                ::unlink(path(folder, file).constData());
        }
        throw;
    }
    for (const QString &schema : hostSchemas()) {
        for (const char *suffix : { ".db-journal", ".db-wal", ".db-shm" })
            ::unlink(path(folder, schema + QLatin1String(suffix)).constData());
    }
}

// Builds the four files in a folder beside the target, then moves them into place: a failure
// leaves the target as it was.
void createSqlite(const ConnectionAddress &address,
                  bool force,
                  HostDatabaseKit::Objects objects,
                  const HostDatabaseKit::Fill &fill)
{
    const QFileInfo folderInfo(address.folder);
    bool createdFolder = false;
    if (!folderInfo.exists()) {
        if (!QFileInfo(folderInfo.absolutePath()).isDir())
            throw Error(QStringLiteral("Pasta não encontrada: \"%1\" (endereço %2).")
                            .arg(folderInfo.absolutePath(), address.toString()));
        if (!QDir().mkdir(address.folder))
            throw Error(
                QStringLiteral("Não foi possível criar a pasta \"%1\".").arg(address.folder));
        createdFolder = true;
    } else if (!folderInfo.isDir()) {
        throw Error(QStringLiteral("\"%1\" não é uma pasta (endereço %2).")
                        .arg(address.folder, address.toString()));
    }
    if (!force && HostDatabaseKit::objectsExist(address))
        throw alreadyThere(address);

    const QDir folder(address.folder);
    try {
        // A folder that stays in use is refused before the long part.
        {
            const ExclusiveFolder probe(address);
        }
        QTemporaryDir staging(folder.filePath(QStringLiteral(".criando-XXXXXX")));
        if (!staging.isValid())
            throw Error(QStringLiteral("Não foi possível criar uma pasta temporária em \"%1\": %2")
                            .arg(address.folder, staging.errorString()));
        ConnectionAddress stagingAddress = address;
        stagingAddress.folder = staging.path();
        HostConnectionOptions options;
        options.createMissingFiles = true;
        inTransaction(stagingAddress, options, [&](QSqlDatabase &db) {
            createObjects(db, address.engine, objects, fill);
        });
        const ExclusiveFolder exclusive(address);
        swapFiles(QDir(staging.path()), folder, address);
    } catch (...) {
        if (createdFolder)
            QDir(address.folder).removeRecursively();
        throw;
    }
}

void createPostgres(const ConnectionAddress &address,
                    bool force,
                    HostDatabaseKit::Objects objects,
                    const HostDatabaseKit::Fill &fill)
{
    inTransaction(address, {}, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        // The server's notices (what a cascade drops) are no news to the user.
        if (!query.exec(QStringLiteral("set local client_min_messages = warning"))
            || !query.exec(schemaCountStatement()) || !query.next())
            throw Error(query.lastError().text());
        if (query.value(0).toInt() > 0) {
            if (!force)
                throw alreadyThere(address);
            runSqlScript(db,
                         QStringLiteral("drop schema if exists koral, koral_fis, koral_mat, "
                                        "koral_ven cascade"),
                         QStringLiteral("Erro ao apagar os objetos"));
        }
        createObjects(db, address.engine, objects, fill);
    });
}

} // namespace

void HostDatabaseKit::create(const ConnectionAddress &address,
                             bool force,
                             const Fill &fill,
                             Objects objects)
{
    if (address.engine == ConnectionAddress::Engine::Sqlite)
        createSqlite(address, force, objects, fill);
    else
        createPostgres(address, force, objects, fill);
}

// One transaction on either engine. On SQLite only the file of schema koral is written, in
// place: SQLite's own locking keeps readers of other processes apart, and a rollback leaves
// the file as it was. The folder is never created here. Updates of one database run one after
// the other: a second finds what the first created.
QStringList HostDatabaseKit::update(const ConnectionAddress &address)
{
    const bool sqlite = address.engine == ConnectionAddress::Engine::Sqlite;
    if (sqlite) {
        for (const QString &schema : hostSchemas()) {
            if (!QFileInfo::exists(QDir(address.folder).filePath(schema + QStringLiteral(".db"))))
                throw withoutHostObjects(address);
        }
    }
    QStringList created;
    inTransaction(address, {}, Start::Serialized, [&](QSqlDatabase &db) {
        if (!sqlite) {
            // The notices of "if not exists" are no news to the user.
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("set local client_min_messages = warning")))
                throw Error(query.lastError().text());
        }
        for (const QString &object : hostObjects()) {
            if (!objectExists(db, address.engine, object))
                throw withoutHostObjects(address);
        }
        QStringList missing;
        for (const QString &table : libraryTables()) {
            const QString name = QStringLiteral("koral.") + table;
            if (!objectExists(db, address.engine, name))
                missing.append(name);
        }
        // Columns first: the script's indexes and triggers name them.
        const QStringList columns = missingColumns(db, address.engine);
        missing += columns;
        missing += missingRules(db, address.engine);
        if (missing.isEmpty())
            return;
        addColumns(db, columns);
        runSqlScript(db, libraryScript(address.engine), libraryFailure());
        created = missing;
    });
    return created;
}

bool HostDatabaseKit::hasLibraryObjects(const QSqlDatabase &db, ConnectionAddress::Engine engine)
{
    for (const QString &table : libraryTables()) {
        if (!objectExists(db, engine, QStringLiteral("koral.") + table))
            return false;
    }
    return missingColumns(db, engine).isEmpty() && missingRules(db, engine).isEmpty();
}

bool HostDatabaseKit::objectsExist(const ConnectionAddress &address)
{
    if (address.engine == ConnectionAddress::Engine::Sqlite) {
        for (const QString &schema : hostSchemas()) {
            if (QFileInfo::exists(QDir(address.folder).filePath(schema + QStringLiteral(".db"))))
                return true;
        }
        return false;
    }
    bool exist = false;
    inTransaction(address, {}, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        if (!query.exec(schemaCountStatement()) || !query.next())
            throw Error(query.lastError().text());
        exist = query.value(0).toInt() > 0;
    });
    return exist;
}

} // namespace koral

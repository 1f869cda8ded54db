#include "hostconnection.h"

#include "base/error.h"
#include "sqlitehostfunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace koral {

namespace {

// How much of each schema's file SQLite may map: more than a host's files hold.
constexpr qint64 MemoryMapBytes = qint64(1) << 30;

// The shared locks on their folders that the SQLite connections hold, by connection name.
QHash<QString, int> &folderLocks()
{
    static QHash<QString, int> locks;
    return locks;
}

QMutex &folderLocksMutex()
{
    static QMutex mutex;
    return mutex;
}

// Every connection holds a shared lock on its folder while it is open, and the kits swap new
// files in only under an exclusive one: a connection never has its files replaced under it, and
// it never attaches files of two different sets. The swap is a matter of moments: wait for it.
// A file system without locks leaves the connection unlocked.
void lockFolder(const QString &connectionName, const ConnectionAddress &address)
{
    const int fd
        = ::open(QFile::encodeName(address.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    for (int attempt = 0;; ++attempt) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK || attempt == 1000) {
            const bool busy = errno == EWOULDBLOCK;
            ::close(fd);
            if (!busy)
                return;
            throw Error(QStringLiteral("O banco de dados %1 está sendo recriado por outro "
                                       "processo; tente de novo.")
                            .arg(address.toString()));
        }
        QThread::msleep(10);
    }
    const QMutexLocker locker(&folderLocksMutex());
    folderLocks().insert(connectionName, fd);
}

void unlockFolder(const QString &connectionName)
{
    const QMutexLocker locker(&folderLocksMutex());
    const auto lock = folderLocks().constFind(connectionName);
    if (lock == folderLocks().cend())
        return;
    ::close(*lock);
    folderLocks().erase(lock);
}

void openSqlite(QSqlDatabase &db,
                const ConnectionAddress &address,
                const HostConnectionOptions &options)
{
    const QDir folder(address.folder);
    if (!QFileInfo(address.folder).isDir())
        throw Error(QStringLiteral("Pasta do banco de dados não encontrada: \"%1\" (endereço %2).")
                        .arg(address.folder, address.toString()));
    if (!options.createMissingFiles) {
        for (const QString &schema : hostSchemas()) {
            if (!QFileInfo::exists(folder.filePath(schema + QStringLiteral(".db"))))
                throw Error(
                    QStringLiteral("O banco de dados %1 não tem o arquivo %2.db: crie-o com "
                                   "\"livro-entradas init-db %1\".")
                        .arg(address.toString(), schema));
        }
    }
    db.setDatabaseName(QStringLiteral(":memory:"));
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open())
        throw Error(QStringLiteral("Não foi possível abrir o SQLite em memória: %1")
                        .arg(db.lastError().text()));
    QSqlQuery attach(db);
    for (const QString &schema : hostSchemas()) {
        // The schema name is one of ours; only the path travels as a parameter.
        attach.prepare(QStringLiteral("attach database ? as ") + schema);
        attach.addBindValue(folder.absoluteFilePath(schema + QStringLiteral(".db")));
        if (!attach.exec())
            throw Error(QStringLiteral("Não foi possível abrir %1.db em %2: %3")
                            .arg(schema, address.toString(), attach.lastError().text()));
    }
    // The files are read through memory maps rather than a system call per page: the book of a
    // large month reads its documents a quarter faster. The mapped pages are the files' own, shared
    // with the system's cache. An SQLite built without maps keeps reading as before.
    for (const QString &schema : hostSchemas())
        QSqlQuery(db).exec(
            QStringLiteral("pragma %1.mmap_size = %2").arg(schema).arg(MemoryMapBytes));
    // The library's records and the batches' books are written in koral by many processes while
    // others read books that join its tables: with a write-ahead log, a reader never keeps a
    // writer waiting (a book stopped mid-read would otherwise stop every record). The mode stays
    // with the file; the kits drop a log left beside files they replace.
    QSqlQuery(db).exec(QStringLiteral("pragma koral.journal_mode = wal"));
    registerSqliteHostFunctions(db);
}

void openPostgres(QSqlDatabase &db,
                  const ConnectionAddress &address,
                  const HostConnectionOptions &options)
{
    db.setHostName(address.host);
    db.setPort(address.port);
    db.setUserName(address.user);
    db.setDatabaseName(address.database);
    if (!options.password.isEmpty())
        db.setPassword(options.password);
    db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=livro-entradas"));
    if (!db.open())
        throw Error(QStringLiteral("Não foi possível conectar ao banco %1: %2")
                        .arg(address.toString(), db.lastError().text().trimmed()));
}

} // namespace

const QStringList &hostSchemas()
{
    static const QStringList schemas { QStringLiteral("koral"),
                                       QStringLiteral("koral_fis"),
                                       QStringLiteral("koral_mat"),
                                       QStringLiteral("koral_ven") };
    return schemas;
}

QSqlDatabase openHostDatabase(const ConnectionAddress &address,
                              const QString &connectionName,
                              const HostConnectionOptions &options)
{
    const bool sqlite = address.engine == ConnectionAddress::Engine::Sqlite;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(
            sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), connectionName);
        if (!db.isValid()) {
            const QString driver = db.driverName();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName);
            throw Error(QStringLiteral("O driver %1 do Qt SQL não está instalado.").arg(driver));
        }
        try {
            if (sqlite) {
                lockFolder(connectionName, address);
                openSqlite(db, address, options);
            } else {
                openPostgres(db, address, options);
            }
            return db;
        } catch (...) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName);
            unlockFolder(connectionName);
            throw;
        }
    }
}

void closeHostDatabase(const QString &connectionName)
{
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    unlockFolder(connectionName);
}

} // namespace koral

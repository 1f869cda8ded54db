#include "outputtarget.h"

#include "base/error.h"
#include "database.h"
#include "namedlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>
#include <sys/stat.h>

namespace koral {

namespace {

Error refused(const QString &path, const QString &reason)
{
    return Error(QStringLiteral("Não é possível gravar em %1: %2").arg(path, reason));
}

// Empty on any failure of stat, not just a missing file: a dangling link or a folder without
// search permission gives the same answer. stat follows links, so the result describes the target.
std::optional<struct stat> statOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

// What a file that exists is, when it is not a regular file; empty for a regular file.
QString notRegular(const struct stat &info)
{
    if (S_ISREG(info.st_mode))
        return QString();
    // These phrases have no final period because checkKind uses them both alone and after "aponta
    // para ..., que".
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("é uma pasta, não um arquivo");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return QStringLiteral("é um dispositivo, não um arquivo comum");
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("é um pipe nomeado (FIFO), não um arquivo comum");
    if (S_ISSOCK(info.st_mode))
        return QStringLiteral("é um soquete, não um arquivo comum");
    return QStringLiteral("não é um arquivo comum");
}

// The path a write lands on: a link's target, as the file devices follow it.
QString landingPath(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return info.absoluteFilePath();
    // Canonical only when the target exists; a dangling link falls back to the target it names.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

// A path with its folder made canonical, for files that may not exist yet.
QString canonicalPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    // Only the folder can be resolved for a missing file: with /a a link to /b, /a/new.db becomes
    // /b/new.db.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                            : QDir(folder).filePath(info.fileName());
}

void checkKind(const QString &path)
{
    if (path.trimmed().isEmpty())
        throw Error(QStringLiteral("O arquivo de saída não foi informado."));
    const QFileInfo link(path);
    const std::optional<struct stat> target = statOf(path);
    if (target) {
        const QString kind = notRegular(*target);
        if (kind.isEmpty())
            return;
        if (link.isSymLink())
            throw refused(path,
                          QStringLiteral("aponta para %1, que %2.").arg(landingPath(path), kind));
        throw refused(path, kind + u'.');
    }
    // Reached only when stat failed. For a dangling link the folder that matters is the target's:
    // out.pdf pointing to /b/x.pdf needs /b, not the link's own folder.
    const QString folder = QFileInfo(landingPath(path)).absolutePath();
    const std::optional<struct stat> folderInfo = statOf(folder);
    if (!folderInfo) {
        if (!QFileInfo::exists(folder))
            throw refused(path, QStringLiteral("a pasta %1 não existe.").arg(folder));
        return; // unreadable: the writer names the system's reason
    }
    if (!S_ISDIR(folderInfo->st_mode))
        throw refused(path, QStringLiteral("%1 não é uma pasta.").arg(folder));
}

bool sameFile(const QString &target,
              const std::optional<struct stat> &targetInfo,
              const QString &other)
{
    const std::optional<struct stat> otherInfo = statOf(other);
    // Device and inode together identify a file, so hard links match too, which no comparison of
    // paths would show.
    if (targetInfo && otherInfo)
        return targetInfo->st_dev == otherInfo->st_dev && targetInfo->st_ino == otherInfo->st_ino;
    return canonicalPath(target) == canonicalPath(other);
}

void checkDatabaseFiles(const QString &path, const QString &connectionName)
{
    if (connectionName.isEmpty() || !QSqlDatabase::contains(connectionName))
        return;
    // The false keeps Qt from opening a closed connection just for this check.
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen() || db.driver()->dbmsType() != QSqlDriver::SQLite)
        return;
    QSqlQuery list(db);
    list.setForwardOnly(true);
    // Without the list no file can be ruled out, so a failure refuses the path instead of letting
    // it pass.
    if (!list.exec(QStringLiteral("pragma database_list")))
        throw refused(path,
                      QStringLiteral("os arquivos do banco de dados não puderam ser lidos (%1).")
                          .arg(list.lastError().text()));
    // Resolved before comparing, so that a dangling link to a companion not yet created is matched
    // by its target's path, not its own.
    const QString target = landingPath(path);
    const std::optional<struct stat> targetInfo = statOf(target);
    while (list.next()) {
        const QString schema = list.value(1).toString();
        const QString file = list.value(2).toString();
        if (file.isEmpty()) // in memory, or a temporary database
            continue;
        // Companions count even while absent, since SQLite may create them later: for lib.db,
        // lib.db-wal is refused before it exists.
        for (const char *suffix : { "", "-journal", "-wal", "-shm" }) {
            if (sameFile(target, targetInfo, file + QLatin1String(suffix)))
                throw refused(path,
                              QStringLiteral("é um arquivo do banco de dados aberto (%1, %2).")
                                  .arg(schema, file + QLatin1String(suffix)));
        }
        // The official runs' lock lives in a file beside the koral schema's: a file written
        // over it drops the locks of the runs printing now.
        if (schema == u"koral") {
            const QString locks = namedLockFile(file);
            if (sameFile(target, targetInfo, locks))
                throw refused(path,
                              QStringLiteral("é o arquivo de travas das emissões oficiais do "
                                             "banco de dados aberto (%1, %2).")
                                  .arg(schema, locks));
        }
    }
}

} // namespace

void checkOutputTarget(const QString &path, const QString &connectionName)
{
    checkKind(path);
    checkDatabaseFiles(path, connectionName);
}

void checkOutputTarget(const QString &path, Database &database)
{
    // A component that is not connected passes an empty name, which leaves only the check of the
    // path itself.
    checkOutputTarget(path,
                      database.connected() ? database.connection().connectionName() : QString());
}

void checkLibraryOutputTarget(const QString &path)
{
    Database *database = Database::find(QStringLiteral("Data_Base"));
    if (database)
        checkOutputTarget(path, *database);
    else
        checkOutputTarget(path);
}

} // namespace koral

#include "namedlock.h"

#include "base/error.h"
#include "database.h"
#include "query.h"
#include "statementwait.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace koral {

namespace {

// What this process holds: the server's locks by connection, name and mode (a session's lock
// counts again for the session that holds it, so a second take is told apart here), and the
// locks of an embedded database that has no file (-1: exclusive, else how many share it).
QMutex heldMutex;
QSet<QString> heldOnServer;
QHash<QString, int> heldInMemory;

QString modeTag(NamedLock::Mode mode)
{
    return mode == NamedLock::Mode::Shared ? QStringLiteral("S") : QStringLiteral("X");
}

// The answer of a statement about the name on the server.
QString serverAnswer(Database &database,
                     const QString &statement,
                     const QString &column,
                     const QString &name)
{
    Query query;
    query.setDatabaseName(database.databaseName());
    query.loadSql(statement);
    query.paramByName(QStringLiteral("nome")).setAsString(name);
    query.open();
    const QString answer = query.fieldByName(column).asString().trimmed();
    query.close();
    return answer;
}

bool yes(const QString &answer)
{
    return answer == u"1" || answer.compare(u"true", Qt::CaseInsensitive) == 0
           || answer.compare(u"t", Qt::CaseInsensitive) == 0;
}

// The file of the embedded database's koral schema; empty when it lives in memory.
QString koralFile(Database &database)
{
    Query where;
    where.setDatabaseName(database.databaseName());
    where.loadSql(QStringLiteral("arquivo_koral"));
    where.open();
    const QString file
        = where.isEmpty() ? QString() : where.fieldByName(QStringLiteral("arquivo")).asString();
    where.close();
    return file;
}

// Where in the lock file a name's byte lies: a 62-bit number made from the name, so that two
// names practically never share one.
off_t offsetOf(const QString &name)
{
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(digest.at(i));
    return off_t(value & 0x3fff'ffff'ffff'ffffULL);
}

struct flock byteOf(const QString &name, short type)
{
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = offsetOf(name);
    range.l_len = 1;
    return range;
}

int openLockFile(const QString &path)
{
    const int file
        = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (file < 0)
        throw Error(QStringLiteral("Não foi possível abrir o arquivo de travas %1: %2.")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return file;
}

} // namespace

QString namedLockFile(const QString &koralFile)
{
    return QFileInfo(koralFile).absoluteFilePath() + QStringLiteral(".emissoes.lock");
}

NamedLock::NamedLock(Database &database, QString name, Mode mode)
    : m_database(database)
    , m_name(std::move(name))
    , m_mode(mode)
{ }

std::unique_ptr<NamedLock> NamedLock::tryTake(Database &database, const QString &name, Mode mode)
{
    std::unique_ptr<NamedLock> lock(new NamedLock(database, name, mode));
    if (database.dialect() != Dialect::Sqlite) {
        const QString key
            = database.connection().connectionName() + u'|' + modeTag(mode) + u'|' + name;
        const QMutexLocker locker(&heldMutex);
        if (heldOnServer.contains(key))
            return nullptr;
        const QString statement = mode == Mode::Shared ? QStringLiteral("trava_nome_compartilhada")
                                                       : QStringLiteral("trava_nome");
        if (!yes(serverAnswer(database, statement, QStringLiteral("travada"), name)))
            return nullptr;
        heldOnServer.insert(key);
        lock->m_heldKey = key;
        return lock;
    }
    const QString koral = koralFile(database);
    if (koral.isEmpty()) {
        // A database in memory is this process's alone.
        const QMutexLocker locker(&heldMutex);
        const int holders = heldInMemory.value(name);
        if (holders < 0 || (holders > 0 && mode == Mode::Exclusive))
            return nullptr;
        heldInMemory.insert(name, mode == Mode::Exclusive ? -1 : holders + 1);
        lock->m_heldKey = name;
        return lock;
    }
    // One open file per lock: the system keeps the locks of two open files apart, also in one
    // process, and drops the lock with its file.
    const QString path = namedLockFile(koral);
    lock->m_file = openLockFile(path);
    struct flock range = byteOf(name, mode == Mode::Shared ? F_RDLCK : F_WRLCK);
    if (::fcntl(lock->m_file, F_OFD_SETLK, &range) != 0) {
        const int reason = errno;
        if (reason == EAGAIN || reason == EACCES)
            return nullptr;
        throw Error(QStringLiteral("Não foi possível travar %1 em %2: %3.")
                        .arg(name, path, QString::fromLocal8Bit(std::strerror(reason))));
    }
    return lock;
}

bool NamedLock::isHeld(Database &database, const QString &name)
{
    if (database.dialect() != Dialect::Sqlite)
        return serverAnswer(
                   database, QStringLiteral("nome_travado"), QStringLiteral("travas"), name)
                   .toLongLong()
               > 0;
    const QString koral = koralFile(database);
    if (koral.isEmpty()) {
        const QMutexLocker locker(&heldMutex);
        return heldInMemory.value(name) != 0;
    }
    const QString path = namedLockFile(koral);
    const int file = openLockFile(path);
    struct flock range = byteOf(name, F_WRLCK);
    const int result = ::fcntl(file, F_OFD_GETLK, &range);
    const int reason = errno;
    ::close(file);
    if (result != 0)
        throw Error(QStringLiteral("Não foi possível ver a trava %1 em %2: %3.")
                        .arg(name, path, QString::fromLocal8Bit(std::strerror(reason))));
    return range.l_type != F_UNLCK;
}

NamedLock::~NamedLock()
{
    if (m_file >= 0) {
        ::close(m_file);
        return;
    }
    // Asked for and not taken: nothing to give back.
    if (m_heldKey.isEmpty())
        return;
    const QMutexLocker locker(&heldMutex);
    if (m_database.dialect() == Dialect::Sqlite) {
        const int holders = heldInMemory.value(m_heldKey);
        if (holders <= 1)
            heldInMemory.remove(m_heldKey);
        else
            heldInMemory.insert(m_heldKey, holders - 1);
        return;
    }
    heldOnServer.remove(m_heldKey);
    const UnwatchedStatements cleanUp;
    try {
        serverAnswer(m_database,
                     m_mode == Mode::Shared ? QStringLiteral("libera_nome_compartilhada")
                                            : QStringLiteral("libera_nome"),
                     QStringLiteral("liberada"),
                     m_name);
    } catch (const Error &) {
        // A session that broke has no locks left to release.
    }
}

} // namespace koral

#pragma once

// What a running tool is doing, read from /proc: the processes it started and the files it has
// open, so that a test can act at a chosen moment of a run without guessing its timing.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QThread>

#include <functional>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace processwatch {

// Asks until the answer is yes or the deadline passes (generous: a loaded machine is slow, and
// the answer is what the test checks, never the time it took).
inline bool waitFor(const std::function<bool()> &condition, int deadlineMs = 120'000)
{
    const QDeadlineTimer deadline(deadlineMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::usleep(500);
    }
    return true;
}

// The processes whose parent is the process.
inline QList<pid_t> childrenOf(qint64 parent)
{
    QList<pid_t> children;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &name : processes) {
        bool number = false;
        const pid_t pid = pid_t(name.toLongLong(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == parent)
            children.append(pid);
    }
    return children;
}

// The arguments a process was started with.
inline QStringList argumentsOf(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    for (const QByteArray &argument : file.readAll().split('\0'))
        arguments.append(QString::fromLocal8Bit(argument));
    return arguments;
}

// The size of a file the process has open for writing in the folder (a book being written,
// named or not), or -1 when it has none.
inline qint64 fileBeingWritten(qint64 pid, const QString &folder)
{
    const QByteArray inFolder = QFile::encodeName(QFileInfo(folder).canonicalFilePath()) + '/';
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(pid);
    const QStringList names
        = QDir(descriptors).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QByteArray link = QFile::encodeName(descriptors + u'/' + name);
        char target[4096];
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        if (length <= 0 || !QByteArray(target, length).startsWith(inFolder))
            continue;
        QFile flags(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(name));
        if (!flags.open(QIODevice::ReadOnly))
            continue;
        // "flags:\t0100001": the access mode is in the last octal digit.
        for (const QByteArray &line : flags.readAll().split('\n')) {
            if (line.startsWith("flags:")
                && (line.trimmed().right(1) == "1" || line.trimmed().right(1) == "2")) {
                struct stat info;
                if (::stat(link.constData(), &info) == 0)
                    return info.st_size;
            }
        }
    }
    return -1;
}

// Whether a signal waits to be delivered to the process (a stopped process keeps it waiting).
inline bool signalPending(pid_t pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:")) {
            bool ok = false;
            const quint64 mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            if (ok && (mask & (quint64(1) << (signal - 1))))
                return true;
        }
    }
    return false;
}

} // namespace processwatch

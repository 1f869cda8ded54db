#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>

// Without a login session (a service, a container, root over ssh) XDG_RUNTIME_DIR is unset and
// Qt warns on every run before falling back to a folder of its own. A private folder of the
// tool's, set before the application is made, keeps that line off the command's output. A folder
// that is not ours alone (another owner, wider rights, a link) is left to Qt, which says what is
// wrong with it.
inline void ensureRuntimeFolder(const char *tool)
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QByteArray tmp
        = qEnvironmentVariableIsEmpty("TMPDIR") ? QByteArray("/tmp") : qgetenv("TMPDIR");
    QByteArray folder = tmp;
    folder.append('/').append(tool).append("-runtime-").append(QByteArray::number(geteuid()));
    mkdir(folder.constData(), 0700);
    struct stat info;
    if (lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()
        || (info.st_mode & 0777) != 0700)
        return;
    qputenv("XDG_RUNTIME_DIR", folder);
}

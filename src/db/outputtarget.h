#pragma once

#include <QString>

namespace koral {

class Database;

// Whether a file the user named may receive an output (a PDF, a text file, a spreadsheet), asked
// before anything is written. Throws koral::Error naming the path and the reason, changing
// nothing, when:
// - its folder does not exist (or is no folder);
// - it exists and is not a regular file: a device, a FIFO, a socket, a folder, or a link to one
//   (the output is written beside it and renamed over it, which would replace a device node or
//   leave a FIFO's reader waiting);
// - it is one of the files of the open database of that Qt connection: for SQLite every file
//   of its main and attached databases and their -journal, -wal and -shm companions, and the
//   file of the official runs' locks beside its koral schema, compared by device and inode when
//   the file exists, else by canonical path, through links. A server's files are out of reach
//   and need no check.
// An empty connection name checks the file alone.
void checkOutputTarget(const QString &path, const QString &connectionName = QString());

// The same, against the connection of that component when it is connected.
void checkOutputTarget(const QString &path, Database &database);

// The same, against the library's connection component "Data_Base" when there is one and it
// is connected: what the windows call before writing a file.
void checkLibraryOutputTarget(const QString &path);

} // namespace koral

#pragma once

#include "connectionaddress.h"

#include <QSqlDatabase>
#include <QStringList>

namespace koral {

// The four schemas of the host database. On SQLite each is a file FOLDER/NAME.db, attached
// under its name to an in-memory main database, so that koral_fis.empresa reads as on the server.
const QStringList &hostSchemas();

struct HostConnectionOptions
{
    // SQLite: create schema files that are missing (only the kits do that).
    bool createMissingFiles = false;
    // PostgreSQL: a password from the deployment settings; empty leaves it to libpq
    // (PGPASSWORD, ~/.pgpass). It never appears in a message.
    QString password;
};

// Opens a Qt SQL connection named connectionName to the host database at the address; on
// SQLite the host's functions are registered on it. Throws koral::Error naming the address
// when the folder or a file is missing or the server refuses; nothing is left registered then.
QSqlDatabase openHostDatabase(const ConnectionAddress &address,
                              const QString &connectionName,
                              const HostConnectionOptions &options = {});

// Closes and forgets a connection opened above (no QSqlDatabase copy may be alive).
void closeHostDatabase(const QString &connectionName);

} // namespace koral

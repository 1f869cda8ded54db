#pragma once

#include "db/connectionaddress.h"

#include <QSqlDatabase>
#include <QStringList>

#include <functional>

namespace koral {

// Creates every object of the host database that the library uses, as a host would: tables,
// views, server functions, reference rows; and beside them, in schema koral, the library's own
// objects (the term data of the book's volumes and the record of its official runs). All or
// nothing: the objects appear only when everything, fill included, has succeeded.
class HostDatabaseKit
{
public:
    using Fill = std::function<void(QSqlDatabase &)>;

    // HostOnly leaves the library's objects out, as a database made before them: for tests of
    // update().
    enum class Objects { All, HostOnly };

    // Refuses, changing nothing, when the objects exist already, unless force, which drops and
    // recreates them. fill runs on the new objects inside the same all-or-nothing step.
    // On SQLite the folder is created when its parent exists.
    static void create(const ConnectionAddress &address,
                       bool force,
                       const Fill &fill = {},
                       Objects objects = Objects::All);

    // Adds the library's objects that a database with the host's objects lacks, and nothing of
    // the host's changes. Returns the tables it created, empty when none was missing. All or
    // nothing: throws koral::Error, changing nothing, when the host's objects are not there or
    // an object cannot be created (with the server's reason).
    static QStringList update(const ConnectionAddress &address);

    static bool objectsExist(const ConnectionAddress &address);
    // Whether the open database has every object of the library's own (what update() adds).
    static bool hasLibraryObjects(const QSqlDatabase &db, ConnectionAddress::Engine engine);
};

} // namespace koral

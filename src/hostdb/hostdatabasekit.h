#pragma once

#include "db/connectionaddress.h"

#include <QSqlDatabase>

#include <functional>

namespace koral {

// Creates every object of the host database that the library uses, as a host would: tables,
// views, server functions, reference rows. All or nothing: the objects appear only when
// everything, fill included, has succeeded.
class HostDatabaseKit
{
public:
    using Fill = std::function<void(QSqlDatabase &)>;

    // Refuses, changing nothing, when the objects exist already, unless force, which drops and
    // recreates them. fill runs on the new objects inside the same all-or-nothing step.
    // On SQLite the folder is created when its parent exists.
    static void create(const ConnectionAddress &address, bool force, const Fill &fill = {});

    static bool objectsExist(const ConnectionAddress &address);
};

} // namespace koral

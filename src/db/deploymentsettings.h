#pragma once

#include <QString>

namespace koral {

// The library's deployment settings: where the database is, the account, its password and the
// password of the library's role. None of them is built into the library.
//
// Read from the environment (KORAL_SERVER_NAME, KORAL_USER_NAME, KORAL_PASSWORD,
// KORAL_ROLE_PASSWORD), each overriding the settings file: the file named by KORAL_SETTINGS, or
// else ~/.config/koral/livro-entradas.conf, an INI file with the keys server_name, user_name,
// password and role_password in the [database] group. A file that holds a password must be
// readable by its owner only, as ~/.pgpass.
struct DeploymentSettings
{
    QString serverName; // a connection address (sqlite:FOLDER or postgresql://...)
    QString userName;
    QString password;
    QString rolePassword;

    // Throws koral::Error naming the file when it cannot be read or is open to other users.
    static DeploymentSettings load();
    static QString settingsFilePath();
};

} // namespace koral

#include "deploymentsettings.h"

#include "base/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace koral {

QString DeploymentSettings::settingsFilePath()
{
    const QString named = qEnvironmentVariable("KORAL_SETTINGS");
    if (!named.isEmpty())
        return named;
    return QDir::homePath() + QStringLiteral("/.config/koral/livro-entradas.conf");
}

DeploymentSettings DeploymentSettings::load()
{
    DeploymentSettings settings;
    const QString path = settingsFilePath();
    const QFileInfo file(path);
    if (file.exists()) {
        QSettings ini(path, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            throw Error(
                QStringLiteral("O arquivo de configuração %1 não pôde ser lido.").arg(path));
        ini.beginGroup(QStringLiteral("database"));
        settings.serverName = ini.value(QStringLiteral("server_name")).toString();
        settings.userName = ini.value(QStringLiteral("user_name")).toString();
        settings.password = ini.value(QStringLiteral("password")).toString();
        settings.rolePassword = ini.value(QStringLiteral("role_password")).toString();
        const bool holdsSecret = !settings.password.isEmpty() || !settings.rolePassword.isEmpty();
        const QFile::Permissions others
            = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        if (holdsSecret && (file.permissions() & others))
            throw Error(QStringLiteral("O arquivo de configuração %1 guarda senhas e pode ser lido "
                                       "por outros usuários: restrinja-o com \"chmod 600 %1\".")
                            .arg(path));
    } else if (!qEnvironmentVariable("KORAL_SETTINGS").isEmpty()) {
        throw Error(
            QStringLiteral("O arquivo de configuração %1 (KORAL_SETTINGS) não existe.").arg(path));
    }

    auto fromEnvironment = [](const char *name, QString &value) {
        if (qEnvironmentVariableIsSet(name))
            value = qEnvironmentVariable(name);
    };
    fromEnvironment("KORAL_SERVER_NAME", settings.serverName);
    fromEnvironment("KORAL_USER_NAME", settings.userName);
    fromEnvironment("KORAL_PASSWORD", settings.password);
    fromEnvironment("KORAL_ROLE_PASSWORD", settings.rolePassword);
    return settings;
}

} // namespace koral

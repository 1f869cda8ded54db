#include "toolconnection.h"

#include "db/deploymentsettings.h"
#include "db/hostconnection.h"

#include <QSqlDatabase>

ToolConnection::ToolConnection(const koral::ConnectionAddress &address, const QString &name)
    : m_name(name)
{
    koral::HostConnectionOptions options;
    options.password = koral::DeploymentSettings::load().password;
    try {
        koral::openHostDatabase(address, m_name, options);
    } catch (...) {
        close();
        throw;
    }
}

ToolConnection::~ToolConnection()
{
    close();
}

void ToolConnection::close()
{
    if (QSqlDatabase::contains(m_name))
        koral::closeHostDatabase(m_name);
}

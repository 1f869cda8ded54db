#include "toolconnection.h"

#include "db/deploymentsettings.h"
#include "db/hostconnection.h"
#include "db/sqlcatalog.h"
#include "hostdb/hostdatabasekit.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// The names kept open, with the address of the session open under each (empty: none yet).
QHash<QString, QString> &keptSessions()
{
    static QHash<QString, QString> kept;
    return kept;
}

} // namespace

void ToolConnection::keep(const QString &name)
{
    keptSessions().insert(name, QString());
}

void ToolConnection::release(const QString &name)
{
    keptSessions().remove(name);
    if (QSqlDatabase::contains(name))
        koral::closeHostDatabase(name);
}

ToolConnection::ToolConnection(const koral::ConnectionAddress &address, const QString &name)
    : m_name(name)
{
    const auto kept = keptSessions().find(name);
    if (kept != keptSessions().end()) {
        if (*kept == address.toString() && QSqlDatabase::contains(name)
            && QSqlDatabase::database(name, false).isOpen()) {
            m_taken = true;
            return;
        }
        // Another address, or none open yet: the kept one goes, this one is kept.
        if (QSqlDatabase::contains(name))
            koral::closeHostDatabase(name);
        *kept = address.toString();
        m_taken = true;
    }
    koral::HostConnectionOptions options;
    options.password = koral::DeploymentSettings::load().password;
    try {
        const QSqlDatabase db = koral::openHostDatabase(address, m_name, options);
        // The server keeps a session whose machine is gone, and the locks it holds, for as long
        // as the system's keep-alive takes to notice (hours): the tool's sessions ask for a
        // minute, so that a batch's groups and an official run's lock come free soon after.
        QSqlQuery keepAlive(db);
        keepAlive.exec(
            koral::sqlStatement(QStringLiteral("mantem_sessao"), koral::dialectOf(db)).join(u'\n'));
    } catch (...) {
        if (kept != keptSessions().end())
            kept->clear();
        close();
        throw;
    }
}

ToolConnection::~ToolConnection()
{
    if (!m_taken)
        close();
}

void ToolConnection::close()
{
    if (QSqlDatabase::contains(m_name))
        koral::closeHostDatabase(m_name);
}

bool lacksLibraryObjects(const QString &connection,
                         const koral::ConnectionAddress &address,
                         QTextStream &err)
{
    if (koral::HostDatabaseKit::hasLibraryObjects(QSqlDatabase::database(connection, false),
                                                  address.engine))
        return false;
    err << "O banco de dados " << address.toString()
        << " não tem os objetos do livro: use atualizar-db para criá-los.\n";
    return true;
}

#include "database.h"

#include "base/error.h"
#include "connectionaddress.h"
#include "hostconnection.h"
#include "query.h"
#include "sqlitehostfunctions.h"

#include <QUuid>

namespace koral {

namespace {

QList<Database *> &allDatabases()
{
    static QList<Database *> databases;
    return databases;
}

} // namespace

Database::Database(QObject *parent)
    : QObject(parent)
{
    allDatabases().append(this);
}

Database::~Database()
{
    close();
    allDatabases().removeOne(this);
}

QString Database::componentName() const
{
    return objectName().isEmpty() ? QStringLiteral("Database") : objectName();
}

void Database::setParams(const QStringList &params)
{
    if (connected())
        throw Error(componentName()
                    + QStringLiteral(": os parâmetros só podem ser trocados com a "
                                     "conexão fechada."));
    m_params = params;
}

QString Database::paramValue(const QString &key) const
{
    for (const QString &line : m_params) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals >= 0 && line.left(equals).compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(equals + 1);
    }
    return QString();
}

void Database::open()
{
    if (connected())
        return;
    if (beforeConnect)
        beforeConnect(*this);
    const QString server = paramValue(QStringLiteral("SERVER NAME"));
    if (server.isEmpty())
        throw Error(componentName()
                    + QStringLiteral(": o parâmetro SERVER NAME não foi informado; "
                                     "configure o servidor do banco de dados."));
    ConnectionAddress address = ConnectionAddress::parse(server);
    const QString user = paramValue(QStringLiteral("USER NAME"));
    if (!user.isEmpty())
        address.user = user;
    HostConnectionOptions options;
    options.password = paramValue(QStringLiteral("PASSWORD"));

    const QString name = QStringLiteral("koral-") + componentName() + u'-'
                         + QUuid::createUuid().toString(QUuid::WithoutBraces);
    openHostDatabase(address, name, options);
    m_connectionName = name;
    m_state = State::Open;
    if (afterConnect) {
        try {
            afterConnect(*this);
        } catch (...) {
            close();
            throw;
        }
    }
}

void Database::close()
{
    closeDataSets();
    // Nothing of ours may stay on a connection we close or hand back.
    while (!m_statementHolders.isEmpty())
        m_statementHolders.constLast()->releaseStatement();
    if (m_state == State::Open) {
        closeHostDatabase(m_connectionName);
    } else if (m_state == State::Attached) {
        // The host's connection outlives us: what we lent it goes back.
        const QSqlDatabase host = QSqlDatabase::database(m_connectionName, false);
        if (host.isOpen() && dialectOf(host) == Dialect::Sqlite)
            takeBackSqliteHostFunctions(host);
    }
    m_connectionName.clear();
    m_state = State::Closed;
}

void Database::adopt(const QString &hostConnectionName)
{
    close();
    const bool open = QSqlDatabase::contains(hostConnectionName)
                      && QSqlDatabase::database(hostConnectionName, false).isOpen();
    if (!open)
        throw Error(componentName()
                    + QStringLiteral(": Database handle owned by a different session"));
    const QSqlDatabase host = QSqlDatabase::database(hostConnectionName, false);
    if (dialectOf(host) == Dialect::Sqlite)
        lendSqliteHostFunctions(host);
    m_connectionName = hostConnectionName;
    m_state = State::Attached;
}

QSqlDatabase Database::connection()
{
    open();
    return QSqlDatabase::database(m_connectionName, false);
}

Dialect Database::dialect()
{
    return dialectOf(connection());
}

void Database::closeDataSets()
{
    // Closing a data set takes it off the list.
    while (!m_dataSets.isEmpty())
        m_dataSets.constLast()->close();
}

void Database::addDataSet(Query *query)
{
    if (!m_dataSets.contains(query))
        m_dataSets.append(query);
}

void Database::removeDataSet(Query *query)
{
    m_dataSets.removeOne(query);
}

void Database::addStatementHolder(Query *query)
{
    if (!m_statementHolders.contains(query))
        m_statementHolders.append(query);
}

void Database::removeStatementHolder(Query *query)
{
    m_statementHolders.removeOne(query);
}

Database *Database::find(const QString &databaseName)
{
    for (Database *database : allDatabases()) {
        if (database->databaseName().compare(databaseName, Qt::CaseInsensitive) == 0)
            return database;
    }
    return nullptr;
}

} // namespace koral

#pragma once

#include "sqlcatalog.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QStringList>

#include <functional>

namespace koral {

class Query;

// The connection component: every query names its database ("Data_Base"), which resolves to the
// component of that name, compared without regard to case. It is closed, open by itself from its
// parameter list (running its connect handler), or attached to the host's open connection
// (without the handler). Adopting never closes the host's connection and detaching only forgets it;
// on SQLite, adopting adds only the server functions the connection lacks, and detaching takes
// back only those.
//
// Parameters are "KEY=value" lines; the first line of a key wins. Opening by itself reads
// SERVER NAME (a connection address), USER NAME and PASSWORD. The password is never shown.
class Database : public QObject
{
    Q_OBJECT

public:
    enum class State { Closed, Open, Attached };

    explicit Database(QObject *parent = nullptr);
    ~Database() override;

    QString databaseName() const { return m_databaseName; }
    void setDatabaseName(const QString &name) { m_databaseName = name; }

    const QStringList &params() const { return m_params; }
    // Throws koral::Error while connected: the list is replaced only on a closed component.
    void setParams(const QStringList &params);
    QString paramValue(const QString &key) const;

    // Runs before the component opens by itself; a failure stops the opening.
    std::function<void(Database &)> beforeConnect;
    // Runs each time the component opens by itself, never when it adopts a connection. A failure
    // in it closes the connection again and goes on to the caller.
    std::function<void(Database &)> afterConnect;

    State state() const { return m_state; }
    bool connected() const { return m_state != State::Closed; }

    void open();
    // Closes the data sets open on it, then closes its own connection or forgets the host's.
    void close();
    // Attaches to the host's open connection of that name; throws koral::Error
    // "<name>: Database handle owned by a different session" when there is none.
    void adopt(const QString &hostConnectionName);

    // The connection to run on; opens by itself when closed.
    QSqlDatabase connection();
    Dialect dialect();

    void closeDataSets();

    // The component whose database name this is (case-insensitive), or null.
    static Database *find(const QString &databaseName);

private:
    friend class Query;
    void addDataSet(Query *query);
    void removeDataSet(Query *query);
    // Queries that keep a prepared statement on the connection between two opens.
    void addStatementHolder(Query *query);
    void removeStatementHolder(Query *query);
    QString componentName() const;

    QString m_databaseName;
    QStringList m_params;
    State m_state = State::Closed;
    QString m_connectionName; // own, or the host's
    QList<Query *> m_dataSets;
    QList<Query *> m_statementHolders;
};

} // namespace koral

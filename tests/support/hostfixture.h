#pragma once

#include "db/connectionaddress.h"

#include <QSqlDatabase>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace koral {
class Database;
}

namespace koraltest {

// A host database of its own for one test, on "sqlite" (a temporary folder) or "postgres"
// (a new database on the server of KORAL_TEST_PG). Nothing is created in it until the test
// asks; everything, connections included, is gone when the fixture is.
class HostFixture
{
public:
    explicit HostFixture(const QString &engine);
    ~HostFixture();
    HostFixture(const HostFixture &) = delete;
    HostFixture &operator=(const HostFixture &) = delete;

    bool isPostgres() const
    {
        return m_address.engine == koral::ConnectionAddress::Engine::Postgres;
    }
    const koral::ConnectionAddress &address() const { return m_address; }
    QString addressText() const { return m_address.toString(); }

    // Opens a connection of the fixture's own, closed with it.
    QSqlDatabase open(const QString &name = QString());
    // Creates every object of the host database and makes it the library's "Data_Base" (a
    // connection component attached to a connection of the fixture), for the fixture's life.
    koral::Database &createAsDataBase();

    // The host functions' names as each engine calls them ("koral.formata_cnpj" on PostgreSQL,
    // "formata_cnpj" on SQLite).
    QString function(const QString &schema, const QString &name) const;

private:
    koral::ConnectionAddress m_address;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_postgresDatabase;
    QStringList m_connections;
    std::unique_ptr<koral::Database> m_dataBase;
};

// Adds the rows "sqlite" and "postgres" of a column named "engine".
void addEngineRows();

// The columns of an entry document's line (koral_fis.nota_entrada_linha) that the book's
// fixtures fill, in the order their rows give them.
QStringList entryLineColumns();

// A value as comparable text across engines: numbers with up to four decimals, dates as ISO
// text, nulls as "<null>".
QString canonicalValue(const QVariant &value);

// All rows of a table or query as sorted text lines, values made comparable across engines
// (numbers with up to four decimals, dates as ISO text, nulls as "<null>").
QStringList canonicalRows(const QSqlDatabase &database, const QString &select);

} // namespace koraltest

#include "hostfixture.h"

#include "base/error.h"
#include "db/database.h"
#include "db/hostconnection.h"
#include "hostdb/hostdatabasekit.h"
#include "koraltest.h"

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QUuid>

#include <atomic>

namespace koraltest {

namespace {

// Runs one statement on the server's maintenance database of KORAL_TEST_PG.
void onServer(const QString &statement)
{
    const koral::ConnectionAddress admin = koral::ConnectionAddress::parse(postgresAddress());
    const QString name
        = QStringLiteral("admin-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = koral::openHostDatabase(admin, name);
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            const QString error = query.lastError().text();
            query = QSqlQuery();
            db = QSqlDatabase();
            koral::closeHostDatabase(name);
            throw koral::Error(statement + QStringLiteral(": ") + error);
        }
    }
    koral::closeHostDatabase(name);
}

} // namespace

HostFixture::HostFixture(const QString &engine)
{
    static std::atomic<int> counter { 0 };
    if (engine == u"postgres") {
        m_address = koral::ConnectionAddress::parse(postgresAddress());
        m_postgresDatabase = QStringLiteral("koral_test_%1_%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(++counter);
        onServer(QStringLiteral("create database ") + m_postgresDatabase);
        m_address.database = m_postgresDatabase;
    } else {
        m_folder = std::make_unique<QTemporaryDir>();
        m_address.engine = koral::ConnectionAddress::Engine::Sqlite;
        m_address.folder = m_folder->path() + QStringLiteral("/banco");
    }
}

HostFixture::~HostFixture()
{
    m_dataBase.reset();
    for (const QString &name : std::as_const(m_connections))
        koral::closeHostDatabase(name);
    if (!m_postgresDatabase.isEmpty()) {
        try {
            onServer(QStringLiteral("drop database if exists ") + m_postgresDatabase
                     + QStringLiteral(" with (force)"));
        } catch (const koral::Error &error) {
            qWarning("%s", error.what());
        }
    }
}

QSqlDatabase HostFixture::open(const QString &name)
{
    const QString connection
        = name.isEmpty()
              ? QStringLiteral("fixture-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
              : name;
    QSqlDatabase db = koral::openHostDatabase(m_address, connection);
    m_connections.append(connection);
    return db;
}

koral::Database &HostFixture::createAsDataBase()
{
    koral::HostDatabaseKit::create(m_address, false);
    const QString connection = QStringLiteral("fixture-data-base");
    open(connection);
    m_dataBase = std::make_unique<koral::Database>();
    m_dataBase->setObjectName(QStringLiteral("Database1"));
    m_dataBase->setDatabaseName(QStringLiteral("Data_Base"));
    m_dataBase->adopt(connection);
    return *m_dataBase;
}

QString HostFixture::function(const QString &schema, const QString &name) const
{
    return isPostgres() ? schema + u'.' + name : name;
}

void addEngineRows()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgres") << QStringLiteral("postgres");
}

QStringList entryLineColumns()
{
    static const char *const columns[] = { "id_nota_fiscal",
                                           "data_emissao",
                                           "especie",
                                           "serie",
                                           "documento",
                                           "chave_acesso",
                                           "cpf_cnpj",
                                           "rg_inscricao",
                                           "valor_total",
                                           "observacoes_livros",
                                           "codigo_empresa",
                                           "uf",
                                           "data_saida_entrada",
                                           "razao_social",
                                           "situacao_nfe",
                                           "modelo",
                                           "cfop",
                                           "categoria",
                                           "valor_contabil",
                                           "base_calculo_icms",
                                           "aliquota_icms",
                                           "valor_icms",
                                           "base_calculo_ipi",
                                           "aliquota_ipi",
                                           "vlr_ipi_item",
                                           "valor_icms_st",
                                           "base_calculo_icms_st",
                                           "valor_icms_isentas",
                                           "valor_icms_outras",
                                           "valor_ipi_isentas",
                                           "valor_ipi_outras",
                                           "valor_icms_diferencial" };
    QStringList names;
    for (const char *column : columns)
        names.append(QString::fromLatin1(column));
    return names;
}

QString canonicalValue(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("<null>");
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        QString number = QString::number(value.toDouble(), 'f', 4);
        while (number.endsWith(u'0'))
            number.chop(1);
        if (number.endsWith(u'.'))
            number.chop(1);
        return number;
    }
    default:
        return value.toString();
    }
}

QStringList canonicalRows(const QSqlDatabase &database, const QString &select)
{
    QSqlQuery query(database);
    if (!query.exec(select))
        throw koral::Error(select + QStringLiteral(": ") + query.lastError().text());
    QStringList rows;
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i)
            values.append(canonicalValue(query.value(i)));
        rows.append(values.join(u'|'));
    }
    rows.sort();
    return rows;
}

} // namespace koraltest

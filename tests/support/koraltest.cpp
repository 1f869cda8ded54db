#include "koraltest.h"

#include "base/error.h"
#include "db/sqlcatalog.h"
#include "hostdb/rowinserter.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QtGlobal>

namespace koraltest {

QString postgresAddress()
{
    return qEnvironmentVariable("KORAL_TEST_PG");
}

bool runningOnCi()
{
    return qEnvironmentVariable("CI").compare(u"true", Qt::CaseInsensitive) == 0;
}

QString filterListTable(const QSqlDatabase &database)
{
    if (koral::dialectOf(database) != koral::Dialect::Sqlite)
        return QStringLiteral("koral.clausula_in");
    // The library's own statements, so the table is the one its lists go to.
    for (const char *name : { "cria_clausula_in_sessao", "cria_indice_clausula_in_sessao" }) {
        const QString statement
            = koral::sqlStatement(QLatin1String(name), koral::Dialect::Sqlite).join(u'\n');
        QSqlQuery query(database);
        if (!query.exec(statement))
            throw koral::Error(statement + QStringLiteral(": ") + query.lastError().text());
    }
    return QStringLiteral("temp.clausula_in");
}

void insertTermData(const QSqlDatabase &database, int company, const QString &address)
{
    koral::RowInserter terms(database,
                             QStringLiteral("koral.dados_termo_livro"),
                             { QStringLiteral("codigo_empresa"),
                               QStringLiteral("endereco"),
                               QStringLiteral("cidade"),
                               QStringLiteral("uf"),
                               QStringLiteral("cep"),
                               QStringLiteral("nire"),
                               QStringLiteral("data_nire"),
                               QStringLiteral("responsavel"),
                               QStringLiteral("cpf_responsavel"),
                               QStringLiteral("contador"),
                               QStringLiteral("crc_contador"),
                               QStringLiteral("local_assinatura") });
    terms.add({ company,
                address,
                QStringLiteral("São Paulo"),
                QStringLiteral("SP"),
                QStringLiteral("01310100"),
                QStringLiteral("35212345678"),
                QDate(2010, 3, 10),
                QStringLiteral("Ana Souza"),
                QStringLiteral("29367442610"),
                QStringLiteral("Carlos Lima"),
                QStringLiteral("1SP123456/O-7"),
                QStringLiteral("São Paulo") });
    terms.flush();
}

} // namespace koraltest

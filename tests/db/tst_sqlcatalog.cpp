#include "base/error.h"
#include "db/sqlcatalog.h"
#include "db/sqlparameters.h"

#include <QTest>

using koral::Dialect;

class tst_SqlCatalog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyStatementInEveryDialect();
    void missingStatement();
};

void tst_SqlCatalog::everyStatementInEveryDialect()
{
    const QStringList oracle = koral::sqlStatementNames(Dialect::Oracle);
    QVERIFY(oracle.contains(u"nome_empresa"));
    // PostgreSQL alone bounds the wait for a lock through a setting of the session.
    QStringList postgres = koral::sqlStatementNames(Dialect::Postgres);
    for (const char *name : { "espera_bloqueio", "limita_espera_bloqueio" })
        QVERIFY2(postgres.removeOne(QLatin1String(name)), name);
    QCOMPARE(postgres, oracle);
    // SQLite has statements of its own: the koral file it locks an official run with, and each
    // connection's filter lists in its temporary schema. It neither takes the server's named locks
    // nor asks a sequence for the run's id.
    const QStringList sqliteOnly { "arquivo_koral",
                                   "cria_clausula_in_sessao",
                                   "cria_indice_clausula_in_sessao" };
    const QStringList serversOnly { "libera_nome",  "libera_nome_compartilhada",
                                    "nome_travado", "proximo_id_emissao_oficial",
                                    "trava_nome",   "trava_nome_compartilhada" };
    QStringList sqlite = koral::sqlStatementNames(Dialect::Sqlite);
    for (const QString &name : sqliteOnly) {
        QVERIFY2(sqlite.removeOne(name), qPrintable(name));
        QVERIFY2(!koral::sqlStatement(name, Dialect::Sqlite).join(QString()).trimmed().isEmpty(),
                 qPrintable(name));
    }
    QStringList shared = oracle;
    for (const QString &name : serversOnly)
        QVERIFY2(shared.removeOne(name), qPrintable(name));
    QCOMPARE(sqlite, shared);

    // The same parameters everywhere, so that one caller binds every dialect; only the role's
    // password exists on Oracle alone (the other servers grant the role by membership), and on
    // SQLite an official run's record takes its id in the insert that adds it.
    const QStringList idOfTheInsert { "grava_emissao_oficial", "emissao_oficial_gravada" };
    for (const QString &name : oracle) {
        const QStringList oracleNames
            = koral::parseSqlParameters(koral::sqlStatement(name, Dialect::Oracle).join(u'\n'))
                  .names();
        for (const Dialect dialect : { Dialect::Postgres, Dialect::Sqlite }) {
            if (dialect == Dialect::Sqlite && serversOnly.contains(name))
                continue;
            QStringList expected = oracleNames;
            if (dialect == Dialect::Sqlite && idOfTheInsert.contains(name))
                QVERIFY2(expected.removeOne(QStringLiteral("id")), qPrintable(name));
            const QStringList lines = koral::sqlStatement(name, dialect);
            QVERIFY2(!lines.join(QString()).trimmed().isEmpty(), qPrintable(name));
            const QStringList names = koral::parseSqlParameters(lines.join(u'\n')).names();
            if (name == u"set_role")
                QVERIFY(names.isEmpty());
            else
                QVERIFY2(
                    QStringList(names).join(u',').toLower() == expected.join(u',').toLower(),
                    qPrintable(name + u": " + names.join(u',') + u" vs " + expected.join(u',')));
        }
    }
}

void tst_SqlCatalog::missingStatement()
{
    try {
        koral::sqlStatement(QStringLiteral("nao_existe"), Dialect::Sqlite);
        QFAIL("found a statement that does not exist");
    } catch (const koral::Error &error) {
        QVERIFY(error.message().contains(u"nao_existe"));
    }
}

QTEST_GUILESS_MAIN(tst_SqlCatalog)
#include "tst_sqlcatalog.moc"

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
    QCOMPARE(koral::sqlStatementNames(Dialect::Postgres), oracle);
    QCOMPARE(koral::sqlStatementNames(Dialect::Sqlite), oracle);

    // The same parameters everywhere, so that one caller binds every dialect; only the role's
    // password exists on Oracle alone (the other servers grant the role by membership).
    for (const QString &name : oracle) {
        const QStringList expected
            = koral::parseSqlParameters(koral::sqlStatement(name, Dialect::Oracle).join(u'\n'))
                  .names();
        for (const Dialect dialect : { Dialect::Postgres, Dialect::Sqlite }) {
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

// The test server that `./run test` starts is reachable, so the database tests that rely on it
// really run instead of passing vacuously.

#include "koraltest.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>

class tst_TestEnvironment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void postgresServerAnswers();
};

void tst_TestEnvironment::postgresServerAnswers()
{
    KORAL_REQUIRE_POSTGRES();
    const QUrl url(koraltest::postgresAddress());
    QVERIFY2(url.isValid() && url.scheme() == u"postgresql",
             qPrintable(u"KORAL_TEST_PG is not a postgresql:// address: " + url.toString()));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("env"));
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setDatabaseName(url.path().mid(1));
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery query(db);
        QVERIFY2(query.exec(QStringLiteral("select 1 + 1")), qPrintable(query.lastError().text()));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 2);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("env"));
}

QTEST_GUILESS_MAIN(tst_TestEnvironment)
#include "tst_testenvironment.moc"

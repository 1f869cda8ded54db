// The hand-over of the host's session: what DBSync makes of the rows the host leaves.

#include "base/error.h"
#include "data/tdatamodule_library.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "plugin/library.h"

#include <QApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using koral::DataModule_Library;
using koraltest::HostFixture;

class tst_DbSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void sessionRows_data();
    void sessionRows();
    void secondCallWithoutRows_data() { koraltest::addEngineRows(); }
    void secondCallWithoutRows();
    void failedReadKeepsThePreviousParameters();

private:
    void write(const QStringList &rows);
    std::unique_ptr<HostFixture> m_fixture;
};

void tst_DbSync::init()
{
    const QString engine
        = QTest::currentDataTag()
                  && QString::fromLatin1(QTest::currentDataTag()).startsWith(u"postgres")
              ? QStringLiteral("postgres")
              : QStringLiteral("sqlite");
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<HostFixture>(engine);
    koral::HostDatabaseKit::create(m_fixture->address(), false);
    m_fixture->open(QStringLiteral("host"));
    koral::libraryStartUp();
}

void tst_DbSync::cleanup()
{
    koral::libraryUnload();
    m_fixture.reset();
}

// "KEY=value" rows in the order given.
void tst_DbSync::write(const QStringList &rows)
{
    QSqlQuery insert(QSqlDatabase::database(QStringLiteral("host")));
    int order = 0;
    for (const QString &row : rows) {
        insert.prepare(QStringLiteral(
            "insert into koral.koral_session (name, c_value, n_value) values (?, ?, ?)"));
        insert.addBindValue(QString(u"*BDE*" + row.section(u'=', 0, 0)));
        insert.addBindValue(row.section(u'=', 1));
        insert.addBindValue(++order);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    }
}

void tst_DbSync::sessionRows_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<int>("language");

    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: Spanish", engine)
            << QStringList { "LANGUAGE=2", "USER NAME=koral" }
            << QStringList { "LANGUAGE=2", "USER NAME=koral" } << 2;
        QTest::addRow("%s: a language that is no number is Portuguese", engine)
            << QStringList { "LANGUAGE=dois" } << QStringList { "LANGUAGE=dois" } << 1;
        QTest::addRow("%s: no language is Portuguese", engine)
            << QStringList { "USER NAME=koral" } << QStringList { "USER NAME=koral" } << 1;
        QTest::addRow("%s: the first of two keys wins", engine)
            << QStringList { "LANGUAGE=3", "LANGUAGE=2" }
            << QStringList { "LANGUAGE=3", "LANGUAGE=2" } << 3;
        QTest::addRow("%s: a line break splits a value into two lines", engine)
            << QStringList { "SERVER NAME=a\nLANGUAGE=3" }
            << QStringList { "SERVER NAME=a", "LANGUAGE=3" } << 3;
        QTest::addRow("%s: no rows, no parameters", engine)
            << QStringList {} << QStringList {} << 1;
    }
}

void tst_DbSync::sessionRows()
{
    QFETCH(QStringList, rows);
    write(rows);
    DataModule_Library->siLangDispatcher_Main->setActiveLanguage(2);
    koral::dbSync("host");
    QTEST(DataModule_Library->Database1->params(), "params");
    QTEST(DataModule_Library->siLangDispatcher_Main->activeLanguage(), "language");
    QCOMPARE(DataModule_Library->Database1->state(), koral::Database::State::Attached);
}

void tst_DbSync::secondCallWithoutRows()
{
    write({ "LANGUAGE=3", "DEFAULT COMPANY=4" });
    koral::dbSync("host");
    QCOMPARE(DataModule_Library->Database1->paramValue(QStringLiteral("DEFAULT COMPANY")), u"4");
    // The rows were consumed: a host that does not write them again leaves no parameters.
    koral::dbSync("host");
    QVERIFY(DataModule_Library->Database1->params().isEmpty());
    QCOMPARE(DataModule_Library->siLangDispatcher_Main->activeLanguage(), 1);
}

void tst_DbSync::failedReadKeepsThePreviousParameters()
{
    write({ "LANGUAGE=3" });
    koral::dbSync("host");
    QSqlQuery drop(QSqlDatabase::database(QStringLiteral("host")));
    QVERIFY(drop.exec(QStringLiteral("drop table koral.koral_session")));
    QVERIFY_THROWS_EXCEPTION(koral::Error, koral::dbSync("host"));
    QCOMPARE(DataModule_Library->Database1->state(), koral::Database::State::Attached);
    QCOMPARE(DataModule_Library->Database1->params(), QStringList { QStringLiteral("LANGUAGE=3") });
}

QTEST_MAIN(tst_DbSync)
#include "tst_dbsync.moc"

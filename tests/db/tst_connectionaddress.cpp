#include "base/error.h"
#include "db/connectionaddress.h"
#include "db/hostconnection.h"

#include <QTemporaryDir>
#include <QTest>

using koral::ConnectionAddress;

class tst_ConnectionAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parses_data();
    void parses();
    void refuses_data();
    void refuses();
    void passwordNeverShown_data();
    void passwordNeverShown();
    void openingReportsWhatIsMissing();
};

void tst_ConnectionAddress::parses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sqlite");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("shown");

    QTest::newRow("a relative SQLite folder") << "sqlite:build/demo" << true << "build/demo"
                                              << ""
                                              << "" << 5432 << ""
                                              << "sqlite:build/demo";
    QTest::newRow("an absolute SQLite folder") << "sqlite:/var/koral" << true << "/var/koral"
                                               << ""
                                               << "" << 5432 << ""
                                               << "sqlite:/var/koral";
    QTest::newRow("a server by address") << "postgresql://koral@127.0.0.1:6543/erp" << false << ""
                                         << "koral"
                                         << "127.0.0.1" << 6543 << "erp"
                                         << "postgresql://koral@127.0.0.1:6543/erp";
    QTest::newRow("a socket folder as host")
        << "postgresql://postgres@/tmp/pg sock:5433/koral" << false << ""
        << "postgres"
        << "/tmp/pg sock" << 5433 << "koral"
        << "postgresql://postgres@/tmp/pg sock:5433/koral";
    QTest::newRow("a percent-encoded socket folder")
        << "postgresql://u@%2Ftmp%2Fs:1/d" << false << ""
        << "u"
        << "/tmp/s" << 1 << "d"
        << "postgresql://u@/tmp/s:1/d";
    QTest::newRow("the default port") << "postgres://u@db.example/erp" << false << ""
                                      << "u"
                                      << "db.example" << 5432 << "erp"
                                      << "postgresql://u@db.example:5432/erp";
    QTest::newRow("no user") << "postgresql://db:5432/erp" << false << ""
                             << ""
                             << "db" << 5432 << "erp"
                             << "postgresql://db:5432/erp";
}

void tst_ConnectionAddress::parses()
{
    QFETCH(QString, text);
    const ConnectionAddress address = ConnectionAddress::parse(text);
    QFETCH(bool, sqlite);
    QCOMPARE(address.engine == ConnectionAddress::Engine::Sqlite, sqlite);
    QTEST(address.folder, "folder");
    QTEST(address.user, "user");
    QTEST(address.host, "host");
    QTEST(address.port, "port");
    QTEST(address.database, "database");
    QTEST(address.toString(), "shown");
}

void tst_ConnectionAddress::refuses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("secret");

    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("unknown engine") << "oracle://scott@orcl/erp"
                                    << "oracle://scott@orcl/erp"
                                    << "";
    QTest::newRow("SQLite without folder") << "sqlite:"
                                           << "sqlite:"
                                           << "";
    QTest::newRow("no database name") << "postgresql://u@h:5432/"
                                      << "postgresql://u@h:5432/"
                                      << "";
    QTest::newRow("no slash at all") << "postgresql://u@h"
                                     << "postgresql://u@h"
                                     << "";
    QTest::newRow("port that is no number") << "postgresql://u@h:abc/d"
                                            << "postgresql://u@h:abc/d"
                                            << "";
    QTest::newRow("port out of range") << "postgresql://u@h:70000/d"
                                       << "postgresql://u@h:70000/d"
                                       << "";
    QTest::newRow("options") << "postgresql://u@h:1/d?sslmode=disable"
                             << "sslmode"
                             << "";
    QTest::newRow("a password is refused and never shown") << "postgresql://koral:s3cr3t@h:5432/erp"
                                                           << "postgresql://koral:***@h:5432/erp"
                                                           << "s3cr3t";
    QTest::newRow("a password with an at sign is hidden whole")
        << "postgresql://koral:p@ss@h:5432/erp"
        << "postgresql://koral:***@h:5432/erp"
        << "p@ss";
}

void tst_ConnectionAddress::refuses()
{
    QFETCH(QString, text);
    QFETCH(QString, named);
    QFETCH(QString, secret);
    try {
        ConnectionAddress::parse(text);
        QFAIL("a bad address was accepted");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().contains(named), qPrintable(error.message()));
        if (!secret.isEmpty())
            QVERIFY2(!error.message().contains(secret), qPrintable(error.message()));
    }
}

// Every form an address with a password can take is refused before anything else is checked,
// with a message that names the address masked and says where the password goes.
void tst_ConnectionAddress::passwordNeverShown_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");

    QTest::newRow("a plain user:password")
        << "postgresql://user:secret@host:5432/db"
        << "\"postgresql://user:***@host:5432/db\": a senha não pode fazer parte do endereço";
    QTest::newRow("options would be refused too, but the password is hidden first")
        << "postgresql://user:secret@host:5432/db?sslmode=disable"
        << "postgresql://user:***@host:5432/db?sslmode=disable";
    QTest::newRow("a missing database name would be refused too")
        << "postgresql://user:secret@host:5432"
        << "postgresql://user:***@host:5432";
    QTest::newRow("an empty database name would be refused too")
        << "postgresql://user:secret@host:5432/"
        << "postgresql://user:***@host:5432/";
    QTest::newRow("a fragment would be refused too") << "postgresql://user:secret@host:5432/db#x"
                                                     << "postgresql://user:***@host:5432/db#x";
    QTest::newRow("a bad port would be refused too") << "postgresql://user:secret@host:porta/db"
                                                     << "postgresql://user:***@host:porta/db";
    QTest::newRow("a percent-encoded colon is a colon: no user name holds the password")
        << "postgresql://user%3Asecret@host:5432/db"
        << "postgresql://user:***@host:5432/db";
    QTest::newRow("the encoded colon in lower case") << "postgres://user%3asecret@host/db"
                                                     << "postgres://user:***@host/db";
    QTest::newRow("a password holding a slash and an at sign")
        << "postgresql://user:se/cr@secret@/tmp/sock:5432/db"
        << "postgresql://user:***@/tmp/sock:5432/db";
    QTest::newRow("a password as an option")
        << "postgresql://user@host:5432/db?sslmode=disable&password=secret"
        << "password=***";
    QTest::newRow("an unknown engine is named without its password")
        << "mysql://user:secret@host/db"
        << "\"mysql://user:***@host/db\": tipo de banco desconhecido";
    QTest::newRow("no scheme at all") << "user:secret@host/db"
                                      << "\"user:***@host/db\"";
}

void tst_ConnectionAddress::passwordNeverShown()
{
    QFETCH(QString, text);
    QFETCH(QString, named);
    try {
        ConnectionAddress::parse(text);
        QFAIL("an address with a password was accepted");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().contains(named), qPrintable(error.message()));
        QVERIFY2(!error.message().contains(u"secret"), qPrintable(error.message()));
        if (text.startsWith(u"postgres"))
            QVERIFY2(error.message().contains(u"PGPASSWORD ou em ~/.pgpass"),
                     qPrintable(error.message()));
    }
}

void tst_ConnectionAddress::openingReportsWhatIsMissing()
{
    QTemporaryDir dir;
    // A folder that is not there.
    const ConnectionAddress missing = ConnectionAddress::parse(u"sqlite:" + dir.path() + u"/nada");
    try {
        koral::openHostDatabase(missing, QStringLiteral("missing"));
        QFAIL("opened a missing folder");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().contains(dir.path() + u"/nada"), qPrintable(error.message()));
    }
    // A folder without the database files: nothing is created in it.
    const ConnectionAddress empty = ConnectionAddress::parse(u"sqlite:" + dir.path());
    try {
        koral::openHostDatabase(empty, QStringLiteral("empty"));
        QFAIL("opened a folder without the database");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().contains(u"koral.db"), qPrintable(error.message()));
    }
    QVERIFY(QDir(dir.path()).isEmpty());
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("empty")));
    // A server that is not listening.
    const ConnectionAddress refused
        = ConnectionAddress::parse(QStringLiteral("postgresql://nobody@127.0.0.1:1/x"));
    try {
        koral::openHostDatabase(refused, QStringLiteral("refused"));
        QFAIL("connected to nothing");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().contains(u"postgresql://nobody@127.0.0.1:1/x"),
                 qPrintable(error.message()));
    }
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("refused")));
}

QTEST_GUILESS_MAIN(tst_ConnectionAddress)
#include "tst_connectionaddress.moc"

// The tool as the host ERP: session rows, the plug-in's three calls, the window.

#include "db/hostconnection.h"
#include "hostdb/hostdatabasekit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// Runs the command-line tool as a separate process and judges it by its exit code, its output and
// the database it leaves behind. initTestCase builds one SQLite host database, and the later tests
// share its address, so it must run first. The window test then checks a clean run and the session
// table, while the others check that a run that cannot work ends with code 1 and names the cause
// on standard error.
class tst_LivroEntradasJanela : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void opensTheWindow_data();
    void opensTheWindow();
    void badInput_data();
    void badInput();
    void aPluginThatCannotStart();

private:
    // Holds the database and the copied host; QTemporaryDir deletes it all when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    QString m_address;
};

void tst_LivroEntradasJanela::initTestCase()
{
    m_address = u"sqlite:" + m_dir.filePath(QStringLiteral("erp"));
    koral::HostDatabaseKit::create(koral::ConnectionAddress::parse(m_address), false);
}

void tst_LivroEntradasJanela::opensTheWindow_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("modal") << QStringList {};
    QTest::newRow("modeless in Spanish") << QStringList { QStringLiteral("--modeless"),
                                                          QStringLiteral("--linguagem"),
                                                          QStringLiteral("2") };
}

void tst_LivroEntradasJanela::opensTheWindow()
{
    QFETCH(QStringList, options);
    QProcess tool;
    tool.start(QStringLiteral(LIVRO_ENTRADAS),
               QStringList { QStringLiteral("janela"),
                             QStringLiteral("--db"),
                             m_address,
                             QStringLiteral("--fechar-em"),
                             QStringLiteral("200") }
                   + options);
    // False on a timeout as well as on a failed start, so a window that stays open fails here
    // after 60 seconds.
    QVERIFY(tool.waitForFinished(60000));
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    QVERIFY(tool.readAllStandardOutput().contains("Janela fechada."));

    // DBSync consumed the session rows the tool wrote.
    {
        // The inner block destroys the query and the handle before the connection is closed by
        // name; Qt expects no live users of a connection being removed.
        QSqlDatabase db = koral::openHostDatabase(koral::ConnectionAddress::parse(m_address),
                                                  QStringLiteral("check"));
        QSqlQuery count(db);
        QVERIFY(count.exec(QStringLiteral("select count(*) from koral.koral_session")));
        // A count gives one row even for an empty table, so a false here means a failed read, not
        // zero sessions.
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), 0);
    }
    koral::closeHostDatabase(QStringLiteral("check"));
}

// Qt Test calls this after initTestCase, so m_address is already filled in. The second column is
// text that standard error must contain.
void tst_LivroEntradasJanela::badInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");
    QTest::newRow("no database") << QStringList { QStringLiteral("janela") } << "--db";
    // Nothing creates "vazio", so the address is well formed but leads to no database.
    QTest::newRow("a folder without the database")
        << QStringList { QStringLiteral("janela"),
                         QStringLiteral("--db"),
                         u"sqlite:" + m_dir.filePath(QStringLiteral("vazio")) }
        << "vazio";
    QTest::newRow("a language out of range") << QStringList { QStringLiteral("janela"),
                                                              QStringLiteral("--db"),
                                                              m_address,
                                                              QStringLiteral("--linguagem"),
                                                              QStringLiteral("4") }
                                             << "--linguagem";
    QTest::newRow("a plug-in that is not there")
        << QStringList { QStringLiteral("janela"),
                         QStringLiteral("--db"),
                         m_address,
                         QStringLiteral("--biblioteca"),
                         m_dir.filePath(QStringLiteral("nada.so")) }
        << "nada.so";
}

void tst_LivroEntradasJanela::badInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    QProcess tool;
    tool.start(QStringLiteral(LIVRO_ENTRADAS), arguments);
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 1);
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    QVERIFY2(err.contains(named), qPrintable(err));
}

// The plug-in's start-up fails (the grid's translation file beside the host cannot be read): the
// host hears why from the first call, and the plug-in's failure is read before it is unloaded.
void tst_LivroEntradasJanela::aPluginThatCannotStart()
{
    const QString folder = m_dir.filePath(QStringLiteral("host"));
    // mkpath makes a directory with the translation file's name, creating "host" on the way. The
    // path then exists but cannot be read as a file.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/traducaodevexpress.ini")));
    const QString host = folder + QStringLiteral("/livro-entradas");
    // Running a copy makes the test's own folder the one beside the host, leaving the built tool's
    // folder untouched.
    QVERIFY(QFile::copy(QStringLiteral(LIVRO_ENTRADAS), host));
    QProcess tool;
    tool.start(host, QStringList { QStringLiteral("janela"), QStringLiteral("--db"), m_address });
    QVERIFY(tool.waitForFinished(60000));
    // Checked before the exit code, which means nothing after a crash: a crash while unloading the
    // plug-in would show here.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 1);
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("traducaodevexpress.ini")), qPrintable(err));
}

// The window belongs to the child process, so this one needs only a QCoreApplication.
QTEST_GUILESS_MAIN(tst_LivroEntradasJanela)
#include "tst_livroentradas_janela.moc"

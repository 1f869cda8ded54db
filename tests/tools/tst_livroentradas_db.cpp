// The database commands of the tool, as a person runs them.

#include "base/error.h"
#include "db/hostconnection.h"
#include "koraltest.h"
#include "toolrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Statements run as the server's administrator of KORAL_TEST_PG, on its maintenance database.
void asAdministrator(const QStringList &statements)
{
    const QString name = QStringLiteral("administrador");
    QString failure;
    {
        QSqlDatabase db = koral::openHostDatabase(
            koral::ConnectionAddress::parse(koraltest::postgresAddress()), name);
        QSqlQuery query(db);
        for (const QString &statement : statements) {
            if (!query.exec(statement)) {
                failure = statement + QStringLiteral(": ") + query.lastError().text();
                break;
            }
        }
    }
    koral::closeHostDatabase(name);
    if (!failure.isEmpty())
        throw koral::Error(failure);
}

} // namespace

class tst_LivroEntradasDb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void demoDatabaseOnceThenRefused();
    void badInput_data();
    void badInput();
    void everyCommandAnswersHelp_data();
    void everyCommandAnswersHelp();
    void initDbWithoutTheRightsNamesTheCause();
    void demoDbForceUnderARunningReader();
    void passwordNeverPrinted_data();
    void passwordNeverPrinted();

private:
    QTemporaryDir m_dir;
};

void tst_LivroEntradasDb::demoDatabaseOnceThenRefused()
{
    const QString address = u"sqlite:" + m_dir.filePath(QStringLiteral("demo"));
    Run result = run({ QStringLiteral("demo-db"),
                       address,
                       QStringLiteral("--documentos"),
                       QStringLiteral("40"),
                       QStringLiteral("--semente"),
                       QStringLiteral("7") });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY(result.out.contains(u"40 documentos"));
    const QFileInfo before(m_dir.filePath(QStringLiteral("demo/koral_fis.db")));
    QVERIFY(before.exists());

    result = run({ QStringLiteral("init-db"), address });
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(address) && result.err.contains(u"--force"),
             qPrintable(result.err));
    const QFileInfo after(m_dir.filePath(QStringLiteral("demo/koral_fis.db")));
    QCOMPARE(after.size(), before.size());
    QCOMPARE(after.lastModified(), before.lastModified());

    result = run({ QStringLiteral("init-db"), address, QStringLiteral("--force") });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("demo/koral_fis.db"))).size() < before.size());
}

void tst_LivroEntradasDb::badInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("named");

    const QString fresh = u"sqlite:" + m_dir.filePath(QStringLiteral("novo"));
    QTest::newRow("a document count of 0") << QStringList {
        QStringLiteral("demo-db"), fresh, QStringLiteral("--documentos"), QStringLiteral("0")
    } << 1 << "--documentos";
    QTest::newRow("a document count that is no number") << QStringList {
        QStringLiteral("demo-db"), fresh, QStringLiteral("--documentos"), QStringLiteral("abc")
    } << 1 << "\"abc\"";
    QTest::newRow("a count without its value")
        << QStringList { QStringLiteral("demo-db"), fresh, QStringLiteral("--documentos") } << 1
        << "--documentos";
    QTest::newRow("a seed that is no number") << QStringList {
        QStringLiteral("demo-db"), fresh, QStringLiteral("--semente"), QStringLiteral("x1")
    } << 1 << "--semente";
    QTest::newRow("an unknown option")
        << QStringList { QStringLiteral("init-db"), fresh, QStringLiteral("--limpar") } << 1
        << "--limpar";
    QTest::newRow("no address") << QStringList { QStringLiteral("init-db") } << 1 << "uso:";
    QTest::newRow("an address of an unknown kind")
        << QStringList { QStringLiteral("init-db"), QStringLiteral("mysql://x/y") } << 1
        << "mysql://x/y";
    QTest::newRow("a folder inside a missing one")
        << QStringList { QStringLiteral("init-db"),
                         u"sqlite:" + m_dir.filePath(QStringLiteral("a/b")) }
        << 1 << m_dir.filePath(QStringLiteral("a"));
    QTest::newRow("an option given twice, which of its values was meant unknown")
        << QStringList { QStringLiteral("demo-db"),      fresh,
                         QStringLiteral("--documentos"), QStringLiteral("10"),
                         QStringLiteral("--documentos"), QStringLiteral("20") }
        << 1 << "--documentos";
    QTest::newRow("an unknown command, a usage error as the others")
        << QStringList { QStringLiteral("imprimi") } << 1 << "imprimi";
}

void tst_LivroEntradasDb::badInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, named);
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(named), qPrintable(result.err));
    // Nothing was half-created.
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("novo"))));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("a"))));
}

void tst_LivroEntradasDb::everyCommandAnswersHelp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("usage"); // a line only this command's usage has
    const QString fresh = u"sqlite:" + m_dir.filePath(QStringLiteral("novo"));
    QTest::newRow("init-db --help")
        << QStringList { "init-db", "--help" } << "init-db ENDEREÇO [--force]";
    QTest::newRow("demo-db -h after its address, creating nothing")
        << QStringList { "demo-db", fresh, "-h" } << "demo-db ENDEREÇO [--documentos N | --empresas N]";
    QTest::newRow("atualizar-db --help")
        << QStringList { "atualizar-db", "--help" } << "atualizar-db ENDEREÇO";
    QTest::newRow("janela --help opens no window")
        << QStringList { "janela", "--help" } << "janela --db ENDEREÇO";
    QTest::newRow("imprimir --help among other options, both of its forms")
        << QStringList { "imprimir", "--db", fresh, "--help" } << "--competencias MM/AAAA";
    QTest::newRow("termos -h") << QStringList { "termos", "-h" } << "termos --db ENDEREÇO";
    QTest::newRow("verificar --help")
        << QStringList { "verificar", "--help" } << "verificar --db ENDEREÇO";
}

void tst_LivroEntradasDb::everyCommandAnswersHelp()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, usage);
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QString());
    QVERIFY2(result.out.startsWith(u"uso: livro-entradas " + arguments.first()),
             qPrintable(result.out));
    QVERIFY2(result.out.contains(usage), qPrintable(result.out));
    // Its own usage only, with what its words mean.
    const QStringList others { "init-db ",  "demo-db ", "atualizar-db ", "janela ",
                               "imprimir ", "termos ",  "verificar " };
    for (const QString &other : others) {
        if (other.trimmed() != arguments.first())
            QVERIFY2(!result.out.contains(QStringLiteral("  ") + other), qPrintable(other));
    }
    QVERIFY(result.out.contains(u"ENDEREÇO: sqlite:PASTA"));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("novo"))));
}

void tst_LivroEntradasDb::passwordNeverPrinted_data()
{
    QTest::addColumn<QStringList>("arguments");

    const QStringList addresses {
        QStringLiteral("postgresql://user:secret@127.0.0.1:1/db"),
        QStringLiteral("postgresql://user:secret@127.0.0.1:1/db?sslmode=disable"),
        QStringLiteral("postgresql://user:secret@127.0.0.1:1"),
        QStringLiteral("postgresql://user:secret@127.0.0.1:1/"),
        QStringLiteral("postgresql://user:secret@127.0.0.1:1/db#x"),
        QStringLiteral("postgresql://user%3Asecret@127.0.0.1:1/db"),
    };
    const QStringList book { QStringLiteral("--empresa"), QStringLiteral("1"),
                             QStringLiteral("--inicio"),  QStringLiteral("01/03/2026"),
                             QStringLiteral("--fim"),     QStringLiteral("31/03/2026"),
                             QStringLiteral("--livro"),   QStringLiteral("1"),
                             QStringLiteral("--folha"),   QStringLiteral("2"),
                             QStringLiteral("--pdf"),     m_dir.filePath(QStringLiteral("l.pdf")) };
    for (const QString &address : addresses) {
        const QByteArray shown = address.toUtf8();
        QTest::addRow("init-db %s", shown.constData())
            << QStringList { QStringLiteral("init-db"), address };
        QTest::addRow("demo-db %s", shown.constData())
            << QStringList { QStringLiteral("demo-db"), address };
        QTest::addRow("janela %s", shown.constData())
            << QStringList { QStringLiteral("janela"), QStringLiteral("--db"), address };
        QTest::addRow("imprimir %s", shown.constData())
            << QStringList { QStringLiteral("imprimir"), QStringLiteral("--db"), address } + book;
    }
}

// An address that carries a password is refused by every command, and neither the password nor
// the address as typed reaches the output.
void tst_LivroEntradasDb::passwordNeverPrinted()
{
    QFETCH(QStringList, arguments);
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(u"PGPASSWORD"), qPrintable(result.err));
    QVERIFY2(!result.err.contains(u"secret") && !result.out.contains(u"secret"),
             qPrintable(result.err));
}

// An account that may create databases but not grant the library's role: the script stops at
// the grant, and the message says so rather than what the next statement met afterwards.
void tst_LivroEntradasDb::initDbWithoutTheRightsNamesTheCause()
{
    KORAL_REQUIRE_POSTGRES();
    const QString account
        = QStringLiteral("koral_sem_direitos_%1").arg(QCoreApplication::applicationPid());
    asAdministrator({
        QStringLiteral("do $$ begin create role koral_user nologin; "
                       "exception when duplicate_object or unique_violation then null; end $$"),
        QStringLiteral("create role %1 login createdb").arg(account),
        QStringLiteral("create database %1 owner %1").arg(account),
    });
    const auto dropAccount = qScopeGuard([&] {
        try {
            asAdministrator(
                { QStringLiteral("drop database if exists %1 with (force)").arg(account),
                  QStringLiteral("drop role if exists %1").arg(account) });
        } catch (const koral::Error &error) {
            qWarning("%s", error.what());
        }
    });
    koral::ConnectionAddress address
        = koral::ConnectionAddress::parse(koraltest::postgresAddress());
    address.user = account;
    address.database = account;

    const Run result = run({ QStringLiteral("init-db"), address.toString() });
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(u"must have admin option on role \"koral_user\"")
                 && result.err.contains(u"comando ")
                 && !result.err.contains(u"current transaction is aborted"),
             qPrintable(result.err));
}

// demo-db --force while another process prints from the folder again and again: each print reads
// one whole set of files, the old or the new, and never meets files replaced under it. A refusal
// that says why is a fair answer on either side.
void tst_LivroEntradasDb::demoDbForceUnderARunningReader()
{
    const QString folder = m_dir.filePath(QStringLiteral("lida"));
    const QString address = u"sqlite:" + folder;
    const QStringList demo {
        QStringLiteral("demo-db"), address, QStringLiteral("--documentos"), QStringLiteral("300")
    };
    Run result = run(demo);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));

    const QString stop = m_dir.filePath(QStringLiteral("parar"));
    const QString reader = QStringLiteral(
        "while [ ! -e \"$2\" ]; do\n"
        "  if \"$1\" imprimir --db \"$3\" --empresa 1 --inicio 01/01/2026 --fim 31/03/2026 "
        "--livro 1 --folha 2 --texto \"$4\" >/dev/null 2>\"$4.err\"; then echo ok; "
        "else echo \"falhou: $(grep -v XDG_RUNTIME \"$4.err\")\"; fi\n"
        "done\n");
    QProcess loop;
    loop.setProcessChannelMode(QProcess::MergedChannels);
    loop.start(QStringLiteral("bash"),
               { QStringLiteral("-c"),
                 reader,
                 QStringLiteral("leitor"),
                 QStringLiteral(LIVRO_ENTRADAS),
                 stop,
                 address,
                 m_dir.filePath(QStringLiteral("livro.txt")) });
    QVERIFY(loop.waitForStarted());
    QString output;
    while (!output.contains(u'\n') && loop.waitForReadyRead(60000))
        output += QString::fromUtf8(loop.readAll());
    QVERIFY2(output.startsWith(u"ok\n"), qPrintable(output));

    int rewritten = 0;
    for (int i = 0; i < 4; ++i) {
        result = run(demo
                     + QStringList { QStringLiteral("--force"),
                                     QStringLiteral("--semente"),
                                     QString::number(i + 2) });
        if (result.exitCode == 0)
            ++rewritten;
        else
            QVERIFY2(result.err.contains(u"aberto por outro processo"), qPrintable(result.err));
    }
    QFile(stop).open(QIODevice::WriteOnly);
    QVERIFY(loop.waitForFinished(120000));
    output += QString::fromUtf8(loop.readAll());

    QVERIFY2(rewritten > 0, "no rewrite got its turn between the prints");
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts))
        QVERIFY2(line == u"ok" || line.contains(u"sendo recriado"), qPrintable(output));
}

QTEST_GUILESS_MAIN(tst_LivroEntradasDb)
#include "tst_livroentradas_db.moc"

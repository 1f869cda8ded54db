// The plug-in as a guest in a host's process: an ERP-like program (erphost) loads it, uses it and
// ends in the ways real programs do; it must end cleanly, with its output, every time.

#include "hostdb/demodata.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using koraltest::HostFixture;

namespace {

// A host database with a few companies and documents; company 3 is not the first one.
std::unique_ptr<HostFixture> hostDatabase(const QString &engine)
{
    auto fixture = std::make_unique<HostFixture>(engine);
    koral::HostDatabaseKit::create(fixture->address(), false, [](QSqlDatabase &db) {
        koral::DemoData::fill(db, { 20, 1 });
    });
    return fixture;
}

struct HostRun
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QStringList lines;
    QString errors;

    // The value of the last line "key=value".
    QString value(const QString &key) const
    {
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            if (lines.at(i).startsWith(key + u'='))
                return lines.at(i).mid(key.size() + 1);
        }
        return QStringLiteral("<no line %1>").arg(key);
    }
};

HostRun runHost(const HostFixture &fixture,
                const QStringList &options,
                const QString &program = QStringLiteral(ERP_HOST))
{
    QProcess host;
    host.start(program,
               QStringList { QStringLiteral("--db"),
                             fixture.addressText(),
                             QStringLiteral("--library"),
                             QStringLiteral(LIVROENTRADAS_PLUGIN) }
                   + options);
    HostRun run;
    if (!host.waitForFinished(120000)) {
        host.kill();
        host.waitForFinished();
    }
    run.exitCode = host.exitCode();
    run.exitStatus = host.exitStatus();
    run.lines = QString::fromUtf8(host.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(host.readAllStandardError());
    return run;
}

// The host ended by returning from main, and the output it left in its buffer came out.
#define VERIFY_CLEAN_END(run) \
    do { \
        QVERIFY2((run).exitStatus == QProcess::NormalExit && (run).exitCode == 0, \
                 qPrintable((run).errors)); \
        QVERIFY2(!(run).lines.isEmpty() && (run).lines.constLast() == u"fim", \
                 qPrintable((run).lines.join(u'\n') + u'\n' + (run).errors)); \
    } while (false)

} // namespace

class tst_PluginHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hostEndsCleanly_data();
    void hostEndsCleanly();
    void sessionCompanyReachesTheWindow_data() { koraltest::addEngineRows(); }
    void sessionCompanyReachesTheWindow();
    void hostFunctionsStayTheHosts_data();
    void hostFunctionsStayTheHosts();
    void startUpFailureReachesTheHost();
};

void tst_PluginHost::hostEndsCleanly_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("dbSyncs");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: LibExit and dlclose, as the host is told to", engine)
            << engine << QStringList {} << 1;
        QTest::addRow("%s: returning from main without dlclose, as most programs do", engine)
            << engine << QStringList { "--no-dlclose" } << 1;
        QTest::addRow("%s: dlclose without LibExit", engine)
            << engine << QStringList { "--no-libexit" } << 1;
        QTest::addRow("%s: neither LibExit nor dlclose", engine)
            << engine << QStringList { "--no-libexit", "--no-dlclose" } << 1;
        QTest::addRow("%s: a query of the host's open through DBSync and LibExit", engine)
            << engine << QStringList { "--hold-query" } << 1;
        QTest::addRow("%s: a query open and dlclose without LibExit", engine)
            << engine << QStringList { "--hold-query", "--no-libexit" } << 1;
        QTest::addRow("%s: a query open and no dlclose", engine)
            << engine << QStringList { "--hold-query", "--no-dlclose" } << 1;
        QTest::addRow("%s: a modeless window served by the host's loop, loaded twice", engine)
            << engine << QStringList { "--window", "--rounds", "2" } << 2;
        QTest::addRow("%s: loaded again after a query held at LibExit", engine)
            << engine << QStringList { "--hold-query", "--window", "--rounds", "2" } << 2;
    }
}

void tst_PluginHost::hostEndsCleanly()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, options);
    KORAL_REQUIRE_ENGINE(engine);
    const auto fixture = hostDatabase(engine);
    const HostRun run = runHost(*fixture, options);
    VERIFY_CLEAN_END(run);
    QTEST(int(run.lines.count(QStringLiteral("DBSync=ok"))), "dbSyncs");
}

void tst_PluginHost::sessionCompanyReachesTheWindow()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    const auto fixture = hostDatabase(engine);
    const HostRun run = runHost(*fixture, { "--company", "3", "--window" });
    VERIFY_CLEAN_END(run);
    QCOMPARE(run.value("DBSync"), "ok");
    // The company the host set on its session, not the first one of the list.
    QCOMPARE(run.value("empresa_atual"), "3");
    QCOMPARE(run.value("janela_empresa"), "3");
}

void tst_PluginHost::hostFunctionsStayTheHosts_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("cnpj");
    QTest::addColumn<QString>("registration");

    // On SQLite the host has its own formata_cnpj and company routines and lacks the others.
    QTest::newRow("sqlite: the plug-in takes back only what it added")
        << "sqlite" << QStringList {} << "ERP 12345678000195"
        << "erro: no such function: formata_rg_inscricao";
    QTest::newRow("sqlite: what it added stays, working, while the host's statement runs")
        << "sqlite" << QStringList { "--hold-query" } << "ERP 12345678000195"
        << "110.042.490.114";
    QTest::newRow("postgres: the server's functions are the server's")
        << "postgres" << QStringList { "--hold-query" } << "12.345.678/0001-95" << QString();
}

void tst_PluginHost::hostFunctionsStayTheHosts()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, options);
    KORAL_REQUIRE_ENGINE(engine);
    const auto fixture = hostDatabase(engine);
    const HostRun run = runHost(*fixture, options + QStringList { "--company", "3" });
    VERIFY_CLEAN_END(run);
    QCOMPARE(run.value("DBSync"), "ok");
    QCOMPARE(run.value("empresa_atual"), "3");
    QCOMPARE(run.value("LibExit"), "ok");
    QTEST(run.value("formata_cnpj"), "cnpj");
    QTEST(run.value("depois_de_descarregar"), "cnpj");
    QFETCH(QString, registration);
    if (!registration.isNull())
        QCOMPARE(run.value("formata_rg_inscricao"), registration);
}

void tst_PluginHost::startUpFailureReachesTheHost()
{
    // The grid translation file beside the host's executable cannot be read: a folder.
    QTemporaryDir folder;
    const QString program = QDir(folder.path()).filePath(QStringLiteral("erphost"));
    QVERIFY(QFile::copy(QStringLiteral(ERP_HOST), program));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("traducaodevexpress.ini")));
    const auto fixture = hostDatabase(QStringLiteral("sqlite"));

    const HostRun run = runHost(*fixture, { "--window", "--rounds", "2" }, program);
    VERIFY_CLEAN_END(run);
    const QString message
        = QStringLiteral("Não foi possível ler o arquivo de tradução %1/").arg(folder.path())
          + QStringLiteral("traducaodevexpress.ini");
    // Every load fails alike; the first call tells it, the window cannot open, LibExit releases.
    QCOMPARE(run.lines.filter(QStringLiteral("DBSync=") + message).size(), 2);
    QVERIFY2(run.value("Ex_F_Relatorio_Entrada_Icms_Ipi").startsWith(message),
             qPrintable(run.lines.join(u'\n')));
    QCOMPARE(run.value("LibExit"), "ok");
}

QTEST_MAIN(tst_PluginHost)
#include "tst_pluginhost.moc"

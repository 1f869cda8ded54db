// livro-entradas atualizar-db, as a person runs it on a database made before the library's
// own objects.

#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "toolrun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <memory>
#include <sys/syscall.h>

namespace {

// Whether the process's main thread sleeps on a timer.
bool sleeps(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const long number = file.readAll().split(' ').value(0).toLong(&ok);
#ifdef SYS_nanosleep
    if (ok && number == SYS_nanosleep)
        return true;
#endif
    return ok && number == SYS_clock_nanosleep;
}

// Whether the process has the file open.
bool hasOpen(qint64 pid, const QString &path)
{
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo &descriptor : descriptors.entryInfoList(QDir::System | QDir::Files)) {
        if (descriptor.symLinkTarget() == target)
            return true;
    }
    return false;
}

// The tool's sessions of the fixture's database that wait for a lock.
int waitingSessions(const QSqlDatabase &watch)
{
    QSqlQuery query(watch);
    if (!query.exec(QStringLiteral("select count(*) from pg_stat_activity "
                                   "where datname = current_database() and pid <> "
                                   "pg_backend_pid() and wait_event_type = 'Lock'"))
        || !query.next())
        return -1;
    return query.value(0).toInt();
}

} // namespace

class tst_AtualizarDb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addsWhatIsMissingOnce_data() { koraltest::addEngineRows(); }
    void addsWhatIsMissingOnce();
    void bringsOlderRecordsToTheirRules_data() { koraltest::addEngineRows(); }
    void bringsOlderRecordsToTheirRules();
    void twoAtOnce_data() { koraltest::addEngineRows(); }
    void twoAtOnce();
    void refused_data();
    void refused();

private:
    QTemporaryDir m_dir;
};

void tst_AtualizarDb::addsWhatIsMissingOnce()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    koraltest::HostFixture fixture(engine);
    koral::HostDatabaseKit::create(
        fixture.address(), false, {}, koral::HostDatabaseKit::Objects::HostOnly);

    Run result = run({ QStringLiteral("atualizar-db"), fixture.addressText() });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.out,
             u"Objetos do livro criados em " + fixture.addressText()
                 + u": koral.dados_termo_livro, koral.emissao_oficial_livro, "
                   u"koral.lote_livro\n");

    result = run({ QStringLiteral("atualizar-db"), fixture.addressText() });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.out,
             u"Nada a atualizar: os objetos do livro já existem em " + fixture.addressText()
                 + u".\n");
}

// A database whose records were made before the database kept their rules (a run inserted
// confirmed, deleted, the library's role free to delete and truncate): the update gives it the
// rules, and rights no wider than the library needs.
void tst_AtualizarDb::bringsOlderRecordsToTheirRules()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    koraltest::HostFixture fixture(engine);
    koral::HostDatabaseKit::create(fixture.address(), false);
    QSqlDatabase db = fixture.open();
    const auto exec = [&](const QString &statement) {
        QSqlQuery query(db);
        return query.exec(statement) ? QString() : query.lastError().text();
    };
    // On PostgreSQL the older row trigger stays, checking less.
    const QStringList rules = fixture.isPostgres()
                                  ? QStringList { "emissao_oficial_livro_sem_truncate" }
                                  : QStringList { "emissao_oficial_livro_pendente",
                                                  "emissao_oficial_livro_sobreposta" };
    for (const QString &rule : rules)
        QCOMPARE(
            exec(fixture.isPostgres()
                     ? QStringLiteral("drop trigger %1 on koral.emissao_oficial_livro").arg(rule)
                     : QStringLiteral("drop trigger koral.%1").arg(rule)),
            QString());
    if (fixture.isPostgres()) {
        QCOMPARE(exec(QStringLiteral("create or replace trigger emissao_oficial_livro_imutavel "
                                     "before update or delete on koral.emissao_oficial_livro for "
                                     "each row execute function "
                                     "koral.emissao_oficial_livro_imutavel()")),
                 QString());
        QCOMPARE(exec(QStringLiteral("grant all on koral.emissao_oficial_livro to koral_user")),
                 QString());
    }
    const QString confirmedInsert = QStringLiteral(
        "insert into koral.emissao_oficial_livro (id, cnpj, inscricao_estadual, data_inicial, "
        "data_final, livro_inicial, folha_inicial, livro_final, folha_final, emitido_em, usuario, "
        "situacao) values (%1, '11222333000181', '', '2026-03-01', '2026-03-31', 1, 2, 1, 9, "
        "'2026-04-01 10:00:00', 'maria', 'C')");
    QCOMPARE(exec(confirmedInsert.arg(1)), QString());

    Run result = run({ QStringLiteral("atualizar-db"), fixture.addressText() });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.out,
             u"Objetos do livro criados em " + fixture.addressText() + u": koral."
                 + rules.join(QStringLiteral(", koral.")) + u"\n");
    QVERIFY(exec(confirmedInsert.arg(2)).contains(u"só é registrada pendente"));
    QVERIFY(exec(QStringLiteral("delete from koral.emissao_oficial_livro"))
                .contains(u"não pode ser excluída"));
    if (fixture.isPostgres()) {
        QSqlQuery rights(db);
        QVERIFY(rights.exec(QStringLiteral(
            "select has_table_privilege('koral_user', 'koral.emissao_oficial_livro', "
            "'delete, truncate, references, trigger') or has_column_privilege('koral_user', "
            "'koral.emissao_oficial_livro', 'usuario', 'update')")));
        QVERIFY(rights.next());
        QCOMPARE(rights.value(0).toBool(), false);
    }
    result = run({ QStringLiteral("atualizar-db"), fixture.addressText() });
    QCOMPARE(result.out,
             u"Nada a atualizar: os objetos do livro já existem em " + fixture.addressText()
                 + u".\n");
}

// Two updates of one database started together, while a third session is in the middle of
// writing the library's objects: both wait for it, then one creates what is missing and the other
// finds it there, and neither fails on the other's work.
void tst_AtualizarDb::twoAtOnce()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    koraltest::HostFixture fixture(engine);
    koral::HostDatabaseKit::create(
        fixture.address(), false, {}, koral::HostDatabaseKit::Objects::HostOnly);

    QSqlDatabase writer = fixture.open(QStringLiteral("writer"));
    QSqlQuery writing(writer);
    // On PostgreSQL the table is made and not yet committed: an update that creates it waits
    // for this session. On SQLite the writer holds the write lock: an update that has read
    // before it writes fails at once, one that waits for the lock takes its turn afterwards.
    const QStringList begin = fixture.isPostgres()
                                  ? QStringList { QStringLiteral("begin"),
                                                  QStringLiteral("create table "
                                                                 "koral.dados_termo_livro "
                                                                 "(codigo_empresa integer)") }
                                  : QStringList { QStringLiteral("begin immediate") };
    for (const QString &statement : begin)
        QVERIFY2(writing.exec(statement), qPrintable(writing.lastError().text()));

    std::array<std::unique_ptr<QProcess>, 2> updates;
    for (auto &update : updates) {
        update = std::make_unique<QProcess>();
        update->start(QStringLiteral(LIVRO_ENTRADAS),
                      { QStringLiteral("atualizar-db"), fixture.addressText() });
        QVERIFY(update->waitForStarted());
    }
    // Both are let go only once both wait: for a lock on PostgreSQL; on SQLite, with the file of
    // schema koral open, sleeping between tries for the write lock (nothing else of the tool
    // sleeps once that file is open). An update that does not wait ends while the writer holds on.
    const QSqlDatabase watch
        = fixture.isPostgres() ? fixture.open(QStringLiteral("watch")) : QSqlDatabase();
    const QString schemaFile = QDir(fixture.address().folder).filePath(QStringLiteral("koral.db"));
    const auto bothWait = [&] {
        if (fixture.isPostgres())
            return waitingSessions(watch) == 2;
        for (const auto &update : updates) {
            if (!hasOpen(update->processId(), schemaFile) || !sleeps(update->processId()))
                return false;
        }
        return true;
    };
    const QDeadlineTimer giveUp(120'000);
    while (!bothWait()) {
        for (const auto &update : updates) {
            if (update->state() != QProcess::Running) {
                update->waitForFinished();
                QFAIL(qPrintable(u"an update ended without waiting: "
                                 + QString::fromUtf8(update->readAllStandardError())));
            }
        }
        QVERIFY2(!giveUp.hasExpired(), "the updates never waited for the writer");
        // Events, for the processes' states.
        QTest::qWait(2);
    }
    QVERIFY2(writing.exec(QStringLiteral("rollback")), qPrintable(writing.lastError().text()));

    QStringList said;
    for (const auto &update : updates) {
        QVERIFY(update->waitForFinished(120'000));
        const QString err = QString::fromUtf8(update->readAllStandardError());
        QVERIFY2(update->exitStatus() == QProcess::NormalExit && update->exitCode() == 0,
                 qPrintable(err));
        QVERIFY2(err.isEmpty(), qPrintable(err));
        said.append(QString::fromUtf8(update->readAllStandardOutput()));
    }
    said.sort();
    QCOMPARE(said,
             QStringList({ u"Nada a atualizar: os objetos do livro já existem em "
                               + fixture.addressText() + u".\n",
                           u"Objetos do livro criados em " + fixture.addressText()
                               + u": koral.dados_termo_livro, koral.emissao_oficial_livro, "
                                 u"koral.lote_livro\n" }));
    QSqlQuery check(writer);
    for (const char *table :
         { "koral.dados_termo_livro", "koral.emissao_oficial_livro", "koral.lote_livro" })
        QVERIFY2(check.exec(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))),
                 qPrintable(check.lastError().text()));
}

void tst_AtualizarDb::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");

    const QString empty = u"sqlite:" + m_dir.path();
    QTest::newRow("a folder without the host's objects")
        << QStringList { QStringLiteral("atualizar-db"), empty }
        << empty + u" não tem os objetos do sistema: use init-db";
    QTest::newRow("no address") << QStringList { QStringLiteral("atualizar-db") }
                                << "uso: livro-entradas atualizar-db ENDEREÇO";
    QTest::newRow("two addresses")
        << QStringList { QStringLiteral("atualizar-db"), empty, empty } << "uso:";
    QTest::newRow("an option it does not take")
        << QStringList { QStringLiteral("atualizar-db"), empty, QStringLiteral("--force") }
        << "--force";
}

void tst_AtualizarDb::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(named), qPrintable(result.err));
    QVERIFY(QDir(m_dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

QTEST_GUILESS_MAIN(tst_AtualizarDb)
#include "tst_atualizardb.moc"

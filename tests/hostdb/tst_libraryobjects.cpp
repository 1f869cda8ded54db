// The library's own objects in the host database: created with the host's, added alone to a
// database that has only the host's, and the same in every dialect.

#include "base/error.h"
#include "db/hostconnection.h"
#include "db/sqlscript.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <functional>

using koral::HostDatabaseKit;
using koraltest::HostFixture;

namespace {

const QStringList libraryTables { QStringLiteral("koral.dados_termo_livro"),
                                  QStringLiteral("koral.emissao_oficial_livro"),
                                  QStringLiteral("koral.lote_livro") };

void exec(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        throw koral::Error(statement + QStringLiteral(": ") + query.lastError().text());
}

// A session of its own, closed when work returns: nothing of the test stays connected.
void inSession(const koral::ConnectionAddress &address,
               const std::function<void(const QSqlDatabase &)> &work)
{
    const QString name = QStringLiteral("sessao-") + QUuid::createUuid().toString(QUuid::Id128);
    const auto close = qScopeGuard([&] { koral::closeHostDatabase(name); });
    work(koral::openHostDatabase(address, name));
}

bool isLibraryObject(const QString &name)
{
    return name.contains(u"dados_termo_livro") || name.contains(u"emissao_oficial_livro")
           || name.contains(u"lote_livro");
}

// Every object of the host's schemas that is not the library's, with its definition or rights,
// and every row of every table of them.
QStringList hostDump(const HostFixture &fixture)
{
    QStringList dump;
    inSession(fixture.address(), [&](const QSqlDatabase &db) {
        QStringList tables;
        if (fixture.isPostgres()) {
            const QString schemas = QStringLiteral("('koral', 'koral_fis', 'koral_mat', "
                                                   "'koral_ven')");
            for (const QString &row : koraltest::canonicalRows(
                     db,
                     QStringLiteral("select n.nspname || '.' || c.relname, c.relkind, "
                                    "coalesce(c.relacl::text, '') from pg_class c join "
                                    "pg_namespace n on n.oid = c.relnamespace where n.nspname in ")
                         + schemas)) {
                if (isLibraryObject(row))
                    continue;
                dump.append(row);
                if (row.section(u'|', 1, 1) == u"r")
                    tables.append(row.section(u'|', 0, 0));
            }
            for (const QString &row : koraltest::canonicalRows(
                     db,
                     QStringLiteral("select n.nspname || '.' || p.proname, md5(p.prosrc), "
                                    "coalesce(p.proacl::text, '') from pg_proc p join "
                                    "pg_namespace n on n.oid = p.pronamespace where n.nspname in ")
                         + schemas)) {
                if (!isLibraryObject(row))
                    dump.append(row);
            }
            dump += koraltest::canonicalRows(
                db,
                QStringLiteral("select nspname, coalesce(nspacl::text, '') from pg_namespace "
                               "where nspname in ")
                    + schemas);
        } else {
            for (const QString &schema : koral::hostSchemas()) {
                for (const QString &row : koraltest::canonicalRows(
                         db,
                         QStringLiteral("select type, name, tbl_name, sql from %1.sqlite_master")
                             .arg(schema))) {
                    if (isLibraryObject(row))
                        continue;
                    dump.append(schema + u'.' + row);
                    if (row.startsWith(u"table|"))
                        tables.append(schema + u'.' + row.section(u'|', 1, 1));
                }
            }
        }
        for (const QString &table : std::as_const(tables)) {
            for (const QString &row :
                 koraltest::canonicalRows(db, QStringLiteral("select * from ") + table))
                dump.append(table + u": " + row);
        }
    });
    return dump;
}

// A database made before the library's objects, with rows of the host's own.
void createHostOnly(const HostFixture &fixture)
{
    HostDatabaseKit::create(
        fixture.address(),
        false,
        [](QSqlDatabase &db) {
            exec(db, QStringLiteral("insert into koral.config_koral values (500, 2)"));
            exec(db,
                 QStringLiteral("insert into koral_fis.empresa (codigo_empresa, razao_social, "
                                "cgc, inscricao_estadual, uf, tipo_pessoa, incide_ipi) values "
                                "(1, 'Metalúrgica Teste Ltda', '11222333000181', "
                                "'110042490114', 'SP', 'J', '1')"));
            exec(db, QStringLiteral("insert into koral.empresas_permitidas values (1)"));
        },
        HostDatabaseKit::Objects::HostOnly);
}

bool tableExists(const HostFixture &fixture, const QString &table)
{
    bool exists = false;
    inSession(fixture.address(), [&](const QSqlDatabase &db) {
        exists = QSqlQuery(db).exec(QStringLiteral("select count(*) from ") + table);
    });
    return exists;
}

// The columns of each "create table" of a script, in order, in lower case.
QStringList tableColumns(const QString &resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        throw koral::Error(QStringLiteral("missing resource ") + resource);
    static const QRegularExpression header(
        QStringLiteral(R"(^create\s+table\s+(?:if\s+not\s+exists\s+)?(\S+)\s*\()"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList tables;
    for (const koral::ScriptStatement &statement :
         koral::splitSqlScript(QString::fromUtf8(file.readAll()))) {
        const QRegularExpressionMatch match = header.match(statement.text);
        if (!match.hasMatch())
            continue;
        // The body's items are cut at the commas outside parentheses.
        const QString body = statement.text.mid(match.capturedEnd());
        QStringList columns;
        int depth = 0;
        QString item;
        const auto take = [&] {
            const QString word = item.trimmed()
                                     .section(QRegularExpression(QStringLiteral("\\s+")), 0, 0)
                                     .toLower();
            if (!word.isEmpty() && word != u"constraint" && word != u"check" && word != u"primary")
                columns.append(word);
            item.clear();
        };
        for (const QChar c : body) {
            if (c == u'(')
                ++depth;
            if (c == u')' && depth-- == 0)
                break;
            if (c == u',' && depth == 0)
                take();
            else
                item.append(c);
        }
        take();
        tables.append(match.captured(1).toLower() + u": " + columns.join(u", "));
    }
    return tables;
}

} // namespace

class tst_LibraryObjects : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initDbCreatesThem_data() { koraltest::addEngineRows(); }
    void initDbCreatesThem();
    void updateAddsOnlyTheLibrarys_data() { koraltest::addEngineRows(); }
    void updateAddsOnlyTheLibrarys();
    void updateAddsTheOneMissing_data() { koraltest::addEngineRows(); }
    void updateAddsTheOneMissing();
    void updateAddsTheRunsNewColumns_data() { koraltest::addEngineRows(); }
    void updateAddsTheRunsNewColumns();
    void updateAddsTheBatchesSigner_data() { koraltest::addEngineRows(); }
    void updateAddsTheBatchesSigner();
    void updateRefusesAnEmptyDatabase_data() { koraltest::addEngineRows(); }
    void updateRefusesAnEmptyDatabase();
    void updateWithoutTheRightToCreate();
    void rulesOfARun_data();
    void rulesOfARun();
    void rightsOfTheLibrarysRole_data();
    void rightsOfTheLibrarysRole();
    void everyDialectHasTheSameColumns();
};

void tst_LibraryObjects::initDbCreatesThem()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    HostFixture fixture(engine);
    HostDatabaseKit::create(fixture.address(), false);
    inSession(fixture.address(), [](const QSqlDatabase &db) {
        for (const QString &select :
             { QStringLiteral("select codigo_empresa, endereco, cidade, uf, cep, nire, "
                              "data_nire, responsavel, cpf_responsavel, contador, crc_contador, "
                              "local_assinatura from koral.dados_termo_livro"),
               QStringLiteral("select id, cnpj, inscricao_estadual, data_inicial, data_final, "
                              "livro_inicial, folha_inicial, livro_final, folha_final, "
                              "emitido_em, usuario from koral.emissao_oficial_livro") }) {
            QSqlQuery query(db);
            QVERIFY2(query.exec(select), qPrintable(select + u": " + query.lastError().text()));
        }
    });
    QCOMPARE(HostDatabaseKit::update(fixture.address()), QStringList());
}

void tst_LibraryObjects::updateAddsOnlyTheLibrarys()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    HostFixture fixture(engine);
    createHostOnly(fixture);
    for (const QString &table : libraryTables)
        QVERIFY2(!tableExists(fixture, table), qPrintable(table));
    const QStringList before = hostDump(fixture);
    QVERIFY(before.contains(u"koral.config_koral: 500|2"));

    QCOMPARE(HostDatabaseKit::update(fixture.address()), libraryTables);
    for (const QString &table : libraryTables)
        QVERIFY2(tableExists(fixture, table), qPrintable(table));
    QCOMPARE(hostDump(fixture), before);

    // Once there, a second run finds nothing to add and changes nothing.
    QCOMPARE(HostDatabaseKit::update(fixture.address()), QStringList());
    QCOMPARE(hostDump(fixture), before);
}

void tst_LibraryObjects::updateAddsTheOneMissing()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    HostFixture fixture(engine);
    HostDatabaseKit::create(fixture.address(), false);
    inSession(fixture.address(), [](const QSqlDatabase &db) {
        exec(db,
             QStringLiteral("insert into koral.dados_termo_livro (codigo_empresa, endereco) "
                            "values (1, 'Rua da Mooca, 10')"));
        exec(db, QStringLiteral("drop table koral.emissao_oficial_livro"));
    });
    QCOMPARE(HostDatabaseKit::update(fixture.address()),
             QStringList { QStringLiteral("koral.emissao_oficial_livro") });
    inSession(fixture.address(), [](const QSqlDatabase &db) {
        QCOMPARE(koraltest::canonicalRows(db,
                                          QStringLiteral("select codigo_empresa, endereco from "
                                                         "koral.dados_termo_livro")),
                 QStringList { QStringLiteral("1|Rua da Mooca, 10") });
    });
    QVERIFY(tableExists(fixture, QStringLiteral("koral.emissao_oficial_livro")));
}

void tst_LibraryObjects::updateAddsTheRunsNewColumns()
{
    // A database whose runs' table was made before the runs had a state, a closing sheet, a
    // file's hash, a code and a file: update adds the columns, its runs stay as confirmed runs,
    // and from then on the database keeps them as they are.
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    HostFixture fixture(engine);
    HostDatabaseKit::create(fixture.address(), false);
    inSession(fixture.address(), [](const QSqlDatabase &db) {
        exec(db, QStringLiteral("drop table koral.emissao_oficial_livro"));
        exec(db,
             QStringLiteral("create table koral.emissao_oficial_livro (id integer primary key, "
                            "cnpj varchar(14) not null, inscricao_estadual varchar(20) not null, "
                            "data_inicial date not null, data_final date not null, "
                            "livro_inicial integer not null, folha_inicial integer not null, "
                            "livro_final integer not null, folha_final integer not null, "
                            "emitido_em timestamp not null, usuario varchar(128) not null)"));
        exec(db,
             QStringLiteral("insert into koral.emissao_oficial_livro values (1, "
                            "'11222333000181', '', '2026-03-01', '2026-03-31', 1, 2, 1, 40, "
                            "'2026-04-02 10:00:00', 'maria')"));
        QVERIFY(!HostDatabaseKit::hasLibraryObjects(
            db,
            db.driverName() == u"QPSQL" ? koral::ConnectionAddress::Engine::Postgres
                                        : koral::ConnectionAddress::Engine::Sqlite));
    });
    // The columns, and the triggers that keep the records' rules.
    QStringList added { "koral.emissao_oficial_livro.situacao",
                        "koral.emissao_oficial_livro.folha_encerramento",
                        "koral.emissao_oficial_livro.sha256",
                        "koral.emissao_oficial_livro.codigo_verificacao",
                        "koral.emissao_oficial_livro.arquivo" };
    if (fixture.isPostgres())
        added << "koral.emissao_oficial_livro_sem_truncate";
    else
        added << "koral.emissao_oficial_livro_pendente"
              << "koral.emissao_oficial_livro_sobreposta";
    QCOMPARE(HostDatabaseKit::update(fixture.address()), added);
    QCOMPARE(HostDatabaseKit::update(fixture.address()), QStringList());
    inSession(fixture.address(), [](const QSqlDatabase &db) {
        QCOMPARE(koraltest::canonicalRows(db,
                                          QStringLiteral("select id, situacao, folha_final from "
                                                         "koral.emissao_oficial_livro")),
                 QStringList { QStringLiteral("1|C|40") });
        QSqlQuery change(db);
        QVERIFY(!change.exec(
            QStringLiteral("update koral.emissao_oficial_livro set folha_final = 41")));
        QVERIFY2(change.lastError().text().contains(u"concluída"),
                 qPrintable(change.lastError().text()));
    });
}

void tst_LibraryObjects::updateAddsTheBatchesSigner()
{
    // A batches' table made before batches signed their books: until update adds who signed,
    // the database lacks the library's objects; its rows stay, as books nobody signed.
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    HostFixture fixture(engine);
    HostDatabaseKit::create(fixture.address(), false);
    const auto engineOf = [](const QSqlDatabase &db) {
        return db.driverName() == u"QPSQL" ? koral::ConnectionAddress::Engine::Postgres
                                           : koral::ConnectionAddress::Engine::Sqlite;
    };
    inSession(fixture.address(), [&](const QSqlDatabase &db) {
        exec(db, QStringLiteral("alter table koral.lote_livro drop column assinado_por"));
        exec(db,
             QStringLiteral("insert into koral.lote_livro (lote, grupo, cnpj, "
                            "inscricao_estadual, competencia, situacao, maquina, processo, "
                            "iniciado_em) values ('k', 1, '11222333000181', '', '2026-03-01', "
                            "'G', 'maquina', 1, '2026-04-02 10:00:00')"));
        QVERIFY(!HostDatabaseKit::hasLibraryObjects(db, engineOf(db)));
    });
    QCOMPARE(HostDatabaseKit::update(fixture.address()),
             QStringList { QStringLiteral("koral.lote_livro.assinado_por") });
    QCOMPARE(HostDatabaseKit::update(fixture.address()), QStringList());
    inSession(fixture.address(), [&](const QSqlDatabase &db) {
        QVERIFY(HostDatabaseKit::hasLibraryObjects(db, engineOf(db)));
        QCOMPARE(koraltest::canonicalRows(
                     db, QStringLiteral("select lote, assinado_por from koral.lote_livro")),
                 QStringList { QStringLiteral("k|<null>") });
    });
}

void tst_LibraryObjects::updateRefusesAnEmptyDatabase()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    HostFixture fixture(engine);
    // On SQLite an empty folder, and a folder that is not there, which stays so.
    if (!fixture.isPostgres())
        QVERIFY(QDir().mkpath(fixture.address().folder + QStringLiteral("/vazia")));
    koral::ConnectionAddress empty = fixture.address();
    const QList<koral::ConnectionAddress> addresses = [&] {
        if (fixture.isPostgres())
            return QList<koral::ConnectionAddress> { empty };
        koral::ConnectionAddress missing = empty;
        empty.folder += QStringLiteral("/vazia");
        missing.folder += QStringLiteral("/nao-existe");
        return QList<koral::ConnectionAddress> { empty, missing };
    }();
    for (const koral::ConnectionAddress &address : addresses) {
        try {
            HostDatabaseKit::update(address);
            QFAIL("added the library's objects to a database without the host's");
        } catch (const koral::Error &error) {
            QVERIFY2(error.message().contains(address.toString())
                         && error.message().contains(u"não tem os objetos do sistema: use init-db"),
                     qPrintable(error.message()));
        }
    }
    if (fixture.isPostgres()) {
        inSession(fixture.address(), [](const QSqlDatabase &db) {
            QCOMPARE(koraltest::canonicalRows(db,
                                              QStringLiteral("select count(*) from pg_namespace "
                                                             "where nspname like 'koral%'")),
                     QStringList { QStringLiteral("0") });
        });
    } else {
        QVERIFY(QDir(empty.folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        QVERIFY(!QDir(addresses.last().folder).exists());
    }
}

// An account that reads the host's objects (the library's role) but may not create in its
// schemas: the server's reason reaches the user, and nothing is created.
void tst_LibraryObjects::updateWithoutTheRightToCreate()
{
    KORAL_REQUIRE_POSTGRES();
    HostFixture fixture(QStringLiteral("postgres"));
    createHostOnly(fixture);
    const QString account
        = QStringLiteral("koral_sem_criar_%1").arg(QCoreApplication::applicationPid());
    inSession(fixture.address(), [&](const QSqlDatabase &db) {
        exec(db, QStringLiteral("set client_min_messages = warning"));
        exec(db, QStringLiteral("drop role if exists %1").arg(account));
        exec(db, QStringLiteral("create role %1 login in role koral_user").arg(account));
    });
    const auto dropAccount = qScopeGuard([&] {
        inSession(fixture.address(), [&](const QSqlDatabase &db) {
            exec(db, QStringLiteral("drop role if exists %1").arg(account));
        });
    });
    koral::ConnectionAddress address = fixture.address();
    address.user = account;
    try {
        HostDatabaseKit::update(address);
        QFAIL("created objects without the right to");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().contains(u"Erro ao criar os objetos do livro")
                     && error.message().contains(u"permission denied for schema koral"),
                 qPrintable(error.message()));
    }
    for (const QString &table : libraryTables)
        QVERIFY2(!tableExists(fixture, table), qPrintable(table));
}

void tst_LibraryObjects::rulesOfARun_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("values");
    QTest::addColumn<bool>("accepted");

    struct Case
    {
        const char *name;
        const char *values; // id, period, first book and page, last book and page
        bool accepted;
    };
    const Case cases[] = {
        { "a month on pages 2 to 5 of one book",
          "1, '2026-03-01', '2026-03-31', 1, 2, 1, 5",
          true },
        { "a run of one page ends where it begins",
          "2, '2026-03-01', '2026-03-01', 1, 2, 1, 2",
          true },
        { "a run that goes on in the next book may end on a lower page",
          "3, '2026-03-01', '2026-03-31', 1, 499, 2, 3",
          true },
        { "a period that ends before it begins",
          "4, '2026-03-31', '2026-03-01', 1, 2, 1, 5",
          false },
        { "a last page before the first in the same book",
          "5, '2026-03-01', '2026-03-31', 1, 5, 1, 4",
          false },
        { "a last book before the first", "6, '2026-03-01', '2026-03-31', 2, 2, 1, 9", false },
        { "book 0 does not exist", "7, '2026-03-01', '2026-03-31', 0, 2, 1, 9", false },
    };
    for (const char *engine : { "sqlite", "postgres" }) {
        for (const Case &c : cases)
            QTest::addRow("%s: %s", engine, c.name)
                << QString::fromLatin1(engine) << QString::fromLatin1(c.values) << c.accepted;
    }
}

void tst_LibraryObjects::rulesOfARun()
{
    QFETCH(QString, engine);
    QFETCH(QString, values);
    QFETCH(bool, accepted);
    KORAL_REQUIRE_ENGINE(engine);
    HostFixture fixture(engine);
    HostDatabaseKit::create(fixture.address(), false);
    inSession(fixture.address(), [&](const QSqlDatabase &db) {
        QSqlQuery insert(db);
        const QString statement
            = QStringLiteral("insert into koral.emissao_oficial_livro (id, data_inicial, "
                             "data_final, livro_inicial, folha_inicial, livro_final, "
                             "folha_final, cnpj, inscricao_estadual, emitido_em, usuario) "
                             "values (%1, '11222333000181', '110042490114', "
                             "'2026-04-01 10:00:00', 'maria')")
                  .arg(values);
        QCOMPARE(insert.exec(statement), accepted);
        if (!accepted)
            QVERIFY2(insert.lastError().text().contains(u"check", Qt::CaseInsensitive),
                     qPrintable(insert.lastError().text()));
    });
}

void tst_LibraryObjects::rightsOfTheLibrarysRole_data()
{
    QTest::addColumn<QString>("statement");
    // Empty: allowed; else what the refusal says.
    QTest::addColumn<QString>("refusal");

    const QString denied = QStringLiteral("permission denied");
    QTest::newRow("the term data is read") << "select * from koral.dados_termo_livro"
                                           << "";
    QTest::newRow("the term data is the host's users' to keep")
        << "insert into koral.dados_termo_livro (codigo_empresa) values (9)" << denied;
    QTest::newRow("nor does the library change it")
        << "update koral.dados_termo_livro set endereco = 'x'" << denied;
    QTest::newRow("runs are read") << "select * from koral.emissao_oficial_livro"
                                   << "";
    QTest::newRow("a run is recorded with an id of the sequence")
        << "insert into koral.emissao_oficial_livro (id, cnpj, inscricao_estadual, "
           "data_inicial, data_final, livro_inicial, folha_inicial, livro_final, folha_final, "
           "emitido_em, usuario, situacao) values (nextval('koral.emissao_oficial_livro_seq'), "
           "'11222333000181', '', '2026-05-01', '2026-05-31', 1, 9, 1, 9, localtimestamp, "
           "session_user, 'P')"
        << "";
    QTest::newRow("a pending run is completed with its pages and its file's hash")
        << "update koral.emissao_oficial_livro set folha_final = 12, sha256 = 'ab', "
           "situacao = 'C' where id = 2"
        << "";
    QTest::newRow("a pending run keeps its period")
        << "update koral.emissao_oficial_livro set data_final = '2026-04-29' where id = 2"
        << denied;
    QTest::newRow("a confirmed run is never changed")
        << "update koral.emissao_oficial_livro set folha_final = 6 where id = 1"
        << "concluída";
    QTest::newRow("nor deleted") << "delete from koral.emissao_oficial_livro" << denied;
    QTest::newRow("a batch's process writes how its books stand")
        << "insert into koral.lote_livro (lote, grupo, cnpj, inscricao_estadual, competencia, "
           "situacao, maquina, processo, iniciado_em) values ('k', 1, '11222333000181', '', "
           "'2026-05-01', 'I', 'maquina', 42, localtimestamp)"
        << "";
    QTest::newRow("and a new run of the batch clears them")
        << "delete from koral.lote_livro where lote = 'k'"
        << "";
}

void tst_LibraryObjects::rightsOfTheLibrarysRole()
{
    QFETCH(QString, statement);
    QFETCH(QString, refusal);
    KORAL_REQUIRE_POSTGRES();
    HostFixture fixture(QStringLiteral("postgres"));
    HostDatabaseKit::create(fixture.address(), false);
    inSession(fixture.address(), [&](const QSqlDatabase &db) {
        // Run 1 of March confirmed, run 2 of April pending, as the library leaves them.
        for (const char *values :
             { "'2026-03-01', '2026-03-31', 1, 2, 1, 5", "'2026-04-01', '2026-04-30', 1, 6, 1, 6" })
            exec(db,
                 QStringLiteral("insert into koral.emissao_oficial_livro (id, cnpj, "
                                "inscricao_estadual, data_inicial, data_final, livro_inicial, "
                                "folha_inicial, livro_final, folha_final, emitido_em, usuario, "
                                "situacao) values (nextval('koral.emissao_oficial_livro_seq'), "
                                "'11222333000181', '', %1, localtimestamp, session_user, 'P')")
                     .arg(QLatin1String(values)));
        exec(db,
             QStringLiteral("update koral.emissao_oficial_livro set situacao = 'C' where id = 1"));
        exec(db, QStringLiteral("set role koral_user"));
        QSqlQuery query(db);
        QCOMPARE(query.exec(statement), refusal.isEmpty());
        if (!refusal.isEmpty())
            QVERIFY2(query.lastError().text().contains(refusal),
                     qPrintable(query.lastError().text()));
    });
}

// The Oracle script is run by hand: it must name the tables and columns the kits create.
void tst_LibraryObjects::everyDialectHasTheSameColumns()
{
    const QStringList sqlite = tableColumns(QStringLiteral(":/hostdb/kits/library_sqlite.sql"));
    QCOMPARE(sqlite.size(), 3);
    QCOMPARE(tableColumns(QStringLiteral(":/hostdb/kits/library_postgres.sql")), sqlite);
    QCOMPARE(tableColumns(QStringLiteral(":/sql/oracle/ddl/library_oracle.sql")), sqlite);
}

QTEST_GUILESS_MAIN(tst_LibraryObjects)
#include "tst_libraryobjects.moc"

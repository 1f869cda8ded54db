/*
 * Checks that the host's database objects can be created, refused, replaced and rolled back, that
 * SQL scripts are split and reported correctly, and that PostgreSQL sessions keep their rows
 * apart. Apart from the script splitter and the missing-folder test, each test makes its own
 * HostFixture, runs HostDatabaseKit::create on its address and inspects the outcome with plain
 * SQL. The SQL helpers throw koral::Error on a refused statement, so a broken setup cannot pass
 * for an empty result. Work that must leave no connection behind before the next create goes
 * through inSession; the remaining connections come from the fixture.
 */
#include "base/error.h"
#include "db/hostconnection.h"
#include "db/sqlscript.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <functional>

using koral::HostDatabaseKit;
using koraltest::HostFixture;

namespace {

// Returns the first column of the first row. A select without rows throws just as a refused one
// does, so callers convert the value without checking it; a null inside the row still comes back
// as a null QVariant.
QVariant scalar(const QSqlDatabase &db, const QString &select)
{
    QSqlQuery query(db);
    // next() must follow a successful exec(), because a fresh result stands before its first row
    // and value(0) can be read only once the query is on a row.
    if (!query.exec(select) || !query.next())
        throw koral::Error(select + QStringLiteral(": ") + query.lastError().text());
    return query.value(0);
}

// QSqlQuery::exec() reports failure only through its return value; turning it into an exception
// keeps a failed insert from surfacing later as a puzzling row count.
void exec(const QSqlDatabase &db, const QString &statement)
{
    // A QSqlDatabase is a handle to a shared connection, so the statement runs in the caller's
    // session and inside whatever transaction is open there.
    QSqlQuery query(db);
    if (!query.exec(statement))
        throw koral::Error(statement + QStringLiteral(": ") + query.lastError().text());
}

// A database session of its own, ended when work returns: the kits replace a SQLite folder's
// files only while no connection has them open.
void inSession(const koral::ConnectionAddress &address,
               const std::function<void(const QSqlDatabase &)> &work)
{
    // Qt keeps connections in a registry keyed by name, and reusing a name would replace the
    // connection already there. The UUID, 32 hexadecimal digits in this form, keeps each session
    // apart from the fixture's connections and from earlier sessions.
    const QString name = QStringLiteral("sessao-") + QUuid::createUuid().toString(QUuid::Id128);
    try {
        // The handle lives only as a temporary of this statement, so it is gone before the close
        // below, also when work throws. Qt expects no handle to be in use when a connection is
        // removed; for the same reason work must not keep a copy.
        work(koral::openHostDatabase(address, name));
    } catch (...) {
        koral::closeHostDatabase(name);
        throw;
    }
    // This close stands outside the try block, so an exception from it would not lead to a second
    // close of the same name.
    koral::closeHostDatabase(name);
}

// Takes a schema-qualified name and puts it into the statement as it is. On PostgreSQL the name
// decides what is counted: koral.clausula_in gives the asking session's rows,
// koral.clausula_in_dados those of every session.
int count(const QSqlDatabase &db, const QString &table)
{
    return scalar(db, QStringLiteral("select count(*) from ") + table).toInt();
}

// pg_stat_activity has a row for each running server process, so a count of zero means that the
// backend with this number has ended.
bool serverProcessAlive(const QSqlDatabase &db, int pid)
{
    return scalar(db,
                  QStringLiteral("select count(*) from pg_stat_activity where pid = %1").arg(pid))
               .toInt()
           > 0;
}

} // namespace

// QtTest pairs a slot with the one of the same name ending in _data and runs it once for each row
// added there. Tests with addEngineRows therefore read their engine from the row, while the
// session tests name PostgreSQL themselves.
class tst_HostDatabaseKit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createsEveryObject_data() { koraltest::addEngineRows(); }
    void createsEveryObject();
    void refusesToCreateTwice_data() { koraltest::addEngineRows(); }
    void refusesToCreateTwice();
    void failedFillLeavesNothing_data() { koraltest::addEngineRows(); }
    void failedFillLeavesNothing();
    void sqliteFolderWithoutParent();
    void scriptStatements_data();
    void scriptStatements();
    void scriptNamesTheStatementThatFailed_data() { koraltest::addEngineRows(); }
    void scriptNamesTheStatementThatFailed();
    void sessionRowsArePrivateOnPostgres();
    void sessionIsTheSameUnderTheLibrarysRole();
    void endedSessionsLeaveNothingBehind();
    void rowsOfAnotherSessionOfTheSameProcessNumber();
};

// Proves each object by selecting its columns by name: a missing table, view or column makes the
// select fail. The selects look at no values; the checks after the loop do that for the rows that
// create puts in.
void tst_HostDatabaseKit::createsEveryObject()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    HostFixture fixture(engine);
    // Asking before the creation as well shows that objectsExist tells the two states apart
    // instead of answering true for any address that can be reached.
    QVERIFY(!HostDatabaseKit::objectsExist(fixture.address()));
    HostDatabaseKit::create(fixture.address(), false);
    QVERIFY(HostDatabaseKit::objectsExist(fixture.address()));

    const QSqlDatabase db = fixture.open();
    // Every object the library reads, with the columns it reads.
    const QStringList selects {
        QStringLiteral("select name, c_value, n_value from koral.koral_session"),
        QStringLiteral("select chave, numero, data, caracter from koral.clausula_in"),
        QStringLiteral("select numero_pagina_livro_entrada, pagina_inicial_livro_entrada from "
                       "koral.config_koral"),
        QStringLiteral("select codigo_empresa from koral.empresas_permitidas"),
        QStringLiteral("select codigo_empresa, razao_social, cgc, inscricao_estadual, uf, "
                       "tipo_pessoa, incide_ipi from koral_fis.empresa"),
        QStringLiteral("select codigo, eletronico from koral_fis.modelo_documento_efd"),
        QStringLiteral(
            "select codigo_empresa, data, chave, especie, documento, descricao_erro from "
            "koral_fis.inconsistencia_contabilizacao"),
        QStringLiteral(
            "select id_nota_fiscal, data_emissao, especie, serie, documento, chave_acesso, "
            "cpf_cnpj, rg_inscricao, valor_total, observacoes_livros, codigo_empresa, uf, "
            "data_saida_entrada, razao_social, situacao_nfe, modelo, cfop, categoria, "
            "valor_contabil, base_calculo_icms, aliquota_icms, valor_icms, "
            "valor_icms_isentas, valor_icms_outras, base_calculo_ipi, aliquota_ipi, "
            "vlr_ipi_item, valor_ipi_isentas, valor_ipi_outras, valor_icms_diferencial, "
            "valor_icms_st, base_calculo_icms_st from koral_fis.v_nota_entrada_icms"),
        QStringLiteral(
            "select id_inutilizacao_nfe, codigo_empresa, data_criacao, serie, "
            "numero_inicial, numero_final, numero_protocolo from koral_mat.inutilizacao_nfe"),
        QStringLiteral("select codigo_empresa, serie_materia_prima, serie_devolucao_saida, "
                       "serie_nota_frete, serie_devolucao_entrada, serie_dev_materia_prima from "
                       "koral_ven.parametros"),
        QStringLiteral("select codigo_natureza_operacao, nome, ativo, operacao from "
                       "koral_mat.natureza_operacao"),
        QStringLiteral("select sequencial_categoria_entrada, descricao from "
                       "koral_mat.categoria_nota_entrada"),
        QStringLiteral("select uf, nome from koral_mat.estado"),
    };
    // A successful exec() is enough here, since an object may rightly be empty. The message
    // carries the select, because one loop covers all the objects.
    for (const QString &select : selects) {
        QSqlQuery query(db);
        QVERIFY2(query.exec(select), qPrintable(select + u": " + query.lastError().text()));
    }
    // Brazil has 26 states and the Federal District, which makes 27 rows.
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from koral_mat.estado")).toInt(), 27);
    // The accented letter also checks that text passes through the script and the driver with its
    // encoding intact.
    QCOMPARE(
        scalar(db, QStringLiteral("select nome from koral_mat.estado where uf = 'SP'")).toString(),
        u"São Paulo");
    QCOMPARE(scalar(db,
                    QStringLiteral("select eletronico from koral_fis.modelo_documento_efd where "
                                   "codigo = '55'"))
                 .toInt(),
             1);
}

// Uses one row in config_koral as a marker. It must survive the refused second creation and must
// be gone after the forced one.
void tst_HostDatabaseKit::refusesToCreateTwice()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    HostFixture fixture(engine);
    HostDatabaseKit::create(fixture.address(), false);
    // The marker is written in a session that ends at once, because the create calls that follow
    // may have to replace a SQLite folder's files.
    inSession(fixture.address(), [](const QSqlDatabase &db) {
        exec(db, QStringLiteral("insert into koral.config_koral values (500, 2)"));
    });
    // QFAIL records the failure and returns, and by default throws nothing, so the handler below
    // sees only the refusal of create itself.
    try {
        HostDatabaseKit::create(fixture.address(), false);
        QFAIL("created the objects twice");
    } catch (const koral::Error &error) {
        // The refusal has to tell the user which database is meant and which option overrides it,
        // so both texts are part of what is checked.
        QVERIFY2(error.message().contains(fixture.addressText()), qPrintable(error.message()));
        QVERIFY2(error.message().contains(u"--force"), qPrintable(error.message()));
    }
    // A failing QCOMPARE in this lambda leaves only the lambda; the failure is recorded and
    // inSession still closes the connection.
    inSession(fixture.address(), [](const QSqlDatabase &db) {
        QCOMPARE(count(db, QStringLiteral("koral.config_koral")), 1);
    });

    // --force drops what was there and creates it again, empty.
    HostDatabaseKit::create(fixture.address(), true);
    // Zero rows show that the marker went with the old objects, and 27 states show that the
    // standard rows were filled in again and not doubled to 54.
    inSession(fixture.address(), [](const QSqlDatabase &db) {
        QCOMPARE(count(db, QStringLiteral("koral.config_koral")), 0);
        QCOMPARE(count(db, QStringLiteral("koral_mat.estado")), 27);
    });
}

// The third argument of create is a callback that gets the open database once the objects exist.
// If it throws, the whole creation must be undone: first where nothing was there before, then over
// a database already in use.
void tst_HostDatabaseKit::failedFillLeavesNothing()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    HostFixture fixture(engine);
    // The insert succeeds before the exception, so there is real work to undo: the objects and one
    // row with the value 500.
    auto failingFill = [](QSqlDatabase &db) {
        exec(db, QStringLiteral("insert into koral.config_koral values (500, 2)"));
        throw koral::Error(QStringLiteral("falha no meio do preenchimento"));
    };
    // The macro passes only when koral::Error arrives here, so create must clean up and still hand
    // the callback's exception on to its caller.
    QVERIFY_THROWS_EXCEPTION(koral::Error,
                             HostDatabaseKit::create(fixture.address(), false, failingFill));
    QVERIFY(!HostDatabaseKit::objectsExist(fixture.address()));
    if (!fixture.isPostgres())
        QVERIFY2(!QDir(fixture.address().folder).exists(),
                 "the folder made for the database was left");

    // Over existing objects, a failed --force leaves the old ones untouched.
    HostDatabaseKit::create(fixture.address(), false, [](QSqlDatabase &db) {
        // This good database holds 100 where the failing fill writes 500, so the value read at the
        // end tells which of the two survived.
        exec(db, QStringLiteral("insert into koral.config_koral values (100, 3)"));
    });
    QVERIFY_THROWS_EXCEPTION(koral::Error,
                             HostDatabaseKit::create(fixture.address(), true, failingFill));
    // Opened only after the last create, since this connection stays open while the folder is
    // listed below.
    const QSqlDatabase db = fixture.open();
    QCOMPARE(
        scalar(db, QStringLiteral("select numero_pagina_livro_entrada from koral.config_koral"))
            .toInt(),
        100);
    // The four files and nothing else of the failed run; the open connection keeps koral's
    // write-ahead log beside it.
    if (!fixture.isPostgres()) {
        // The filter takes in subfolders and hidden entries too, so a temporary file or a backup
        // left under any name raises the count.
        QStringList files = QDir(fixture.address().folder)
                                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // removeAll does nothing when the name is absent, so the count holds whether or not SQLite
        // has its log and shared-memory files on disk at this moment.
        files.removeAll(QStringLiteral("koral.db-wal"));
        files.removeAll(QStringLiteral("koral.db-shm"));
        QCOMPARE(files.size(), 4);
    }
}

// Needs no engine row, because an address with just a folder is enough. create may make the last
// folder of the path but not its parents, so a mistyped path ends in an error and not in a new
// tree.
void tst_HostDatabaseKit::sqliteFolderWithoutParent()
{
    koral::ConnectionAddress address;
    address.folder = QStringLiteral("/nao/existe/banco");
    try {
        HostDatabaseKit::create(address, false);
        QFAIL("created a folder inside a missing one");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().contains(u"/nao/existe"), qPrintable(error.message()));
    }
    // Looks at the topmost missing folder: if any part of the path had been made, /nao would
    // exist.
    QVERIFY(!QDir(QStringLiteral("/nao")).exists());
}

// Each row gives a script and the statements expected from it, with the line on which each one
// starts. Line numbers count from 1, and the ending semicolon is not part of the text.
void tst_HostDatabaseKit::scriptStatements_data()
{
    QTest::addColumn<QString>("script");
    // Each statement as "line: text".
    QTest::addColumn<QStringList>("statements");

    QTest::newRow("semicolons end statements; blank ones and a missing last one do not matter")
        << "select 1;\n\n;select 2;\nselect 3"
        << QStringList { "1: select 1", "3: select 2", "4: select 3" };
    // A doubled quote stays inside the text: 'it''s;' is one literal, so its semicolon must not
    // split the insert.
    QTest::newRow("a semicolon in a quoted text, a doubled quote or a quoted name is text")
        << "insert into t values ('a;b', 'it''s;');\nselect \"x;y\" from t;"
        << QStringList { "1: insert into t values ('a;b', 'it''s;')", "2: select \"x;y\" from t" };
    // After C++ unescaping the script reads E'a\';b'. Taking the backslash for an ordinary
    // character would end the text at the second quote and split the statement at the semicolon
    // after it.
    QTest::newRow("an escaped quote in an E'' text does not end it")
        << "select E'a\\';b';\nselect 2;" << QStringList { "1: select E'a\\';b'", "2: select 2" };
    QTest::newRow("a function body between dollar quotes, tagged or not, is one statement")
        << "create function f() returns int language plpgsql as $$\nbegin\n  return 1;\nend $$;\n"
           "do $body$ begin perform 1; end $body$;"
        << QStringList {
               "1: create function f() returns int language plpgsql as $$\nbegin\n  return "
               "1;\nend $$",
               "5: do $body$ begin perform 1; end $body$"
           };
    // A dollar-quote tag cannot begin with a digit. Reading $1 as an opening quote would swallow
    // the semicolon after it and lose the second statement.
    QTest::newRow("a parameter $1 is no quote")
        << "select $1; select 2;" << QStringList { "1: select $1", "1: select 2" };
    QTest::newRow("comments, nested ones too, are skipped and start no statement")
        << "-- one; two\n/* a; /* b; */ c; */\nselect 1; -- end;\n-- only a comment;"
        << QStringList { "3: select 1" };
}

// Writes each statement in the form of the expected rows, so one list comparison covers text,
// line, order and number of statements.
void tst_HostDatabaseKit::scriptStatements()
{
    QFETCH(QString, script);
    QStringList statements;
    for (const koral::ScriptStatement &statement : koral::splitSqlScript(script))
        statements.append(QString::number(statement.line) + u": " + statement.text);
    // QTEST compares with the value of the named column in the current data row.
    QTEST(statements, "statements");
}

// Runs a script whose middle statement cannot work, inside a transaction opened by the test, then
// checks both the wording of the error and that the caller can still take everything back.
void tst_HostDatabaseKit::scriptNamesTheStatementThatFailed()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    HostFixture fixture(engine);
    HostDatabaseKit::create(fixture.address(), false);
    const QSqlDatabase db = fixture.open();
    // transaction() is not const, so it is called on a copy of the handle; the copy shares the
    // connection, and the transaction covers what db does from here on.
    QVERIFY(QSqlDatabase(db).transaction());
    const QString script = QStringLiteral("-- Three statements; the second fails.\n"
                                          "insert into koral.config_koral values (500, 2);\n"
                                          "\n"
                                          "insert into koral.nao_existe\n"
                                          "values (1);\n"
                                          "insert into koral.config_koral values (100, 3);\n");
    try {
        koral::runSqlScript(db, script, QStringLiteral("Erro no teste"));
        QFAIL("a script with a missing table ran");
    } catch (const koral::Error &error) {
        // Its number, its line and its first line, then the cause: the missing table, not what
        // a later statement met in the failed transaction.
        const QString message = error.message();
        // The statement covers two lines, but only the first is quoted, so values (1) does not
        // appear between the brackets.
        QVERIFY2(message.startsWith(u"Erro no teste, comando 2 (linha 4: insert into "
                                    u"koral.nao_existe): "),
                 qPrintable(message));
        // After an error PostgreSQL refuses further commands with a message that the transaction
        // is aborted. Finding that word would mean the third insert's error had hidden the real
        // cause.
        QVERIFY2(message.contains(u"nao_existe", Qt::CaseInsensitive)
                     && !message.contains(u"aborted"),
                 qPrintable(message));
    }
    // On PostgreSQL the failed transaction accepts no query until it is rolled back, so this must
    // precede the count. Zero rows then show that the script did not commit its first insert on
    // its own.
    QSqlDatabase(db).rollback();
    QCOMPARE(count(db, QStringLiteral("koral.config_koral")), 0);
}

void tst_HostDatabaseKit::sessionRowsArePrivateOnPostgres()
{
    KORAL_REQUIRE_POSTGRES();
    HostFixture fixture(QStringLiteral("postgres"));
    HostDatabaseKit::create(fixture.address(), false);
    // Two connections mean two server sessions, which is what the privacy of the rows depends on.
    const QSqlDatabase first = fixture.open(QStringLiteral("first"));
    const QSqlDatabase second = fixture.open(QStringLiteral("second"));

    // Both write list 1 and a session row under the same names.
    exec(first, QStringLiteral("insert into koral.clausula_in (chave, numero) values (1, 1102)"));
    exec(first, QStringLiteral("insert into koral.clausula_in (chave, numero) values (1, 1403)"));
    // The same list number as in the first session, on purpose: if lists were told apart by chave
    // alone, each session would see all three rows.
    exec(second, QStringLiteral("insert into koral.clausula_in (chave, numero) values (1, 2102)"));
    exec(first,
         QStringLiteral("insert into koral.koral_session (name, c_value, n_value) values "
                        "('*BDE*LANGUAGE', '2', 1)"));
    // The same name with another value. A name that had to be unique over all sessions would make
    // this insert fail.
    exec(second,
         QStringLiteral("insert into koral.koral_session (name, c_value, n_value) values "
                        "('*BDE*LANGUAGE', '3', 1)"));

    QCOMPARE(koraltest::canonicalRows(first,
                                      QStringLiteral("select numero from koral.clausula_in "
                                                     "where chave = 1")),
             QStringList({ QStringLiteral("1102"), QStringLiteral("1403") }));
    QCOMPARE(koraltest::canonicalRows(second,
                                      QStringLiteral("select numero from koral.clausula_in "
                                                     "where chave = 1")),
             QStringList({ QStringLiteral("2102") }));
    QCOMPARE(
        koraltest::canonicalRows(second, QStringLiteral("select c_value from koral.koral_session")),
        QStringList({ QStringLiteral("3") }));

    // Deleting a list deletes only this session's rows.
    exec(first, QStringLiteral("delete from koral.clausula_in where chave = 1"));
    // In a like pattern the asterisks are ordinary characters and only the percent sign is a
    // wildcard, so this removes the names that begin with *BDE*.
    exec(first, QStringLiteral("delete from koral.koral_session where name like '*BDE*%'"));
    QCOMPARE(scalar(first, QStringLiteral("select count(*) from koral.clausula_in")).toInt(), 0);
    // The second session keeps its single list row, 2102, and its language row, although both
    // match what the first session deleted.
    QCOMPARE(scalar(second, QStringLiteral("select count(*) from koral.clausula_in")).toInt(), 1);
    QCOMPARE(scalar(second, QStringLiteral("select count(*) from koral.koral_session")).toInt(), 1);
}

// The library's own connection takes the role koral_user after logging in, and a host's session
// may have taken it already: the session and its rows stay the same across the change, and the
// role reaches them only through the views.
void tst_HostDatabaseKit::sessionIsTheSameUnderTheLibrarysRole()
{
    KORAL_REQUIRE_POSTGRES();
    HostFixture fixture(QStringLiteral("postgres"));
    HostDatabaseKit::create(fixture.address(), false);
    const QSqlDatabase session = fixture.open();
    exec(
        session,
        QStringLiteral("insert into koral.koral_session (name, c_value) values ('LANGUAGE', '2')"));
    // set role changes current_user but neither the login nor the server process, so a session
    // recognised by its current user would lose sight of the row just written.
    exec(session, QStringLiteral("set role koral_user"));
    QCOMPARE(scalar(session, QStringLiteral("select current_user")).toString(), u"koral_user");
    QCOMPARE(koraltest::canonicalRows(session,
                                      QStringLiteral("select name, c_value from "
                                                     "koral.koral_session")),
             QStringList { QStringLiteral("LANGUAGE|2") });
    exec(session, QStringLiteral("insert into koral.clausula_in (chave, numero) values (1, 1102)"));
    // Deletes, as koral_user, a row written under the login role; the count at the end shows that
    // the delete reached it.
    exec(session, QStringLiteral("delete from koral.koral_session where name = 'LANGUAGE'"));
    {
        // Reading the table behind the view must be refused, since it holds the rows of every
        // session. No transaction is open, so the refused select does not disturb the statements
        // that follow.
        QSqlQuery query(session);
        QVERIFY2(!query.exec(QStringLiteral("select count(*) from koral.clausula_in_dados")),
                 "the library's role reads every session's rows");
    }
    // Back under the login role, the list row written as koral_user must still be there: the
    // session is the same in both directions of the change.
    exec(session, QStringLiteral("reset role"));
    QCOMPARE(koraltest::canonicalRows(
                 session, QStringLiteral("select chave, numero from koral.clausula_in")),
             QStringList { QStringLiteral("1|1102") });
    QCOMPARE(count(session, QStringLiteral("koral.koral_session")), 0);
}

// Sessions that end without deleting their rows (a print stopped half-way, a host that never
// called the library) leave them behind; the next session's first write takes them away.
void tst_HostDatabaseKit::endedSessionsLeaveNothingBehind()
{
    KORAL_REQUIRE_POSTGRES();
    HostFixture fixture(QStringLiteral("postgres"));
    HostDatabaseKit::create(fixture.address(), false);
    // The observer only reads the underlying tables and never writes, so any cleaning it sees was
    // done by the sessions in the loop.
    const QSqlDatabase observer = fixture.open();
    // Each round leaves 50 list rows and one session row. Without cleaning, the second round would
    // already count 100 and 2.
    for (int i = 0; i < 20; ++i) {
        // Kept outside the lambda so that the round can wait, after the session has closed, until
        // its server process is gone. A process still listed could pass for a live session in the
        // next round, and its rows would stay.
        int pid = 0;
        inSession(fixture.address(), [&](const QSqlDatabase &db) {
            exec(db, QStringLiteral("set role koral_user"));
            exec(db,
                 QStringLiteral("insert into koral.koral_session (name, c_value) values "
                                "('LANGUAGE', '1')"));
            exec(db,
                 QStringLiteral("insert into koral.clausula_in (chave, numero) "
                                "select 1, n from generate_series(1, 50) n"));
            pid = scalar(db, QStringLiteral("select pg_backend_pid()")).toInt();
        });
        // This session's rows only: those of the sessions before it are gone.
        QCOMPARE(count(observer, QStringLiteral("koral.clausula_in_dados")), 50);
        QCOMPARE(count(observer, QStringLiteral("koral.koral_session_dados")), 1);
        // The server process ends a moment after its client has gone.
        QTRY_VERIFY_WITH_TIMEOUT(!serverProcessAlive(observer, pid), 10000);
    }
}

// A process number is used again by a later session: rows that an earlier session of that
// number left are not this session's.
void tst_HostDatabaseKit::rowsOfAnotherSessionOfTheSameProcessNumber()
{
    KORAL_REQUIRE_POSTGRES();
    HostFixture fixture(QStringLiteral("postgres"));
    HostDatabaseKit::create(fixture.address(), false);
    const QSqlDatabase session = fixture.open();
    const QSqlDatabase other = fixture.open();
    // Writes straight into the underlying table to imitate leftovers, under made-up session names.
    // The first row carries the process number of the live session, the second the largest 32-bit
    // integer, standing for a process that has ended.
    exec(other,
         QStringLiteral("insert into koral.clausula_in_dados (sessao, processo, chave, numero) "
                        "values ('1-de-antes', %1, 1, 5102), ('2-de-um-processo-que-acabou', "
                        "2147483647, 1, 5403)")
             .arg(scalar(session, QStringLiteral("select pg_backend_pid()")).toInt()));
    // The session's first write through the view, which is also what sets off the cleaning.
    exec(session, QStringLiteral("insert into koral.clausula_in (chave, numero) values (1, 1102)"));
    // 5102 has this session's process number but another session name, so a session must be known
    // by more than its number. In the underlying table 5102 stays, as its number is in use, and
    // 5403 goes.
    QCOMPARE(
        koraltest::canonicalRows(session, QStringLiteral("select numero from koral.clausula_in")),
        QStringList { QStringLiteral("1102") });
    // The ended process's rows went with the first write; those of a live number wait for it.
    QCOMPARE(koraltest::canonicalRows(other,
                                      QStringLiteral("select numero from koral.clausula_in_dados")),
             QStringList({ QStringLiteral("1102"), QStringLiteral("5102") }));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_HostDatabaseKit)
#include "tst_hostdatabasekit.moc"

/*
 * Calls the library's database routines against a fixture database and checks both what they
 * return and what they leave in the tables. Each data function supplies an engine, which init()
 * reads before the test body to build the fixture, open the "host" connection, let the library
 * module adopt it and insert one company. The routines take no connection from the tests, so they
 * depend on that setup having run first. Results are read back through the same "host" connection,
 * and cleanup() drops the module and the fixture after each data row.
 */
#include "base/error.h"
#include "data/tdatamodule_library.h"
#include "db/databaseroutines.h"
#include "db/query.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QTest>

#include <memory>

using koral::TaggedValue;
using koral::VarType;
using koraltest::HostFixture;

// Lets TaggedValue travel through a QTest column and QFETCH, as gravaClausulaIn needs. The macro
// specializes a Qt template, so it has to stand at global scope, outside the anonymous namespace,
// and before the first use of the type as a column.
Q_DECLARE_METATYPE(koral::TaggedValue)

namespace {

// No connection is named here, so init() calls this only once Database1 has adopted "host".
void exec(const QString &statement)
{
    koral::Query query;
    query.setSql({ statement });
    query.execSql();
}

// Reads through the Qt connection itself instead of koral::Query, so the checks don't rest on the
// query class that the setup uses. Fields come back joined by a bar and SQL nulls as <null>, for
// example "1102|<null>|<null>".
QStringList rows(const QString &select)
{
    return koraltest::canonicalRows(QSqlDatabase::database(QStringLiteral("host")), select);
}

// The filter lists as the library's connection sees them.
QString filterLists()
{
    // Callers put this text straight after "from" in their selects.
    return koraltest::filterListTable(QSqlDatabase::database(QStringLiteral("host")));
}

} // namespace

class tst_DatabaseRoutines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void nomeEmpresa_data();
    void nomeEmpresa();
    // The body of this test takes nothing from the table; the rows are there because init()
    // fetches the engine for every test. A new test without an "engine" column would stop in
    // init().
    void buscaCampo_data() { koraltest::addEngineRows(); }
    void buscaCampo();
    void valorConfiguracao_data() { koraltest::addEngineRows(); }
    void valorConfiguracao();
    void empresaAtualAndServerClock_data() { koraltest::addEngineRows(); }
    void empresaAtualAndServerClock();
    void gravaClausulaIn_data();
    void gravaClausulaIn();
    void limpaClausulaIn_data() { koraltest::addEngineRows(); }
    void limpaClausulaIn();
    void leParametrosSessao_data();
    void leParametrosSessao();

private:
    // Declared before the module, so that implicit destruction, which runs in reverse order, also
    // destroys the module before the fixture whose connection it adopted.
    std::unique_ptr<HostFixture> m_fixture;
    std::unique_ptr<koral::TDataModule_Library> m_module;
};

void tst_DatabaseRoutines::init()
{
    // QTest runs init() once per data row with that row current, so the column can be fetched
    // here, ahead of the test function.
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<HostFixture>(engine);
    // The order of these steps matters: the kit works from the fixture's address, then "host" is
    // opened, then the module adopts that name. The insert comes last because it needs both the
    // tables and the adopted connection.
    koral::HostDatabaseKit::create(m_fixture->address(), false);
    m_fixture->open(QStringLiteral("host"));
    m_module = std::make_unique<koral::TDataModule_Library>();
    m_module->Database1->adopt(QStringLiteral("host"));
    // The mixed case and the accent serve nomeEmpresa, which expects the name in capitals; the
    // state serves the lookup by numeric key in buscaCampo.
    exec(QStringLiteral("insert into koral_fis.empresa (codigo_empresa, razao_social, cgc, uf) "
                        "values (1, 'Metalúrgica Paulista Ltda', '11222333000181', 'SP')"));
}

void tst_DatabaseRoutines::cleanup()
{
    // The module goes first, while the connection it adopted still has its fixture. Resetting an
    // empty pointer does nothing, so this also holds if init() stopped before creating either.
    m_module.reset();
    m_fixture.reset();
}

void tst_DatabaseRoutines::nomeEmpresa_data()
{
    QTest::addColumn<QString>("engine");
    // A double, as the routine is called with one. QTest checks the type of each value against its
    // column, so the codes below are written 0.0 and 99.0, not 0 and 99.
    QTest::addColumn<double>("code");
    QTest::addColumn<QString>("name");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: zero is every company", engine)
            << QString::fromLatin1(engine) << 0.0 << "<Todas>";
        QTest::addRow("%s: a negative code is every company", engine)
            << QString::fromLatin1(engine) << -3.0 << "<Todas>";
        QTest::addRow("%s: an unknown code has no name", engine)
            << QString::fromLatin1(engine) << 99.0 << "";
        // The ú must become Ú as well. SQLite's built-in upper() changes ASCII letters only, so
        // this row would catch a routine that relied on it alone.
        QTest::addRow("%s: a known code in upper case", engine)
            << QString::fromLatin1(engine) << 1.0 << "METALÚRGICA PAULISTA LTDA";
    }
}

void tst_DatabaseRoutines::nomeEmpresa()
{
    QFETCH(double, code);
    QTEST(koral::NomeEmpresa(code), "name");
}

void tst_DatabaseRoutines::buscaCampo()
{
    const QString table = QStringLiteral("koral_mat.estado");
    // The arguments are the table, the column wanted, the key column, an extra condition and the
    // key value: here, nome from koral_mat.estado where uf is SP.
    QCOMPARE(koral::BuscaCampo(table,
                               QStringLiteral("nome"),
                               QStringLiteral("uf"),
                               QString(),
                               TaggedValue(QStringLiteral("SP")))
                 .toText(),
             u"São Paulo");
    // A key that matches no row gives a null value, not an error and not an empty text.
    QVERIFY(koral::BuscaCampo(table,
                              QStringLiteral("nome"),
                              QStringLiteral("uf"),
                              QString(),
                              TaggedValue(QStringLiteral("XX")))
                .isNull());
    // The extra condition narrows the search.
    QVERIFY(koral::BuscaCampo(table,
                              QStringLiteral("nome"),
                              QStringLiteral("uf"),
                              QStringLiteral("nome like 'R%'"),
                              TaggedValue(QStringLiteral("SP")))
                .isNull());
    // A number as the key is bound as a number.
    QCOMPARE(koral::BuscaCampo(QStringLiteral("koral_fis.empresa"),
                               QStringLiteral("uf"),
                               QStringLiteral("codigo_empresa"),
                               QString(),
                               TaggedValue(qint32(1)))
                 .toText(),
             u"SP");
    // Only names are accepted where names go, before any statement is built.
    for (const QString &bad : { QStringLiteral("koral_mat.estado; delete from koral_mat.estado"),
                                QStringLiteral("estado e"),
                                QStringLiteral("a.b.c"),
                                QString() }) {
        // Each bad name is tried as the table here and as the wanted column below: a second
        // statement, an alias, three parts and an empty name must all raise an error.
        QVERIFY_THROWS_EXCEPTION(koral::Error,
                                 koral::BuscaCampo(bad,
                                                   QStringLiteral("nome"),
                                                   QStringLiteral("uf"),
                                                   QString(),
                                                   TaggedValue(QStringLiteral("SP"))));
        QVERIFY_THROWS_EXCEPTION(
            koral::Error,
            koral::BuscaCampo(
                table, bad, QStringLiteral("uf"), QString(), TaggedValue(QStringLiteral("SP"))));
    }
    // All 27 states are still there, so the delete carried by the first bad name never ran.
    QCOMPARE(rows(QStringLiteral("select count(*) from koral_mat.estado")),
             QStringList { QStringLiteral("27") });
}

void tst_DatabaseRoutines::valorConfiguracao()
{
    const QString pages = QStringLiteral("numero_pagina_livro_entrada");
    // With no configuration row yet, the value is null instead of an error.
    QVERIFY(koral::ValorConfiguracao(pages).isNull());
    // The insert names no columns, so it relies on the table's column order: 500 lands in
    // numero_pagina_livro_entrada and 2 in pagina_inicial_livro_entrada. A change to the table's
    // columns has to be followed here.
    exec(QStringLiteral("insert into koral.config_koral values (500, 2)"));
    QCOMPARE(koral::ValorConfiguracao(pages).toDouble(), 500.0);
    // The upper-case spelling finds the same column.
    QCOMPARE(koral::ValorConfiguracao(QStringLiteral("PAGINA_INICIAL_LIVRO_ENTRADA")).toDouble(),
             2.0);
    QVERIFY_THROWS_EXCEPTION(koral::Error, koral::ValorConfiguracao(QStringLiteral("1 from x --")));
    // Well formed as a name but not a column of the table: this too must surface as koral::Error.
    QVERIFY_THROWS_EXCEPTION(koral::Error,
                             koral::ValorConfiguracao(QStringLiteral("coluna_inexistente")));
}

void tst_DatabaseRoutines::empresaAtualAndServerClock()
{
    // Zero until a company is set. The second engine's row expects 0 again after the first has set
    // 7, which holds because init() builds a new module each time.
    QCOMPARE(koral::EmpresaAtual(), 0);
    m_module->SetEmpresa(7);
    QCOMPARE(koral::EmpresaAtual(), 7);
    const QDateTime server = koral::DataHoraServidor();
    QVERIFY(server.isValid());
    // Two minutes leave room for the query and a small difference between clocks, in either
    // direction.
    QVERIFY2(qAbs(server.secsTo(QDateTime::currentDateTime())) < 120,
             qPrintable(server.toString()));
}

void tst_DatabaseRoutines::gravaClausulaIn_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<TaggedValue>("value");
    QTest::addColumn<QString>("stored"); // numero|data|caracter, or "" when refused

    struct Row
    {
        const char *name;
        TaggedValue value;
        const char *stored;
    };
    // The type tag decides the column, not the value: 1 is refused as a signed 8-bit or 64-bit
    // integer although it would fit in NUMERO. That is why the integers elsewhere in these tests
    // are written as qint32.
    const QList<Row> table {
        { "32-bit integer goes to NUMERO", TaggedValue(qint32(1102)), "1102|<null>|<null>" },
        { "16-bit integer goes to NUMERO",
          TaggedValue::withType(VarType::Smallint, 5),
          "5|<null>|<null>" },
        { "single goes to NUMERO",
          TaggedValue::withType(VarType::Single, 2.5),
          "2.5|<null>|<null>" },
        { "double goes to NUMERO", TaggedValue(1.25), "1.25|<null>|<null>" },
        { "currency goes to NUMERO",
          TaggedValue::withType(VarType::Currency, 10.5),
          "10.5|<null>|<null>" },
        { "unsigned byte goes to NUMERO",
          TaggedValue::withType(VarType::Byte, 200),
          "200|<null>|<null>" },
        { "date goes to DATA", TaggedValue(QDate(2026, 3, 31)), "<null>|2026-03-31|<null>" },
        { "text goes to CARACTER",
          TaggedValue::withType(VarType::String, QStringLiteral("SP")),
          "<null>|<null>|SP" },
        { "wide text goes to CARACTER",
          TaggedValue(QStringLiteral("São Paulo")),
          "<null>|<null>|São Paulo" },
        { "empty is refused", TaggedValue(), "" },
        { "null is refused", TaggedValue::null(), "" },
        { "OLE text is refused", TaggedValue::withType(VarType::OleStr, QStringLiteral("x")), "" },
        { "a truth value is refused", TaggedValue(true), "" },
        { "signed 8-bit is refused", TaggedValue::withType(VarType::ShortInt, 1), "" },
        { "unsigned 16-bit is refused", TaggedValue::withType(VarType::Word, 1), "" },
        { "unsigned 32-bit is refused", TaggedValue::withType(VarType::LongWord, 1), "" },
        { "64-bit is refused", TaggedValue(qint64(1)), "" },
        { "unsigned 64-bit is refused", TaggedValue::withType(VarType::UInt64, 1), "" },
    };
    for (const char *engine : { "sqlite", "postgres" }) {
        // The expected text is decoded as UTF-8 because one row holds "São Paulo", whose ã would
        // be garbled if read as Latin-1.
        for (const Row &row : table)
            QTest::addRow("%s: %s", engine, row.name)
                << QString::fromLatin1(engine) << row.value << QString::fromUtf8(row.stored);
    }
}

void tst_DatabaseRoutines::gravaClausulaIn()
{
    QFETCH(TaggedValue, value);
    QFETCH(QString, stored);
    if (stored.isEmpty()) {
        // Caught by hand because the message is compared too. QFAIL returns from the function
        // without throwing, so the handler can't swallow it.
        try {
            koral::GravaClausulaIn(1, value);
            QFAIL("wrote a value of a refused type");
        } catch (const koral::Error &error) {
            QCOMPARE(error.message(), u"Tipo de dado inválido!");
        }
        // The refusal must come before any write: the table starts empty for this data row and has
        // to stay so.
        QCOMPARE(rows(QStringLiteral("select count(*) from ") + filterLists()),
                 QStringList { QStringLiteral("0") });
        return;
    }
    koral::GravaClausulaIn(1, value);
    // Selecting all three columns also proves that the two not meant for the value stay null.
    QCOMPARE(rows(QStringLiteral("select numero, data, caracter from %1 where chave = 1")
                      .arg(filterLists())),
             QStringList { stored });
}

void tst_DatabaseRoutines::limpaClausulaIn()
{
    koral::LimpaClausulaIn(4); // nothing there: nothing happens
    koral::GravaClausulaIn(1, TaggedValue(qint32(1102)));
    koral::GravaClausulaIn(1, TaggedValue(qint32(1403)));
    koral::GravaClausulaIn(2, TaggedValue(qint32(0)));
    koral::LimpaClausulaIn(1);
    // Both values of list 1 are gone and list 2 is untouched; its zero is stored as a number, not
    // as null.
    QCOMPARE(rows(QStringLiteral("select chave, numero from ") + filterLists()),
             QStringList { QStringLiteral("2|0") });
}

void tst_DatabaseRoutines::leParametrosSessao_data()
{
    QTest::addColumn<QString>("engine");
    // Each text is split at the bars by the test, so no name or value here may contain one.
    QTest::addColumn<QStringList>("inserts"); // name|c_value|n_value
    QTest::addColumn<QString>("text");

    // The first case inserts n_value 2 before 1, so insertion order would give the wrong text.
    // Lines end in CR LF, while a lone LF inside a value is kept. The prefix is case-sensitive:
    // *bde*X must be left alone, though SQLite's LIKE would by default match it.
    const QList<std::tuple<const char *, QStringList, const char *>> table {
        { "rows come in n_value order",
          { QStringLiteral("*BDE*USER NAME|koral|2"), QStringLiteral("*BDE*LANGUAGE|2|1") },
          "LANGUAGE=2\r\nUSER NAME=koral\r\n" },
        { "the prefix is removed wherever it stands",
          { QStringLiteral("*BDE*X*BDE*Y|v|1") },
          "XY=v\r\n" },
        { "duplicate keys are both kept, lowest first",
          { QStringLiteral("*BDE*LANGUAGE|3|5"), QStringLiteral("*BDE*LANGUAGE|2|4") },
          "LANGUAGE=2\r\nLANGUAGE=3\r\n" },
        { "a line break in a value stays in the text",
          { QStringLiteral("*BDE*A|um\ndois|1") },
          "A=um\ndois\r\n" },
        { "a null value reads as empty",
          { QStringLiteral("*BDE*PASSWORD|<null>|1") },
          "PASSWORD=\r\n" },
        { "other rows are not read",
          { QStringLiteral("*bde*X|1|1"), QStringLiteral("BDE*Y|1|2") },
          "" },
        { "no rows give no text", {}, "" },
    };
    for (const char *engine : { "sqlite", "postgres" }) {
        for (const auto &[name, inserts, text] : table)
            QTest::addRow("%s: %s", engine, name)
                << QString::fromLatin1(engine) << inserts << QString::fromUtf8(text);
    }
}

void tst_DatabaseRoutines::leParametrosSessao()
{
    QFETCH(QStringList, inserts);
    koral::Query insert;
    insert.setSql({ QStringLiteral("insert into koral.koral_session (name, c_value, n_value) "
                                   "values (:name, :value, :n)") });
    for (const QString &row : inserts) {
        const QStringList parts = row.split(u'|');
        insert.paramByName(QStringLiteral("name")).setAsString(parts.at(0));
        // Clearing sends a real SQL null; otherwise the text "<null>" itself would be stored. The
        // query is reused, so each pass sets all three parameters again.
        if (parts.at(1) == u"<null>")
            insert.paramByName(QStringLiteral("value")).clear();
        else
            insert.paramByName(QStringLiteral("value")).setAsString(parts.at(1));
        insert.paramByName(QStringLiteral("n")).setAsInteger(parts.at(2).toInt());
        insert.execSql();
    }
    QTEST(koral::LeParametrosSessao(), "text");
    // Read once: the rows of the library are gone, the others stay.
    QStringList others;
    // This test for the prefix is case-sensitive like the routine's, so *bde*X and BDE*Y count
    // among the rows that must survive.
    for (const QString &row : inserts) {
        if (!row.startsWith(u"*BDE*"))
            others.append(row.section(u'|', 0, 0));
    }
    others.sort();
    QCOMPARE(rows(QStringLiteral("select name from koral.koral_session")), others);
    // A second call finds nothing left to read and returns an empty text.
    QCOMPARE(koral::LeParametrosSessao(), QString());
}

QTEST_GUILESS_MAIN(tst_DatabaseRoutines)
#include "tst_databaseroutines.moc"

// The host's server functions behave alike on both kits: the SQLite ones in C++, the
// PostgreSQL ones in PL/pgSQL.

#include "base/error.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <map>
#include <memory>

using koraltest::HostFixture;

namespace {

// A null with a type, which is bound as an SQL null. It serves both as an argument and as an
// expected result, and differs from s(""), the empty text.
const QVariant null = QVariant(QMetaType(QMetaType::QString));

// One call of a host function and its result, free of any engine so that the same entry can run on
// both.
struct Case
{
    const char *name;
    const char *function; // schema.name
    QVariantList arguments;
    // A null here means that the function must return an SQL null; other values are compared as
    // text, so the driver's number type does not matter.
    QVariant expected;
};

// The single table of expectations for both engines. An entry added here is run on SQLite and on
// PostgreSQL, which is what holds the two implementations together.
QList<Case> cases()
{
    // The literals hold accented letters, so they are decoded as UTF-8 and not as Latin-1.
    auto s = [](const char *text) {
        return QVariant(QString::fromUtf8(text));
    };
    // Builds the three arguments of the registration function in their order; the middle one is J
    // in all these cases.
    auto ie = [&](const char *registration, const char *uf) {
        return QVariantList { s(registration), s("J"), s(uf) };
    };
    const char *cnpj = "koral.formata_cnpj";
    const char *rg = "koral.formata_rg_inscricao";
    const char *message = "koral.pkg_erro_mensagem_erro";
    // PostgreSQL, Oracle and SQLite word the same violation differently, and each wording must
    // lead to this one text.
    const QVariant duplicate = s("Já existe um registro com estes dados.");
    const QVariant generic = s("Não foi possível concluir a operação. Use \"Copiar informações "
                               "técnicas\" e envie o texto ao suporte.");
    // The digit count chooses the layout: 14 digits are grouped 2.3.3/4-2, 11 digits 3.3.3-2, and
    // 13 fit neither and stay unchanged. For registrations the state chooses it as well, and BA
    // has two: 12345663 becomes 123456-63, while the nine digits 100000306 become 1000003-06. The
    // two permission cases rely on the list that kit() fills, with company 1 and without company
    // 2.
    return {
        { "14 digits print as a CNPJ", cnpj, { s("12345678000195") }, s("12.345.678/0001-95") },
        { "11 digits print as a CPF", cnpj, { s("12345678909") }, s("123.456.789-09") },
        { "13 digits stay as they are", cnpj, { s("1234567800019") }, s("1234567800019") },
        { "a formatted CNPJ stays as it is",
          cnpj,
          { s("12.345.678/0001-95") },
          s("12.345.678/0001-95") },
        { "an empty CNPJ stays empty", cnpj, { s("") }, s("") },
        { "a null CNPJ stays null", cnpj, { null }, null },
        { "SP registration", rg, ie("110042490114", "SP"), s("110.042.490.114") },
        { "MG registration", rg, ie("0623079040081", "MG"), s("062.307.904/0081") },
        { "RJ registration", rg, ie("99999993", "RJ"), s("99.999.99-3") },
        { "PR registration", rg, ie("1234567850", "PR"), s("12345678-50") },
        { "SC registration", rg, ie("251040852", "SC"), s("251.040.852") },
        { "RS registration", rg, ie("2243658792", "RS"), s("224/3658792") },
        { "BA registration of eight digits", rg, ie("12345663", "BA"), s("123456-63") },
        { "BA registration of nine digits", rg, ie("100000306", "BA"), s("1000003-06") },
        { "GO registration", rg, ie("109876547", "GO"), s("10.987.654-7") },
        { "a state in lower case", rg, ie("110042490114", "sp"), s("110.042.490.114") },
        { "an already formatted registration keeps its layout",
          rg,
          ie("110.042.490.114", "SP"),
          s("110.042.490.114") },
        { "ISENTO stays", rg, ie("ISENTO", "SP"), s("ISENTO") },
        { "an SP rural producer stays", rg, ie("P-01100424.3/002", "SP"), s("P-01100424.3/002") },
        { "another state keeps its digits", rg, ie("041234567", "AM"), s("041234567") },
        { "a wrong length keeps its digits", rg, ie("11004249011", "SP"), s("11004249011") },
        { "a null registration stays null", rg, { null, s("J"), s("SP") }, null },
        { "a known PostgreSQL error",
          message,
          { s("ERROR: duplicate key value violates unique constraint") },
          duplicate },
        { "a known Oracle error",
          message,
          { s("ORA-00001: unique constraint (KORAL.PK) violated") },
          duplicate },
        { "a known SQLite error",
          message,
          { s("UNIQUE constraint failed: empresa.codigo_empresa") },
          duplicate },
        { "patterns are case-sensitive", message, { s("DUPLICATE KEY") }, generic },
        { "an unknown error gets the generic text", message, { s("Algo inesperado") }, generic },
        { "a null error gets no text", message, { null }, null },
        { "a permitted company", "koral.permissao_empresa", { 1 }, 1 },
        { "a company that is not permitted", "koral.permissao_empresa", { 2 }, 0 },
    };
}

} // namespace

// The tests share one database and two open connections per engine, so what one leaves behind is
// seen by the next. A test that changes the permitted list has to restore it, and the first
// company check needs a session where none was set.
class tst_HostFunctions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this once after the last test, so the shared databases live through the whole
    // run and are released here.
    void cleanupTestCase() { m_fixtures.clear(); }
    void function_data();
    void function();
    void currentCompanyBelongsToTheSession_data() { koraltest::addEngineRows(); }
    void currentCompanyBelongsToTheSession();
    void accountingInconsistencies_data() { koraltest::addEngineRows(); }
    void accountingInconsistencies();
    void permissionFollowsTheList_data() { koraltest::addEngineRows(); }
    void permissionFollowsTheList();

private:
    // One kit per engine for the whole run.
    HostFixture &kit(const QString &engine);
    // Calls a function given as schema.name on one of the engine's two connections, main or other,
    // and returns its single value.
    QVariant call(const QString &engine,
                  const QString &function,
                  const QVariantList &arguments,
                  const QString &connection = QStringLiteral("main"));

    // Filled on demand by kit(). The fixtures are held by pointer, so a reference to one stays
    // valid when the other engine's is added, until cleanupTestCase clears the map.
    std::map<QString, std::unique_ptr<HostFixture>> m_fixtures;
};

// Creates the engine's database on first use and returns the same one afterwards, so the cost is
// paid once and an engine that is never asked for is never set up.
HostFixture &tst_HostFunctions::kit(const QString &engine)
{
    // operator[] adds an empty pointer for an unknown engine. Since this is a reference to the
    // map's own entry, the assignment below stores the new fixture there.
    auto &fixture = m_fixtures[engine];
    if (!fixture) {
        fixture = std::make_unique<HostFixture>(engine);
        // The fill callback permits company 1 and no other; the cases table and
        // permissionFollowsTheList both start from that list.
        koral::HostDatabaseKit::create(fixture->address(), false, [](QSqlDatabase &db) {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("insert into koral.empresas_permitidas values (1)")))
                throw koral::Error(query.lastError().text());
        });
        // The returned handles are not needed: the connections stay registered as, for example,
        // sqlite-main and sqlite-other, and are looked up by those names.
        fixture->open(engine + QStringLiteral("-main"));
        fixture->open(engine + QStringLiteral("-other"));
    }
    return *fixture;
}

QVariant tst_HostFunctions::call(const QString &engine,
                                 const QString &function,
                                 const QVariantList &arguments,
                                 const QString &connection)
{
    // Must come before the lookup by name below, since the first call for an engine is what opens
    // its connections.
    HostFixture &fixture = kit(engine);
    // For koral.formata_cnpj the dot is at 5, which gives the schema koral and the name
    // formata_cnpj. The fixture joins them in the form that the engine can call.
    const qsizetype dot = function.indexOf(u'.');
    // One placeholder per argument: three give (?, ?, ?), and none gives the empty brackets that a
    // call without arguments needs.
    QStringList marks;
    for (qsizetype i = 0; i < arguments.size(); ++i)
        marks.append(QStringLiteral("?"));
    QSqlQuery query(QSqlDatabase::database(engine + u'-' + connection));
    query.prepare(QStringLiteral("select ")
                  + fixture.function(function.left(dot), function.mid(dot + 1)) + u'('
                  + marks.join(QStringLiteral(", ")) + u')');
    // Values are bound by position, so the list must be in the order of the function's parameters.
    for (const QVariant &argument : arguments)
        query.addBindValue(argument);
    // A function that returns null still produces a row, so a null result passes this check and
    // reaches the caller; only a failed call throws.
    if (!query.exec() || !query.next())
        throw koral::Error(function + QStringLiteral(": ") + query.lastError().text());
    return query.value(0);
}

void tst_HostFunctions::function_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QVariant>("expected");
    // Crosses the engines with the cases, giving rows such as "sqlite: SP registration", so a
    // failure names both the engine and the rule.
    for (const char *engine : { "sqlite", "postgres" }) {
        for (const Case &c : cases()) {
            QTest::addRow("%s: %s", engine, c.name)
                << QString::fromLatin1(engine) << QString::fromLatin1(c.function) << c.arguments
                << c.expected;
        }
    }
}

void tst_HostFunctions::function()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    QFETCH(QString, function);
    QFETCH(QVariantList, arguments);
    QFETCH(QVariant, expected);
    const QVariant actual = call(engine, function, arguments);
    // Nullness is compared first because toString() turns a null into an empty text; by text
    // alone, a null in place of an empty CNPJ would pass.
    QCOMPARE(actual.isNull(), expected.isNull());
    if (!expected.isNull())
        QCOMPARE(actual.toString(), expected.toString());
}

// Sets the company on one connection and reads it on both, which shows that it is kept for the
// session and not in the shared database.
void tst_HostFunctions::currentCompanyBelongsToTheSession()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    // No company has been set on this connection so far, as function() calls no setter; the getter
    // must then give null and not zero.
    QVERIFY(call(engine, QStringLiteral("koral.pkg_koral_get_empresa"), {}).isNull());
    call(engine, QStringLiteral("koral.pkg_koral_set_empresa"), { 7 });
    QCOMPARE(call(engine, QStringLiteral("koral.pkg_koral_get_empresa"), {}).toInt(), 7);
    // The second connection, open since the kit was made, must still have no company after 7 was
    // set on the first.
    QVERIFY(call(engine, QStringLiteral("koral.pkg_koral_get_empresa"), {}, QStringLiteral("other"))
                .isNull());
    // Only has to exist and run without an error, which call() would throw; its result is not
    // looked at.
    call(engine, QStringLiteral("koral.set_nls_parameters"), {});
}

// Follows one row through the accounting functions: put into the pending table by hand, written to
// the final table by the first call, and cleared from the pending one by the second.
void tst_HostFunctions::accountingInconsistencies()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    // Called for its effect: the connection fetched by name on the next line exists only once the
    // kit has been made, also when this test runs alone.
    kit(engine);
    const QSqlDatabase db = QSqlDatabase::database(engine + QStringLiteral("-main"));
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral(
        "insert into koral_fis.inconsistencia_pendente (codigo_empresa, data, chave, especie, "
        "documento, descricao_erro) values (1, '2026-03-02', 15, 'NFE', '4711', 'Conta contábil "
        "não "
        "informada para o CFOP 1102')")));
    call(engine, QStringLiteral("koral_fis.pkg_inconsistencia_contabil_grava_inconsistencia"), {});
    // canonicalRows joins the columns with a bar, so one text checks all six values, including the
    // date's form and the accented description.
    QCOMPARE(koraltest::canonicalRows(db,
                                      QStringLiteral("select codigo_empresa, data, chave, especie, "
                                                     "documento, descricao_erro from "
                                                     "koral_fis.inconsistencia_contabilizacao")),
             QStringList({ QStringLiteral(
                 "1|2026-03-02|15|NFE|4711|Conta contábil não informada para o CFOP 1102") }));
    call(engine, QStringLiteral("koral_fis.pkg_inconsistencia_contabil_zera_inconsistencia"), {});
    QVERIFY(query.exec(QStringLiteral("select count(*) from koral_fis.inconsistencia_pendente")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 0);
}

// A company list asks for each company: the answer follows the permitted list as it changes, on
// the asking connection and on another, also while one statement asks for many companies.
void tst_HostFunctions::permissionFollowsTheList()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    const QString function = QStringLiteral("koral.permissao_empresa");
    const auto permitted = [&](int company, const QString &connection) {
        return call(engine, function, { company }, connection).toInt();
    };
    // No transaction is open, so each change is committed at once and the other connection can see
    // it with its next statement.
    const auto change = [&](const QString &sql, const QString &connection) {
        QSqlQuery query(QSqlDatabase::database(engine + u'-' + connection));
        if (!query.exec(sql))
            throw koral::Error(sql + QStringLiteral(": ") + query.lastError().text());
    };
    // change() looks up its connection directly and does not go through call(), so the kit is made
    // sure of here.
    kit(engine);
    const QString main = QStringLiteral("main");
    const QString other = QStringLiteral("other");
    QCOMPARE(permitted(1, main), 1);
    QCOMPARE(permitted(3, main), 0);
    // Company 3 was refused on this connection a moment ago; an answer remembered from then would
    // show in the next check.
    change(QStringLiteral("insert into koral.empresas_permitidas values (3)"), main);
    QCOMPARE(permitted(3, main), 1);
    // The removal comes from the other connection, so main cannot learn of it from its own writes
    // and must still stop answering 1.
    change(QStringLiteral("delete from koral.empresas_permitidas where codigo_empresa = 3"), other);
    QCOMPARE(permitted(3, main), 0);
    QCOMPARE(permitted(3, other), 0);
    // A code as text or as a whole number in floating point is the same company; a fraction or a
    // word is none.
    QCOMPARE(call(engine, function, { QStringLiteral("1") }, main).toInt(), 1);
    QCOMPARE(call(engine, function, { 1.0 }, main).toInt(), 1);
    // Cutting 1.5 down to a whole number would give the permitted company 1, so the zero shows
    // that the fraction is not dropped.
    QCOMPARE(call(engine, function, { 1.5 }, main).toInt(), 0);

    // Many companies in one statement, each answered as the list stands.
    change(QStringLiteral("insert into koral.empresas_permitidas values (5)"), other);
    // Of the four codes asked for in one statement, 1 was there from the start and 5 has just been
    // added on the other connection; 3 was removed and 7 was never listed.
    const QSqlDatabase db = QSqlDatabase::database(engine + QStringLiteral("-main"));
    QCOMPARE(koraltest::canonicalRows(
                 db,
                 QStringLiteral("with codes(c) as (values (1), (3), (5), (7)) select c from codes "
                                "where %1(c) = 1")
                     .arg(kit(engine).function(QStringLiteral("koral"),
                                               QStringLiteral("permissao_empresa")))),
             QStringList({ QStringLiteral("1"), QStringLiteral("5") }));
    // Takes out the last company this test added, so the shared list again holds only company 1.
    change(QStringLiteral("delete from koral.empresas_permitidas where codigo_empresa = 5"), other);
    QCOMPARE(permitted(5, main), 0);
}

QTEST_GUILESS_MAIN(tst_HostFunctions)
#include "tst_hostfunctions.moc"

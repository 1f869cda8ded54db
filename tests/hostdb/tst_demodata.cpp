/*
 * Builds demo databases by passing DemoData::fill to HostDatabaseKit::create, then checks the
 * stored rows with SQL. Many of the tests read one default SQLite set that initTestCase creates
 * and opens under the name demo; they must leave it unchanged, since they share it. Tests that
 * need another seed, size, period or engine create a fixture of their own. Rows are mostly
 * compared as text lists from canonicalRows, which is how the contents of the two engines can be
 * held against each other.
 */
#include "base/brazilianids.h"
#include "base/error.h"
#include "hostdb/demodata.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QRegularExpression>

#include <algorithm>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using koral::DemoData;
using koral::DemoOptions;
using koraltest::HostFixture;

namespace {

// Tables compared row by row between SQLite and Postgres. A table that fill writes but this list
// lacks would not be compared, so a difference between the engines there would go unnoticed.
const QStringList demoTables {
    QStringLiteral("koral_fis.empresa"),
    QStringLiteral("koral.empresas_permitidas"),
    QStringLiteral("koral.config_koral"),
    QStringLiteral("koral_ven.parametros"),
    QStringLiteral("koral_mat.natureza_operacao"),
    QStringLiteral("koral_mat.categoria_nota_entrada"),
    QStringLiteral("koral_mat.estado"),
    QStringLiteral("koral_fis.modelo_documento_efd"),
    QStringLiteral("koral_fis.nota_entrada_linha"),
    QStringLiteral("koral_mat.inutilizacao_nfe"),
    QStringLiteral("koral.dados_termo_livro"),
};

void createDemo(const HostFixture &fixture, const DemoOptions &options)
{
    koral::HostDatabaseKit::create(
        fixture.address(), false, [&](QSqlDatabase &db) { DemoData::fill(db, options); });
}

// Gives one string per row. With several columns selected the values are joined by '|', as in the
// expected 500|2 of companies().
QStringList column(const QSqlDatabase &db, const QString &select)
{
    return koraltest::canonicalRows(db, select);
}

} // namespace

class tst_DemoData : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_demo.reset(); }
    void sameSeedSameRowsOnBothEngines();
    void otherSeedOtherRows();
    void companies();
    void stateRegistrations();
    void documents();
    void voidedRanges();
    void referenceLists();
    void referenceCodesAreUnique_data() { koraltest::addEngineRows(); }
    void referenceCodesAreUnique();
    void termData();
    void refusesBadCounts_data();
    void refusesBadCounts();
    void oneMonthSet();
    void firmClients_data() { koraltest::addEngineRows(); }
    void firmClients();

private:
    std::unique_ptr<HostFixture> m_demo; // the default data set on SQLite
    // Finds the open connection by its name, which must be the one initTestCase passes to open().
    QSqlDatabase db() const { return QSqlDatabase::database(QStringLiteral("demo")); }
};

void tst_DemoData::initTestCase()
{
    m_demo = std::make_unique<HostFixture>(QStringLiteral("sqlite"));
    createDemo(*m_demo, DemoOptions());
    m_demo->open(QStringLiteral("demo"));
}

void tst_DemoData::sameSeedSameRowsOnBothEngines()
{
    KORAL_REQUIRE_POSTGRES();
    // 120 documents and seed 42. The members are, in order, documents, seed, months and companies;
    // those left out take their defaults.
    const DemoOptions options { 120, 42 };
    HostFixture sqlite(QStringLiteral("sqlite"));
    HostFixture postgres(QStringLiteral("postgres"));
    createDemo(sqlite, options);
    createDemo(postgres, options);
    const QSqlDatabase a = sqlite.open();
    const QSqlDatabase b = postgres.open();
    for (const QString &table : demoTables) {
        const QString select = QStringLiteral("select * from ") + table;
        const QStringList left = koraltest::canonicalRows(a, select);
        // Two empty tables would compare equal, so each must hold rows first.
        QVERIFY2(!left.isEmpty(), qPrintable(table));
        QCOMPARE(left, koraltest::canonicalRows(b, select));
    }
}

void tst_DemoData::otherSeedOtherRows()
{
    HostFixture other(QStringLiteral("sqlite"));
    // 300 documents is what documents() finds in the default set, so here the seed makes the
    // difference.
    createDemo(other, DemoOptions { 300, 2 });
    const QString select = QStringLiteral("select cgc from koral_fis.empresa");
    QVERIFY(column(other.open(), select) != column(db(), select));
}

void tst_DemoData::companies()
{
    QSqlQuery query(db());
    QVERIFY(query.exec(
        QStringLiteral("select codigo_empresa, cgc, tipo_pessoa from koral_fis.empresa")));
    int rows = 0;
    while (query.next()) {
        ++rows;
        const QString id = query.value(1).toString();
        const bool valid
            = query.value(2).toString() == u"F" ? koral::isValidCpf(id) : koral::isValidCnpj(id);
        QVERIFY2(valid, qPrintable(query.value(0).toString() + u": " + id));
    }
    QCOMPARE(rows, 6);

    // The two codes of the group are one entry of the company list.
    QCOMPARE(column(db(),
                    QStringLiteral("select distinct cgc || inscricao_estadual || tipo_pessoa || uf "
                                   "from koral_fis.empresa where codigo_empresa in (1, 2)"))
                 .size(),
             1);
    QCOMPARE(column(db(), QStringLiteral("select count(distinct uf) from koral_fis.empresa")),
             QStringList({ QStringLiteral("4") }));
    // Company 4 comes back if its incide_ipi is '0'; otherwise the list is empty and the
    // comparison fails.
    QCOMPARE(column(db(),
                    QStringLiteral("select codigo_empresa from koral_fis.empresa where "
                                   "incide_ipi = '0' and codigo_empresa = 4")),
             QStringList({ QStringLiteral("4") }));
    QCOMPARE(column(db(),
                    QStringLiteral("select tipo_pessoa from koral_fis.empresa where "
                                   "codigo_empresa = 5")),
             QStringList({ QStringLiteral("F") }));
    QCOMPARE(column(db(), QStringLiteral("select codigo_empresa from koral.empresas_permitidas")),
             QStringList({ QStringLiteral("1"),
                           QStringLiteral("2"),
                           QStringLiteral("3"),
                           QStringLiteral("4"),
                           QStringLiteral("5") }));
    QCOMPARE(column(db(),
                    QStringLiteral("select numero_pagina_livro_entrada, "
                                   "pagina_inicial_livro_entrada from koral.config_koral")),
             QStringList({ QStringLiteral("500|2") }));
}

// The companies keep their registrations as digits, the documents their issuers' as printed;
// either way each passes its state's check digits. Exempt issuers write "ISENTO", and the
// foreign one has none.
void tst_DemoData::stateRegistrations()
{
    QSqlQuery query(db());
    // union drops equal pairs, so a registration held by two company codes is counted once; the
    // same one printed with punctuation is a different text and counts again.
    QVERIFY(query.exec(QStringLiteral("select inscricao_estadual, uf from koral_fis.empresa "
                                      "union select distinct rg_inscricao, uf from "
                                      "koral_fis.nota_entrada_linha")));
    QSet<QString> states;
    int registrations = 0;
    while (query.next()) {
        const QString registration = query.value(0).toString();
        const QString uf = query.value(1).toString();
        // A null also reads as an empty string here. Empty and exempt ones are skipped before
        // counting, so the totals below cover checked registrations alone.
        if (registration.isEmpty() || registration == u"ISENTO")
            continue;
        ++registrations;
        states.insert(uf);
        QVERIFY2(koral::isValidStateRegistration(uf, registration),
                 qPrintable(uf + u": " + registration));
    }
    // Without these floors the loop would also pass on a set with nothing but exempt issuers: at
    // least 25 registrations from at least 10 states must have been checked.
    QVERIFY2(registrations >= 25, qPrintable(QString::number(registrations)));
    QVERIFY2(states.size() >= 10, qPrintable(QStringList(states.values()).join(u',')));
}

void tst_DemoData::documents()
{
    QCOMPARE(column(db(),
                    QStringLiteral("select count(distinct id_nota_fiscal) from "
                                   "koral_fis.v_nota_entrada_icms")),
             QStringList({ QStringLiteral("300") }));
    QCOMPARE(
        column(db(), QStringLiteral("select distinct modelo from koral_fis.v_nota_entrada_icms")),
        QStringList({ QStringLiteral("01"),
                      QStringLiteral("04"),
                      QStringLiteral("55"),
                      QStringLiteral("57") }));

    // Electronic documents carry a 44-digit key with its check digit; paper ones none.
    QSqlQuery keys(db());
    QVERIFY(keys.exec(QStringLiteral("select distinct modelo, chave_acesso from "
                                     "koral_fis.v_nota_entrada_icms")));
    while (keys.next()) {
        const QString key = keys.value(1).toString();
        // Models 55 and 57 need a valid key. For the others the column must be null; an empty
        // string would fail.
        if (keys.value(0).toString() == u"55" || keys.value(0).toString() == u"57")
            QVERIFY2(koral::isValidAccessKey(key), qPrintable(key));
        else
            QVERIFY2(keys.value(1).isNull(), qPrintable(key));
    }

    const QStringList rates = column(db(),
                                     QStringLiteral("select distinct aliquota_icms from "
                                                    "koral_fis.v_nota_entrada_icms"));
    // The rates are compared as text, so 7 has to come back as "7" and not as "7.00".
    for (const char *rate : { "0", "4", "7", "12", "18", "20" })
        QVERIFY2(rates.contains(QLatin1String(rate)), rate);
    // Several documents hold several lines of different CFOPs.
    QVERIFY(column(db(),
                   QStringLiteral("select id_nota_fiscal from koral_fis.v_nota_entrada_icms "
                                  "group by id_nota_fiscal having count(distinct cfop) > 1"))
                .size()
            > 10);
    // Each of these amounts must be above zero on at least one line; count(*) returns a row even
    // when nothing matches, so constFirst has an element.
    for (const char *figure : { "vlr_ipi_item",
                                "valor_ipi_outras",
                                "valor_icms_st",
                                "valor_icms_diferencial",
                                "valor_icms_isentas" }) {
        const QString select
            = QStringLiteral("select count(*) from koral_fis.v_nota_entrada_icms where ")
              + QLatin1String(figure) + QStringLiteral(" > 0");
        QVERIFY2(column(db(), select).constFirst() != u"0", figure);
    }
    QCOMPARE(
        column(db(),
               QStringLiteral("select distinct situacao_nfe from koral_fis.v_nota_entrada_icms")),
        QStringList({ QStringLiteral("C"), QStringLiteral("G"), QStringLiteral("N") }));
    QVERIFY(
        column(db(), QStringLiteral("select distinct uf from koral_fis.v_nota_entrada_icms")).size()
        >= 8);
    // The first seven characters of a date are its year and month, such as 2026-01. The bound
    // leaves out entries from July on, which would add a seventh month if a June document came in
    // late.
    QCOMPARE(column(db(),
                    QStringLiteral("select count(distinct substr(data_saida_entrada, 1, 7)) from "
                                   "koral_fis.v_nota_entrada_icms where data_saida_entrada < "
                                   "'2026-07-01'")),
             QStringList({ QStringLiteral("6") }));
    // A document's lines repeat its header; its total is the sum of its accounting values.
    QCOMPARE(column(db(),
                    QStringLiteral("select count(*) from (select id_nota_fiscal from "
                                   "koral_fis.v_nota_entrada_icms group by id_nota_fiscal having "
                                   "count(distinct documento) > 1 or "
                                   "abs(max(valor_total) - sum(valor_contabil)) > 0.005)")),
             QStringList({ QStringLiteral("0") }));
}

void tst_DemoData::voidedRanges()
{
    const QString from = QStringLiteral(" from koral_mat.inutilizacao_nfe");
    auto count = [&](const QString &where) {
        return column(db(),
                      QStringLiteral("select count(*)") + from + QStringLiteral(" where ") + where)
            .constFirst()
            .toInt();
    };
    QVERIFY(count(QStringLiteral("numero_inicial = numero_final")) > 0);
    QVERIFY(count(QStringLiteral("numero_inicial < numero_final")) > 0);
    QVERIFY(count(QStringLiteral("numero_protocolo is null")) > 0);
    QVERIFY(count(QStringLiteral("serie in ('1', '2') and numero_protocolo is not null")) > 0);
    QVERIFY(count(QStringLiteral("serie = '3'")) > 0);
    // In like, _ stands for any one character, so this checks the shape of 2026-01-31 10:00:00,
    // nineteen characters, but not that they are digits. Null dates are not counted.
    QCOMPARE(count(QStringLiteral("data_criacao not like '____-__-__ __:__:__'")), 0);
}

void tst_DemoData::referenceLists()
{
    // An inactive code, or one with an operacao other than E, is not in this list and so fails the
    // lookups below.
    const QStringList cfops = column(db(),
                                     QStringLiteral("select codigo_natureza_operacao from "
                                                    "koral_mat.natureza_operacao where ativo = 1 "
                                                    "and operacao = 'E'"));
    // CFOPs for entries from within the state begin with 1 and from another state with 2, the last
    // three digits keeping their meaning: for 1101 the loop also asks for 2101.
    for (int code : { 1101, 1102, 1111, 1113, 1116, 1124, 1201, 1202, 1251, 1352, 1353, 1401,
                      1403, 1406, 1407, 1551, 1556, 1651, 1652, 1910, 1911, 1915, 1949 }) {
        QVERIFY2(cfops.contains(QString::number(code)), qPrintable(QString::number(code)));
        QVERIFY2(cfops.contains(QString::number(code + 1000)),
                 qPrintable(QString::number(code + 1000)));
    }
    // Codes beginning with 3 are for entries from abroad and have a list of their own.
    for (int code : { 3101, 3102, 3551, 3556, 3949 })
        QVERIFY2(cfops.contains(QString::number(code)), qPrintable(QString::number(code)));
    QCOMPARE(column(db(), QStringLiteral("select count(*) from koral_mat.categoria_nota_entrada")),
             QStringList({ QStringLiteral("6") }));
}

// A code listed twice in a picker (two descriptions for one CFOP) makes the user guess which row
// the book means: the pickers' tables hold one row per code as they list it.
void tst_DemoData::referenceCodesAreUnique()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    HostFixture fixture(engine);
    createDemo(fixture, DemoOptions { 120, 42 });
    const QSqlDatabase demo = fixture.open();
    // natureza_operacao is grouped by its code cast to integer, as displayed: stored values 1101.1
    // and 1101.2 would both appear as 1101 and be reported as a duplicate.
    const struct
    {
        const char *table;
        const char *code; // as the picker shows it
    } lists[] = {
        { "koral_mat.natureza_operacao", "cast(codigo_natureza_operacao as integer)" },
        { "koral_mat.categoria_nota_entrada", "sequencial_categoria_entrada" },
        { "koral_mat.estado", "uf" },
    };
    for (const auto &list : lists) {
        // Returns the codes that occur more than once, so the expected result is empty. Both %1
        // take the code expression.
        const QString select = QStringLiteral("select %1 from %2 group by %1 having count(*) > 1")
                                   .arg(QLatin1String(list.code), QLatin1String(list.table));
        QVERIFY2(
            !column(demo, QStringLiteral("select * from ") + QLatin1String(list.table)).isEmpty(),
            list.table);
        QCOMPARE(column(demo, select), QStringList());
    }
}

// Every company has what its book's terms state, plausible for its state, and the two codes of
// the group are signed for by the same people.
void tst_DemoData::termData()
{
    // The left join keeps a company that has no term data, with nulls on the right side, so that
    // the check of column 5 can name it; an inner join would drop the row. The order by code
    // matters for signers below.
    QSqlQuery query(db());
    QVERIFY(query.exec(QStringLiteral(
        "select e.codigo_empresa, e.uf, e.tipo_pessoa, e.razao_social, e.cgc, t.codigo_empresa, "
        "t.endereco, t.cidade, t.uf, t.cep, t.nire, t.data_nire, t.responsavel, "
        "t.cpf_responsavel, t.contador, t.crc_contador, t.local_assinatura "
        "from koral_fis.empresa e left join koral.dados_termo_livro t "
        "on t.codigo_empresa = e.codigo_empresa order by e.codigo_empresa")));
    const QRegularExpression digits8(QStringLiteral("^[0-9]{8}$"));
    QStringList signers;
    int rows = 0;
    while (query.next()) {
        ++rows;
        const QString company = query.value(0).toString();
        const QString uf = query.value(1).toString();
        QVERIFY2(!query.value(5).isNull(), qPrintable(company));
        // Columns 6 to 16 run from t.endereco to t.local_assinatura; a column added to the select
        // before them shifts these and the fixed indexes below.
        for (int i = 6; i <= 16; ++i)
            QVERIFY2(!query.value(i).toString().trimmed().isEmpty(),
                     qPrintable(company + u": column " + QString::number(i)));
        QCOMPARE(query.value(8).toString(), uf);
        QVERIFY2(digits8.match(query.value(9).toString()).hasMatch(), qPrintable(company));
        const QString nire = query.value(10).toString();
        QVERIFY2(nire.size() == 11 && nire.startsWith(koral::ibgeStateCode(uf)), qPrintable(nire));
        QVERIFY(QDate::fromString(query.value(11).toString(), Qt::ISODate).isValid());
        QVERIFY2(koral::isValidCpf(query.value(13).toString()), qPrintable(company));
        // arg() puts the state into the pattern: for SP it accepts 1SP123456/O-7.
        const QRegularExpression crc(QStringLiteral("^1%1[0-9]{6}/O-[0-9]$").arg(uf));
        QVERIFY2(crc.match(query.value(15).toString()).hasMatch(),
                 qPrintable(query.value(15).toString()));
        QCOMPARE(query.value(16).toString(), query.value(7).toString());
        // Persons sign for themselves: the responsible name and CPF are the company's own.
        if (query.value(2).toString() == u"F") {
            QCOMPARE(query.value(12).toString(), query.value(3).toString());
            QCOMPARE(query.value(13).toString(), query.value(4).toString());
        }
        // Rows come in ascending order of code, so code n is at index n - 1 as long as the codes
        // run from 1 without gaps.
        signers.append(query.value(12).toString() + u'|' + query.value(14).toString());
    }
    // The row count is checked first, so the indexes below are in range for codes 1 to 6.
    QCOMPARE(rows, 6);
    QCOMPARE(signers.at(DemoData::GroupBranch - 1), signers.at(DemoData::GroupHead - 1));
    QVERIFY(signers.at(DemoData::OtherState - 1) != signers.at(DemoData::GroupHead - 1));
}

void tst_DemoData::refusesBadCounts_data()
{
    QTest::addColumn<int>("documents");
    QTest::addColumn<int>("months");
    QTest::addColumn<int>("companies");
    // The text the error message must contain: the refused number or, for zero months, the word
    // meses.
    QTest::addColumn<QString>("named");
    QTest::newRow("zero documents") << 0 << 6 << 0 << "0";
    QTest::newRow("negative documents") << -5 << 6 << 0 << "-5";
    QTest::newRow("no month") << 10 << 0 << 0 << "meses";
    QTest::newRow("more months than the demo's half year") << 10 << 7 << 0 << "7";
    QTest::newRow("negative companies") << 10 << 1 << -3 << "empresas inválido: -3";
    QTest::newRow("more companies than a firm has") << 10 << 1 << 100001 << "100001";
}

void tst_DemoData::refusesBadCounts()
{
    QFETCH(int, documents);
    QFETCH(int, months);
    QFETCH(int, companies);
    QFETCH(QString, named);
    // No database is needed here. If validate accepts the options, QFAIL ends the test; an
    // exception of a type other than koral::Error is not caught.
    try {
        DemoData::validate(DemoOptions { documents, 1, months, companies });
        QFAIL("accepted a bad count");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().contains(named), qPrintable(error.message()));
    }
}

void tst_DemoData::oneMonthSet()
{
    // One month: every document is issued and entered in January, so a month's book holds them.
    HostFixture month(QStringLiteral("sqlite"));
    createDemo(month, DemoOptions { 400, 1, 1 });
    // SQLite gives 1 for a true comparison, so 1|1|400 means that no issue date is before January
    // 1, no entry date is after January 31 and all 400 documents are there. Dates compare
    // correctly as text because they are written year first.
    QCOMPARE(
        column(month.open(),
               QStringLiteral("select min(data_emissao) >= '2026-01-01', "
                              "max(data_saida_entrada) <= '2026-01-31', "
                              "count(distinct id_nota_fiscal) from koral_fis.nota_entrada_linha")),
        QStringList({ QStringLiteral("1|1|400") }));
}

// An accounting firm's clients: many small companies, a long tail of large ones, branches of one
// CNPJ root, establishments kept under two codes, term data signed by a few accountants; the
// same rows on both engines.
void tst_DemoData::firmClients()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    const int companies = 400;
    HostFixture fixture(engine);
    qint64 written = 0;
    koral::HostDatabaseKit::create(fixture.address(), false, [&](QSqlDatabase &database) {
        // One document is asked for, yet with a company count fill writes far more; the number it
        // returns, not the option, is what the first query must match.
        written = DemoData::fill(database, DemoOptions { 1, 7, 1, companies });
    });
    const QSqlDatabase firm = fixture.open();

    // The sum counts the lines entered outside January 2026, so the expected row is the number
    // written, then 0.
    QCOMPARE(column(firm,
                    QStringLiteral("select count(distinct id_nota_fiscal), sum(case when "
                                   "data_saida_entrada between '2026-01-01' and '2026-01-31' "
                                   "then 0 else 1 end) from koral_fis.nota_entrada_linha")),
             QStringList({ QStringLiteral("%1|0").arg(written) }));
    // The joins drop a company that lacks its permission or its term data, and repeat one that has
    // two of either, so each such case moves the count away from 400.
    QCOMPARE(column(firm,
                    QStringLiteral("select count(*) from koral_fis.empresa e join "
                                   "koral.empresas_permitidas p on p.codigo_empresa = "
                                   "e.codigo_empresa join koral.dados_termo_livro t on "
                                   "t.codigo_empresa = e.codigo_empresa")),
             QStringList({ QString::number(companies) }));

    // Documents a month per company, the companies without any counted as none.
    QList<int> sizes;
    // The left join with a count over n's id gives 0 for a company without documents, since count
    // ignores nulls; an inner join would lose the company.
    QSqlQuery query(firm);
    QVERIFY(query.exec(QStringLiteral(
        "select e.codigo_empresa, count(distinct n.id_nota_fiscal) from koral_fis.empresa e left "
        "join koral_fis.nota_entrada_linha n on n.codigo_empresa = e.codigo_empresa "
        "group by e.codigo_empresa")));
    while (query.next())
        sizes.append(query.value(1).toInt());
    // After sorting, the first is the smallest, the last the largest and index 200 the upper of
    // the two middle values.
    std::sort(sizes.begin(), sizes.end());
    QCOMPARE(sizes.size(), companies);
    const int median = sizes.at(companies / 2);
    // The median must be small while the largest lies far above it: 20 to 45 documents against 200
    // to 2300.
    QVERIFY2(median >= 20 && median <= 45, qPrintable(QString::number(median)));
    QVERIFY2(sizes.last() >= 200 && sizes.last() <= 2300, qPrintable(QString::number(sizes.last())));
    QVERIFY(sizes.first() == 0 || sizes.first() == 1);

    QVERIFY(query.exec(QStringLiteral("select codigo_empresa, cgc, tipo_pessoa, inscricao_estadual "
                                      "from koral_fis.empresa")));
    // Counts the codes that share one CNPJ or CPF and one registration; operator[] starts a new
    // key at 0.
    QHash<QString, int> codesOfGroup;
    // Keyed by the first eight digits, the root: 11222333000181 falls under 11222333. The set
    // holds an establishment kept under two codes once, so it does not pass for a branch.
    QHash<QString, QSet<QString>> cnpjsOfRoot;
    while (query.next()) {
        const QString id = query.value(1).toString();
        const bool person = query.value(2).toString() == u"F";
        QVERIFY2(person ? koral::isValidCpf(id) : koral::isValidCnpj(id), qPrintable(id));
        codesOfGroup[id + u'/' + query.value(3).toString()] += 1;
        if (!person)
            cnpjsOfRoot[id.left(8)].insert(id);
    }
    const auto twoCodes = std::count_if(codesOfGroup.cbegin(), codesOfGroup.cend(),
                                        [](int codes) { return codes > 1; });
    const auto branched = std::count_if(cnpjsOfRoot.cbegin(), cnpjsOfRoot.cend(),
                                        [](const QSet<QString> &cnpjs) { return cnpjs.size() > 1; });
    QVERIFY2(twoCodes >= 2, qPrintable(QString::number(twoCodes)));
    QVERIFY2(branched >= 5, qPrintable(QString::number(branched)));

    // A few accountants, each with a valid CPF, share the clients.
    const QStringList accountants = column(
        firm, QStringLiteral("select distinct contador || '|' || cpf_contador from "
                             "koral.dados_termo_livro"));
    QVERIFY2(accountants.size() >= 2 && accountants.size() <= 12,
             qPrintable(accountants.join(u',')));
    // section with -1 takes the part after the last '|', the CPF, even if the name held one.
    for (const QString &accountant : accountants)
        QVERIFY2(koral::isValidCpf(accountant.section(u'|', -1)), qPrintable(accountant));

    // The same seed gives the same rows on the other engine.
    if (engine == u"postgres") {
        // Done in the postgres run alone, since the sqlite run would compare SQLite with itself.
        // Seed, months and company count must match those of the first fill, or the tables differ.
        HostFixture sqlite(QStringLiteral("sqlite"));
        koral::HostDatabaseKit::create(sqlite.address(), false, [&](QSqlDatabase &database) {
            DemoData::fill(database, DemoOptions { 1, 7, 1, companies });
        });
        const QSqlDatabase other = sqlite.open();
        for (const QString &table : demoTables) {
            const QString select = QStringLiteral("select * from ") + table;
            QCOMPARE(koraltest::canonicalRows(firm, select),
                     koraltest::canonicalRows(other, select));
        }
    }
}

QTEST_GUILESS_MAIN(tst_DemoData)
#include "tst_demodata.moc"

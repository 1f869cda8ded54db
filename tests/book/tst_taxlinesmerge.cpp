// The book's tax lines read in one ordered pass over the period, merged with the book's rows: the
// same pages as when each row runs its own statement, whatever order the layout asks in.

#include "book/bookrun.h"
#include "book/entriesbook.h"
#include "bookfixture.h"
#include "engine/generator.h"
#include "engine/page.h"
#include "engine/pagesink.h"
#include "hostdb/rowinserter.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QTest>

#include <memory>

using namespace koral;

namespace {

constexpr int Company = 40;

struct Line
{
    int id;
    int documento;
    QString uf;
    int day;
    QString issuer;
    QString situacao = QStringLiteral("N");
    int cfop = 1102;
    double valorContabil = 100;
    double baseIcms = 100;
    double aliquotaIcms = 18;
    double icms = 18;
    double baseIpi = 0;
    double aliquotaIpi = 0;
    double ipi = 0;
};

// Company 40 (SP, pays IPI), March 2026:
// - on the 2nd, two documents numbered 4001 from SP (ids 402, inserted first, and 401) and the
//   voided range 4001 alone: they tie on date, number and state;
// - on the 3rd, document 4002 with lines of two CFOPs, each with ICMS at two rates and IPI;
// - on the 4th, the cancelled document 4003 with lines of two CFOPs;
// - on the 5th, `voidedRun` voided ranges in a row from number 5000, one group of the layout;
// - on the 6th, document 4004 with no issuer state, after them.
void fillCompany(QSqlDatabase database, int voidedRun)
{
    RowInserter companies(database,
                          QStringLiteral("koral_fis.empresa"),
                          { "codigo_empresa",
                            "razao_social",
                            "cgc",
                            "inscricao_estadual",
                            "uf",
                            "tipo_pessoa",
                            "incide_ipi" });
    companies.add(
        { Company, "Sigma Metais Ltda", "55666777000120", "110042490117", "SP", "J", "1" });
    companies.flush();
    RowInserter permitted(
        database, QStringLiteral("koral.empresas_permitidas"), { "codigo_empresa" });
    permitted.add({ Company });
    permitted.flush();
    RowInserter parameters(database,
                           QStringLiteral("koral_ven.parametros"),
                           { "codigo_empresa",
                             "serie_materia_prima",
                             "serie_devolucao_saida",
                             "serie_nota_frete",
                             "serie_devolucao_entrada",
                             "serie_dev_materia_prima" });
    parameters.add({ Company, "1", "2", "3", "4", "5" });
    parameters.flush();

    const QList<Line> lines {
        { .id = 402,
          .documento = 4001,
          .uf = "SP",
          .day = 2,
          .issuer = "Segundo emitente",
          .cfop = 2102,
          .valorContabil = 70,
          .baseIcms = 70,
          .aliquotaIcms = 7,
          .icms = 4.9 },
        { .id = 401,
          .documento = 4001,
          .uf = "SP",
          .day = 2,
          .issuer = "Primeiro emitente",
          .valorContabil = 40,
          .baseIcms = 40,
          .aliquotaIcms = 4,
          .icms = 1.6 },
        { .id = 410,
          .documento = 4002,
          .uf = "SP",
          .day = 3,
          .issuer = "Várias linhas",
          .baseIpi = 100,
          .aliquotaIpi = 10,
          .ipi = 10 },
        { .id = 410,
          .documento = 4002,
          .uf = "SP",
          .day = 3,
          .issuer = "Várias linhas",
          .valorContabil = 50,
          .baseIcms = 50,
          .aliquotaIcms = 12,
          .icms = 6 },
        { .id = 410,
          .documento = 4002,
          .uf = "SP",
          .day = 3,
          .issuer = "Várias linhas",
          .cfop = 1556,
          .valorContabil = 30,
          .baseIcms = 30,
          .aliquotaIcms = 18,
          .icms = 5.4,
          .baseIpi = 30,
          .aliquotaIpi = 5,
          .ipi = 1.5 },
        { .id = 420,
          .documento = 4003,
          .uf = "SP",
          .day = 4,
          .issuer = "Cancelada",
          .situacao = "C" },
        { .id = 420,
          .documento = 4003,
          .uf = "SP",
          .day = 4,
          .issuer = "Cancelada",
          .situacao = "C",
          .cfop = 2102 },
        { .id = 430,
          .documento = 4004,
          .uf = QString(),
          .day = 6,
          .issuer = "Sem estado",
          .cfop = 3102,
          .valorContabil = 80,
          .baseIcms = 80,
          .aliquotaIcms = 4,
          .icms = 3.2 },
    };
    RowInserter documents(
        database, QStringLiteral("koral_fis.nota_entrada_linha"), koraltest::entryLineColumns());
    for (const Line &line : lines) {
        const QDate entry(2026, 3, line.day);
        documents.add({ line.id,
                        entry.addDays(-1),
                        "NF",
                        "1",
                        line.documento,
                        QString(),
                        "99.888.777/0001-66",
                        "123456789",
                        line.valorContabil,
                        line.issuer,
                        Company,
                        line.uf.isEmpty() ? QVariant() : QVariant(line.uf),
                        entry,
                        line.issuer,
                        line.situacao,
                        "01",
                        line.cfop,
                        1,
                        line.valorContabil,
                        line.baseIcms,
                        line.aliquotaIcms,
                        line.icms,
                        line.baseIpi,
                        line.aliquotaIpi,
                        line.ipi,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0 });
    }
    documents.flush();

    RowInserter voided(database,
                       QStringLiteral("koral_mat.inutilizacao_nfe"),
                       { "id_inutilizacao_nfe",
                         "codigo_empresa",
                         "data_criacao",
                         "serie",
                         "numero_inicial",
                         "numero_final",
                         "numero_protocolo" });
    voided.add({ 400, Company, QDateTime(QDate(2026, 3, 2), QTime(10, 0)), "1", 4001, 4001, "Q1" });
    for (int i = 0; i < voidedRun; ++i)
        voided.add({ 1000 + i,
                     Company,
                     QDateTime(QDate(2026, 3, 5), QTime(11, 0)),
                     "2",
                     5000 + 2 * i,
                     5001 + 2 * i,
                     "Q2" });
    voided.flush();
}

BookRequest march(const QString &companies = QString::number(Company))
{
    BookRequest request;
    request.codigoEmpresa = companies.section(u',', 0, 0);
    request.empresasAgrupadas = companies;
    request.dataInicial = QDate(2026, 3, 1);
    request.dataFinal = QDate(2026, 3, 31);
    request.livroText = "1";
    request.livro = 1;
    request.folhaText = "2";
    request.folha = 2;
    request.resumoUf = request.resumoCfop = request.substituicaoTributaria = true;
    return request;
}

struct Printed
{
    // The texts of every page, once per time the layout laid the book out.
    QList<QStringList> passes;
    // Statements the tax lines ran one row at a time while the book was laid out.
    int documentStatements = 0;
};

// Lays the book out `passes` times in one hand-over, as the preview does before its print.
Printed print(bool perDocument, int passes, const BookRequest &request = march())
{
    Printed printed;
    BookRun run;
    run.taxLinesPerDocument = perDocument;
    EntriesBook book(run);
    run.printBook = [&](BookRun &, BookOutput) {
        QObject::connect(&run.Q_RelatorioDetalhe, &Query::afterOpen, &run.Q_RelatorioDetalhe, [&] {
            ++printed.documentStatements;
        });
        for (int pass = 0; pass < passes; ++pass) {
            book.prepare();
            PageCache cache;
            generateReport(book.report(), cache);
            QStringList texts;
            for (int i = 0; i < cache.pageCount(); ++i)
                texts.append(cache.page(i).texts().join(u'|'));
            printed.passes.append(texts);
        }
    };
    if (const std::optional<CheckFailure> failure = run.run(request, BookOutput::Print))
        qWarning("%s", qPrintable(failure->message));
    return printed;
}

} // namespace

class tst_TaxLinesMerge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void samePagesAsARowAtATime_data();
    void samePagesAsARowAtATime();
    void filtersOfTheBook_data();
    void filtersOfTheBook();

private:
    std::unique_ptr<koraltest::HostFixture> m_fixture;
};

void tst_TaxLinesMerge::cleanup()
{
    m_fixture.reset();
}

void tst_TaxLinesMerge::samePagesAsARowAtATime_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("voidedRun");
    // Statements of a single row run while the book is laid out twice.
    QTest::addColumn<int>("rowStatementsAtMost");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: rows tying on date, number and state, cancelled, voided and "
                      "multi-line documents come from the period's lines alone",
                      engine)
            << engine << 3 << 0;
        // The layout measures a group of rows before it prints it, and lays out again the rows
        // it measured too long before: it asks for rows behind the one it reached. Only those
        // further back than the rows kept run their own statement, in each pass; the rest come
        // from the period's lines.
        QTest::addRow("%s: a group of voided ranges longer than the rows kept, asked again; the "
                      "document after it still gets its own lines",
                      engine)
            << engine << 150 << 50;
    }
}

void tst_TaxLinesMerge::samePagesAsARowAtATime()
{
    QFETCH(QString, engine);
    QFETCH(int, voidedRun);
    QFETCH(int, rowStatementsAtMost);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    m_fixture->createAsDataBase();
    const QSqlDatabase db = QSqlDatabase::database("fixture-data-base");
    koraltest::fillBookCases(db);
    fillCompany(db, voidedRun);

    const Printed rowAtATime = print(true, 1);
    QCOMPARE(rowAtATime.passes.size(), 1);
    const QStringList expected = rowAtATime.passes.first();
    QVERIFY(!expected.isEmpty());
    // The fixture shows in the book: both documents 4001 in the order of their ids, and their
    // own lines (7 % only on id 402).
    const QString first = expected.first();
    QVERIFY(first.indexOf("Primeiro emitente") >= 0);
    QVERIFY(first.indexOf("Primeiro emitente") < first.indexOf("Segundo emitente"));
    QVERIFY(first.contains("7,00"));

    // Laid out twice, as the preview does when it prints: the second pass reads the period's
    // lines from their start again.
    const Printed merged = print(false, 2);
    QCOMPARE(merged.passes.size(), 2);
    for (const QStringList &pass : merged.passes) {
        QCOMPARE(pass.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QCOMPARE(pass.at(i), expected.at(i));
    }
    QVERIFY2(merged.documentStatements <= rowStatementsAtMost,
             qPrintable(QString::number(merged.documentStatements)));
}

void tst_TaxLinesMerge::filtersOfTheBook_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("uf");
    QTest::addColumn<QString>("cfop");
    QTest::addColumn<QString>("categorias");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: no filters", engine) << engine << ""
                                                << ""
                                                << "";
        QTest::addRow("%s: a state keeps the company's own voided ranges", engine) << engine << "SP"
                                                                                   << ""
                                                                                   << "";
        QTest::addRow("%s: another state leaves the voided ranges out", engine) << engine << "RJ"
                                                                                << ""
                                                                                << "";
        // The cancelled document has a line of CFOP 1102 and one of 1556: only the first prints.
        QTest::addRow("%s: a CFOP list keeps only its own lines of the documents it selects",
                      engine)
            << engine << ""
            << "1102"
            << "";
        QTest::addRow("%s: a CFOP list of several codes", engine) << engine << ""
                                                                  << "1556\n2102"
                                                                  << "";
        QTest::addRow("%s: a category list", engine) << engine << ""
                                                     << ""
                                                     << "2";
    }
}

// The period's lines follow the book's filters: each row of the book finds its lines there, and
// the same ones as its own statement gives.
void tst_TaxLinesMerge::filtersOfTheBook()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    m_fixture->createAsDataBase();
    koraltest::fillBookCases(QSqlDatabase::database("fixture-data-base"));
    BookRequest request = march(QStringLiteral("10,11"));
    QFETCH(QString, uf);
    request.uf = uf;
    QFETCH(QString, cfop);
    request.memoCfop = cfop;
    QFETCH(QString, categorias);
    request.memoCategorias = categorias;

    const Printed rowAtATime = print(true, 1, request);
    QCOMPARE(rowAtATime.passes.size(), 1);
    QVERIFY(!rowAtATime.passes.first().isEmpty());
    const Printed merged = print(false, 1, request);
    QCOMPARE(merged.passes, rowAtATime.passes);
    QCOMPARE(merged.documentStatements, 0);
}

QTEST_MAIN(tst_TaxLinesMerge)
#include "tst_taxlinesmerge.moc"

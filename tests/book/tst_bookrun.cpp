// A run of the entries book: the checks before it, and what it hands the layout on each engine.

#include "base/error.h"
#include "base/formatfloat.h"
#include "bookfixture.h"
#include "db/database.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "book/bookrun.h"

#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace koral;

Q_DECLARE_METATYPE(koral::BookField)

namespace {

// March 2026, company 10's group, book 1 from page 2, no filters.
BookRequest marchOfAlfa()
{
    BookRequest request;
    request.codigoEmpresa = "10";
    request.empresasAgrupadas = "10,11";
    request.dataInicial = QDate(2026, 3, 1);
    request.dataFinal = QDate(2026, 3, 31);
    request.livroText = "1";
    request.livro = 1;
    request.folhaText = "2";
    request.folha = 2;
    return request;
}

QString figure(const Field &field)
{
    return field.isNull() ? QStringLiteral("-") : FormatFloat("0.00", field.asFloat());
}

QString text(const Query &query, const char *name)
{
    const Field field = query.fieldByName(name);
    return field.isNull() ? QStringLiteral("<null>") : field.asString();
}

// The tax lines that follow the current document: "TIPO CFOP ALIQUOTA BASE IMPOSTO".
QStringList taxLines(Query &detail)
{
    QStringList lines;
    for (detail.first(); !detail.eof(); detail.next())
        lines.append(QStringList { text(detail, "TIPO"),
                                   text(detail, "CFOP"),
                                   figure(detail.fieldByName("ALIQUOTA")),
                                   figure(detail.fieldByName("BASE_CALCULO")),
                                   figure(detail.fieldByName("VALOR_IMPOSTO")) }
                         .join(u' '));
    return lines;
}

} // namespace

class tst_BookRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checks_data();
    void checks();

    void init();
    void cleanup();
    void companyTheUserMayNotSee_data() { koraltest::addEngineRows(); }
    void companyTheUserMayNotSee();
    void documentsOfTheBook_data();
    void documentsOfTheBook();
    void rowsAndTaxLines_data() { koraltest::addEngineRows(); }
    void rowsAndTaxLines();
    void ipiSwitch_data();
    void ipiSwitch();
    void summariesAsAsked_data();
    void summariesAsAsked();
    void noMovement_data() { koraltest::addEngineRows(); }
    void noMovement();
    void queriesAfterTheOutput_data() { koraltest::addEngineRows(); }
    void queriesAfterTheOutput();
    void badCodeStopsTheRun_data() { koraltest::addEngineRows(); }
    void badCodeStopsTheRun();

private:
    std::unique_ptr<koraltest::HostFixture> m_fixture;
};

void tst_BookRun::checks_data()
{
    QTest::addColumn<BookRequest>("request");
    QTest::addColumn<QString>("message");
    QTest::addColumn<BookField>("focus");

    BookRequest request = marchOfAlfa();
    QTest::newRow("a complete request passes") << request << QString() << BookField::Empresa;
    BookRequest sameDay = request;
    sameDay.dataFinal = sameDay.dataInicial;
    QTest::newRow("the same day in both editors passes")
        << sameDay << QString() << BookField::Empresa;

    BookRequest r = request;
    r.dataInicial = QDate();
    r.dataFinal = QDate();
    r.livroText.clear();
    QTest::newRow("an empty initial date is told first")
        << r << "Data inicial deve ser informada." << BookField::DataInicial;
    r = request;
    r.dataFinal = QDate();
    QTest::newRow("an empty final date")
        << r << "Data final deve ser informada." << BookField::DataFinal;
    r = request;
    r.dataInicial = QDate(2026, 4, 1);
    r.livro = 0;
    QTest::newRow("the final date before the initial one, back to the initial date")
        << r << "Data inicial deve ser menor ou igual a data final." << BookField::DataInicial;
    r = request;
    r.livroText = "  ";
    r.livro = 0;
    r.folhaText.clear();
    QTest::newRow("an empty book before any value check")
        << r << "Número do livro deve ser informado." << BookField::NumLivro;
    r = request;
    r.livroText = "0";
    r.livro = 0;
    r.folha = 1;
    QTest::newRow("book 0, before the page checks")
        << r << "Número do Livro deve ser maior que 0." << BookField::NumLivro;
    r = request;
    r.folhaText.clear();
    r.folha = 0;
    QTest::newRow("an empty page")
        << r << "Número da folha deve ser informado." << BookField::NumFolha;
    r = request;
    r.folhaText = "1";
    r.folha = 1;
    QTest::newRow("page 1") << r << "Número da folha deve ser maior que 1." << BookField::NumFolha;
}

void tst_BookRun::checks()
{
    QFETCH(BookRequest, request);
    QFETCH(QString, message);
    QFETCH(BookField, focus);
    const std::optional<CheckFailure> failure = checkRequest(request);
    if (message.isEmpty()) {
        QVERIFY(!failure);
        return;
    }
    QVERIFY(failure);
    QCOMPARE(failure->message, message);
    QCOMPARE(failure->focus, focus);
}

void tst_BookRun::init()
{
    if (!QTest::currentDataTag() || !QTest::currentTestFunction()
        || QByteArray(QTest::currentTestFunction()) == "checks")
        return;
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    m_fixture->createAsDataBase();
    koraltest::fillBookCases(QSqlDatabase::database("fixture-data-base"));
}

void tst_BookRun::cleanup()
{
    m_fixture.reset();
}

void tst_BookRun::companyTheUserMayNotSee()
{
    QSqlQuery list(QSqlDatabase::database("fixture-data-base"));
    QVERIFY(list.exec("insert into koral.clausula_in (chave, numero) values (9, 77)"));
    BookRun run;
    bool handedOver = false;
    run.printBook = run.printNoMovement = [&](BookRun &, BookOutput) {
        handedOver = true;
    };
    BookRequest request = marchOfAlfa();
    request.codigoEmpresa = "14";
    request.empresasAgrupadas = "14";
    const std::optional<CheckFailure> failure = run.run(request, BookOutput::Preview);
    QVERIFY(failure);
    QCOMPARE(failure->message, "Empresa não cadastrada.");
    QCOMPARE(failure->focus, BookField::Empresa);
    QVERIFY(!handedOver);
    // Nothing was written: the previous list stays.
    QCOMPARE(koraltest::canonicalRows(QSqlDatabase::database("fixture-data-base"),
                                      "select chave, numero from koral.clausula_in"),
             QStringList { "9|77" });
}

void tst_BookRun::documentsOfTheBook_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("uf");
    QTest::addColumn<QString>("cfop");
    QTest::addColumn<QString>("categorias");
    QTest::addColumn<QStringList>("documents");
    const QStringList all { "1001", "1002", "1003", "1004", "2001 a 2003", "2010" };
    for (const char *engine : { "sqlite", "postgres" }) {
        const QString e(engine);
        QTest::addRow("%s: no filters, the group's documents and voided ranges by entry date",
                      engine)
            << e << ""
            << ""
            << "" << all;
        QTest::addRow("%s: a state keeps its issuers and the company's own voided ranges", engine)
            << e << "SP"
            << ""
            << "" << QStringList { "1001", "1003", "2001 a 2003", "2010" };
        QTest::addRow("%s: a state other than the company's leaves the voided ranges out", engine)
            << e << "RJ"
            << ""
            << "" << QStringList { "1002" };
        QTest::addRow("%s: a CFOP list keeps its documents, the voided ranges stay", engine)
            << e << ""
            << "1102"
            << "" << QStringList { "1001", "1003", "2001 a 2003", "2010" };
        QTest::addRow("%s: a 0 among the CFOP codes, after a blank line, lets every CFOP through",
                      engine)
            << e << ""
            << " 1102 \n\n0\n"
            << "" << all;
        QTest::addRow("%s: a category list", engine)
            << e << ""
            << ""
            << "2" << QStringList { "1002", "1003", "2001 a 2003", "2010" };
        QTest::addRow("%s: blank lines between categories are skipped", engine) << e << ""
                                                                                << ""
                                                                                << "\n1\n\n\n2\n"
                                                                                << all;
    }
}

void tst_BookRun::documentsOfTheBook()
{
    QFETCH(QString, uf);
    QFETCH(QString, cfop);
    QFETCH(QString, categorias);
    BookRequest request = marchOfAlfa();
    request.uf = uf;
    request.memoCfop = cfop;
    request.memoCategorias = categorias;
    BookRun run;
    QStringList documents;
    run.printBook = [&](BookRun &book, BookOutput) {
        for (; !book.Q_Relatorio.eof(); book.Q_Relatorio.next())
            documents.append(book.Q_Relatorio.fieldByName("DOCUMENTO").asString());
    };
    QVERIFY(!run.run(request, BookOutput::Print));
    QTEST(documents, "documents");
}

void tst_BookRun::rowsAndTaxLines()
{
    BookRun run;
    QStringList rows;
    QStringList totals;
    run.printBook = [&](BookRun &book, BookOutput) {
        Query &q = book.Q_Relatorio;
        for (; !q.eof(); q.next()) {
            // The tax lines follow the current document as the book moves through it.
            rows.append(QStringList { text(q, "DOCUMENTO"),
                                      text(q, "ESPECIE"),
                                      text(q, "OBSERVACOES_LIVROS"),
                                      figure(q.fieldByName("VALOR_CONTABIL")),
                                      "[" + text(q, "CHAVE_ACESSO") + "]",
                                      text(q, "CPF_CNPJ"),
                                      text(q, "TOTAL_NOTAS") }
                            .join(u'|'));
            rows.append(taxLines(book.Q_RelatorioDetalhe));
            totals.append(figure(q.fieldByName("TOTAL_VALOR_CONTABIL_GERAL")));
        }
    };
    QVERIFY(!run.run(marchOfAlfa(), BookOutput::Print));

    const QString key = "[35260311222333000181550010000000000000001001 ]";
    const QStringList expected {
        "1001|NF|Nota 1001|180,00|" + key + "|99.888.777/0001-66|6",
        // One line per CFOP and rate, no IPI line for a document without IPI.
        "ICMS 1102 12,00 30,00 3,60",
        "ICMS 1102 18,00 150,00 27,00",
        // A paper document's access key is one blank; ICMS before IPI.
        "1002|NF|Nota 1002|200,00|[ ]|99.888.777/0001-66|6",
        "ICMS 2102 12,00 200,00 24,00",
        "IPI 2102 10,00 200,00 20,00",
        // Cancelled: no accounting value; its lines, one per CFOP it had, carry none.
        "1003|NF|Nota 1003|-|[" + key.mid(1, 40) + "1003 ]|99.888.777/0001-66|6",
        "ICMS <null> - - -",
        "ICMS <null> - - -",
        "1004|NF|Nota 1004|40,00|[" + key.mid(1, 40) + "1004 ]|99.888.777/0001-66|6",
        "ICMS 2403 - - -",
        // Voided ranges: one empty tax line each.
        "2001 a 2003|NFe|Inutilizada|-|[ ]|<null>|6",
        " <null> - - -",
        "2010|NFe|Inutilizada|-|[ ]|<null>|6",
        " <null> - - -",
    };
    // The rates of one CFOP come in no set order.
    QStringList sorted = rows;
    std::sort(sorted.begin() + 1, sorted.begin() + 3);
    QCOMPARE(sorted, expected);
    // The cancelled document's raw value still counts in the period's accounting total.
    QCOMPARE(totals, QStringList(6, FormatFloat("0.00", koraltest::BookCasesAccountingTotal)));
    QCOMPARE(run.groupBreakField, "CGC");
    QCOMPARE(run.livro_rel, 1.0);
    QCOMPARE(run.folha_inicio_rel, 2.0);
}

void tst_BookRun::ipiSwitch_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("company");
    QTest::addColumn<bool>("incideIpi");
    QTest::addColumn<QStringList>("taxLines");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: \"1\" shows the IPI totals", engine)
            << engine << "10" << true << QStringList();
        QTest::addRow("%s: null hides them; the document's IPI line stays", engine)
            << engine << "12" << false
            << QStringList { "ICMS 1102 - - -", "IPI 1102 10,00 100,00 10,00" };
        QTest::addRow("%s: \"0\" hides them", engine)
            << engine << "13" << false << QStringList { "ICMS 1102 - - -" };
    }
}

void tst_BookRun::ipiSwitch()
{
    QFETCH(QString, company);
    QFETCH(QStringList, taxLines);
    BookRequest request = marchOfAlfa();
    request.codigoEmpresa = company;
    request.empresasAgrupadas = company;
    BookRun run;
    QStringList lines;
    run.printBook = [&](BookRun &book, BookOutput) {
        lines = ::taxLines(book.Q_RelatorioDetalhe);
    };
    QVERIFY(!run.run(request, BookOutput::Print));
    QTEST(run.incideIpi, "incideIpi");
    if (!taxLines.isEmpty())
        QCOMPARE(lines, taxLines);
}

void tst_BookRun::summariesAsAsked_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("uf");
    QTest::addColumn<bool>("cfop");
    QTest::addColumn<bool>("subst");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: none", engine) << engine << false << false << false;
        QTest::addRow("%s: by state only", engine) << engine << true << false << false;
        QTest::addRow("%s: all three", engine) << engine << true << true << true;
    }
}

void tst_BookRun::summariesAsAsked()
{
    QFETCH(bool, uf);
    QFETCH(bool, cfop);
    QFETCH(bool, subst);
    BookRequest request = marchOfAlfa();
    request.resumoUf = uf;
    request.resumoCfop = cfop;
    request.substituicaoTributaria = subst;
    BookRun run;
    QStringList states;
    QStringList substitution;
    run.printBook = [&](BookRun &book, BookOutput) {
        QCOMPARE(book.Q_UF.active(), uf);
        QCOMPARE(book.Q_CFOP.active(), cfop);
        QCOMPARE(book.Q_Subst.active(), subst);
        for (; uf && !book.Q_UF.eof(); book.Q_UF.next())
            states.append(book.Q_UF.fieldByName("UF").asString() + ' '
                          + figure(book.Q_UF.fieldByName("VALOR_CONTABIL")));
        for (; subst && !book.Q_Subst.eof(); book.Q_Subst.next())
            substitution.append(book.Q_Subst.fieldByName("CFOP").asString() + ' '
                                + figure(book.Q_Subst.fieldByName("ICMS")));
    };
    QVERIFY(!run.run(request, BookOutput::Print));
    if (uf)
        QCOMPARE(states, (QStringList { "MG 40,00", "RJ 200,00", "SP 280,00" }));
    if (subst)
        QCOMPARE(substitution, QStringList { "2403 5,00" });
}

void tst_BookRun::noMovement()
{
    BookRequest request = marchOfAlfa();
    request.dataInicial = QDate(2025, 1, 1);
    request.dataFinal = QDate(2025, 1, 31);
    request.resumoCfop = request.resumoUf = request.substituicaoTributaria = true;
    request.livroText = "3";
    request.livro = 3;
    request.folhaText = "10";
    request.folha = 10;
    BookRun run;
    bool book = false;
    QString company;
    run.printBook = [&](BookRun &, BookOutput) {
        book = true;
    };
    run.printNoMovement = [&](BookRun &r, BookOutput) {
        company = r.Q_SemMovimentacao.fieldByName("RAZAO_SOCIAL_EMPRESA").asString() + '|'
                  + r.Q_SemMovimentacao.fieldByName("CNPJ_EMPRESA").asString();
        QVERIFY(!r.Q_CFOP.active() && !r.Q_UF.active() && !r.Q_Subst.active());
    };
    QVERIFY(!run.run(request, BookOutput::Preview));
    QVERIFY(!book);
    QCOMPARE(company, "Alfa Indústria Ltda|11222333000181");
    QCOMPARE(run.livro_rel, 3.0);
    QCOMPARE(run.folha_inicio_rel, 10.0);
    QVERIFY(!run.Q_SemMovimentacao.active()); // closed after the preview
}

void tst_BookRun::queriesAfterTheOutput()
{
    BookRun run;
    run.printBook = [](BookRun &, BookOutput) {
    };
    QVERIFY(!run.run(marchOfAlfa(), BookOutput::Print));
    QVERIFY(run.Q_Relatorio.active()); // until the next run

    QVERIFY(!run.run(marchOfAlfa(), BookOutput::Preview));
    QVERIFY(!run.Q_Relatorio.active());
    QVERIFY(!run.Q_RelatorioDetalhe.active());

    // A preview that fails still closes its query; the failure goes on to the caller.
    run.printBook = [](BookRun &, BookOutput) {
        throw Error("falha na visualização");
    };
    QVERIFY_THROWS_EXCEPTION(Error, run.run(marchOfAlfa(), BookOutput::Preview));
    QVERIFY(!run.Q_Relatorio.active());
}

void tst_BookRun::badCodeStopsTheRun()
{
    BookRequest request = marchOfAlfa();
    request.memoCfop = "1102\n\n11O2";
    BookRun run;
    bool handedOver = false;
    run.printBook = [&](BookRun &, BookOutput) {
        handedOver = true;
    };
    try {
        run.run(request, BookOutput::Print);
        QFAIL("a code that is no number ran the book");
    } catch (const Error &error) {
        const QString message = error.message();
        QVERIFY2(message.contains("'11O2'") && message.contains("linha 3"), qPrintable(message));
    }
    QVERIFY(!handedOver);
    QVERIFY(!run.Q_Relatorio.active());
}

QTEST_MAIN(tst_BookRun)
#include "tst_bookrun.moc"

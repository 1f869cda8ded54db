// A run of the entries book: the checks before it, and what it hands the layout on each engine.

#include "base/error.h"
#include "base/formatfloat.h"
#include "book/bookrun.h"
#include "bookfixture.h"
#include "db/database.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace koral;

// Drives BookRun through table-driven cases and checks what reaches the two output callbacks,
// which take the place of the layout. Except for checks, which needs no database, each data row
// gets a freshly filled fixture database from init, on the engine its "engine" column names. A
// test starts from one of the two request builders, hooks printBook or printNoMovement, calls run
// and compares what the callback gathered. The rows have to be read inside the callback, because a
// preview closes its queries before run returns. An empty result from run means success; otherwise
// it carries the message and the field to focus.
Q_DECLARE_METATYPE(koral::BookField)

namespace {

// March 2026, company 10's group, book 1 from page 2, no filters.
BookRequest marchOfAlfa()
{
    // Built anew on every call, so a test may alter its copy freely. The group list holds the
    // company itself as well as its sibling.
    BookRequest request;
    request.codigoEmpresa = "10";
    request.empresasAgrupadas = "10,11";
    request.dataInicial = QDate(2026, 3, 1);
    request.dataFinal = QDate(2026, 3, 31);
    // Book and page are held both as text and as number. The checks read emptiness from the text
    // and range from the number, so a case that changes one normally has to change the other too.
    request.livroText = "1";
    request.livro = 1;
    request.folhaText = "2";
    request.folha = 2;
    return request;
}

// Keeps "no value" apart from zero: a null field gives "-", a stored 0 gives "0,00". The dot in
// the pattern only marks the decimals; the expected strings carry a comma, so 180 reads "180,00".
QString figure(const Field &field)
{
    return field.isNull() ? QStringLiteral("-") : FormatFloat("0.00", field.asFloat());
}

// Null and empty text stay distinguishable in the expected rows. The tax line of a voided range, "
// <null> - - -", has an empty TIPO, hence the leading blank, and a null CFOP.
QString text(const Query &query, const char *name)
{
    const Field field = query.fieldByName(name);
    return field.isNull() ? QStringLiteral("<null>") : field.asString();
}

// The tax lines that follow the current document: "TIPO CFOP ALIQUOTA BASE IMPOSTO", and
// "ISENTAS OUTRAS" after them when asked.
QStringList taxLines(Query &detail, bool exemptAndOther = false)
{
    QStringList lines;
    // Rewinds first, so the result doesn't depend on where the cursor stood. The query is left at
    // its end, which is why the parameter can't be const.
    for (detail.first(); !detail.eof(); detail.next()) {
        QStringList line { text(detail, "TIPO"),
                           text(detail, "CFOP"),
                           figure(detail.fieldByName("ALIQUOTA")),
                           figure(detail.fieldByName("BASE_CALCULO")),
                           figure(detail.fieldByName("VALOR_IMPOSTO")) };
        // With the two extra figures a line reads, for instance, "ICMS 3102 4,00 300,00 12,00
        // 50,00 50,00": rate, base, tax, exempt, other.
        if (exemptAndOther)
            line << figure(detail.fieldByName("VALOR_ISENTAS"))
                 << figure(detail.fieldByName("VALOR_OUTRAS"));
        lines.append(line.join(u' '));
    }
    return lines;
}

// March 2026, company 20's group: cancelled, denied and stateless documents, and a sibling whose
// CNPJ ends in a blank.
BookRequest marchOfOmega(const QString &uf = QString())
{
    // Dates, book and page come from the other request; only the company, the state filter and the
    // summaries differ.
    BookRequest request = marchOfAlfa();
    request.codigoEmpresa = "20";
    request.empresasAgrupadas = "20,21";
    request.uf = uf;
    // All three summaries are asked for, so a test can open any of them from the callback.
    request.resumoCfop = request.resumoUf = request.substituicaoTributaria = true;
    return request;
}

// The totals block's figures, in its order, each the sum over the book's rows of a column of
// theirs.
const std::pair<const char *, const char *> PeriodTotals[] = {
    { "TOTAL_VALOR_CONTABIL_GERAL", "VALOR_CONTABIL" },
    { "TOTAL_BASE_ICMS", "NOTA_BASE_ICMS" },
    { "TOTAL_ICMS", "NOTA_ICMS" },
    { "TOTAL_ICMS_ISENTAS", "NOTA_ICMS_ISENTAS" },
    { "TOTAL_ICMS_OUTRAS", "NOTA_ICMS_OUTRAS" },
    { "TOTAL_BASE_IPI", "NOTA_BASE_IPI" },
    { "TOTAL_IPI", "NOTA_IPI" },
    { "TOTAL_IPI_ISENTAS", "NOTA_IPI_ISENTAS" },
    { "TOTAL_IPI_OUTRAS", "NOTA_IPI_OUTRAS" },
    { "TOTAL_ICMS_DIFERENCIAL", "NOTA_ICMS_DIFERENCIAL" },
    { "TOTAL_ICMS_ST", "NOTA_ICMS_ST" },
};

// Call it once per book row, since a second call on the same row would count it twice. A total not
// yet in the map starts at 0, and the null figures of cancelled documents are expected to leave it
// unchanged.
void addToPeriodTotals(const Query &row, QMap<QString, double> &totals)
{
    for (const auto &[total, column] : PeriodTotals)
        totals[total] += row.fieldByName(column).asFloat();
}

// The columns of the summaries by CFOP and by state, as they print.
const char *const SummaryFigures[]
    = { "VALOR_CONTABIL",    "BASE_CALC_ICMS", "VALOR_ICMS",   "VALOR_ICMS_ISENTAS",
        "VALOR_ICMS_OUTRAS", "VLR_IPI_ITEM",   "VALOR_ICMS_ST" };

// The rows of a summary, "KEY FIGURE...", each column also added into sums.
QStringList summaryRows(Query &summary, const char *key, QMap<QString, double> &sums)
{
    // Sums are added to whatever the map already holds, so callers pass an empty one. A summary
    // without rows leaves the map untouched, and a later value() on it gives 0.
    QStringList rows;
    for (summary.first(); !summary.eof(); summary.next()) {
        QStringList row { text(summary, key) };
        // The array's order is the order of figures in the expected strings, so changing one means
        // changing the other.
        for (const char *name : SummaryFigures) {
            row.append(figure(summary.fieldByName(name)));
            // Adds the field's number, not the formatted text, so rounding to two decimals can't
            // creep into the sums.
            sums[name] += summary.fieldByName(name).asFloat();
        }
        rows.append(row.join(u' '));
    }
    return rows;
}

} // namespace

class tst_BookRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs each slot with the one of the same name ending in _data and runs it once per
    // row added there.
    void checks_data();
    void checks();

    // Runs before each data row. Every test other than checks must therefore have an "engine"
    // column, even if its body never reads it.
    void init();
    void cleanup();
    void companyTheUserMayNotSee_data() { koraltest::addEngineRows(); }
    void companyTheUserMayNotSee();
    void documentsOfTheBook_data();
    void documentsOfTheBook();
    void rowsAndTaxLines_data() { koraltest::addEngineRows(); }
    void rowsAndTaxLines();
    void cancelledDeniedAndStatelessDocuments_data() { koraltest::addEngineRows(); }
    void cancelledDeniedAndStatelessDocuments();
    void headerCompanyOfTheGroup_data();
    void headerCompanyOfTheGroup();
    void summariesAgreeWithTheTotals_data();
    void summariesAgreeWithTheTotals();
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
    // Lives for one data row: made in init and dropped in cleanup, so nothing a test writes
    // reaches the next one.
    std::unique_ptr<koraltest::HostFixture> m_fixture;
};

void tst_BookRun::checks_data()
{
    // An empty message means the request must pass; the focus given in such rows is a filler and
    // isn't compared. Many failing rows carry more than one fault, to pin down which is told
    // first.
    QTest::addColumn<BookRequest>("request");
    QTest::addColumn<QString>("message");
    QTest::addColumn<BookField>("focus");

    BookRequest request = marchOfAlfa();
    QTest::newRow("a complete request passes") << request << QString() << BookField::Empresa;
    BookRequest sameDay = request;
    // The lower bound of the date rule: equal dates are allowed, only a final date before the
    // initial one is refused.
    sameDay.dataFinal = sameDay.dataInicial;
    QTest::newRow("the same day in both editors passes")
        << sameDay << QString() << BookField::Empresa;

    BookRequest r = request;
    // Three faults at once: both dates and the book text are empty. The initial date has to win.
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
    // 1 April is after the final date of 31 March. Book 0 is a second fault, which shows that the
    // order of the dates is checked before the book.
    r.dataInicial = QDate(2026, 4, 1);
    r.livro = 0;
    QTest::newRow("the final date before the initial one, back to the initial date")
        << r << "Data inicial deve ser menor ou igual a data final." << BookField::DataInicial;
    r = request;
    // Text of blanks only counts as empty. The number 0 and the empty page are faults too, so this
    // row also proves that an empty book is told before either of them.
    r.livroText = "  ";
    r.livro = 0;
    r.folhaText.clear();
    QTest::newRow("an empty book before any value check")
        << r << "Número do livro deve ser informado." << BookField::NumLivro;
    r = request;
    r.livroText = "0";
    r.livro = 0;
    // Page 1 would be refused on its own; with book 0 beside it, the book's message must come
    // first.
    r.folha = 1;
    QTest::newRow("book 0, before the page checks")
        << r << "Número do Livro deve ser maior que 0." << BookField::NumLivro;
    r = request;
    r.folhaText.clear();
    // The number 0 would fail the range check as well, but an empty text gets the message about a
    // missing page.
    r.folha = 0;
    QTest::newRow("an empty page")
        << r << "Número da folha deve ser informado." << BookField::NumFolha;
    r = request;
    // Page 1 is the highest number refused; the base request's page 2 is the lowest that passes.
    r.folhaText = "1";
    r.folha = 1;
    QTest::newRow("page 1") << r << "Número da folha deve ser maior que 1." << BookField::NumFolha;

    // A list of codes names its field, the line and the value at fault.
    r = request;
    r.memoCfop = "1102\n\n  2102 \n1102;2102";
    QTest::newRow("two codes on one CFOP line")
        << r
        << "CFOP, linha 4: \"1102;2102\" não é um código válido. Informe um código numérico "
           "por linha."
        << BookField::Cfop;
    r = request;
    // Both lists are wrong here, so the row fixes their order.
    r.memoCfop = "abc";
    r.memoCategorias = "x";
    QTest::newRow("the CFOP list is told before the categories")
        << r
        << "CFOP, linha 1: \"abc\" não é um código válido. Informe um código numérico por "
           "linha."
        << BookField::Cfop;
    r = request;
    r.memoCategorias = "3\r\n123456789012345678901234567890";
    QTest::newRow("a code too large for a whole number")
        << r
        << "Categoria, linha 2: \"123456789012345678901234567890\" não é um código válido. "
           "Informe um código numérico por linha."
        << BookField::Categorias;
    r = request;
    r.memoCfop = "  1102\n\n2102  \n";
    // A 0 is a valid code to the checks, and a list that starts with a blank line is no fault.
    r.memoCategorias = "\n0\n";
    QTest::newRow("blank lines and spaces around codes pass")
        << r << QString() << BookField::Empresa;
}

void tst_BookRun::checks()
{
    QFETCH(BookRequest, request);
    QFETCH(QString, message);
    QFETCH(BookField, focus);
    // Called directly rather than through a run, which is why this test needs no fixture.
    const std::optional<CheckFailure> failure = checkRequest(request);
    if (message.isEmpty()) {
        QVERIFY(!failure);
        return;
    }
    // Leaves the slot when there is no failure, so the two comparisons below never read an empty
    // optional.
    QVERIFY(failure);
    QCOMPARE(failure->message, message);
    QCOMPARE(failure->focus, focus);
}

void tst_BookRun::init()
{
    // Without a data row there is nothing to fetch, and checks has no "engine" column, so fetching
    // it there would abort the test. Both cases leave m_fixture empty.
    if (!QTest::currentDataTag() || !QTest::currentTestFunction()
        || QByteArray(QTest::currentTestFunction()) == "checks")
        return;
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    // The order matters: the fixture has to exist before its database is created, and the database
    // before the cases are filled in through its connection. Tests then reach it by the same
    // connection name, while BookRun is handed no connection at all.
    m_fixture->createAsDataBase();
    koraltest::fillBookCases(QSqlDatabase::database("fixture-data-base"));
}

void tst_BookRun::cleanup()
{
    // Qt Test calls this after a failed test as well, so the fixture goes away on every path.
    // After checks the pointer is already empty and the reset does nothing.
    m_fixture.reset();
}

void tst_BookRun::companyTheUserMayNotSee()
{
    const QSqlDatabase db = QSqlDatabase::database("fixture-data-base");
    const QString lists = koraltest::filterListTable(db);
    QSqlQuery list(db);
    // A marker row, put in before the run. If the run wrote its own filter list before refusing
    // the company, the comparison at the end would no longer find just "9|77".
    QVERIFY(list.exec("insert into " + lists + " (chave, numero) values (9, 77)"));
    BookRun run;
    bool handedOver = false;
    // Both callbacks share one flag, so a hand-over to either output would be noticed.
    run.printBook = run.printNoMovement = [&](BookRun &, BookOutput) {
        handedOver = true;
    };
    BookRequest request = marchOfAlfa();
    request.codigoEmpresa = "14";
    // The group is narrowed to the refused company as well. Dates, book and page are valid, so the
    // company is the only thing left to fail on.
    request.empresasAgrupadas = "14";
    const std::optional<CheckFailure> failure = run.run(request, BookOutput::Preview);
    QVERIFY(failure);
    QCOMPARE(failure->message, "Empresa não cadastrada.");
    QCOMPARE(failure->focus, BookField::Empresa);
    QVERIFY(!handedOver);
    // Nothing was written: the previous list stays.
    QCOMPARE(koraltest::canonicalRows(db, "select chave, numero from " + lists),
             QStringList { "9|77" });
}

void tst_BookRun::documentsOfTheBook_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("uf");
    QTest::addColumn<QString>("cfop");
    QTest::addColumn<QString>("categorias");
    QTest::addColumn<QStringList>("documents");
    // In the order the book must give them, since the lists are compared element by element. A
    // voided range such as "2001 a 2003" is one row, not three.
    const QStringList all { "1001", "1002", "1003", "1004", "2001 a 2003", "2010" };
    for (const char *engine : { "sqlite", "postgres" }) {
        const QString e(engine);
        QTest::addRow("%s: no filters, the group's documents and voided ranges by entry date",
                      engine)
            << e << ""
            << ""
            << "" << all;
        // Voided ranges have no issuer, so the state filter is matched against the company's own
        // state: they stay for SP here and drop out for RJ in the next case.
        QTest::addRow("%s: a state keeps its issuers and the company's own voided ranges", engine)
            << e << "SP"
            << ""
            << "" << QStringList { "1001", "1003", "2001 a 2003", "2010" };
        QTest::addRow("%s: a state other than the company's leaves the voided ranges out", engine)
            << e << "RJ"
            << ""
            << "" << QStringList { "1002" };
        // 1003 is cancelled and shows no CFOP on its tax lines, yet it is still found by the one
        // it had. Voided ranges have no CFOP to match and are kept anyway.
        QTest::addRow("%s: a CFOP list keeps its documents, the voided ranges stay", engine)
            << e << ""
            << "1102"
            << "" << QStringList { "1001", "1003", "2001 a 2003", "2010" };
        // With 1102 alone the list would give four rows, as in the case above; the added 0 brings
        // back all six.
        QTest::addRow("%s: a 0 among the CFOP codes, after a blank line, lets every CFOP through",
                      engine)
            << e << ""
            << " 1102 \n\n0\n"
            << "" << all;
        // 1001 and 1004 are missing here and return in the next case, where category 1 joins the
        // list.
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
    // The query arrives open and on its first row, so the loop needs no first(). Were the callback
    // never called, the list would stay empty and the comparison below would fail.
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
    int documents = 0;
    double accountingTotal = 0;
    run.printBook = [&](BookRun &book, BookOutput) {
        Query &q = book.Q_Relatorio;
        // Moving this query is what moves the tax lines, so they have to be read before next()
        // goes on to the following document.
        for (; !q.eof(); q.next()) {
            // The tax lines follow the current document as the book moves through it.
            rows.append(QStringList { text(q, "DOCUMENTO"),
                                      text(q, "ESPECIE"),
                                      text(q, "OBSERVACOES_LIVROS"),
                                      figure(q.fieldByName("VALOR_CONTABIL")),
                                      "[" + text(q, "CHAVE_ACESSO") + "]",
                                      text(q, "CPF_CNPJ") }
                            .join(u'|'));
            // Appends each tax line as an entry of its own, so rows alternates between one
            // document line and its tax lines.
            rows.append(taxLines(book.Q_RelatorioDetalhe));
            ++documents;
            accountingTotal += q.fieldByName("VALOR_CONTABIL").asFloat();
        }
    };
    QVERIFY(!run.run(marchOfAlfa(), BookOutput::Print));

    // The brackets make the trailing blank visible. The other keys differ only in the last four of
    // 44 digits: mid(1, 40) skips the bracket and keeps the first 40, and "1003" or "1004"
    // completes the key.
    const QString key = "[35260311222333000181550010000000000000001001 ]";
    const QStringList expected {
        "1001|NF|Nota 1001|180,00|" + key + "|99.888.777/0001-66",
        // One line per CFOP and rate, no IPI line for a document without IPI.
        "ICMS 1102 12,00 30,00 3,60",
        "ICMS 1102 18,00 150,00 27,00",
        // A paper document's access key is one blank; ICMS before IPI.
        "1002|NF|Nota 1002|200,00|[ ]|99.888.777/0001-66",
        "ICMS 2102 12,00 200,00 24,00",
        "IPI 2102 10,00 200,00 20,00",
        // Cancelled: no accounting value; its lines, one per CFOP it had, carry none.
        "1003|NF|Nota 1003|-|[" + key.mid(1, 40) + "1003 ]|99.888.777/0001-66",
        "ICMS <null> - - -",
        "ICMS <null> - - -",
        "1004|NF|Nota 1004|40,00|[" + key.mid(1, 40) + "1004 ]|99.888.777/0001-66",
        "ICMS 2403 - - -",
        // Voided ranges: one empty tax line each.
        "2001 a 2003|NFe|Inutilizada|-|[ ]|<null>",
        " <null> - - -",
        "2010|NFe|Inutilizada|-|[ ]|<null>",
        " <null> - - -",
    };
    // The rates of one CFOP come in no set order.
    QStringList sorted = rows;
    // Entries 1 and 2 are the two ICMS lines of document 1001, right after its own line; the end
    // index 3 is exclusive. Sorting them as text puts the 12,00 rate before 18,00, as expected
    // lists them.
    std::sort(sorted.begin() + 1, sorted.begin() + 3);
    QCOMPARE(sorted, expected);
    // The cancelled document's value counts in no total.
    QCOMPARE(documents, 6);
    // Compared as text with two decimals, so a tiny difference from adding doubles doesn't matter.
    // The expected rows give 180 + 200 + 40 = 420,00.
    QCOMPARE(FormatFloat("0.00", accountingTotal),
             FormatFloat("0.00", koraltest::BookCasesAccountingTotal));
    // Names the book's column that the layout breaks groups on. It is only useful if that column
    // is the same on all rows of a group, which the test of the second group checks.
    QCOMPARE(run.groupBreakField, "CGC");
    // The report's book and page are doubles, hence 1.0 and 2.0: QCOMPARE wants the same type on
    // both sides.
    QCOMPARE(run.livro_rel, 1.0);
    QCOMPARE(run.folha_inicio_rel, 2.0);
}

void tst_BookRun::cancelledDeniedAndStatelessDocuments()
{
    BookRun run;
    QStringList rows;
    QStringList companies;
    QMap<QString, double> sums;
    run.printBook = [&](BookRun &book, BookOutput) {
        Query &q = book.Q_Relatorio;
        for (; !q.eof(); q.next()) {
            rows.append(QStringList { text(q, "DOCUMENTO"),
                                      text(q, "UF"),
                                      figure(q.fieldByName("VALOR_CONTABIL")),
                                      text(q, "OBSERVACOES_LIVROS") }
                            .join(u'|'));
            rows.append(taxLines(book.Q_RelatorioDetalhe, true));
            // The code remains that of the row's own company, 21 or 20, while name and CNPJ must
            // be the same throughout. The sibling's CNPJ is stored with a trailing blank, which
            // would show up here if it reached the row.
            companies.append(text(q, "CODIGO_EMPRESA") + ' ' + text(q, "RAZAO_SOCIAL") + '|'
                             + text(q, "CGC"));
            // The layout adds every row printed into the totals block.
            addToPeriodTotals(q, sums);
        }
    };
    QVERIFY(!run.run(marchOfOmega(), BookOutput::Print));
    // Walks PeriodTotals, not the map, so the lines come in the block's order rather than
    // alphabetically. Worked from the rows: accounting 1000 + 400 = 1400, ICMS 180 + 12 = 192, IPI
    // 100 + 15 = 115.
    QStringList totals;
    for (const auto &[total, column] : PeriodTotals)
        totals.append(QString::fromLatin1(total) + ' ' + FormatFloat("0.00", sums.value(total)));

    const QStringList expected {
        "3901 a 3902|SP|-|Inutilizada",
        " <null> - - - - -",
        "3001|SP|1000,00|Nota 3001",
        "ICMS 1102 18,00 1000,00 180,00 - -",
        "IPI 1102 10,00 1000,00 100,00 - -",
        // Cancelled and denied: the row and its lines stay, in their places, without a figure.
        "3002|RS|-|Nota 3002",
        "ICMS <null> - - - - -",
        "ICMS <null> - - - - -",
        "IPI <null> - - - - -",
        "IPI <null> - - - - -",
        "3003|MG|-|Nota 3003",
        "ICMS <null> - - - - -",
        "IPI <null> - - - - -",
        // No issuer state: printed with an empty state.
        "3004|<null>|400,00|Nota 3004",
        "ICMS 3102 4,00 300,00 12,00 50,00 50,00",
        "IPI 3102 5,00 300,00 15,00 50,00 50,00",
    };
    QCOMPARE(rows, expected);
    // One company in the header and one CNPJ for the group's break on every row, also on the
    // sibling's range that opens the book and on the sibling's documents.
    QCOMPARE(companies,
             (QStringList { "21 Ômega Têxtil Ltda|12345678000195",
                            "20 Ômega Têxtil Ltda|12345678000195",
                            "20 Ômega Têxtil Ltda|12345678000195",
                            "21 Ômega Têxtil Ltda|12345678000195",
                            "21 Ômega Têxtil Ltda|12345678000195" }));
    // 3001 and 3004 only: the cancelled and denied documents add nothing to any total.
    QCOMPARE(totals,
             (QStringList { "TOTAL_VALOR_CONTABIL_GERAL 1400,00",
                            "TOTAL_BASE_ICMS 1300,00",
                            "TOTAL_ICMS 192,00",
                            "TOTAL_ICMS_ISENTAS 50,00",
                            "TOTAL_ICMS_OUTRAS 50,00",
                            "TOTAL_BASE_IPI 1300,00",
                            "TOTAL_IPI 115,00",
                            "TOTAL_IPI_ISENTAS 50,00",
                            "TOTAL_IPI_OUTRAS 50,00",
                            "TOTAL_ICMS_DIFERENCIAL 24,00",
                            "TOTAL_ICMS_ST 26,00" }));
}

void tst_BookRun::headerCompanyOfTheGroup_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("cfop");
    QTest::addColumn<QString>("company");
    for (const char *engine : { "sqlite", "postgres" }) {
        // The sibling's voided range opens the book, on the period's first day; the company of
        // the lowest code with a row in the period names every page.
        QTest::addRow("%s: both companies have rows", engine) << engine << ""
                                                              << "Ômega Têxtil Ltda";
        // With CFOP 3102 the company of the lower code, 20, has no row left. Document 3004 and the
        // voided range both belong to 21, so its name heads the pages.
        QTest::addRow("%s: only the sibling has rows of the CFOP", engine)
            << engine << "3102"
            << "Ômega Têxtil Filial Ltda";
    }
}

void tst_BookRun::headerCompanyOfTheGroup()
{
    QFETCH(QString, cfop);
    QFETCH(QString, company);
    BookRequest request = marchOfOmega();
    request.memoCfop = cfop;
    BookRun run;
    QStringList names;
    run.printBook = [&](BookRun &book, BookOutput) {
        for (Query &q = book.Q_Relatorio; !q.eof(); q.next())
            names.append(text(q, "RAZAO_SOCIAL"));
    };
    QVERIFY(!run.run(request, BookOutput::Print));
    // An empty list would equal an empty expected list and pass for nothing; at least two rows are
    // needed to show that the name doesn't change from row to row.
    QVERIFY(names.size() > 1);
    QCOMPARE(names, QStringList(names.size(), company));
}

void tst_BookRun::summariesAgreeWithTheTotals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("uf");
    QTest::addColumn<QStringList>("documents");
    QTest::addColumn<QStringList>("byCfop");
    QTest::addColumn<QStringList>("byState");
    QTest::addColumn<QStringList>("substitution");
    // The figures of document 3001 in the order of SummaryFigures. The same text serves the CFOP
    // and the state summary because each group holds one document. A summary prints 0,00 for
    // exempt and other where the tax line prints "-".
    const QString sp = "1000,00 1000,00 180,00 0,00 0,00 100,00 20,00";
    const QString stateless = "400,00 300,00 12,00 50,00 50,00 15,00 6,00";
    for (const char *engine : { "sqlite", "postgres" }) {
        // The substitution rows are CFOP, base and tax. The row without a state is expected last,
        // after SP.
        QTest::addRow("%s: no state, the stateless document has a state row of its own; the "
                      "cancelled and denied ones leave no row of theirs",
                      engine)
            << engine << "" << QStringList { "3901 a 3902", "3001", "3002", "3003", "3004" }
            << QStringList { "1102 " + sp, "3102 " + stateless }
            << QStringList { "SP " + sp, "<null> " + stateless }
            << QStringList { "1102 200,00 20,00", "3102 60,00 6,00" };
        QTest::addRow("%s: a state leaves the stateless document out", engine)
            << engine << "SP" << QStringList { "3901 a 3902", "3001" }
            << QStringList { "1102 " + sp } << QStringList { "SP " + sp }
            << QStringList { "1102 200,00 20,00" };
        // With no summary rows, the sums are 0 and must still agree with the totals, which are 0
        // as well.
        QTest::addRow("%s: a state whose only document is cancelled: its row, no summary row",
                      engine)
            << engine << "RS" << QStringList { "3002" } << QStringList() << QStringList()
            << QStringList();
    }
}

void tst_BookRun::summariesAgreeWithTheTotals()
{
    QFETCH(QString, uf);
    BookRun run;
    QStringList documents;
    QMap<QString, double> totals;
    QMap<QString, double> byCfopSums;
    QMap<QString, double> byStateSums;
    QStringList byCfop;
    QStringList byState;
    QStringList substitution;
    double substitutionSum = 0;
    run.printBook = [&](BookRun &book, BookOutput) {
        Query &q = book.Q_Relatorio;
        // The totals are built from the book's own rows and the summaries come from separate
        // queries, so their agreement later is a real cross-check.
        for (; !q.eof(); q.next()) {
            documents.append(q.fieldByName("DOCUMENTO").asString());
            addToPeriodTotals(q, totals);
        }
        // The summaries open when the layout reaches them, after the book's rows.
        for (Query *summary : { &book.Q_CFOP, &book.Q_UF, &book.Q_Subst }) {
            // On failure this leaves only the callback, not the test: the run carries on, and the
            // failure is already recorded.
            QVERIFY(!summary->active());
            summary->open();
        }
        byCfop = summaryRows(book.Q_CFOP, "CFOP", byCfopSums);
        byState = summaryRows(book.Q_UF, "UF", byStateSums);
        // A freshly opened query stands on its first row, so this loop starts without first().
        for (Query &s = book.Q_Subst; !s.eof(); s.next()) {
            substitution.append(text(s, "CFOP") + ' ' + figure(s.fieldByName("BASE_CALCULO")) + ' '
                                + figure(s.fieldByName("ICMS")));
            substitutionSum += s.fieldByName("ICMS").asFloat();
        }
    };
    QVERIFY(!run.run(marchOfOmega(uf), BookOutput::Print));
    QTEST(documents, "documents");
    QTEST(byCfop, "byCfop");
    QTEST(byState, "byState");
    QTEST(substitution, "substitution");

    // Each summary adds up to the totals block.
    const std::pair<const char *, const char *> columns[] = {
        { "VALOR_CONTABIL", "TOTAL_VALOR_CONTABIL_GERAL" },
        { "BASE_CALC_ICMS", "TOTAL_BASE_ICMS" },
        { "VALOR_ICMS", "TOTAL_ICMS" },
        { "VALOR_ICMS_ISENTAS", "TOTAL_ICMS_ISENTAS" },
        { "VALOR_ICMS_OUTRAS", "TOTAL_ICMS_OUTRAS" },
        { "VLR_IPI_ITEM", "TOTAL_IPI" },
        { "VALOR_ICMS_ST", "TOTAL_ICMS_ST" },
    };
    // QCOMPARE allows doubles a small relative difference, so the order in which amounts were
    // added doesn't matter. Keys missing from the sums read as 0.
    for (const auto &[summary, total] : columns) {
        QCOMPARE(byCfopSums.value(summary), totals.value(total));
        QCOMPARE(byStateSums.value(summary), totals.value(total));
    }
    // Substitution tax is reached by a third path here: without a state filter, 20 + 6 = 26.
    QCOMPARE(substitutionSum, totals.value("TOTAL_ICMS_ST"));
}

void tst_BookRun::ipiSwitch_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("company");
    QTest::addColumn<bool>("incideIpi");
    // An empty list means the tax lines aren't compared in that row, not that none are expected.
    QTest::addColumn<QStringList>("taxLines");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: \"1\" shows the IPI totals", engine)
            << engine << "10" << true << QStringList();
        // The switch governs the totals only: the document of company 12 has IPI of 10,00, and its
        // line must stay although incideIpi is false.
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
        // The leading :: is needed because the fetched variable taxLines hides the function of
        // that name. The book isn't moved, so these are the lines of its first document.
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
        // None runs before the book's pages; each is set for the period, for the layout to open
        // the ones asked for.
        for (Query *summary : { &book.Q_UF, &book.Q_CFOP, &book.Q_Subst })
            QVERIFY(!summary->active());
        // The callback opens just what was requested, as the layout would.
        if (uf)
            book.Q_UF.open();
        if (subst)
            book.Q_Subst.open();
        // The flag comes first in the condition, so a summary that was never opened isn't read.
        for (; uf && !book.Q_UF.eof(); book.Q_UF.next())
            states.append(book.Q_UF.fieldByName("UF").asString() + ' '
                          + figure(book.Q_UF.fieldByName("VALOR_CONTABIL")));
        for (; subst && !book.Q_Subst.eof(); book.Q_Subst.next())
            substitution.append(book.Q_Subst.fieldByName("CFOP").asString() + ' '
                                + figure(book.Q_Subst.fieldByName("ICMS")));
    };
    QVERIFY(!run.run(request, BookOutput::Print));
    // One document per state: 1004 in MG, 1002 in RJ, 1001 in SP. The cancelled 1003 adds nothing
    // to SP, and the three make the book's 420,00.
    if (uf)
        QCOMPARE(states, (QStringList { "MG 40,00", "RJ 200,00", "SP 180,00" }));
    // This comes from document 1004, whose ordinary ICMS line has no figures at all; its
    // substitution tax still has to appear.
    if (subst)
        QCOMPARE(substitution, QStringList { "2403 5,00" });
}

void tst_BookRun::noMovement()
{
    BookRequest request = marchOfAlfa();
    // A month without documents or voided ranges. The summaries are requested all the same, to
    // show that they stay closed when there is no movement.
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
        // Read here because the query is closed once the preview ends. Company name and CNPJ come
        // from this query, as there is no book row to take them from.
        company = r.Q_SemMovimentacao.fieldByName("RAZAO_SOCIAL_EMPRESA").asString() + '|'
                  + r.Q_SemMovimentacao.fieldByName("CNPJ_EMPRESA").asString();
        QVERIFY(!r.Q_CFOP.active() && !r.Q_UF.active() && !r.Q_Subst.active());
    };
    QVERIFY(!run.run(request, BookOutput::Preview));
    QVERIFY(!book);
    QCOMPARE(company, "Alfa Indústria Ltda|11222333000181");
    // Book and page numbers reach the report on this path too, with values other than the base
    // request's, so leftovers or defaults couldn't pass.
    QCOMPARE(run.livro_rel, 3.0);
    QCOMPARE(run.folha_inicio_rel, 10.0);
    QVERIFY(!run.Q_SemMovimentacao.active()); // closed after the preview
}

void tst_BookRun::queriesAfterTheOutput()
{
    BookRun run;
    // Does nothing with the rows, so whatever is open or closed afterwards is the work of run
    // itself.
    run.printBook = [](BookRun &, BookOutput) {
    };
    QVERIFY(!run.run(marchOfAlfa(), BookOutput::Print));
    QVERIFY(run.Q_Relatorio.active()); // until the next run

    // The same object runs again while its first query is still open, so a run has to cope with
    // what the previous one left behind.
    QVERIFY(!run.run(marchOfAlfa(), BookOutput::Preview));
    QVERIFY(!run.Q_Relatorio.active());
    QVERIFY(!run.Q_RelatorioDetalhe.active());

    // A preview that fails still closes its query; the failure goes on to the caller.
    run.printBook = [](BookRun &, BookOutput) {
        // Stands for a layout that fails halfway through the preview.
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
    const std::optional<CheckFailure> failure = run.run(request, BookOutput::Print);
    QVERIFY2(failure, "a code that is no number ran the book");
    QVERIFY2(failure->message.startsWith("CFOP, linha 3: \"11O2\""), qPrintable(failure->message));
    QCOMPARE(failure->focus, BookField::Cfop);
    // The line is also given as a number, so a caller needn't read it out of the message.
    QCOMPARE(failure->line, 3);
    QVERIFY(!handedOver);
    // The query was never opened: the bad code is refused before the book is read, not after.
    QVERIFY(!run.Q_Relatorio.active());
}

// Supplies main() with an application object. The include after it brings in the generated
// meta-object code, needed here because the Q_OBJECT class is declared in a source file rather
// than a header.
QTEST_MAIN(tst_BookRun)
#include "tst_bookrun.moc"

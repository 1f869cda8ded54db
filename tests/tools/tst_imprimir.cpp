// livro-entradas imprimir end to end: small books made for each case, printed to PDF by the tool
// and read back with pdftotext, on both engines.

#include "bookfixture.h"
#include "hostdb/hostdatabasekit.h"
#include "hostdb/rowinserter.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "processwatch.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace bookfixture;

namespace {

using Run = ToolRun;

Run tool(const QStringList &arguments, rlim_t fileSizeLimit = 0)
{
    return runTool(arguments, fileSizeLimit);
}

const QDate March(2026, 3, 1);

// Matches that do not overlap.
int matches(const QString &text, const QRegularExpression &expression)
{
    int count = 0;
    for (auto it = expression.globalMatch(text); it.hasNext(); it.next())
        ++count;
    return count;
}

const QRegularExpression DocumentLine("^ *\\d\\d/\\d\\d/2026 NFE",
                                      QRegularExpression::MultilineOption);

// The lines of a page that hold something.
QStringList filledLines(const QString &page)
{
    QStringList lines;
    for (const QString &line : page.split(u'\n')) {
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    return lines;
}

} // namespace

class tst_Imprimir : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void smallBook_data() { koraltest::addEngineRows(); }
    void smallBook();
    void carriedValue_data() { koraltest::addEngineRows(); }
    void carriedValue();
    void cfopOncePerCfop_data() { koraltest::addEngineRows(); }
    void cfopOncePerCfop();
    void documentMovesWhole_data() { koraltest::addEngineRows(); }
    void documentMovesWhole();
    void ipiRowFollowsTheCompany_data();
    void ipiRowFollowsTheCompany();
    void totalsWhenTheLastRowIsVoided_data() { koraltest::addEngineRows(); }
    void totalsWhenTheLastRowIsVoided();
    void numbering_data();
    void numbering();
    void textFile_data() { koraltest::addEngineRows(); }
    void textFile();
    void failuresLeaveNoFile_data();
    void failuresLeaveNoFile();
    void refusedOptions_data();
    void refusedOptions();
    void refusedTargets_data();
    void refusedTargets();
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void noMovementTextFile_data() { koraltest::addEngineRows(); }
    void noMovementTextFile();
    void documentOutline_data() { koraltest::addEngineRows(); }
    void documentOutline();
    void filesArePdfA_data();
    void filesArePdfA();
    void volumeTerms_data();
    void volumeTerms();
    void volumesHoldWhatTheirTermsState_data();
    void volumesHoldWhatTheirTermsState();
    void termsNeedTheirData_data() { koraltest::addEngineRows(); }
    void termsNeedTheirData();
    void lostConnection_data();
    void lostConnection();
    void killedRunLeavesOnlyTheTarget_data();
    void killedRunLeavesOnlyTheTarget();

private:
    // Prints the book of company 1 in March, book 1 from page 2, with the extra options.
    Run print(const QStringList &extra = {}, const QString &output = QString());
    // The tool's arguments for that.
    QStringList printArguments(const QStringList &extra = {}, const QString &output = {}) const;
    QString pdf() const { return m_folder->filePath("livro.pdf"); }

    std::unique_ptr<koraltest::HostFixture> m_fixture;
    std::unique_ptr<BookData> m_data;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void tst_Imprimir::init()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    koral::HostDatabaseKit::create(m_fixture->address(), false);
    m_data = std::make_unique<BookData>(m_fixture->open("fill"));
    m_folder = std::make_unique<QTemporaryDir>();
}

void tst_Imprimir::cleanup()
{
    m_data.reset();
    m_fixture.reset();
    m_folder.reset();
}

Run tst_Imprimir::print(const QStringList &extra, const QString &output)
{
    return tool(printArguments(extra, output));
}

QStringList tst_Imprimir::printArguments(const QStringList &extra, const QString &output) const
{
    QStringList arguments { "imprimir",   "--db",  m_fixture->addressText(),
                            "--empresa",  "1",     "--inicio",
                            "01/03/2026", "--fim", "31/03/2026",
                            "--livro",    "1",     "--folha",
                            "2" };
    // Later options replace the defaults.
    for (int i = 0; i + 1 < extra.size(); i += 2) {
        const int at = arguments.indexOf(extra.at(i));
        if (at >= 0 && !extra.at(i + 1).startsWith("--"))
            arguments[at + 1] = extra.at(i + 1);
    }
    for (int i = 0; i < extra.size(); ++i) {
        if (!arguments.contains(extra.at(i)) && extra.at(i).startsWith("--")) {
            arguments.append(extra.at(i));
            if (i + 1 < extra.size() && !extra.at(i + 1).startsWith("--"))
                arguments.append(extra.at(++i));
        }
    }
    if (output.isEmpty())
        arguments << "--pdf" << pdf();
    else
        arguments << "--texto" << output;
    return arguments;
}

void tst_Imprimir::smallBook()
{
    m_data->document(1001, March.addDays(1), { { 1102, 100, 18, 100, 0 } });
    m_data->document(1002, March.addDays(2), { { 1102, 50, 18, 50, 0 } }, "C");
    m_data->voided(2001, 2003, March.addDays(3));
    const Run result = print();
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY2(result.out.contains("1 página; último livro 001, folha 002"), qPrintable(result.out));
    // Off a terminal a good run says nothing on standard error: no platform's warnings either.
    QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
    const QStringList pages = pagesOf(pdf());
    QCOMPARE(pages.size(), 1);
    const QString page = pages.first();
    // One page: no carried value at the top, and the totals instead of it at the bottom.
    QVERIFY(!page.contains("Valor de Transporte"));
    QVERIFY(!page.contains("Valor à Transportar"));
    QVERIFY(page.contains(QRegularExpression("Livro:\\s+001 Folha: 002")));
    // The cancelled document counts among the notes and adds nothing to the totals.
    QVERIFY(
        page.contains(QRegularExpression("Total Notas\\s+3\\s+100,00\\s+ICMS\\s+100,00\\s+18,00")));
    QVERIFY2(page.contains(QRegularExpression("CNPJ: 11.222.333/0001-81")), qPrintable(page));
    // The voided range: its numbers, "NFe" and the remark.
    QVERIFY(page.contains(QRegularExpression("NFe\\s+1?\\s*2001 a 2003.*Inutilizada")));
}

void tst_Imprimir::carriedValue()
{
    // Sixty documents of 10,00, every seventh cancelled: three pages.
    for (int i = 0; i < 60; ++i)
        m_data->document(
            3000 + i, March.addDays(i % 28), { { 1102, 10, 0, 0, 0 } }, i % 7 == 3 ? "C" : "N");
    const Run result = print();
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    const QStringList pages = pagesOf(pdf());
    QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
    const QRegularExpression carriedOut("Valor à Transportar\\s+([\\d.,]+)");
    const QRegularExpression carriedIn("Valor de Transporte\\s+([\\d.,]+)");
    // Page 1 carries what its documents add up to; cancelled ones add nothing.
    const int documents = matches(pages.first(), DocumentLine);
    const int cancelled = int(pages.first().count("Cancelada"));
    QVERIFY(cancelled > 0);
    QCOMPARE(carriedOut.match(pages.first()).captured(1),
             QStringLiteral("%1,00").arg((documents - cancelled) * 10));
    QVERIFY(!pages.first().contains("Valor de Transporte"));
    for (int p = 1; p < pages.size(); ++p) {
        QCOMPARE(carriedIn.match(pages.at(p)).captured(1),
                 carriedOut.match(pages.at(p - 1)).captured(1));
    }
    // The last page ends with the totals, not with a carried value.
    QVERIFY(pages.last().contains("Total Notas"));
    QVERIFY(!pages.last().contains("Valor à Transportar"));
}

void tst_Imprimir::cfopOncePerCfop()
{
    m_data->document(
        1001,
        March.addDays(1),
        { { 1101, 100, 18, 100, 10 }, { 1101, 50, 12, 50, 0 }, { 2102, 30, 12, 30, 0 } });
    const Run result = print();
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    const QString page = pagesOf(pdf()).value(0);
    QStringList taxLines;
    const QRegularExpression line("(?<!\\w)(\\d{4} +)?(ICMS|IPI)\\s+\\d");
    for (const QString &text : page.split(u'\n')) {
        if (text.contains("Total Notas"))
            break;
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            taxLines.append(match.captured(1).simplified() + ' ' + match.captured(2));
    }
    QCOMPARE(taxLines, (QStringList { "1101 ICMS", " ICMS", " IPI", "2102 ICMS" }));
}

void tst_Imprimir::documentMovesWhole()
{
    // Documents of six tax lines each, the last always CFOP 3949: a page holds whole documents
    // only, so each page has as many 3949 lines as documents.
    const QList<TaxLine> six { { 1101, 10, 18, 10, 0 }, { 1102, 10, 18, 10, 0 },
                               { 1401, 10, 18, 10, 0 }, { 1403, 10, 18, 10, 0 },
                               { 2101, 10, 12, 10, 0 }, { 3949, 10, 0, 0, 0 } };
    for (int i = 0; i < 40; ++i)
        m_data->document(5000 + i, March.addDays(i % 28), six);
    const Run result = print();
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    const QStringList pages = pagesOf(pdf());
    QVERIFY(pages.size() >= 3);
    const QRegularExpression lastLine("\\b3949\\s+ICMS\\b");
    int documents = 0;
    for (const QString &page : pages) {
        QCOMPARE(matches(page, lastLine), matches(page, DocumentLine));
        documents += matches(page, DocumentLine);
    }
    QCOMPARE(documents, 40);
}

void tst_Imprimir::ipiRowFollowsTheCompany_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("company");
    QTest::addColumn<bool>("ipiRow");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: \"1\" shows the IPI totals", engine) << engine << "1" << true;
        QTest::addRow("%s: \"0\" hides them", engine) << engine << "2" << false;
        QTest::addRow("%s: null hides them", engine) << engine << "3" << false;
    }
}

void tst_Imprimir::ipiRowFollowsTheCompany()
{
    QFETCH(QString, company);
    QFETCH(bool, ipiRow);
    m_data->document(1001, March.addDays(1), { { 1101, 100, 18, 100, 10 } }, "N", company.toInt());
    const Run result = print({ "--empresa", company });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    const QStringList lines = filledLines(pagesOf(pdf()).value(0));
    qsizetype totals = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).contains("Total Notas"))
            totals = i;
    }
    QVERIFY(totals >= 0);
    const QString next = lines.value(totals + 1);
    QCOMPARE(next.contains(QRegularExpression("IPI\\s+100,00\\s+10,00")), ipiRow);
    QVERIFY(lines.value(ipiRow ? totals + 2 : totals + 1).contains("Diferêncial Aliquota"));
    // The document's own IPI line prints either way.
    QVERIFY(
        pagesOf(pdf()).value(0).contains(QRegularExpression("IPI\\s+100,00\\s+10,00\\s+10,00")));
}

void tst_Imprimir::totalsWhenTheLastRowIsVoided()
{
    // The range voided on the last day sorts last and carries 0 in every period total.
    m_data->document(1001, March.addDays(1), { { 1101, 100, 18, 100, 10 } });
    m_data->document(1002, March.addDays(2), { { 1102, 200, 12, 200, 0 } });
    m_data->voided(2001, 2001, QDate(2026, 3, 31));
    const Run result = print();
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    const QString page = pagesOf(pdf()).value(0);
    QVERIFY2(
        page.contains(QRegularExpression("Total Notas\\s+3\\s+300,00\\s+ICMS\\s+300,00\\s+42,00")),
        qPrintable(page));
    QVERIFY(page.contains(QRegularExpression("IPI\\s+100,00\\s+10,00\\s+0,00\\s+0,00")));
}

void tst_Imprimir::numbering_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("documents");
    QTest::addColumn<QVariant>("N");
    QTest::addColumn<QVariant>("P");
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("numbers"); // book/page of each page of the PDF
    for (const char *engine : { "sqlite", "postgres" }) {
        // Sixty documents make three book pages; the two summaries follow, one page each.
        QTest::addRow("%s: no limit, from page 2, summaries go on", engine)
            << engine << 60 << QVariant(0) << QVariant(2) << "1"
            << "2" << QStringList { "001/002", "001/003", "001/004", "001/005", "001/006" };
        QTest::addRow("%s: N 500, P 2 from page 499", engine)
            << engine << 60 << QVariant(500) << QVariant(2) << "7"
            << "499" << QStringList { "007/499", "007/500", "008/002", "008/003", "008/004" };
        // Book 7 is full already: page 2 of book 8, then on without a jump.
        QTest::addRow("%s: N 500, P 2 from page 600", engine)
            << engine << 60 << QVariant(500) << QVariant(2) << "7"
            << "600" << QStringList { "008/002", "008/003", "008/004", "008/005", "008/006" };
        // A book of four digits takes the thousands separator, as a page does.
        QTest::addRow("%s: a book of four digits, from a page past N", engine)
            << engine << 60 << QVariant(500) << QVariant(2) << "999"
            << "999998"
            << QStringList { "1.000/002", "1.000/003", "1.000/004", "1.000/005", "1.000/006" };
        QTest::addRow("%s: N 500, P 1 never closes a book", engine)
            << engine << 60 << QVariant(500) << QVariant(1) << "7"
            << "499" << QStringList { "007/499", "007/500", "007/501", "007/502", "007/503" };
        QTest::addRow("%s: no movement, book 3 page 10", engine)
            << engine << 0 << QVariant(500) << QVariant(2) << "3"
            << "10" << QStringList { "003/010" };
        QTest::addRow("%s: no movement past N 5 with P 2", engine)
            << engine << 0 << QVariant(5) << QVariant(2) << "3"
            << "10" << QStringList { "004/002" };
    }
}

void tst_Imprimir::numbering()
{
    QFETCH(int, documents);
    QFETCH(QVariant, N);
    QFETCH(QVariant, P);
    QFETCH(QString, book);
    QFETCH(QString, page);
    m_data->configure(N, P);
    for (int i = 0; i < documents; ++i)
        m_data->document(3000 + i, March.addDays(i % 28));
    const Run result = print({ "--livro", book, "--folha", page, "--resumo-uf", "--resumo-cfop" });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    const QStringList pages = pagesOf(pdf());
    const QRegularExpression numbers("Livro:\\s+([\\d.]+)\\s+Folha: ([\\d.]+)");
    QStringList printed;
    for (const QString &text : pages) {
        const QRegularExpressionMatch match = numbers.match(text);
        printed.append(match.captured(1) + u'/' + match.captured(2));
    }
    QTEST(printed, "numbers");
    // A first page typed past the book's last page opens the next book: said, not hidden.
    const bool moved = N.toInt() != 0 && P.toInt() == 2 && page.toInt() > N.toInt();
    QCOMPARE(
        result.err.contains(
            QStringLiteral("Atenção: A folha inicial %1 passa da última "
                           "folha do livro (%2): a impressão começa no livro")
                .arg(page.size() > 3
                         ? QLocale(QLocale::Portuguese, QLocale::Brazil).toString(page.toLongLong())
                         : page.rightJustified(3, u'0'))
                .arg(N.toInt(), 3, 10, QChar(u'0'))),
        moved);
    if (documents == 0) {
        // The letter-spaced line, however the text extraction joins its letters.
        QStringList letters;
        for (QChar letter : QStringLiteral("SEMMOVIMENTAÇÃOPARAOPERÍODO"))
            letters.append(QRegularExpression::escape(letter));
        QVERIFY(pages.first().contains(QRegularExpression(letters.join("\\s*"))));
    } else
        QVERIFY(pages.at(3).contains("Demonstrativo de Entradas por Unidade de Federação")
                && pages.at(4).contains("Demonstrativo de Entradas por CFOP"));
}

void tst_Imprimir::textFile()
{
    m_data->document(
        1001, March.addDays(4), { { 1102, 100, 18, 100, 0 }, { 2102, 20, 12, 20, 0 } });
    m_data->document(1002, March.addDays(5), { { 1102, 50, 18, 50, 0 } }, "C");
    m_data->voided(2001, 2003, March.addDays(6));
    const QString text = m_folder->filePath("livro.txt");
    const Run result = print({}, text);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QFile file(text);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4); // the field names, then one record a document or range
    QCOMPARE(lines.at(0).split(u'\t'),
             (QStringList { "DATA_SAIDA_ENTRADA",
                            "ESPECIE",
                            "SERIE",
                            "DOCUMENTO",
                            "DATA_EMISSAO",
                            "UF",
                            "VALOR_CONTABIL",
                            "RAZAO_SOCIAL_EMITENTE",
                            "CHAVE_ACESSO",
                            "CPF_CNPJ",
                            "CFOP",
                            "OBSERVACOES_LIVROS",
                            "RG_INSCRICAO" }));
    QCOMPARE(lines.at(1).split(u'\t'),
             (QStringList { "05/03/2026",
                            "NFE",
                            "1",
                            "1001",
                            "04/03/2026",
                            "SP",
                            "120,00",
                            "Fornecedor 1001 Ltda",
                            "352603112223330001815500100000000000001001 ",
                            "99.888.777/0001-66",
                            "1102 2102",
                            "",
                            "123456789" }));
    // Cancelled: no value and no CFOP; voided: its range.
    QCOMPARE(lines.at(2).section(u'\t', 3, 3), "1002");
    QCOMPARE(lines.at(2).section(u'\t', 6, 6), "");
    QCOMPARE(lines.at(2).section(u'\t', 10, 10), "");
    QCOMPARE(lines.at(3).section(u'\t', 3, 3), "2001 a 2003");
    QCOMPARE(lines.at(3).section(u'\t', 11, 11), "Inutilizada");
}

void tst_Imprimir::failuresLeaveNoFile_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: book 0", engine) << engine << QStringList { "--livro", "0" } << true << 2
                                            << "Número do Livro deve ser maior que 0.";
        QTest::addRow("%s: page 1", engine) << engine << QStringList { "--folha", "1" } << true << 2
                                            << "Número da folha deve ser maior que 1.";
        QTest::addRow("%s: the dates the wrong way", engine)
            << engine << QStringList { "--inicio", "31/03/2026", "--fim", "01/03/2026" } << true
            << 2 << "Data inicial deve ser menor ou igual a data final.";
        QTest::addRow("%s: a company the user may not see", engine)
            << engine << QStringList { "--empresa", "9" } << true << 2 << "Empresa não cadastrada.";
        QTest::addRow("%s: a CFOP that is no number", engine)
            << engine << QStringList { "--cfop", "1102,11O2" } << true << 2
            << "CFOP, linha 2: \"11O2\" não é um código válido.";
        // Book and page numbers have nine digits at most: a page past them stops the run.
        QTest::addRow("%s: the largest book, full, would open a book of ten digits", engine)
            << engine << QStringList { "--livro", "999999999", "--folha", "999999999" } << true << 1
            << "A página 1 seria numerada livro 1.000.000.000, folha 002: os números de livro e de "
               "folha vão até 999.999.999 (nove dígitos).";
        QTest::addRow("%s: no configuration of the book", engine)
            << engine << QStringList {} << false << 1
            << "KORAL.CONFIG_KORAL.NUMERO_PAGINA_LIVRO_ENTRADA";
    }
}

void tst_Imprimir::failuresLeaveNoFile()
{
    QFETCH(QStringList, options);
    QFETCH(bool, configured);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    m_data->document(1001, March.addDays(1));
    if (!configured)
        m_data->configure(QVariant(), 2);
    // What was there before a failed run stays as it was.
    {
        QFile before(pdf());
        QVERIFY(before.open(QIODevice::WriteOnly));
        before.write("antes");
    }
    const Run result = print(options);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QFile after(pdf());
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), QByteArray("antes"));
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files), QStringList { "livro.pdf" });
}

void tst_Imprimir::refusedOptions_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QStringList page { "--folha", "2" };
    const QStringList book { "--livro", "1" };
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: book 'inf' is no whole number", engine)
            << engine << QStringList { "--livro", "inf" } + page << 1 << "'inf'";
        QTest::addRow("%s: book '1e300' is no whole number as typed", engine)
            << engine << QStringList { "--livro", "1e300" } + page << 1 << "'1e300'";
        QTest::addRow("%s: book '1.5' is no whole number", engine)
            << engine << QStringList { "--livro", "1.5" } + page << 1 << "'1.5'";
        QTest::addRow("%s: a twenty-digit book is past the range", engine)
            << engine << QStringList { "--livro", "12345678901234567890" } + page << 1
            << "'12345678901234567890' está fora do intervalo";
        QTest::addRow("%s: page '1e300' is no whole number as typed", engine)
            << engine << book + QStringList { "--folha", "1e300" } << 1 << "--folha: '1e300'";
        QTest::addRow("%s: book -1 gets the window's message", engine)
            << engine << QStringList { "--livro", "-1" } + page << 2
            << "Número do Livro deve ser maior que 0.";
        QTest::addRow("%s: state XX is not in the states table", engine)
            << engine << book + page + QStringList { "--uf", "XX" } << 2
            << "UF inválida ou não cadastrada.";
        QTest::addRow("%s: state S is not in the states table", engine)
            << engine << book + page + QStringList { "--uf", "S" } << 2
            << "UF inválida ou não cadastrada.";
        QTest::addRow("%s: a book given twice", engine)
            << engine << book + page + QStringList { "--livro", "2" } << 1
            << "--livro foi informada mais de uma vez";
        QTest::addRow("%s: a flag given twice", engine)
            << engine << book + page + QStringList { "--resumo-uf", "--resumo-uf" } << 1
            << "--resumo-uf foi informada mais de uma vez";
    }
}

// Options the window could not have been given are refused with a message naming them, and a
// state the window would refuse on leaving its field is refused the same way: the company has
// entries, so no book, not even a no-movement page, may come out.
void tst_Imprimir::refusedOptions()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    m_data->document(1001, March.addDays(1));
    {
        QFile before(pdf());
        QVERIFY(before.open(QIODevice::WriteOnly));
        before.write("antes");
    }
    const Run result = tool(QStringList { "imprimir",
                                          "--db",
                                          m_fixture->addressText(),
                                          "--empresa",
                                          "1",
                                          "--inicio",
                                          "01/03/2026",
                                          "--fim",
                                          "31/03/2026" }
                            + options + QStringList { "--pdf", pdf() });
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QFile after(pdf());
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), QByteArray("antes"));
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList { "livro.pdf" });
}

void tst_Imprimir::refusedTargets_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("target"); // in the scratch folder, or of the database's folder
    QTest::addColumn<QString>("reason");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: a FIFO, whose reader would wait for ever", engine) << engine << "fifo"
                                                                              << "FIFO";
        QTest::addRow("%s: a link to a device, which would be replaced", engine) << engine << "null"
                                                                                 << "dispositivo";
        QTest::addRow("%s: a folder that does not exist", engine)
            << engine << "nao-existe/livro.txt"
            << "a pasta";
    }
    // The database's own files (every schema is an attached file), and a companion that exists
    // only while a transaction runs.
    QTest::addRow("sqlite: the file of schema koral") << "sqlite"
                                                      << "db:koral.db"
                                                      << "banco de dados aberto (koral,";
    QTest::addRow("sqlite: an attached database's file") << "sqlite"
                                                         << "db:koral_fis.db"
                                                         << "banco de dados aberto (koral_fis";
    QTest::addRow("sqlite: an attached database's journal, not there yet")
        << "sqlite"
        << "db:koral_mat.db-journal"
        << "banco de dados aberto (koral_mat";
    QTest::addRow("sqlite: a link to an attached database's file")
        << "sqlite"
        << "link-to-db"
        << "banco de dados aberto (koral_ven";
}

// Refused before anything is written, the database included, and nothing is changed.
void tst_Imprimir::refusedTargets()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    m_data->document(1001, March.addDays(1));
    const QDir scratch(m_folder->path());
    QVERIFY(mkfifo(QFile::encodeName(scratch.filePath("fifo")).constData(), 0600) == 0);
    QVERIFY(QFile::link("/dev/null", scratch.filePath("null")));
    QString path = scratch.filePath(target);
    QString database;
    if (!m_fixture->isPostgres()) {
        database = m_fixture->address().folder;
        QVERIFY(
            QFile::link(QDir(database).filePath("koral_ven.db"), scratch.filePath("link-to-db")));
        if (target.startsWith("db:"))
            path = QDir(database).filePath(target.mid(3));
    }
    const auto contents = [&database] {
        QStringList files;
        if (database.isEmpty())
            return files;
        for (const QString &name : QDir(database).entryList(QDir::Files | QDir::Hidden)) {
            // koral's write-ahead log comes and goes with the connections.
            if (name.endsWith(u"-wal") || name.endsWith(u"-shm"))
                continue;
            QFile file(QDir(database).filePath(name));
            if (file.open(QIODevice::ReadOnly))
                files.append(
                    name + ' '
                    + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
        }
        return files;
    };
    // What the fill wrote goes from koral's write-ahead log into its file first: the last
    // connection to close would move it there, and the files would differ for no change at all.
    if (!database.isEmpty())
        QVERIFY(QSqlQuery(QSqlDatabase::database("fill"))
                    .exec("pragma koral.wal_checkpoint(truncate)"));
    const QStringList databaseBefore = contents();
    const QStringList scratchBefore
        = scratch.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

    const Run result = print({}, path);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(path) && result.err.contains(reason), qPrintable(result.err));
    QCOMPARE(contents(), databaseBefore);
    QCOMPARE(
        scratch.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        scratchBefore);
    struct stat info;
    QVERIFY(stat(QFile::encodeName(scratch.filePath("fifo")).constData(), &info) == 0
            && S_ISFIFO(info.st_mode));
    QVERIFY(QFileInfo(scratch.filePath("null")).isSymLink());
}

void tst_Imprimir::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("output");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: text file", engine) << engine << "texto";
        QTest::addRow("%s: PDF", engine) << engine << "pdf";
    }
}

// A file system that fills up part-way: the tool says why, with the system's reason, and the
// file that was there stays as it was, with no temporary file left beside it.
void tst_Imprimir::fullDiskKeepsTheOldFile()
{
    QFETCH(QString, output);
    // About 300 KB of text records, against a limit above the database files the run writes.
    for (int i = 0; i < 2000; ++i)
        m_data->document(10000 + i, March.addDays(i % 28));
    const QString path = m_folder->filePath("livro");
    {
        QFile before(path);
        QVERIFY(before.open(QIODevice::WriteOnly));
        before.write("antes");
    }
    const Run result = tool({ "imprimir",
                              "--db",
                              m_fixture->addressText(),
                              "--empresa",
                              "1",
                              "--inicio",
                              "01/03/2026",
                              "--fim",
                              "31/03/2026",
                              "--livro",
                              "1",
                              "--folha",
                              "2",
                              "--" + output,
                              path },
                            160 * 1024);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains("Não foi possível gravar o arquivo " + path)
                 && result.err.contains("File too large")
                 && result.err.contains("ficou como estava"),
             qPrintable(result.err));
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), QByteArray("antes"));
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden), QStringList { "livro" });
}

void tst_Imprimir::noMovementTextFile()
{
    const QString text = m_folder->filePath("livro.txt");
    const Run result = print({}, text);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QFile file(text);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The header line of the book's text file, and no record.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("DATA_SAIDA_ENTRADA\tESPECIE\t"), qPrintable(lines.first()));
}

void tst_Imprimir::filesArePdfA_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("documents");
    QTest::addColumn<QStringList>("options");
    // The validator reads the file, not the engine: one engine is enough.
    QTest::newRow("a book with its summaries and volume terms")
        << "sqlite" << 60
        << QStringList { "--resumo-uf", "--resumo-cfop", "--subst", "--termos", "--encerrar" };
    QTest::newRow("a period without movement") << "sqlite" << 0 << QStringList();
}

// Every PDF the tool writes is a PDF/A-1b file, as a reader we did not write sees it.
void tst_Imprimir::filesArePdfA()
{
    KORAL_REQUIRE_PDFA_VALIDATOR();
    QFETCH(int, documents);
    QFETCH(QStringList, options);
    m_data->termData();
    for (int i = 0; i < documents; ++i)
        m_data->document(3000 + i, March.addDays(i % 28));
    const Run result = print(options);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(koraltest::pdfaProblems(pdf()), QString());
}

// The PDF names itself by the book, not by any part of the program, and lists its pages in an
// outline that the viewer opens with.
void tst_Imprimir::documentOutline()
{
    for (int i = 0; i < 60; ++i)
        m_data->document(3000 + i, March.addDays(i % 28));
    const Run result = print({ "--resumo-uf" });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QProcess info;
    info.start("pdfinfo", { pdf() });
    QVERIFY(info.waitForFinished(60000));
    const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
    QVERIFY2(infoText.contains(QRegularExpression("Title:\\s+Registro de Entradas 03/2026 – "
                                                  "Indústria Teste Ltda\n")),
             qPrintable(infoText));
    QVERIFY(!infoText.contains("ppReport"));
    QProcess outline;
    outline.start("qpdf", { "--json=2", "--json-key=outlines", pdf() });
    QVERIFY(outline.waitForFinished(60000));
    QStringList titles;
    const QRegularExpression title("\"title\": \"([^\"]*)\"");
    for (auto it = title.globalMatch(QString::fromUtf8(outline.readAllStandardOutput()));
         it.hasNext();)
        titles.append(it.next().captured(1));
    const int pages = int(pagesOf(pdf()).size());
    QVERIFY(titles.size() > pages); // one per page, and the summary's own
    QCOMPARE(titles.first(), "Livro 001 Folha 002");
    QCOMPARE(titles.last(), QStringLiteral("Livro 001 Folha %1").arg(pages + 1, 3, 10, QChar('0')));
    QProcess check;
    check.start("qpdf", { "--check", pdf() });
    QVERIFY(check.waitForFinished(60000));
    QCOMPARE(check.exitCode(), 0);
}

void tst_Imprimir::volumeTerms_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("close");
    QTest::addColumn<QStringList>("expected"); // each page: a term and its pages, or book/page
    for (const char *engine : { "sqlite", "postgres" }) {
        // Sixty documents make three book pages; the two summaries follow.
        QTest::addRow("%s: typed at page 2, the volume opens with its term", engine)
            << engine << "2" << false
            << QStringList {
                   "ABERTURA 500 001-500", "001/002", "001/003", "001/004", "001/005", "001/006"
               };
        // The closing term takes the volume's last sheet: the book's pages end one before it.
        // The run opens book 2 and closes it: both its terms state the six sheets it has.
        QTest::addRow("%s: a rollover closes a full volume and opens the next", engine)
            << engine << "499" << true << QStringList { "001/499",
                                                        "ENCERRAMENTO 500 001-500",
                                                        "ABERTURA 6 001-006",
                                                        "002/002",
                                                        "002/003",
                                                        "002/004",
                                                        "002/005",
                                                        "ENCERRAMENTO 6 001-006" };
    }
}

void tst_Imprimir::volumeTerms()
{
    QFETCH(QString, page);
    QFETCH(bool, close);
    m_data->termData();
    for (int i = 0; i < 60; ++i)
        m_data->document(3000 + i, March.addDays(i % 28));
    QStringList options { "--livro",       "1",       "--folha", page, "--resumo-uf",
                          "--resumo-cfop", "--termos" };
    if (close)
        options.append("--encerrar");
    const Run result = print(options);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    const QStringList printed = bookOutline(pdf());
    QTEST(printed, "expected");
}

void tst_Imprimir::volumesHoldWhatTheirTermsState_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("documents");
    QTest::addColumn<bool>("close");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: a run over several volumes of five sheets, closed at its end", engine)
            << engine << 200 << true;
        QTest::addRow("%s: a run that fills its only volume closes it unasked", engine)
            << engine << 60 << false;
    }
}

void tst_Imprimir::volumesHoldWhatTheirTermsState()
{
    // Volumes of N = 5 sheets: each volume's sheets, both terms counted, are exactly what its
    // terms state, never more than N, and the closing term is the sheet it says it is.
    QFETCH(int, documents);
    QFETCH(bool, close);
    const int N = 5;
    m_data->configure(N, 2);
    m_data->termData();
    for (int i = 0; i < documents; ++i)
        m_data->document(3000 + i, March.addDays(i % 28));
    QStringList options { "--livro", "1", "--folha", "2", "--termos" };
    if (close)
        options.append("--encerrar");
    const Run result = print(options);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));

    const QRegularExpression statement(
        "Contém este livro (\\d+) folhas, numeradas tipograficamente de (\\d+) a (\\d+)");
    const QRegularExpression numbers("Livro:\\s+(\\d+)\\s+Folha: ([\\d.]+)");
    int volumes = 0;
    int sheets = 0; // of the volume being read
    int book = 0;
    for (QString text : pagesOf(pdf())) {
        text = text.simplified();
        const QRegularExpressionMatch term = statement.match(text);
        const QRegularExpressionMatch number = numbers.match(text);
        QVERIFY2(number.hasMatch(), qPrintable(text));
        ++sheets;
        QVERIFY2(sheets <= N, qPrintable(text));
        if (text.contains("TERMO DE ABERTURA")) {
            QCOMPARE(sheets, 1);
            QCOMPARE(term.captured(1).toInt(), N);
            book = number.captured(1).toInt();
        } else if (text.contains("TERMO DE ENCERRAMENTO")) {
            QCOMPARE(term.captured(1).toInt(), sheets);
            QCOMPARE(term.captured(3).toInt(), sheets);
            QCOMPARE(number.captured(2).toInt(), sheets);
            QCOMPARE(number.captured(1).toInt(), book);
            QVERIFY(text.contains("período de 01/03/2026 a 31/03/2026"));
            ++volumes;
            sheets = 0;
        } else {
            // A page of the book is the sheet of its volume that it says it is.
            QCOMPARE(number.captured(1).toInt(), book);
            QCOMPARE(number.captured(2).toInt(), sheets);
        }
    }
    QVERIFY(volumes >= 1);
    QCOMPARE(sheets, 0); // the last volume was closed
}

void tst_Imprimir::termsNeedTheirData()
{
    // A term without its establishment's address: nothing is printed, and the message names what
    // is missing.
    m_data->termData(QString());
    m_data->document(3000, March.addDays(1));
    const Run result = print({ "--livro", "1", "--folha", "2", "--termos" });
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains("Faltam dados dos termos da empresa 1: endereço"),
             qPrintable(result.err));
    QVERIFY(!QFile::exists(pdf()));
    // Terms are pages: a text file has none.
    QCOMPARE(
        print({ "--livro", "1", "--folha", "2", "--termos" }, m_folder->filePath("l.txt")).exitCode,
        1);
}

void tst_Imprimir::lostConnection_data()
{
    QTest::addColumn<QString>("engine");
    // A SQLite file has no session that another could end.
    QTest::newRow("postgres") << "postgres";
}

// The server ends the tool's session while the book waits for a table another session holds:
// one message says so, with the server's reason; none of Qt's warnings, no file.
void tst_Imprimir::lostConnection()
{
    m_data->document(1001, March.addDays(1), { { 1102, 100, 18, 100, 0 } });
    m_data->voided(2001, 2003, March.addDays(3));
    QSqlQuery holder(m_fixture->open("holder"));
    for (const char *statement :
         { "begin", "lock table koral_mat.inutilizacao_nfe in access exclusive mode" })
        QVERIFY2(holder.exec(statement), qPrintable(holder.lastError().text()));

    QProcess process;
    process.start(QStringLiteral(LIVRO_ENTRADAS), printArguments({}, QString()));
    QVERIFY(process.waitForStarted());
    // The book's session is the one that waits for the lock.
    QSqlQuery watch(m_fixture->open("watch"));
    int pid = 0;
    const QDeadlineTimer giveUp(120'000);
    while (pid == 0) {
        QVERIFY2(!giveUp.hasExpired(), "the book never waited for the table");
        QVERIFY2(process.state() == QProcess::Running,
                 qPrintable(QString::fromUtf8(process.readAllStandardError())));
        QVERIFY2(watch.exec("select pid from pg_stat_activity where datname = current_database() "
                            "and wait_event_type = 'Lock' and pid <> pg_backend_pid()"),
                 qPrintable(watch.lastError().text()));
        if (watch.next())
            pid = watch.value(0).toInt();
        else
            QTest::qWait(5); // events, for the process's state
    }
    QVERIFY2(watch.exec(QStringLiteral("select pg_terminate_backend(%1, 60000)").arg(pid)),
             qPrintable(watch.lastError().text()));
    QVERIFY(holder.exec("rollback"));

    QVERIFY(process.waitForFinished(300000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(err,
             "livro-entradas: A conexão com o banco de dados foi encerrada: terminating connection "
             "due to administrator command.\n");
    QVERIFY(!err.contains("QSqlQuery::") && !err.contains("Unable to free statement"));
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QVERIFY(QDir(m_folder->path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void tst_Imprimir::killedRunLeavesOnlyTheTarget_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("named");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: the book written as an unnamed file", engine) << engine << false;
        // As on a file system without unnamed files: the killed run's temporary file stays, and
        // the next run of the target removes it.
        QTest::addRow("%s: the book written under a temporary name", engine) << engine << true;
    }
}

// A run killed (kill -9) while it writes the book: the old file stays, and the next run to the
// same target ends well and leaves nothing else in the folder.
void tst_Imprimir::killedRunLeavesOnlyTheTarget()
{
    QFETCH(bool, named);
    if (named)
        qputenv("KORAL_TEST_NAMED_TEMPORARY", "1");
    const auto unset = qScopeGuard([] { qunsetenv("KORAL_TEST_NAMED_TEMPORARY"); });
    // About 150 pages: the run is still writing when it is killed after its first pages.
    for (int i = 0; i < 3000; ++i)
        m_data->document(10000 + i, March.addDays(i % 28));
    {
        QFile before(pdf());
        QVERIFY(before.open(QIODevice::WriteOnly));
        before.write("antes");
    }
    const auto folder = [this] {
        return QDir(m_folder->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };

    QProcess killed;
    killed.start(QStringLiteral(LIVRO_ENTRADAS), printArguments());
    QVERIFY(killed.waitForStarted());
    QVERIFY(processwatch::waitFor([&] {
        return processwatch::fileBeingWritten(killed.processId(), m_folder->path()) > 0
               || killed.waitForFinished(0);
    }));
    if (killed.state() != QProcess::Running)
        QFAIL(qPrintable(u"the run ended before it was killed: "
                         + QString::fromUtf8(killed.readAllStandardError())));
    ::kill(pid_t(killed.processId()), SIGKILL);
    QVERIFY(killed.waitForFinished(60000));
    QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
    const QStringList left = folder();
    if (named) {
        QCOMPARE(left.size(), 2);
        QVERIFY2(left.first().startsWith(".livro.pdf."), qPrintable(left.join(' ')));
    } else {
        QCOMPARE(left, QStringList { "livro.pdf" });
    }
    QFile old(pdf());
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("antes"));

    const Run again = print();
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    QCOMPARE(folder(), QStringList { "livro.pdf" });
    QVERIFY(pagesOf(pdf()).size() > 100);
}

QTEST_MAIN(tst_Imprimir)
#include "tst_imprimir.moc"

// The entries book as it is drawn: every value whole inside its box and its column, no text over
// another, the company's CPF or CNPJ as such, and the pages' outline entries and the title.

#include "base/formatfloat.h"
#include "book/bookrun.h"
#include "book/entriesbook.h"
#include "engine/fonts.h"
#include "engine/generator.h"
#include "engine/layout.h"
#include "hostdb/rowinserter.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace koral;

namespace {

// The largest figures the book holds, a company that is a person, and numbers at their widest:
// - company 30 (CNPJ, SP, pays IPI) with a registration of twenty characters; its March holds
//   document 999999999, whose every figure is 999.999.999.999,99 on one ICMS line of CFOP 1102
//   and its IPI line, and the voided range 999999990 to 999999999;
// - company 31, a farmer with a CPF stored with trailing blanks, with an ordinary document;
// - books of no page limit, unless a test changes it.
constexpr double Largest = 999'999'999'999.99;

void fillLongValues(QSqlDatabase database)
{
    RowInserter companies(database,
                          "koral_fis.empresa",
                          { "codigo_empresa",
                            "razao_social",
                            "cgc",
                            "inscricao_estadual",
                            "uf",
                            "tipo_pessoa",
                            "incide_ipi" });
    companies.add(
        { 30, "Zeta Metais Ltda", "98765432000198", "999.999.999.999.9999", "SP", "J", "1" });
    companies.add(
        { 31, "Maria Produtora Rural", "29367442610   ", "110042490114", "SP", "F", "0" });
    companies.flush();

    RowInserter permitted(database, "koral.empresas_permitidas", { "codigo_empresa" });
    permitted.add({ 30 });
    permitted.add({ 31 });
    permitted.flush();

    RowInserter parameters(database,
                           "koral_ven.parametros",
                           { "codigo_empresa",
                             "serie_materia_prima",
                             "serie_devolucao_saida",
                             "serie_nota_frete",
                             "serie_devolucao_entrada",
                             "serie_dev_materia_prima" });
    parameters.add({ 30, "1", "2", "3", "4", "5" });
    parameters.add({ 31, "1", "2", "3", "4", "5" });
    parameters.flush();

    RowInserter configuration(database,
                              "koral.config_koral",
                              { "numero_pagina_livro_entrada", "pagina_inicial_livro_entrada" });
    configuration.add({ 0, 2 });
    configuration.flush();

    RowInserter lines(database, "koral_fis.nota_entrada_linha", koraltest::entryLineColumns());
    const double x = Largest;
    lines.add({ 901,
                QDate(2026, 3, 1),
                "NFE",
                "999",
                999'999'999,
                "35260398765432000198550019999999991999999999",
                "99.999.999/9999-99",
                "999.999.999.999.9999",
                x,
                "Nota de valores extremos",
                30,
                "SP",
                QDate(2026, 3, 2),
                "Fornecedor Extremo Ltda",
                "N",
                "55",
                1102,
                1,
                x,
                x,
                18,
                x,
                x,
                10,
                x,
                x,
                x,
                x,
                x,
                x,
                x,
                x });
    lines.add({ 902,
                QDate(2026, 3, 3),
                "NF",
                "1",
                1234,
                "",
                "11.222.333/0001-81",
                "123",
                100.0,
                "",
                31,
                "SP",
                QDate(2026, 3, 4),
                "Fornecedor Comum Ltda",
                "N",
                "01",
                1102,
                1,
                100.0,
                100.0,
                18,
                18.0,
                0,
                0,
                0,
                0,
                0,
                0,
                0,
                0,
                0,
                0 });
    // April: five documents at the largest figures, whose totals and sums are wider still.
    for (int i = 0; i < 5; ++i)
        lines.add({ 903 + i,
                    QDate(2026, 4, 1),
                    "NFE",
                    "999",
                    999'999'990 + i,
                    "",
                    "99.999.999/9999-99",
                    "999.999.999.999.9999",
                    x,
                    "",
                    30,
                    "SP",
                    QDate(2026, 4, 2 + i),
                    "Fornecedor Extremo Ltda",
                    "N",
                    "55",
                    1102,
                    1,
                    x,
                    x,
                    18,
                    x,
                    x,
                    10,
                    x,
                    x,
                    x,
                    x,
                    x,
                    x,
                    x,
                    x });
    lines.flush();

    RowInserter voided(database,
                       "koral_mat.inutilizacao_nfe",
                       { "id_inutilizacao_nfe",
                         "codigo_empresa",
                         "data_criacao",
                         "serie",
                         "numero_inicial",
                         "numero_final",
                         "numero_protocolo" });
    voided.add(
        { 1, 30, QDateTime(QDate(2026, 3, 5), QTime(9, 0)), "1", 999'999'990, 999'999'999, "P1" });
    voided.flush();
}

BookRequest requestFor(int company, QDate from, QDate to, double book, double page)
{
    BookRequest request;
    request.codigoEmpresa = QString::number(company);
    request.empresasAgrupadas = request.codigoEmpresa;
    request.dataInicial = from;
    request.dataFinal = to;
    request.livroText = QString::number(book, 'f', 0);
    request.livro = book;
    request.folhaText = QString::number(page, 'f', 0);
    request.folha = page;
    return request;
}

// A March book of a company with the ICMS-ST table and both summaries.
BookRequest marchOf(int company, double book = 1, double page = 2)
{
    BookRequest request = requestFor(company, QDate(2026, 3, 1), QDate(2026, 3, 31), book, page);
    request.resumoUf = request.resumoCfop = request.substituicaoTributaria = true;
    return request;
}

struct Printed
{
    QList<Page> pages;
    QString title;
};

// Lays the book (or the no-movement page) out as the tool prints it, keeping its pages.
Printed print(const BookRequest &request)
{
    Printed printed;
    BookRun run;
    EntriesBook book(run);
    const auto write = [&](BookRun &, BookOutput) {
        book.prepare();
        PageCache cache;
        generateReport(book.report(), cache);
        for (int i = 0; i < cache.pageCount(); ++i)
            printed.pages.append(cache.page(i));
        printed.title = book.report().documentTitle;
    };
    run.printBook = write;
    run.printNoMovement = write;
    if (const std::optional<CheckFailure> failure = run.run(request, BookOutput::Print))
        qWarning("%s", qPrintable(failure->message));
    run.Q_RelatorioDetalhe.close();
    return printed;
}

// Where a text's letters are: its measured width placed by its alignment in its box, from its
// box's top one line of its font down; blanks at its ends do not count.
QRectF inkOf(const TextCommand &text)
{
    const double full = TextMeasure::width(text.font, text.text);
    const qsizetype lead = text.text.size() - QStringView(text.text).trimmed().size() == 0
                               ? 0
                               : text.text.indexOf(QStringView(text.text).trimmed());
    const double leading = TextMeasure::width(text.font, text.text.left(lead));
    const double trailing
        = TextMeasure::width(text.font, text.text.mid(lead + text.text.trimmed().size()));
    double start = text.rect.left();
    if (text.alignment & Qt::AlignRight)
        start = text.rect.right() - full;
    else if (text.alignment & Qt::AlignHCenter)
        start = text.rect.center().x() - full / 2;
    return QRectF(start + leading,
                  text.rect.top(),
                  full - leading - trailing,
                  TextMeasure::lineHeight(text.font));
}

QString describe(const TextCommand &text)
{
    return QStringLiteral("'%1' (%2 pt) in [%3, %4] x [%5, %6]")
        .arg(text.text)
        .arg(text.font.pointSize)
        .arg(text.rect.left(), 0, 'f', 3)
        .arg(text.rect.right(), 0, 'f', 3)
        .arg(text.rect.top(), 0, 'f', 3)
        .arg(text.rect.bottom(), 0, 'f', 3);
}

// What is wrong with a page as drawn: a text wider or taller than its box (the device cuts it
// there), a text crossing a column separator, two texts over each other.
QStringList drawingFaults(const Page &page)
{
    constexpr double Tolerance = 0.02;
    QList<const TextCommand *> texts;
    QList<const LineCommand *> separators;
    for (const PageCommand &command : page.commands) {
        if (const auto *text = std::get_if<TextCommand>(&command)) {
            if (!text->text.trimmed().isEmpty())
                texts.append(text);
        } else if (const auto *line = std::get_if<LineCommand>(&command)) {
            if (qAbs(line->from.x() - line->to.x()) < 1e-6)
                separators.append(line);
        }
    }
    QStringList faults;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const TextCommand &text = *texts.at(i);
        const QRectF ink = inkOf(text);
        if (ink.left() < text.rect.left() - Tolerance || ink.right() > text.rect.right() + Tolerance
            || ink.bottom() > text.rect.bottom() + Tolerance)
            faults.append(QStringLiteral("cut by its box: ") + describe(text));
        for (const LineCommand *line : std::as_const(separators)) {
            const double top = std::min(line->from.y(), line->to.y());
            const double bottom = std::max(line->from.y(), line->to.y());
            if (line->from.x() > ink.left() + Tolerance && line->from.x() < ink.right() - Tolerance
                && top < ink.bottom() - Tolerance && bottom > ink.top() + Tolerance)
                faults.append(
                    QStringLiteral("across the separator at %1: ").arg(line->from.x(), 0, 'f', 3)
                    + describe(text));
        }
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            const QRectF common = ink.intersected(inkOf(*texts.at(j)));
            if (common.width() > Tolerance && common.height() > Tolerance)
                faults.append(QStringLiteral("over one another: ") + describe(text) + u" and "
                              + describe(*texts.at(j)));
        }
    }
    return faults;
}

// Every text of the pages, in drawing order.
QStringList textsOf(const QList<Page> &pages)
{
    QStringList all;
    for (const Page &page : pages)
        all += page.texts();
    return all;
}

} // namespace

class tst_BookLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { koraltest::addEngineRows(); }
    void init();
    void cleanup();

    void textFitsItsBox_data();
    void textFitsItsBox();
    void valuesPrintWholeWithinTheGrid_data();
    void valuesPrintWholeWithinTheGrid();
    void headingReadsLeftToRight_data();
    void headingReadsLeftToRight();
    void companyTaxIdAsCpfOrCnpj_data();
    void companyTaxIdAsCpfOrCnpj();
    void outlineEntriesAndTitle_data();
    void outlineEntriesAndTitle();

private:
    std::unique_ptr<koraltest::HostFixture> m_fixture;
};

void tst_BookLayout::init()
{
    if (QByteArray(QTest::currentTestFunction()) == "textFitsItsBox")
        return;
    QFETCH_GLOBAL(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    m_fixture->createAsDataBase();
    fillLongValues(QSqlDatabase::database("fixture-data-base"));
}

void tst_BookLayout::cleanup()
{
    m_fixture.reset();
}

void tst_BookLayout::textFitsItsBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("smallest");
    QTest::addColumn<int>("lines");
    QTest::addColumn<double>("points");
    QTest::addColumn<QStringList>("printed");

    // 6 pt Arial digits are 1.18 mm wide, a thousands dot 0.59 mm.
    QTest::newRow("an ordinary value keeps its size")
        << "128.876,25" << 17.463 << 4.5 << 1 << 6.0 << QStringList { "128.876,25" };
    QTest::newRow("a wider value takes the largest half-point step that fits")
        << "999.999.999.999,99" << 17.463 << 4.5 << 1 << 5.5
        << QStringList { "999.999.999.999,99" };
    QTest::newRow("without a smallest size the box cuts the value as before")
        << "999.999.999.999,99" << 11.642 << 0.0 << 1 << 6.0
        << QStringList { "999.999.999.999,99" };
    QTest::newRow("never below the smallest size, even when that is still too wide")
        << "999.999.999.999,99" << 11.642 << 4.5 << 1 << 4.5
        << QStringList { "999.999.999.999,99" };
    QTest::newRow("a range that fits on one line when smaller stays on one line")
        << "34357 a 34361" << 11.641 << 4.5 << 2 << 4.5 << QStringList { "34357 a 34361" };
    QTest::newRow("a range too wide at the smallest size goes on to a second line")
        << "999999990 a 999999999" << 11.641 << 4.5 << 2 << 5.5
        << QStringList { "999999990 a", "999999999" };
}

void tst_BookLayout::textFitsItsBox()
{
    QFETCH(QString, text);
    QFETCH(double, width);
    QFETCH(double, smallest);
    QFETCH(int, lines);
    QFETCH(double, points);
    QFETCH(QStringList, printed);

    FontSpec six;
    six.pointSize = 6;
    const QRectF box(10, 20, width, 2.52);
    QList<PageCommand> out;
    addFittedText(out, box, text, six, Qt::AlignRight, { smallest, lines });
    QStringList texts;
    double previousTop = 0;
    for (const PageCommand &command : out) {
        const auto &drawn = std::get<TextCommand>(command);
        texts.append(drawn.text);
        QCOMPARE(drawn.font.pointSize, points);
        QCOMPARE(drawn.rect.right(), box.right());
        // A smaller size stands on the box font's baseline, below the box's top; lines go down.
        QVERIFY(drawn.rect.top() >= box.top());
        QVERIFY(drawn.rect.top() > previousTop);
        previousTop = drawn.rect.top();
        if (smallest > 0 && points > smallest)
            QVERIFY(TextMeasure::width(drawn.font, drawn.text) <= width);
    }
    QCOMPARE(texts, printed);
}

void tst_BookLayout::valuesPrintWholeWithinTheGrid_data()
{
    QTest::addColumn<BookRequest>("request");
    QTest::addColumn<QStringList>("whole");

    const QString largest = FormatFloat(",0.00", Largest);
    QTest::newRow("the largest figures in every money column, the widest numbers and registration")
        << marchOf(30, 999'999, 999'998)
        << QStringList { "999999990 a",          "999999999",          largest,
                         "999.999.999.999.9999", "98.765.432/0001-98", "999999",
                         "Folha: 999.998",       "Folha: 999.999",     "Folha: 1.000.000" };
    // Sums of five: 4.999.999.999.999,95 in the totals block, the carried value, the ICMS-ST
    // table and the summaries' rows and totals.
    BookRequest april = requestFor(30, QDate(2026, 4, 1), QDate(2026, 4, 30), 1, 2);
    april.resumoUf = april.resumoCfop = april.substituicaoTributaria = true;
    QTest::newRow("the totals and sums of five documents at the largest figures")
        << april << QStringList { "5", FormatFloat(",0.00", 5 * Largest) };
    QTest::newRow("a person's company and an ordinary document")
        << marchOf(31) << QStringList { "293.674.426-10", "100,00", "18,00" };
    QTest::newRow("the no-movement page of a company with a long registration and book")
        << requestFor(30, QDate(2025, 1, 1), QDate(2025, 1, 31), 999'999, 999'999)
        << QStringList { "999.999.999.999.9999", "999999", "Folha: 999.999" };
}

void tst_BookLayout::valuesPrintWholeWithinTheGrid()
{
    QFETCH(BookRequest, request);
    QFETCH(QStringList, whole);
    const Printed printed = print(request);
    QVERIFY(!printed.pages.isEmpty());
    for (const Page &page : printed.pages) {
        // Every page is A4: the book's, the summaries' and the no-movement page.
        QCOMPARE(page.sizeMm, QSizeF(210, 297));
        const QStringList faults = drawingFaults(page);
        QVERIFY2(faults.isEmpty(),
                 qPrintable(QStringLiteral("page %1: ").arg(page.absoluteNumber)
                            + faults.join(QStringLiteral("; "))));
    }
    const QStringList texts = textsOf(printed.pages);
    for (const QString &value : std::as_const(whole))
        QVERIFY2(texts.contains(value), qPrintable(value + " is not printed whole"));
}

void tst_BookLayout::headingReadsLeftToRight_data()
{
    QTest::addColumn<BookRequest>("request");
    QTest::newRow("the book's pages and both summaries") << marchOf(30);
    QTest::newRow("the no-movement page")
        << requestFor(30, QDate(2025, 1, 1), QDate(2025, 1, 31), 1, 2);
}

// A reader that takes a page's texts in the order they are drawn (pdf.js, a browser, copying)
// reads each line of the heading as printed: the texts of a line come left to right.
void tst_BookLayout::headingReadsLeftToRight()
{
    QFETCH(BookRequest, request);
    const Printed printed = print(request);
    QVERIFY(!printed.pages.isEmpty());
    for (const Page &page : printed.pages) {
        // The heading's lines, in the order they are drawn: a line is the texts of one top.
        QList<std::pair<double, QList<const TextCommand *>>> lines;
        for (const PageCommand &command : page.commands) {
            const auto *text = std::get_if<TextCommand>(&command);
            if (!text || text->text.trimmed().isEmpty() || text->rect.top() > 25)
                continue;
            auto line = std::find_if(lines.begin(), lines.end(), [&](const auto &known) {
                return qAbs(known.first - text->rect.top()) < 0.01;
            });
            if (line == lines.end())
                lines.append({ text->rect.top(), { text } });
            else
                line->second.append(text);
        }
        QVERIFY(lines.size() >= 3);
        for (const auto &[top, texts] : std::as_const(lines)) {
            QStringList read;
            for (const TextCommand *text : texts)
                read.append(text->text);
            for (qsizetype i = 1; i < texts.size(); ++i)
                QVERIFY2(inkOf(*texts.at(i - 1)).left() < inkOf(*texts.at(i)).left(),
                         qPrintable(QStringLiteral("page %1 reads \"%2\"")
                                        .arg(page.absoluteNumber)
                                        .arg(read.join(u' '))));
        }
    }
}

void tst_BookLayout::companyTaxIdAsCpfOrCnpj_data()
{
    QTest::addColumn<BookRequest>("request");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("value");

    QTest::newRow("fourteen digits are a CNPJ on the book and both summaries")
        << marchOf(30) << 3 << "CNPJ:"
        << "98.765.432/0001-98";
    QTest::newRow("eleven digits and trailing blanks are a CPF on the book and both summaries")
        << marchOf(31) << 3 << "CPF:"
        << "293.674.426-10";
    QTest::newRow("a CPF on the no-movement page")
        << requestFor(31, QDate(2025, 1, 1), QDate(2025, 1, 31), 1, 2) << 1 << "CPF:"
        << "293.674.426-10";
    QTest::newRow("a CNPJ on the no-movement page")
        << requestFor(30, QDate(2025, 1, 1), QDate(2025, 1, 31), 1, 2) << 1 << "CNPJ:"
        << "98.765.432/0001-98";
}

void tst_BookLayout::companyTaxIdAsCpfOrCnpj()
{
    QFETCH(BookRequest, request);
    QFETCH(int, pages);
    QFETCH(QString, caption);
    QFETCH(QString, value);
    const Printed printed = print(request);
    QCOMPARE(printed.pages.size(), pages);
    for (const Page &page : printed.pages) {
        // The caption stands right before its value, on the value's line.
        const TextCommand *captionText = nullptr;
        const TextCommand *valueText = nullptr;
        for (const PageCommand &command : page.commands) {
            if (const auto *text = std::get_if<TextCommand>(&command)) {
                QVERIFY2(text->text != u"CPF:" || caption == u"CPF:", "a CPF caption for a CNPJ");
                QVERIFY2(text->text != u"CNPJ:" || caption == u"CNPJ:", "a CNPJ caption for a CPF");
                if (text->text == caption)
                    captionText = text;
                if (text->text == value)
                    valueText = text;
            }
        }
        QVERIFY2(captionText && valueText, qPrintable(page.texts().join(u'|')));
        QCOMPARE(captionText->rect.top(), valueText->rect.top());
        QVERIFY(inkOf(*captionText).right() < valueText->rect.left());
    }
}

void tst_BookLayout::outlineEntriesAndTitle_data()
{
    QTest::addColumn<BookRequest>("request");
    QTest::addColumn<int>("pagesPerBook");
    QTest::addColumn<QStringList>("outline");
    QTest::addColumn<QStringList>("sections");
    QTest::addColumn<QString>("title");

    const QString state = "Demonstrativo de Entradas por Unidade de Federação";
    const QString cfop = "Demonstrativo de Entradas por CFOP";
    QTest::newRow("each page by its numbers as printed, the summaries' first pages by title")
        << marchOf(30, 7, 499) << 500
        << QStringList { "Livro 007 Folha 499", "Livro 007 Folha 500", "Livro 008 Folha 002" }
        << QStringList { "", state, cfop }
        << QString::fromUtf8("Registro de Entradas 03/2026 – Zeta Metais Ltda");
    BookRequest onlyCfop = marchOf(31, 2, 1'234);
    onlyCfop.resumoUf = false;
    QTest::newRow("a page number with thousands, the CFOP summary alone")
        << onlyCfop << 0 << QStringList { "Livro 002 Folha 1.234", "Livro 002 Folha 1.235" }
        << QStringList { "", cfop }
        << QString::fromUtf8("Registro de Entradas 03/2026 – Maria Produtora Rural");
    QTest::newRow("a period over two months names both days")
        << requestFor(30, QDate(2026, 2, 15), QDate(2026, 3, 31), 1, 2) << 0
        << QStringList { "Livro 001 Folha 002" } << QStringList { "" }
        << QString::fromUtf8("Registro de Entradas 15/02/2026 a 31/03/2026 – Zeta Metais Ltda");
    QTest::newRow("the no-movement page has its entry and the book's title")
        << requestFor(30, QDate(2025, 1, 1), QDate(2025, 1, 31), 3, 10) << 5
        << QStringList { "Livro 004 Folha 002" } << QStringList { "" }
        << QString::fromUtf8("Registro de Entradas 01/2025 – Zeta Metais Ltda");
}

void tst_BookLayout::outlineEntriesAndTitle()
{
    QFETCH(BookRequest, request);
    QFETCH(int, pagesPerBook);
    QSqlQuery update(QSqlDatabase::database("fixture-data-base"));
    QVERIFY(
        update.exec(QStringLiteral("update koral.config_koral set numero_pagina_livro_entrada = %1")
                        .arg(pagesPerBook)));
    const Printed printed = print(request);
    QStringList outline;
    QStringList sections;
    for (const Page &page : printed.pages) {
        outline.append(page.outline);
        sections.append(page.section);
    }
    QTEST(outline, "outline");
    QTEST(sections, "sections");
    QTEST(printed.title, "title");
}

QTEST_MAIN(tst_BookLayout)
#include "tst_booklayout.moc"

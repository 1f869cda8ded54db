#include "engine/fonts.h"
#include "engine/generator.h"
#include "engine/layout.h"
#include "engine/pipeline.h"
#include "engine/rendercontext.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

using namespace koral;

namespace {

// A 100 x 100 mm page with 10 mm margins: a 10 mm header and footer leave 60 mm for bands.
struct Fixture
{
    MemoryPipeline rows { { "nome", "valor", "grupo" } };
    Report report { "Teste" };
    Label *pageLabel = nullptr;
    QList<int> headerPages; // the absolute page each header saw
    RunningSum *sum = nullptr;

    explicit Fixture(int rowCount, double detailHeight = 10)
    {
        report.pageSize = QSizeF(100, 100);
        report.leftMargin = report.topMargin = report.rightMargin = report.bottomMargin = 10;
        report.pipeline = &rows;
        Band *header = report.addBand(&Report::pageHeader, "cabecalho", Band::Kind::PageHeader, 10);
        pageLabel = header->add<Label>("pagina", QRectF(0, 0, 80, 5), QString());
        header->beforePrint = [this] {
            headerPages.append(report.absolutePageNumber);
            pageLabel->caption = QStringLiteral("Página %1").arg(report.absolutePageNumber);
        };
        Band *detail = report.addBand(&Report::detail, "detalhe", Band::Kind::Detail, detailHeight);
        detail->add<DataField>("nome", QRectF(0, 0, 50, 5), "nome");
        Band *footer = report.addBand(&Report::pageFooter, "rodape", Band::Kind::PageFooter, 10);
        sum = footer->add<RunningSum>("soma", QRectF(0, 0, 80, 5), "valor");
        sum->numberMask = "0.00";
        for (int i = 1; i <= rowCount; ++i)
            rows.addRow({ QStringLiteral("linha %1").arg(i), double(i), i <= 3 ? 1 : 2 });
    }
};

QStringList rowNames(const Page &page)
{
    return page.texts().filter(QStringLiteral("linha"));
}

// Counts the rows it is drawn for: drawing a band is laying it out for good.
class DrawCounter : public Component
{
public:
    explicit DrawCounter(QHash<QString, int> &counts)
        : Component(QStringLiteral("contador"), QRectF(0, 0, 1, 1))
        , m_counts(counts)
    { }
    void render(RenderContext &context, double, double, QList<PageCommand> &) override
    {
        ++m_counts[context.value(nullptr, QStringLiteral("nome")).toString()];
    }

private:
    QHash<QString, int> &m_counts;
};

// Two loose one-row groups, then group "b" of `size` rows of 10 mm.
void addGroupAfterTwoRows(Fixture &fixture, int size)
{
    fixture.rows.addRow({ QStringLiteral("linha 1"), 1.0, QStringLiteral("a1") });
    fixture.rows.addRow({ QStringLiteral("linha 2"), 1.0, QStringLiteral("a2") });
    for (int i = 3; i < 3 + size; ++i)
        fixture.rows.addRow({ QStringLiteral("linha %1").arg(i), 1.0, QStringLiteral("b") });
}

} // namespace

class tst_Generator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bandsFillPagesAndMoveWhole();
    void eventsSeeTheAbsolutePage();
    void runningSumAtEachPageEnd();
    void footerHiddenOnOnePageOnly();
    void keptTogetherGroupMovesWhole();
    void groupTallerThanAPageBreaksWhereItMust();
    void wrappingMemoGrowsItsBand();
    void bandTallerThanAPageIsCut();
    void sectionStartsAPageWithItsHeader();
    void inlineChildReportStretchesItsBand();
    void cancelBetweenPages();
    void headerShowsTheRowItsPageStartsWith();
    void keptTogetherGroupLaysItsDetailOutOnce_data();
    void keptTogetherGroupLaysItsDetailOutOnce();
    void groupFooterStaysWithItsLastDetail_data();
    void groupFooterStaysWithItsLastDetail();
    void noRowsOpenNoGroup();
};

void tst_Generator::bandsFillPagesAndMoveWhole()
{
    // 60 mm of body: six rows of 10 mm fit, the seventh goes whole to the next page; with rows of
    // 25 mm two fit and the third moves rather than being cut.
    Fixture small(7);
    PageCache pages;
    QVERIFY(generateReport(small.report, pages));
    QCOMPARE(pages.pageCount(), 2);
    QCOMPARE(rowNames(pages.page(0)).size(), 6);
    QCOMPARE(rowNames(pages.page(1)), QStringList { "linha 7" });

    Fixture tall(3, 25);
    PageCache tallPages;
    generateReport(tall.report, tallPages);
    QCOMPARE(rowNames(tallPages.page(0)), QStringList({ "linha 1", "linha 2" }));
    QCOMPARE(rowNames(tallPages.page(1)), QStringList { "linha 3" });
}

void tst_Generator::eventsSeeTheAbsolutePage()
{
    Fixture fixture(13);
    QStringList events;
    fixture.report.beforePrint = [&] {
        events.append("antes");
    };
    fixture.report.afterPrint = [&] {
        events.append("depois");
    };
    fixture.report.startPage = [&] {
        events.append(QStringLiteral("início %1").arg(fixture.report.absolutePageNumber));
    };
    fixture.report.endPage = [&] {
        events.append(QStringLiteral("fim %1").arg(fixture.report.absolutePageNumber));
    };
    PageCache pages;
    generateReport(fixture.report, pages);
    QCOMPARE(
        events,
        QStringList(
            { "antes", "início 1", "fim 1", "início 2", "fim 2", "início 3", "fim 3", "depois" }));
    QCOMPARE(fixture.headerPages, QList<int>({ 1, 2, 3 }));
    for (int i = 0; i < pages.pageCount(); ++i) {
        QCOMPARE(pages.page(i).absoluteNumber, i + 1);
        QVERIFY(pages.page(i).texts().contains(QStringLiteral("Página %1").arg(i + 1)));
    }
}

void tst_Generator::runningSumAtEachPageEnd()
{
    // Rows 1..13, six to a page: 1..6 = 21, then 7..12 = 78 more, then 13.
    Fixture fixture(13);
    PageCache pages;
    generateReport(fixture.report, pages);
    QCOMPARE(pages.pageCount(), 3);
    const QStringList expected { "21,00", "78,00", "91,00" };
    for (int i = 0; i < 3; ++i)
        QVERIFY2(pages.page(i).texts().contains(expected.at(i)),
                 qPrintable(pages.page(i).texts().join(u'|')));
}

void tst_Generator::footerHiddenOnOnePageOnly()
{
    // A group footer hides the page footer of the page it prints on; the next header shows it
    // again.
    Fixture fixture(9);
    Group *group = fixture.report.addGroup("grupo", "grupo");
    group->footer->height = 5;
    group->footer->add<Label>("total", QRectF(0, 0, 50, 5), "Total do grupo");
    Band *footer = fixture.report.pageFooter.get();
    group->footer->beforePrint = [footer] {
        footer->visible = false;
    };
    fixture.report.pageHeader->beforePrint = [footer] {
        footer->visible = true;
    };
    PageCache pages;
    generateReport(fixture.report, pages);
    // Rows 1-3 and the first group's total on page 1 (35 mm), rows 4-5 then... the totals of both
    // groups hide the footer of the pages they print on.
    for (int i = 0; i < pages.pageCount(); ++i) {
        const QStringList texts = pages.page(i).texts();
        const bool total = texts.contains(QStringLiteral("Total do grupo"));
        const bool footerShown = std::any_of(
            texts.begin(), texts.end(), [](const QString &t) { return t.contains(u','); });
        QCOMPARE(footerShown, !total);
    }
    QVERIFY(pages.pageCount() >= 2);
}

void tst_Generator::keptTogetherGroupMovesWhole()
{
    // Groups of 3 rows (30 mm) kept together: after one group and two loose rows the next group
    // does not fit in what is left and starts the next page.
    Fixture fixture(0);
    for (int i = 1; i <= 5; ++i)
        fixture.rows.addRow(
            { QStringLiteral("linha %1").arg(i), 1.0, QStringLiteral("a%1").arg(i) });
    for (int i = 6; i <= 8; ++i)
        fixture.rows.addRow({ QStringLiteral("linha %1").arg(i), 1.0, QStringLiteral("b") });
    Group *group = fixture.report.addGroup("grupo", "grupo");
    group->keepTogether = true;
    PageCache pages;
    generateReport(fixture.report, pages);
    QCOMPARE(pages.pageCount(), 2);
    QCOMPARE(rowNames(pages.page(0)).size(), 5);
    QCOMPARE(rowNames(pages.page(1)), QStringList({ "linha 6", "linha 7", "linha 8" }));

    // Without keep-together the same rows fill the first page.
    Fixture loose(0);
    for (int i = 1; i <= 5; ++i)
        loose.rows.addRow({ QStringLiteral("linha %1").arg(i), 1.0, QStringLiteral("a%1").arg(i) });
    for (int i = 6; i <= 8; ++i)
        loose.rows.addRow({ QStringLiteral("linha %1").arg(i), 1.0, QStringLiteral("b") });
    loose.report.addGroup("grupo", "grupo");
    PageCache loosePages;
    generateReport(loose.report, loosePages);
    QCOMPARE(rowNames(loosePages.page(0)).size(), 6);
}

void tst_Generator::groupTallerThanAPageBreaksWhereItMust()
{
    Fixture fixture(0);
    fixture.rows.addRow({ QStringLiteral("linha 1"), 1.0, QStringLiteral("a") });
    for (int i = 2; i <= 9; ++i)
        fixture.rows.addRow({ QStringLiteral("linha %1").arg(i), 1.0, QStringLiteral("b") });
    fixture.report.addGroup("grupo", "grupo")->keepTogether = true;
    PageCache pages;
    generateReport(fixture.report, pages);
    // The 80 mm group starts on a new page and breaks after six rows.
    QCOMPARE(rowNames(pages.page(0)), QStringList { "linha 1" });
    QCOMPARE(rowNames(pages.page(1)).size(), 6);
    QCOMPARE(rowNames(pages.page(2)), QStringList({ "linha 8", "linha 9" }));
}

void tst_Generator::wrappingMemoGrowsItsBand()
{
    Fixture fixture(0);
    Band *detail = fixture.report.detail.get();
    detail->height = 5;
    Memo *memo = detail->add<Memo>("obs", QRectF(50, 0, 20, 5), "grupo", FontSpec { "Arial", 8 });
    Q_UNUSED(memo)
    const QString longText
        = QStringLiteral("Entrada conferida pelo almoxarifado com avaria parcial na embalagem");
    fixture.rows.addRow({ QStringLiteral("linha 1"), 1.0, longText });
    fixture.rows.addRow({ QStringLiteral("linha 2"), 1.0, QStringLiteral("curta") });
    PageCache pages;
    generateReport(fixture.report, pages);
    const Page &page = pages.page(0);
    double first = 0, second = 0;
    int memoLines = 0;
    for (const PageCommand &command : page.commands) {
        if (const auto *text = std::get_if<TextCommand>(&command)) {
            if (text->text == u"linha 1")
                first = text->rect.top();
            else if (text->text == u"linha 2")
                second = text->rect.top();
            else if (text->rect.left() > 55 && text->rect.left() < 65 && text->text != u"curta")
                ++memoLines;
        }
    }
    QVERIFY2(memoLines > 2, qPrintable(page.texts().join(u'|')));
    // The second row starts below the whole memo of the first.
    QVERIFY(second - first >= memoLines * TextMeasure::lineHeight(FontSpec { "Arial", 8 }) - 1e-6);
}

void tst_Generator::bandTallerThanAPageIsCut()
{
    Fixture fixture(0);
    Band *detail = fixture.report.detail.get();
    auto *line = detail->add<Line>("borda", QRectF(0, 0, 0, 10), Line::Direction::Vertical);
    line->followsBandHeight = true;
    auto *memo = detail->add<Memo>("obs", QRectF(20, 0, 60, 10), "grupo");
    memo->font = FontSpec { "Arial", 20 };
    QStringList words;
    for (int i = 0; i < 40; ++i)
        words.append(QStringLiteral("palavra%1").arg(i));
    fixture.rows.addRow({ QStringLiteral("linha 1"), 1.0, words.join(u' ') });
    PageCache pages;
    generateReport(fixture.report, pages);
    QVERIFY(pages.pageCount() >= 2);
    // Every word printed once, and the border runs down each page the band covers.
    QStringList printed;
    for (int i = 0; i < pages.pageCount(); ++i) {
        printed += pages.page(i).texts().filter(QStringLiteral("palavra"));
        bool border = false;
        for (const PageCommand &command : pages.page(i).commands)
            border = border || std::holds_alternative<LineCommand>(command);
        QVERIFY(border);
    }
    QCOMPARE(printed.join(u' ').split(u' '), words);
}

void tst_Generator::sectionStartsAPageWithItsHeader()
{
    Fixture fixture(2);
    Band *summary = fixture.report.addBand(&Report::summary, "resumo", Band::Kind::Summary, 5);
    auto *section = summary->add<SubReport>("porUf", QRectF(0, 0, 80, 0), SubReport::Mode::Section);
    Report &child = *section->report;
    child.pageSize = fixture.report.pageSize;
    child.leftMargin = child.topMargin = child.rightMargin = child.bottomMargin = 10;
    MemoryPipeline states({ "uf" }, { { "SP" }, { "MG" } });
    child.pipeline = &states;
    Band *childHeader
        = child.addBand(&Report::pageHeader, "cabecalhoUf", Band::Kind::PageHeader, 10);
    auto *title = childHeader->add<Label>("titulo", QRectF(0, 0, 80, 5), "Demonstrativo por UF");
    childHeader->beforePrint = [&] {
        title->caption
            = QStringLiteral("Demonstrativo por UF, página %1").arg(child.absolutePageNumber);
    };
    child.addBand(&Report::detail, "uf", Band::Kind::Detail, 5)
        ->add<DataField>("uf", QRectF(0, 0, 20, 5), "uf");

    PageCache pages;
    generateReport(fixture.report, pages);
    QCOMPARE(pages.pageCount(), 2);
    QVERIFY(rowNames(pages.page(0)).size() == 2);
    const QStringList second = pages.page(1).texts();
    QVERIFY2(second.contains("Demonstrativo por UF, página 2"), qPrintable(second.join(u'|')));
    QVERIFY(second.contains("SP") && second.contains("MG"));
    QVERIFY(!second.contains("Página 2")); // the book's own header is not on the section's page
}

void tst_Generator::inlineChildReportStretchesItsBand()
{
    Fixture fixture(2);
    Band *detail = fixture.report.detail.get();
    auto *lines = detail->add<SubReport>("linhas", QRectF(50, 0, 30, 0), SubReport::Mode::Inline);
    Report &child = *lines->report;
    MemoryPipeline taxes({ "nome", "cfop" });
    taxes.rowsForMaster = [](const RowView &master) {
        const QString name = master.value("nome").toString();
        if (name == u"linha 1")
            return QList<QList<QVariant>> { { name, 1102 }, { name, 1102 }, { name, 2102 } };
        return QList<QList<QVariant>> { { name, 1403 } };
    };
    child.pipeline = &taxes;
    Group *perCfop = child.addGroup("cfop", "cfop");
    Band *taxLine = child.addBand(&Report::detail, "imposto", Band::Kind::Detail, 4);
    auto *cfop = taxLine->add<DataField>("cfop", QRectF(0, 0, 10, 4), "cfop");
    // The code prints once per code: shown by each group header, hidden after each line.
    perCfop->header->afterPrint = [cfop] {
        cfop->visible = true;
    };
    taxLine->afterPrint = [cfop] {
        cfop->visible = false;
    };

    PageCache pages;
    generateReport(fixture.report, pages);
    const Page &page = pages.page(0);
    QCOMPARE(page.texts().filter(QRegularExpression("^\\d{4}$")),
             QStringList({ "1102", "2102", "1403" }));
    double first = 0, second = 0;
    for (const PageCommand &command : page.commands) {
        if (const auto *text = std::get_if<TextCommand>(&command)) {
            if (text->text == u"linha 1")
                first = text->rect.top();
            if (text->text == u"linha 2")
                second = text->rect.top();
        }
    }
    QCOMPARE(second - first, 12.0); // three tax lines of 4 mm stretch the first row's 10 mm band
}

void tst_Generator::cancelBetweenPages()
{
    Fixture fixture(30);
    PageCache pages;
    GenerateOptions options;
    QList<int> seen;
    options.progress = [&](int done) {
        seen.append(done);
        return done < 2;
    };
    QVERIFY(!generateReport(fixture.report, pages, options));
    QCOMPARE(pages.pageCount(), 2);
    QCOMPARE(seen, QList<int>({ 1, 2 }));
}

void tst_Generator::headerShowsTheRowItsPageStartsWith()
{
    // A header field reads the row its page starts with, the first page's the first row; an
    // empty report still prints one page, its header without a row.
    Fixture book(8);
    book.report.pageHeader->add<DataField>("primeira", QRectF(0, 5, 80, 5), "nome");
    PageCache pages;
    QVERIFY(generateReport(book.report, pages));
    QCOMPARE(pages.pageCount(), 2);
    // Once in the header, once as the first detail row.
    QCOMPARE(pages.page(0).texts().count("linha 1"), 2);
    QCOMPARE(pages.page(1).texts().count("linha 7"), 2);

    Fixture empty(0);
    empty.report.pageHeader->add<DataField>("primeira", QRectF(0, 5, 80, 5), "nome");
    PageCache none;
    QVERIFY(generateReport(empty.report, none));
    QCOMPARE(none.pageCount(), 1);
    QCOMPARE(none.page(0).texts().value(0), "Página 1");
    QCOMPARE(rowNames(none.page(0)), QStringList());
}

void tst_Generator::keptTogetherGroupLaysItsDetailOutOnce_data()
{
    QTest::addColumn<int>("groupSize");
    QTest::addColumn<int>("pages");
    // Measuring a group ahead and printing it must share one layout of each row: the detail's
    // child report runs its query, and the band draws, once per row.
    QTest::newRow("a group that fits after the loose rows is laid out once") << 3 << 1;
    QTest::newRow("a group that moves whole to the next page is laid out once") << 5 << 2;
    QTest::newRow("a group taller than a page, measured whole, is laid out once") << 80 << 15;
}

void tst_Generator::keptTogetherGroupLaysItsDetailOutOnce()
{
    QFETCH(int, groupSize);
    QFETCH(int, pages);
    Fixture fixture(0);
    addGroupAfterTwoRows(fixture, groupSize);
    fixture.report.addGroup("grupo", "grupo")->keepTogether = true;
    QHash<QString, int> drawn;
    QHash<QString, int> childRuns;
    Band *detail = fixture.report.detail.get();
    detail->add<DrawCounter>(drawn);
    auto *lines = detail->add<SubReport>("linhas", QRectF(50, 0, 30, 0), SubReport::Mode::Inline);
    MemoryPipeline taxes({ "cfop" });
    taxes.rowsForMaster = [&](const RowView &master) {
        ++childRuns[master.value("nome").toString()];
        return QList<QList<QVariant>> { { 1102 } };
    };
    lines->report->pipeline = &taxes;
    lines->report->addBand(&Report::detail, "imposto", Band::Kind::Detail, 4)
        ->add<DataField>("cfop", QRectF(0, 0, 10, 4), "cfop");

    PageCache output;
    QVERIFY(generateReport(fixture.report, output));
    QCOMPARE(output.pageCount(), pages);
    QCOMPARE(drawn.size(), groupSize + 2);
    QCOMPARE(childRuns.size(), groupSize + 2);
    for (auto it = drawn.cbegin(); it != drawn.cend(); ++it)
        QVERIFY2(it.value() == 1,
                 qPrintable(QStringLiteral("%1 desenhada %2 vezes").arg(it.key()).arg(it.value())));
    for (auto it = childRuns.cbegin(); it != childRuns.cend(); ++it)
        QVERIFY2(it.value() == 1,
                 qPrintable(QStringLiteral("%1 com %2 leituras").arg(it.key()).arg(it.value())));
}

void tst_Generator::groupFooterStaysWithItsLastDetail_data()
{
    QTest::addColumn<bool>("keepTogether");
    QTest::addColumn<QStringList>("secondPage");
    // 60 mm of body: two one-row groups of 10 + 5 mm take 30; group b's three rows fill the
    // other 30 exactly, and its 5 mm footer does not fit.
    QTest::newRow("kept together, the footer counts in the group's height: the group moves whole")
        << true << QStringList({ "linha 3", "linha 4", "linha 5", "b" });
    QTest::newRow("loose, the rows fill the page and the footer goes on alone")
        << false << QStringList({ "b" });
}

void tst_Generator::groupFooterStaysWithItsLastDetail()
{
    QFETCH(bool, keepTogether);
    QFETCH(QStringList, secondPage);
    Fixture fixture(0);
    addGroupAfterTwoRows(fixture, 3);
    Group *group = fixture.report.addGroup("grupo", "grupo");
    group->keepTogether = keepTogether;
    group->footer->height = 5;
    // The footer prints the group's value, read from the group's last row.
    group->footer->add<DataField>("total", QRectF(0, 0, 50, 5), "grupo");

    PageCache pages;
    QVERIFY(generateReport(fixture.report, pages));
    QCOMPARE(pages.pageCount(), 2);
    QCOMPARE(pages.page(1).texts().filter(QRegularExpression("^(linha .*|a\\d|b)$")), secondPage);
}

void tst_Generator::noRowsOpenNoGroup()
{
    // With no rows there is no group: neither its header nor its footer prints.
    Fixture fixture(0);
    Group *group = fixture.report.addGroup("grupo", "grupo");
    int bands = 0;
    group->header->beforePrint = [&] {
        ++bands;
    };
    group->footer->beforePrint = [&] {
        ++bands;
    };
    PageCache pages;
    QVERIFY(generateReport(fixture.report, pages));
    QCOMPARE(pages.pageCount(), 1);
    QCOMPARE(bands, 0);
}

QTEST_MAIN(tst_Generator)
#include "tst_generator.moc"

// Book and page numbers of a fiscal book: rollover to the next book, and the only page of a
// period without movement.

#include "base/error.h"
#include "book/booknumbering.h"

#include <QTest>

using namespace koral;

// The numbering tests drive a BookNumbering in one fixed order: startRun() takes the typed book
// and page, startReport() takes N and P, and then numberPage() is called for output pages 1, 2,
// ... or numberOnlyPage() once. The outcome is read from the public fields livro and folha, or
// from the Error thrown when a number grows past nine digits. The message about a typed page that
// has to move is checked against what numberPage() then gives, so wording and numbering cannot
// drift apart.
class tst_BookNumbering : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pages_data();
    void pages();
    void noMovementPage_data();
    void noMovementPage();
    void aSecondGenerationStartsFromTheTypedPage();
    void numbersStopAtNineDigits_data();
    void numbersStopAtNineDigits();
    void aTypedPagePastTheBookIsSaid_data();
    void aTypedPagePastTheBookIsSaid();
    void labels_data();
    void labels();
};

// N is the last page of a book, with 0 for no limit, and P is the page a new book opens on when it
// is 2. The number of entries in "numbers" also decides how many pages pages() asks for.
void tst_BookNumbering::pages_data()
{
    QTest::addColumn<double>("N");
    QTest::addColumn<double>("P");
    QTest::addColumn<double>("book");
    QTest::addColumn<double>("page");
    QTest::addColumn<QStringList>("numbers"); // "book/page" of output pages 1, 2, ...

    QTest::newRow("no limit: pages go on from the typed one in the typed book")
        << 0.0 << 2.0 << 1.0 << 2.0 << QStringList { "1/2", "1/3", "1/4", "1/5" };
    // Page 3 computes 501: page 2 of the next book, and the offset moves by P - N - 1.
    QTest::newRow("N 500, P 2, from page 499: the third page opens book 8")
        << 500.0 << 2.0 << 7.0 << 499.0 << QStringList { "7/499", "7/500", "8/2", "8/3", "8/4" };
    // The typed book is full: the first page is page 2 of the next book, and the pages after it
    // go on 3, 4 as in any book (moving the offset by P - N - 1 would jump to 102).
    QTest::newRow("N 500, P 2, from page 600, already past the end")
        << 500.0 << 2.0 << 7.0 << 600.0 << QStringList { "8/2", "8/3", "8/4" };
    QTest::newRow("N 500, P 2, from page 501, one past the end")
        << 500.0 << 2.0 << 7.0 << 501.0 << QStringList { "8/2", "8/3" };
    // The book closes over and over: 9 is past 3, so the run opens at 2/2; after 2/3 the next page
    // would be 4, and 4 + (P - N - 1) = 4 - 2 = 2 gives 3/2.
    QTest::newRow("N 3, P 2, from page 9: the next book closes after page 3 in turn")
        << 3.0 << 2.0 << 1.0 << 9.0 << QStringList { "2/2", "2/3", "3/2", "3/3" };
    // P 1 switches the limit off although N is 500, so 501 and 502 follow in book 7. A rule that
    // looked at N alone would break this row.
    QTest::newRow("N 500, P 1: no book ever closes")
        << 500.0 << 1.0 << 7.0 << 499.0 << QStringList { "7/499", "7/500", "7/501", "7/502" };
    // With P above 2 a page computed below P is renumbered P; the book never changes.
    QTest::newRow("N 5, P 10: pages past N below P become P")
        << 5.0 << 10.0 << 1.0 << 4.0 << QStringList { "1/4", "1/5", "1/10", "1/11", "1/12" };
    // The typed 7 is past N 5 and below P 10, so it becomes 10. The following page has to be 11,
    // which shows that the move is carried on to later pages and not applied to the first one
    // only.
    QTest::newRow("N 5, P 10, from page 7: page 10, then 11 with no gap")
        << 5.0 << 10.0 << 1.0 << 7.0 << QStringList { "1/10", "1/11", "1/12" };
    QTest::newRow("N 3, P 2: every book closes after page 3")
        << 3.0 << 2.0 << 1.0 << 2.0 << QStringList { "1/2", "1/3", "2/2", "2/3", "3/2", "3/3" };
}

void tst_BookNumbering::pages()
{
    QFETCH(double, N);
    QFETCH(double, P);
    QFETCH(double, book);
    QFETCH(double, page);
    QFETCH(QStringList, numbers);
    BookNumbering numbering;
    numbering.startRun(book, page);
    numbering.startReport(N, P);
    QStringList printed;
    // Absolute pages count from 1 and are asked for in sequence, because a rollover on one page
    // shifts the numbers of those after it.
    for (int absolute = 1; absolute <= numbers.size(); ++absolute) {
        numbering.numberPage(absolute);
        // A double goes through arg() with six significant digits by default, enough for the small
        // numbers of these rows.
        printed.append(QStringLiteral("%1/%2").arg(numbering.livro).arg(numbering.folha));
    }
    QCOMPARE(printed, numbers);
}

void tst_BookNumbering::noMovementPage_data()
{
    QTest::addColumn<double>("N");
    QTest::addColumn<double>("P");
    QTest::addColumn<QString>("number");
    QTest::newRow("book 3 from page 10") << 500.0 << 2.0 << "3/10";
    // Page 10 is past N 5, so even a report of one page moves to book 4, page 2, by the same rule
    // numberPage() follows for its first page.
    QTest::newRow("N 5 and P 2: the next book's page 2") << 5.0 << 2.0 << "4/2";
    QTest::newRow("no limit") << 0.0 << 2.0 << "3/10";
}

void tst_BookNumbering::noMovementPage()
{
    QFETCH(double, N);
    QFETCH(double, P);
    BookNumbering numbering;
    numbering.startRun(3, 10);
    numbering.startReport(N, P);
    numbering.numberOnlyPage();
    QTEST(QStringLiteral("%1/%2").arg(numbering.livro).arg(numbering.folha), "number");
}

void tst_BookNumbering::aSecondGenerationStartsFromTheTypedPage()
{
    // The preview sending its report to the printer generates it again: the same numbers, though
    // the first generation rolled over into the next book.
    BookNumbering numbering;
    // startRun() is called once, outside the loop. Only startReport() is repeated, so it must
    // bring the numbering back to 7/499 after the first generation has left it at 8/3.
    numbering.startRun(7, 499);
    QStringList generations;
    for (int generation = 0; generation < 2; ++generation) {
        numbering.startReport(500, 2);
        QStringList printed;
        for (int page = 1; page <= 4; ++page) {
            numbering.numberPage(page);
            printed.append(QStringLiteral("%1/%2").arg(numbering.livro).arg(numbering.folha));
        }
        generations.append(printed.join(u' '));
    }
    // QStringList(2, text) is a list holding the same text twice, one for each generation.
    QCOMPARE(generations, QStringList(2, "7/499 7/500 8/2 8/3"));
}

void tst_BookNumbering::numbersStopAtNineDigits_data()
{
    QTest::addColumn<double>("N");
    QTest::addColumn<double>("book");
    QTest::addColumn<double>("page");
    QTest::addColumn<int>("pages"); // asked for
    QTest::addColumn<QStringList>("numbers"); // of the pages numbered before the refusal, if any
    QTest::addColumn<QString>("refusal"); // empty: none

    QTest::newRow("the largest book and page are numbered")
        << 0.0 << 999999999.0 << 999999999.0 << 1 << QStringList { "999999999/999999999" } << "";
    QTest::newRow("a page past the largest stops the run at that page")
        << 0.0 << 1.0 << 999999998.0 << 3 << QStringList { "1/999999998", "1/999999999" }
        << "A página 3 seria numerada livro 001, folha 1.000.000.000: os números de livro e de "
           "folha vão até 999.999.999 (nove dígitos).";
    // Page 999999999 is past N 500, so the run would open the next book, and it is the book number
    // that no longer fits in nine digits. No page is numbered before the refusal, hence the empty
    // list.
    QTest::newRow("a full book that is the largest stops the run at its first page")
        << 500.0 << 999999999.0 << 999999999.0 << 1 << QStringList {}
        << "A página 1 seria numerada livro 1.000.000.000, folha 002: os números de livro e de folha "
           "vão até 999.999.999 (nove dígitos).";
}

void tst_BookNumbering::numbersStopAtNineDigits()
{
    QFETCH(double, N);
    QFETCH(double, book);
    QFETCH(double, page);
    QFETCH(int, pages);
    QFETCH(QString, refusal);
    BookNumbering numbering;
    numbering.startRun(book, page);
    numbering.startReport(N, 2);
    QStringList printed;
    QString refused;
    // numberPage() is expected to throw before the append, so "printed" keeps just the pages
    // numbered before the refusal. Starting at 999999998, pages 1 and 2 are listed and page 3 is
    // the one refused.
    try {
        for (int absolute = 1; absolute <= pages; ++absolute) {
            numbering.numberPage(absolute);
            // The cast to qint64 matters here: arg() would write the double 999999999 with six
            // significant digits, as 1e+09.
            printed.append(
                QStringLiteral("%1/%2").arg(qint64(numbering.livro)).arg(qint64(numbering.folha)));
        }
    } catch (const Error &error) {
        refused = error.message();
    }
    QTEST(printed, "numbers");
    QCOMPARE(refused, refusal);
    // The only page of a period without movement stops the same way.
    if (pages == 1) {
        numbering.startReport(N, 2);
        QString onlyPage;
        try {
            numbering.numberOnlyPage();
        } catch (const Error &error) {
            onlyPage = error.message();
        }
        QCOMPARE(onlyPage, refusal);
    }
}

void tst_BookNumbering::aTypedPagePastTheBookIsSaid_data()
{
    QTest::addColumn<double>("N");
    QTest::addColumn<double>("P");
    QTest::addColumn<double>("book");
    QTest::addColumn<double>("page");
    QTest::addColumn<bool>("withTerms");
    QTest::addColumn<QString>("said"); // empty: the first page is the page typed

    QTest::newRow("a page of the book") << 500.0 << 2.0 << 7.0 << 499.0 << false << "";
    QTest::newRow("the book's last page") << 500.0 << 2.0 << 7.0 << 500.0 << false << "";
    QTest::newRow("past the book's last page, the next book")
        << 500.0 << 2.0 << 7.0 << 600.0 << false
        << "A folha inicial 600 passa da última folha do livro (500): a impressão começa no livro "
           "008, folha 002.";
    // The closing term takes sheet 500, which leaves 499 as the last page for the report. The
    // typed 500, accepted two rows above without terms, therefore moves to book 8, page 2.
    QTest::newRow("with the terms the last sheet is the closing term's")
        << 500.0 << 2.0 << 7.0 << 500.0 << true
        << "A folha inicial 500 passa da última folha do livro (499): a impressão começa no livro "
           "008, folha 002.";
    QTest::newRow("the largest page typed")
        << 500.0 << 2.0 << 1.0 << 999999999.0 << false
        << "A folha inicial 999.999.999 passa da última folha do livro (500): a impressão começa "
           "no livro 002, folha 002.";
    QTest::newRow("books that never close") << 0.0 << 2.0 << 7.0 << 999999999.0 << false << "";
    QTest::newRow("P 1: the book never changes") << 500.0 << 1.0 << 7.0 << 600.0 << false << "";
    // The message names book 001 again: with P above 2 the page is renumbered but the book stays.
    QTest::newRow("P 10: a page below P becomes P")
        << 5.0 << 10.0 << 1.0 << 7.0 << false
        << "A folha inicial 007 passa da última folha do livro (005): a impressão começa no livro "
           "001, folha 010.";
}

void tst_BookNumbering::aTypedPagePastTheBookIsSaid()
{
    QFETCH(double, N);
    QFETCH(double, P);
    QFETCH(double, book);
    QFETCH(double, page);
    QFETCH(bool, withTerms);
    QTEST(BookNumbering::typedPageMoved(book, page, N, P, withTerms), "said");
    // What is said is what the numbering prints.
    BookNumbering numbering;
    numbering.startRun(book, page);
    numbering.startReport(N, P);
    // This has to be set before page 1 is numbered, because it lowers the last usable page by one
    // and so can decide whether the very first page rolls over.
    numbering.closingTermTakesLastSheet = withTerms;
    numbering.numberPage(1);
    // firstPage() is static and gets the same inputs as the object, so the two answers come from
    // separate calls and must agree on every row, moved or not.
    const auto [firstBook, firstPage] = BookNumbering::firstPage(book, page, N, P, withTerms);
    QCOMPARE(firstBook, numbering.livro);
    QCOMPARE(firstPage, numbering.folha);
}

void tst_BookNumbering::labels_data()
{
    QTest::addColumn<double>("book");
    QTest::addColumn<double>("page");
    QTest::addColumn<QString>("bookLabel");
    QTest::addColumn<QString>("pageLabel");
    QTest::newRow("three digits at least") << 7.0 << 2.0 << "007"
                                           << "Folha: 002";
    // Book and page numbers have one form: three digits at least, thousands separated.
    QTest::newRow("four digits are separated") << 1000.0 << 1250.0 << "1.000"
                                               << "Folha: 1.250";
    QTest::newRow("the largest numbers") << 999999999.0 << 999999999.0 << "999.999.999"
                                         << "Folha: 999.999.999";
}

void tst_BookNumbering::labels()
{
    QFETCH(double, book);
    QFETCH(double, page);
    BookNumbering numbering;
    // The labels depend on the two fields alone, so they are set directly and no run is started.
    numbering.livro = book;
    numbering.folha = page;
    QTEST(numbering.bookLabel(), "bookLabel");
    QTEST(numbering.pageLabel(), "pageLabel");
    // formatted() gives the bare number, the same form as the book label; the page label puts
    // "Folha: " in front of it.
    QCOMPARE(BookNumbering::formatted(book), numbering.bookLabel());
}

// The class with Q_OBJECT lives in this .cpp, so the .moc include after the main macro is needed
// for its slots to be found and linked.
QTEST_MAIN(tst_BookNumbering)
#include "tst_booknumbering.moc"

#include "base/error.h"
#include "book/volumeterms.h"

#include <QTest>

using namespace koral;

namespace {

using Numbers = QList<std::pair<int, int>>;

// Records what reaches the device: the book's pages by their numbers, the terms by what they
// state.
class Recorder : public PageSink
{
public:
    void addPage(Page page) override { added.append(page.outline); }
    void endReport() override { added.append(QStringLiteral("end")); }
    QStringList added;
};

QString pageName(int book, int page)
{
    return QStringLiteral("%1/%2").arg(book).arg(page);
}

} // namespace

class tst_VolumeTerms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void termsAroundVolumes_data();
    void termsAroundVolumes();
    void refusedWithoutRoomForTheTerms_data();
    void refusedWithoutRoomForTheTerms();
};

void tst_VolumeTerms::termsAroundVolumes_data()
{
    QTest::addColumn<Numbers>("pages");
    QTest::addColumn<bool>("closeLast");
    QTest::addColumn<QStringList>("expected");

    // Volumes of 500 sheets: the opening term is sheet 1, the book's pages run from 2 to 499 at
    // most, and the closing term takes the sheet after the volume's last page.
    QTest::newRow("a run typed at page 2 begins the volume with its opening term")
        << Numbers { { 1, 2 }, { 1, 3 } } << false
        << QStringList { "abertura 1: 1-500", "1/2", "1/3", "end" };
    QTest::newRow("a run that carries on a volume opens nothing")
        << Numbers { { 1, 40 }, { 1, 41 } } << false << QStringList { "1/40", "1/41", "end" };
    QTest::newRow("closing at the end takes the sheet after the last page")
        << Numbers { { 3, 40 }, { 3, 41 } } << true
        << QStringList { "3/40", "3/41", "encerramento 3: 1-42", "end" };
    QTest::newRow("a rollover closes the full volume on its last sheet and opens the next")
        << Numbers { { 1, 498 }, { 1, 499 }, { 2, 2 }, { 2, 3 } } << false
        << QStringList { "1/498", "1/499", "encerramento 1: 1-500", "abertura 2: 1-500", "2/2",
                         "2/3",   "end" };
    QTest::newRow("a run typed at page 2 that rolls over and is closed makes four terms")
        << Numbers { { 7, 2 }, { 7, 499 }, { 8, 2 } } << true
        << QStringList { "abertura 7: 1-500",
                         "7/2",
                         "7/499",
                         "encerramento 7: 1-500",
                         "abertura 8: 1-3",
                         "8/2",
                         "encerramento 8: 1-3",
                         "end" };
    // Both terms of a volume printed by one run state the same sheets, those the volume has.
    QTest::newRow("a run that opens and closes its volume states its sheets in both terms")
        << Numbers { { 1, 2 }, { 1, 3 }, { 1, 4 } } << true
        << QStringList { "abertura 1: 1-5", "1/2", "1/3", "1/4", "encerramento 1: 1-5", "end" };
    QTest::newRow("a volume opened and filled by one run states all its sheets in both terms")
        << Numbers { { 1, 2 }, { 1, 499 } } << true
        << QStringList { "abertura 1: 1-500", "1/2", "1/499", "encerramento 1: 1-500", "end" };
    // (The numbering rolls over after a volume's sheet 499 only; here a shorter volume shows
    // that the opening term states what the closing term counts.)
    QTest::newRow("every volume a closing run opens states the same sheets in both terms")
        << Numbers { { 1, 498 }, { 1, 499 }, { 2, 2 }, { 2, 3 }, { 3, 2 } } << true
        << QStringList { "1/498",
                         "1/499",
                         "encerramento 1: 1-500",
                         "abertura 2: 1-4",
                         "2/2",
                         "2/3",
                         "encerramento 2: 1-4",
                         "abertura 3: 1-3",
                         "3/2",
                         "encerramento 3: 1-3",
                         "end" };
    QTest::newRow("a run that fills its volume to the last book page closes it, unasked")
        << Numbers { { 4, 498 }, { 4, 499 } } << false
        << QStringList { "4/498", "4/499", "encerramento 4: 1-500", "end" };
    QTest::newRow("the run after a full volume opens the next one at its rollover")
        << Numbers { { 5, 2 }, { 5, 3 } } << false
        << QStringList { "abertura 5: 1-500", "5/2", "5/3", "end" };
    QTest::newRow("a run without pages makes no term")
        << Numbers {} << true << QStringList { "end" };
}

void tst_VolumeTerms::termsAroundVolumes()
{
    QFETCH(Numbers, pages);
    QFETCH(bool, closeLast);
    Recorder device;
    qsizetype next = 0;
    VolumeTermsSink sink(
        device,
        closeLast,
        [&] {
            return VolumeTermsSink::PageNumbers {
                pages.at(next).first, pages.at(next).second, 500, 2
            };
        },
        [](TermContent::Kind kind, int book, int first, int last) {
            Page term;
            term.outline
                = QStringLiteral("%1 %2: %3-%4")
                      .arg(kind == TermContent::Kind::Opening ? "abertura" : "encerramento")
                      .arg(book)
                      .arg(first)
                      .arg(last);
            return QList<Page> { term };
        });
    sink.beginReport({});
    for (next = 0; next < pages.size(); ++next) {
        Page page;
        page.outline = pageName(pages.at(next).first, pages.at(next).second);
        sink.addPage(std::move(page));
    }
    sink.endReport();
    QTEST(device.added, "expected");
}

void tst_VolumeTerms::refusedWithoutRoomForTheTerms_data()
{
    QTest::addColumn<int>("pagesPerBook");
    QTest::addColumn<int>("firstPageOfNewBook");
    // Books that never close (no pages per book): a term could not state its volume's sheets.
    QTest::newRow("books that never close") << 0 << 2;
    // Sheet 1 is the opening term: a new book that starts on sheet 1 would share it, one that
    // starts on sheet 3 would leave sheet 2 out of the volume.
    QTest::newRow("a new book starting at sheet 1") << 500 << 1;
    QTest::newRow("a new book starting at sheet 3") << 500 << 3;
    // Two sheets are the two terms, with no room for a page of the book.
    QTest::newRow("volumes of two sheets") << 2 << 2;
}

void tst_VolumeTerms::refusedWithoutRoomForTheTerms()
{
    // The run stops at its first page, before anything reaches the device.
    QFETCH(int, pagesPerBook);
    QFETCH(int, firstPageOfNewBook);
    Recorder device;
    VolumeTermsSink sink(
        device,
        true,
        [&] {
            return VolumeTermsSink::PageNumbers { 1, 2, pagesPerBook, firstPageOfNewBook };
        },
        {});
    sink.beginReport({});
    QVERIFY_THROWS_EXCEPTION(Error, sink.addPage(Page()));
    QVERIFY(device.added.isEmpty());
}

QTEST_GUILESS_MAIN(tst_VolumeTerms)
#include "tst_volumeterms.moc"

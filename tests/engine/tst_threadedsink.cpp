/*
 * Checks a page sink that hands a report on to a slower device working on another thread: pages in
 * order, a limit on how many wait, the way a device's failure gets back to the caller, and what an
 * abort leaves. A recording device stands at the far end, and the feeding loop raises a counter
 * that the device lowers, so the peak shows how far the run got ahead. The first tests call the
 * sink by hand, in the order begin, pages with records, then end or abort; the last two let the
 * generator drive it. The device's plain lists are read only after the report has ended or been
 * aborted.
 */
#include "base/error.h"
#include "engine/generator.h"
#include "engine/layout.h"
#include "engine/pipeline.h"
#include "engine/threadedsink.h"

#include <QGuiApplication>
#include <QTest>

#include <atomic>
#include <thread>

using namespace koral;

namespace {

// A device that records what reaches it, can fail at a given page and can be slow, so that the
// run outpaces it.
class RecordingSink : public PageSink
{
public:
    void beginReport(const QStringList &) override { events.append(QStringLiteral("begin")); }
    void addPage(Page page) override
    {
        // fetch_sub() returns the value before the subtraction, so one more is taken off to count
        // the pages waiting behind this one: 5 before gives 4.
        const int waiting = pending.fetch_sub(1) - 1;
        // The load and the store are two steps, not one atomic update, so this relies on addPage()
        // running on one thread at a time.
        maxWaiting = std::max(maxWaiting.load(), waiting);
        if (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Thrown before the append, so the failing page is never listed: failAt 7 leaves pages 1
        // to 6. The default 0 matches no page, as feed() numbers from 1.
        if (page.absoluteNumber == failAt)
            throw Error(QStringLiteral("No space left on device"));
        pages.append(page.absoluteNumber);
    }
    void addRecord(const QStringList &values) override { records.append(values.join(u',')); }
    bool wantsRecords() const override { return records_; }
    void endReport() override { events.append(QStringLiteral("end")); }
    void abortReport() override { events.append(QStringLiteral("abort")); }

    int failAt = 0;
    bool slow = false;
    bool records_ = true;
    // Raised by feed() on the test's thread and lowered on the device's side, hence atomic.
    std::atomic<int> pending { 0 };
    std::atomic<int> maxWaiting { 0 };
    QList<int> pages;
    QStringList records;
    QStringList events;
};

// Pages the way the generator hands them over, counting those not yet taken by the device.
void feed(ThreadedSink &sink, RecordingSink &device, int pageCount)
{
    for (int number = 1; number <= pageCount; ++number) {
        Page page;
        page.absoluteNumber = number;
        // Counted before the hand-over: the other way round the device could take the page first
        // and bring the counter below zero.
        device.pending.fetch_add(1);
        sink.addPage(std::move(page));
        sink.addRecord({ QString::number(number), QStringLiteral("x") });
    }
}

} // namespace

class tst_ThreadedSink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pagesArriveInOrderAndFew();
    void deviceFailureReachesTheRun_data();
    void deviceFailureReachesTheRun();
    void abortDiscardsWhatWaits();
    void generatorStopsAtTheDevicesFailure();
    void recordsOnlyForDevicesThatWantThem_data();
    void recordsOnlyForDevicesThatWantThem();
};

void tst_ThreadedSink::pagesArriveInOrderAndFew()
{
    // A slow device: the run waits once four pages wait, so memory does not grow with the book.
    RecordingSink device;
    device.slow = true;
    ThreadedSink sink(device, 4);
    sink.beginReport({ QStringLiteral("a"), QStringLiteral("b") });
    feed(sink, device, 60);
    sink.endReport();

    QList<int> expected;
    for (int i = 1; i <= 60; ++i)
        expected.append(i);
    QCOMPARE(device.pages, expected);
    QCOMPARE(device.records.size(), 60);
    QCOMPARE(device.records.first(), QStringLiteral("1,x"));
    QCOMPARE(device.records.last(), QStringLiteral("60,x"));
    QCOMPARE(device.events, QStringList({ "begin", "end" }));
    // One above the sink's limit of four, because feed() counts a page before addPage() and so
    // includes one still held back at a full queue.
    QVERIFY2(device.maxWaiting <= 5, qPrintable(QString::number(device.maxWaiting)));
}

void tst_ThreadedSink::deviceFailureReachesTheRun_data()
{
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("failAt");
    // With at most four pages waiting, the run still has most of the 200 to hand over when page 7
    // fails.
    QTest::newRow("a failure in the middle of the book stops the run at a later page") << 200 << 7;
    // Three pages fit into the queue, so feed() may be through before the device fails;
    // endReport() is then the last call that can raise it.
    QTest::newRow("a failure at the last page is raised by the end of the report") << 3 << 3;
}

void tst_ThreadedSink::deviceFailureReachesTheRun()
{
    QFETCH(int, pageCount);
    QFETCH(int, failAt);
    RecordingSink device;
    device.failAt = failAt;
    ThreadedSink sink(device, 4);
    sink.beginReport({});
    QString message;
    // Either call may throw, depending on how far the device has got. The failed report is then
    // closed with abortReport(), so "end" must not be among the events.
    try {
        feed(sink, device, pageCount);
        sink.endReport();
    } catch (const Error &error) {
        message = error.message();
        sink.abortReport();
    }
    QCOMPARE(message, QStringLiteral("No space left on device"));
    QCOMPARE(device.events, QStringList({ "begin", "abort" }));
    QCOMPARE(device.pages.size(), failAt - 1);
}

void tst_ThreadedSink::abortDiscardsWhatWaits()
{
    RecordingSink device;
    device.slow = true;
    ThreadedSink sink(device, 8);
    sink.beginReport({});
    feed(sink, device, 20);
    sink.abortReport();
    QCOMPARE(device.events, QStringList({ "begin", "abort" }));
    // Each page takes the device at least 2 ms and up to eight may wait, so pages are still
    // outstanding when feed() returns.
    QVERIFY(device.pages.size() < 20);
    // The sink can start another report afterwards.
    sink.beginReport({});
    feed(sink, device, 2);
    sink.endReport();
    // Only the last event is compared, since the list still holds the "begin" and "abort" of the
    // first report.
    QCOMPARE(device.events.last(), QStringLiteral("end"));
}

void tst_ThreadedSink::generatorStopsAtTheDevicesFailure()
{
    // A report of many pages: the device fails at its second page; the generator raises that
    // failure and tells the device to discard the report.
    MemoryPipeline rows { { "nome" } };
    for (int i = 0; i < 400; ++i)
        rows.addRow({ QStringLiteral("linha %1").arg(i) });
    Report report { "Teste" };
    report.pageSize = QSizeF(100, 100);
    report.pipeline = &rows;
    Band *detail = report.addBand(&Report::detail, "detalhe", Band::Kind::Detail, 10);
    detail->add<DataField>("nome", QRectF(0, 0, 50, 5), "nome");

    RecordingSink device;
    device.failAt = 2;
    ThreadedSink sink(device);
    QVERIFY_THROWS_EXCEPTION(Error, generateReport(report, sink));
    QCOMPARE(device.events, QStringList({ "begin", "abort" }));
    QCOMPARE(device.pages, QList<int>({ 1 }));
}

void tst_ThreadedSink::recordsOnlyForDevicesThatWantThem_data()
{
    QTest::addColumn<bool>("wanted");
    QTest::addColumn<int>("records");
    QTest::newRow("a text device behind the thread gets every row") << true << 30;
    QTest::newRow("a device that only draws pages is spared the records") << false << 0;
}

void tst_ThreadedSink::recordsOnlyForDevicesThatWantThem()
{
    QFETCH(bool, wanted);
    QFETCH(int, records);
    MemoryPipeline rows { { "nome" } };
    for (int i = 0; i < 30; ++i)
        rows.addRow({ QStringLiteral("linha %1").arg(i) });
    Report report { "Teste" };
    report.pageSize = QSizeF(100, 100);
    report.pipeline = &rows;
    // The only field of a record, so joining the values adds no comma and the last row reads
    // "linha 29".
    report.textFileFields = { QStringLiteral("nome") };
    Band *detail = report.addBand(&Report::detail, "detalhe", Band::Kind::Detail, 10);
    detail->add<DataField>("nome", QRectF(0, 0, 50, 5), "nome");

    RecordingSink device;
    // Set before the sink is built, so the answer is in place whenever the sink asks for it.
    device.records_ = wanted;
    ThreadedSink sink(device);
    QVERIFY(generateReport(report, sink));
    QCOMPARE(device.records.size(), records);
    // The list is empty when no records are wanted, and last() needs at least one element.
    if (records > 0)
        QCOMPARE(device.records.last(), QStringLiteral("linha 29"));
}

QTEST_MAIN(tst_ThreadedSink)
#include "tst_threadedsink.moc"

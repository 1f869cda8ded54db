// The preview's page cache: a page reads back as it was added, whether it is still in memory or
// already in the temporary file, and a temporary file that fails is an error, never a lost page.

#include "base/error.h"
#include "engine/pagecache.h"

#include <QDir>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

using namespace koral;

namespace {

// Seventeen significant digits are enough to tell any two different doubles apart, so a difference
// in the last bit still shows in a failure message: 0.1 + 0.2 prints as 0.30000000000000004, not
// 0.3.
QString describe(double value)
{
    return QString::number(value, 'g', 17);
}

// The spec number goes in front because the name alone is ambiguous: an invalid QColor() and
// opaque black both give #ff000000, but print as 0:#ff000000 and 1:#ff000000. The name has eight
// bits a channel, so the verdict on equality comes from same(), never from this text.
QString describe(const QColor &color)
{
    return QString("%1:%2").arg(int(color.spec())).arg(color.name(QColor::HexArgb));
}

QString describe(const QRectF &rect)
{
    return QString("%1,%2 %3x%4")
        .arg(describe(rect.x()),
             describe(rect.y()),
             describe(rect.width()),
             describe(rect.height()));
}

QString describe(const PageCommand &command)
{
    if (const auto *text = std::get_if<TextCommand>(&command)) {
        return QString("text %1 '%2' %3 %4%5%6 %7 %8")
            .arg(describe(text->rect), text->text, text->font.family)
            .arg(describe(text->font.pointSize))
            .arg(text->font.bold ? " bold" : "")
            .arg(text->font.italic ? " italic" : "")
            .arg(text->alignment.toInt())
            .arg(describe(text->color));
    }
    if (const auto *line = std::get_if<LineCommand>(&command)) {
        return QString("line %1,%2 to %3,%4 %5 %6")
            .arg(describe(line->from.x()), describe(line->from.y()))
            .arg(describe(line->to.x()), describe(line->to.y()))
            .arg(describe(line->weightPoints), describe(line->color));
    }
    // Reached when the command is neither text nor line. std::get throws std::bad_variant_access
    // if PageCommand ever gains a fourth kind that is not handled above.
    const auto &box = std::get<RectCommand>(command);
    return QString("rect %1 fill %2 border %3 %4")
        .arg(describe(box.rect), describe(box.fill))
        .arg(box.border)
        .arg(describe(box.weightPoints));
}

// QPointF and QRectF compare loosely; a page read back must be the same to the bit.
bool same(const QPointF &a, const QPointF &b)
{
    return a.x() == b.x() && a.y() == b.y();
}

// Goes through the exact QPointF overload for the corner and compares the sides as plain doubles,
// which leaves QRectF's own tolerant == out of it.
bool same(const QRectF &a, const QRectF &b)
{
    return same(a.topLeft(), b.topLeft()) && a.width() == b.width() && a.height() == b.height();
}

bool same(const PageCommand &a, const PageCommand &b)
{
    // Must come first: once both hold the same kind, the std::get calls on b below cannot throw,
    // and only a has to be asked which kind it is.
    if (a.index() != b.index())
        return false;
    if (const auto *text = std::get_if<TextCommand>(&a)) {
        const auto &other = std::get<TextCommand>(b);
        return same(text->rect, other.rect) && text->text == other.text && text->font == other.font
               && text->alignment == other.alignment && text->color == other.color;
    }
    if (const auto *line = std::get_if<LineCommand>(&a)) {
        const auto &other = std::get<LineCommand>(b);
        return same(line->from, other.from) && same(line->to, other.to)
               && line->weightPoints == other.weightPoints && line->color == other.color;
    }
    const auto &box = std::get<RectCommand>(a);
    const auto &other = std::get<RectCommand>(b);
    return same(box.rect, other.rect) && box.fill == other.fill && box.border == other.border
           && box.weightPoints == other.weightPoints;
}

// Empty when the pages are the same in every field; otherwise the first difference.
QString difference(const Page &expected, const Page &actual)
{
    if (actual.absoluteNumber != expected.absoluteNumber)
        return QString("page number %1, not %2")
            .arg(actual.absoluteNumber)
            .arg(expected.absoluteNumber);
    // The sides are compared one by one because QSizeF's == is tolerant too.
    if (actual.sizeMm.width() != expected.sizeMm.width()
        || actual.sizeMm.height() != expected.sizeMm.height())
        return QString("size %1x%2")
            .arg(describe(actual.sizeMm.width()), describe(actual.sizeMm.height()));
    // QString's == takes a null and an empty string as equal, so a page added with a null outline
    // passes if it reads back with an empty one. The same goes for the section and for the texts
    // of the commands.
    if (actual.outline != expected.outline)
        return QString("outline '%1', not '%2'").arg(actual.outline, expected.outline);
    if (actual.section != expected.section)
        return QString("section '%1', not '%2'").arg(actual.section, expected.section);
    // Besides naming the difference, this keeps the loop below in range, as it uses one index for
    // both lists.
    if (actual.commands.size() != expected.commands.size())
        return QString("%1 commands, not %2")
            .arg(actual.commands.size())
            .arg(expected.commands.size());
    for (qsizetype i = 0; i < expected.commands.size(); ++i) {
        if (!same(expected.commands.at(i), actual.commands.at(i))) {
            return QString("command %1 is\n  %2\nnot\n  %3")
                .arg(i)
                .arg(describe(actual.commands.at(i)), describe(expected.commands.at(i)));
        }
    }
    return {};
}

// The files this process has open in a folder, named or not (the cache's has no name where the
// system allows it); -1 where the system does not tell.
int openFilesIn(const QString &folder)
{
    // Linux keeps one symbolic link here for each open descriptor of the process. The link of a
    // file without a name still starts with its folder's path, so it is counted like any other.
    const QDir descriptors("/proc/self/fd");
    if (!descriptors.exists())
        return -1;
    int count = 0;
    // QDir::System is needed for links whose target is no existing path, such as those of sockets,
    // pipes and files without a name; QDir leaves broken links out otherwise.
    for (const QString &descriptor : descriptors.entryList(QDir::AllEntries | QDir::System)) {
        char target[4096];
        // readlink writes no terminating zero and returns the length, or -1 on failure. A
        // descriptor that was open only while the folder was being listed is gone by now, fails
        // here and is passed over.
        const ssize_t size = readlink(
            QFile::encodeName(descriptors.filePath(descriptor)).constData(), target, sizeof target);
        // The slash keeps a sibling folder out: for /tmp/a, the file /tmp/ab/x must not count.
        if (size > 0 && QString::fromLocal8Bit(target, size).startsWith(folder + '/'))
            ++count;
    }
    return count;
}

// The colour is left at TextCommand's default; a test that needs another one sets it on the
// result.
TextCommand text(const QRectF &rect, const QString &text, Qt::Alignment alignment = Qt::AlignLeft)
{
    TextCommand command;
    command.rect = rect;
    command.text = text;
    command.font = FontSpec { "Arial", 6 };
    command.alignment = alignment;
    return command;
}

// A page like the book's, its texts its own: a header and rows of short fields between rules.
Page bookPage(int number)
{
    // Everything on the page follows from number, so a test need not keep the pages it adds: it
    // calls this again with the same number and compares. A page has 122 commands: the title, 20
    // rows of four texts and two lines, and the closing rectangle.
    Page page;
    page.absoluteNumber = number;
    page.sizeMm = QSizeF(297, 210);
    // Padded to three digits, so page 7 gives "Livro 001 Folha 007"; longer numbers are not cut.
    page.outline = QString("Livro 001 Folha %1").arg(number, 3, 10, QChar('0'));
    TextCommand title
        = text(QRectF(6.35, 7.35, 284.3, 6), "Registro de Entradas", Qt::AlignHCenter);
    title.font = FontSpec { "Arial", 12, true };
    page.commands.append(title);
    for (int row = 0; row < 20; ++row) {
        const double top = 26.35 + row * 6.5;
        page.commands.append(text(QRectF(8.35, top, 16, 3), "15/01/2026"));
        page.commands.append(text(QRectF(26.35, top, 16, 3), "NFE"));
        // No two pages share a supplier: page 1 has numbers 20 to 39, page 2 has 40 to 59. The
        // date and "NFE" above are the opposite, the same on each row of each page.
        page.commands.append(
            text(QRectF(44.35, top, 60, 3), QString("Fornecedor %1 Ltda").arg(number * 20 + row)));
        // The value is different on each row and page too: page 1 starts at "7,00" and its row 12
        // gives "19,12".
        page.commands.append(
            text(QRectF(136.35, top, 25, 3),
                 QString("%1,%2").arg(number * 7 + row).arg(row % 100, 2, 10, QChar('0')),
                 Qt::AlignRight));
        page.commands.append(LineCommand { QPointF(6.35, top), QPointF(6.35, top + 6.5) });
        page.commands.append(LineCommand { QPointF(290.65, top), QPointF(290.65, top + 6.5) });
    }
    page.commands.append(
        RectCommand { QRectF(6.35, 198.65, 284.3, 5), QColor(192, 192, 192), false });
    return page;
}

} // namespace

class tst_PageCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data();
    void init();
    void pageReadsBackAsAdded_data();
    void pageReadsBackAsAdded();
    void pagingBackAndForthOverManyPages();
    void temporaryFileGoesWithThePages();
    void failingTemporaryFile_data();
    void failingTemporaryFile();

private:
    // Declared before the cache so that it is destroyed after it: the cache lets go of its file
    // before the folder is removed.
    QTemporaryDir m_folder;
    std::unique_ptr<PageCache> m_cache;
};

// Global data: QtTest runs each test function once for each of these rows, and combines them with
// the function's own rows. The eight pages of pageReadsBackAsAdded therefore make sixteen runs.
void tst_PageCache::initTestCase_data()
{
    QTest::addColumn<qint64>("memoryBound");
    QTest::newRow("kept in memory") << PageCache::DefaultMemoryBound;
    // No byte stays in memory: every page is read back from the file.
    QTest::newRow("moved to the temporary file") << qint64(0);
}

// Runs before each test function and each of its data rows, so no page, bound or folder set by one
// run reaches the next.
void tst_PageCache::init()
{
    QFETCH_GLOBAL(qint64, memoryBound);
    QVERIFY(m_folder.isValid());
    m_cache = std::make_unique<PageCache>();
    m_cache->setMemoryBound(memoryBound);
    m_cache->setTemporaryFolder(m_folder.path());
}

void tst_PageCache::pageReadsBackAsAdded_data()
{
    QTest::addColumn<Page>("page");
    const QRectF box(10, 20, 50, 4);

    Page texts;
    texts.absoluteNumber = 7;
    texts.sizeMm = QSizeF(210, 297);
    // The null and the empty string stand side by side; as == holds between them, the row asks
    // only that both come back empty.
    for (const QString &content : { QString("Ação de ICMS-ST — Ñandú ü é"),
                                    QString(),
                                    QString(""),
                                    QString("日本語 and 😀"),
                                    QString("Ação de ICMS-ST — Ñandú ü é"), // told once, then named
                                    QString("tab\tand\nnewline") })
        texts.commands.append(text(box, content));
    QTest::newRow("accented, empty, wide and repeated texts keep every character") << texts;

    Page alignments;
    alignments.absoluteNumber = 1;
    alignments.sizeMm = QSizeF(210, 297);
    // The single flags are wrapped in Qt::Alignment because a braced list in a loop needs one type
    // for all its elements, and flags joined by | already have that type.
    for (const Qt::Alignment alignment : { Qt::Alignment(Qt::AlignLeft),
                                           Qt::Alignment(Qt::AlignRight),
                                           Qt::Alignment(Qt::AlignHCenter),
                                           Qt::Alignment(Qt::AlignJustify),
                                           Qt::AlignTop | Qt::AlignLeft,
                                           Qt::AlignVCenter | Qt::AlignRight,
                                           Qt::AlignBottom | Qt::AlignHCenter,
                                           Qt::Alignment(Qt::AlignCenter),
                                           Qt::Alignment(Qt::AlignCenter) })
        alignments.commands.append(text(box, "x", alignment));
    QTest::newRow("every alignment, and the same one twice") << alignments;

    Page fonts;
    fonts.absoluteNumber = 2;
    fonts.sizeMm = QSizeF(297, 210);
    // The last font equals the first, so the page returns to one already used after four others.
    const QList<FontSpec> fontList { { "Arial", 8 },
                                     { "Arial", 8, true },
                                     { "Arial", 8, false, true },
                                     { "Arial", 6.5, true, true },
                                     { "Courier New", 10 },
                                     { "Arial", 8 } };
    // QColor's == compares the spec as well as the channels, so the HSV colour fails if it comes
    // back as RGB. The invalid and the transparent colour must stay distinct, and the channels 1,
    // 2, 3, 4 of 65535 would all be lost if rounded to eight bits.
    const QList<QColor> colors { Qt::black,
                                 QColor(255, 0, 0, 128),
                                 QColor(),
                                 QColor(Qt::transparent),
                                 QColor::fromHsv(120, 200, 100),
                                 QColor::fromRgba64(1, 2, 3, 4),
                                 Qt::black };
    for (int i = 0; i < fontList.size(); ++i) {
        TextCommand command = text(box.translated(0, i * 5), "fonte");
        command.font = fontList.at(i);
        command.color = colors.at(i);
        fonts.commands.append(command);
    }
    QTest::newRow("fonts and colours that change from text to text and come back") << fonts;

    Page lines;
    lines.absoluteNumber = 3;
    lines.sizeMm = QSizeF(297, 210);
    // The first line leaves weight and colour at their defaults and the third only the colour; the
    // last has no length, no weight and an invalid colour.
    lines.commands = { LineCommand { QPointF(6.35, 20), QPointF(290.65, 20) },
                       LineCommand { QPointF(6.35, 20), QPointF(6.35, 198.65), 0.75, Qt::red },
                       LineCommand { QPointF(10, 10), QPointF(50.5, 80.25), 2 },
                       LineCommand { QPointF(0, 0), QPointF(0, 0), 0, QColor() } };
    QTest::newRow("lines across, down, slanted and of no length, with weights and colours")
        << lines;

    Page rects;
    rects.absoluteNumber = 4;
    rects.sizeMm = QSizeF(297, 210);
    // The text between the rectangles makes the kind of command change and change back within one
    // page.
    rects.commands = { RectCommand { QRectF(6.35, 198.65, 284.3, 5), QColor(192, 192, 192), false },
                       RectCommand { QRectF(10, 10, 20, 20), QColor(), true },
                       RectCommand { QRectF(10, 40, 20, 20), QColor(), true, 1.5 },
                       RectCommand { QRectF(10, 70, 20, 20), Qt::yellow, true, 1.5 },
                       text(box, "entre retângulos"),
                       RectCommand { QRectF(-5, -5, 0, 0), QColor(192, 192, 192), false } };
    QTest::newRow("rectangles with and without fill and border") << rects;

    Page numbers;
    numbers.absoluteNumber = 5;
    numbers.sizeMm = QSizeF(1.0 / 3, 1e-9);
    // std::nextafter gives the double just above 26.35, which would come back as 26.35 from
    // anything rounded to thousandths; 1e-300 and the smallest denormal do not fit a float. NaN
    // cannot be used here, since it never equals itself and same() would always fail.
    numbers.commands = {
        text(QRectF(std::nextafter(26.35, 30.0), -5.25, 1e15, 2.0 / 3), "frações"),
        text(QRectF(-0.001, 0.0005, std::numeric_limits<double>::max(), 0.1 + 0.2), "extremos"),
        LineCommand { QPointF(std::numeric_limits<double>::infinity(), 1e-300),
                      QPointF(-123456.789, 0.125),
                      std::numeric_limits<double>::denorm_min() },
    };
    QTest::newRow("numbers that are no whole thousandth of a millimetre keep every bit") << numbers;

    // The outline still says folha 002 while the page number becomes 1234567, so the one cannot
    // pass by being derived from the other.
    Page summary = bookPage(2);
    summary.absoluteNumber = 1234567;
    summary.section = "Resumo por Estado de Origem";
    QTest::newRow("the first page of a summary keeps its outline and section") << summary;

    Page empty;
    QTest::newRow("a page without commands, number or size") << empty;
}

void tst_PageCache::pageReadsBackAsAdded()
{
    QFETCH(Page, page);
    PageCache &cache = *m_cache;
    // Among other pages, whose fonts, colours and strings come before and after its own.
    cache.addPage(bookPage(1));
    // Lands at index 1, in the place of bookPage(2). For the others the index is the number less
    // one: bookPage(10) is at index 9.
    cache.addPage(page);
    for (int number = 3; number <= 10; ++number)
        cache.addPage(bookPage(number));
    QCOMPARE(cache.pageCount(), 10);
    // Read twice: once decoded anew, once as it was last decoded.
    for (int pass = 0; pass < 2; ++pass) {
        // Comparing the text with an empty string, rather than checking a bool, makes a failure
        // print what differs.
        QCOMPARE(difference(page, cache.page(1)), QString());
        QCOMPARE(difference(bookPage(1), cache.page(0)), QString());
        QCOMPARE(difference(bookPage(10), cache.page(9)), QString());
    }
    // The few pages kept decoded have gone since: the page is decoded again.
    for (int index = 2; index < 10; ++index)
        cache.page(index);
    QCOMPARE(difference(page, cache.page(1)), QString());
}

void tst_PageCache::pagingBackAndForthOverManyPages()
{
    QFETCH_GLOBAL(qint64, memoryBound);
    PageCache &cache = *m_cache;
    const int count = 400;
    // Lowers the bound so that 400 pages overflow it in both global rows: at most 65536 bytes in
    // the first, still 0 in the second, where no page may be left in memory after any addPage.
    const qint64 bound = std::min(memoryBound, qint64(64 * 1024));
    cache.setMemoryBound(bound);
    cache.beginReport({});
    qint64 mostInMemory = 0;
    for (int number = 1; number <= count; ++number) {
        cache.addPage(bookPage(number));
        mostInMemory = std::max(mostInMemory, cache.bytesInMemory());
    }
    cache.endReport();
    QCOMPARE(cache.pageCount(), count);
    // However many pages, the memory they take stays within the bound.
    QVERIFY2(mostInMemory <= bound, qPrintable(QString::number(mostInMemory)));
    // Without this the reads below could pass with no page ever having gone to the file.
    QVERIFY(cache.bytesInFile() > 0);

    QList<int> order;
    for (int index = 0; index < count; ++index)
        order.append(index); // forwards
    for (int index = count - 1; index >= 0; --index)
        order.append(index); // and back
    // 37 and 400 have no common factor, so each index comes up once: 0, 37, 74 and so on to 370,
    // then 7, 44. With the two runs above, that makes 1200 reads.
    for (int step = 0; step < count; ++step)
        order.append(step * 37 % count); // jumping about
    for (const int index : std::as_const(order)) {
        // The :: is needed because the local variable hides the function of the same name.
        const QString difference = ::difference(bookPage(index + 1), cache.page(index));
        QVERIFY2(difference.isEmpty(),
                 qPrintable(QString("page %1: %2").arg(index + 1).arg(difference)));
    }
}

void tst_PageCache::temporaryFileGoesWithThePages()
{
    QFETCH_GLOBAL(qint64, memoryBound);
    const QString folder = m_folder.path();
    if (openFilesIn(folder) < 0)
        QSKIP("the system does not list the open files");
    auto fill = [&] {
        for (int number = 1; number <= 5; ++number)
            m_cache->addPage(bookPage(number));
    };
    // With a bound of 0 the pages need the file, so one descriptor is open; under the default
    // bound five pages are expected to fit in memory, with no file opened at all.
    const int whileKept = memoryBound == 0 ? 1 : 0;

    fill();
    QCOMPARE(openFilesIn(folder), whileKept);
    m_cache->clear();
    QCOMPARE(m_cache->pageCount(), 0);
    QCOMPARE(openFilesIn(folder), 0);

    fill();
    QCOMPARE(openFilesIn(folder), whileKept);
    // A new run starts with no pages.
    m_cache->beginReport({});
    QCOMPARE(m_cache->pageCount(), 0);
    QCOMPARE(openFilesIn(folder), 0);

    fill();
    QCOMPARE(openFilesIn(folder), whileKept);
    // Destroying the cache must close the file just as clear() and beginReport() do. m_cache is
    // null from here until the next init().
    m_cache.reset();
    QCOMPARE(openFilesIn(folder), 0);
    // Nothing is left behind under a name either.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
}

void tst_PageCache::failingTemporaryFile_data()
{
    // The first column picks the branch in the test; the second is the start of the expected
    // message, its %1 filled in there with the folder in use.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    QTest::newRow("a folder that does not exist cannot take the file")
        << "no folder"
        << "Não foi possível criar o arquivo temporário das páginas da "
           "visualização na pasta %1";
    // The file may grow no further, as on a full disk.
    QTest::newRow("a full disk stops the writing")
        << "full disk"
        << "Não foi possível gravar as páginas da visualização no arquivo "
           "temporário da pasta %1";
}

void tst_PageCache::failingTemporaryFile()
{
    QFETCH_GLOBAL(qint64, memoryBound);
    if (memoryBound != 0)
        QSKIP("only pages on their way to the file meet it");
    QFETCH(QString, failure);
    QFETCH(QString, message);
    PageCache &cache = *m_cache;
    rlimit fileSize {};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &fileSize) == 0);
    const rlimit unlimited = fileSize;
    // The limit and the signal belong to the whole process, and a failing QVERIFY or QCOMPARE
    // returns at once, so only a guard puts them back on each way out. Later tests would otherwise
    // run under the lowered limit.
    const auto restore = qScopeGuard([&] {
        setrlimit(RLIMIT_FSIZE, &unlimited);
        std::signal(SIGXFSZ, SIG_DFL);
    });

    if (failure == "no folder") {
        const QString missing = QDir(m_folder.path()).filePath("nao-existe");
        cache.setTemporaryFolder(missing);
        message = message.arg(QDir::toNativeSeparators(missing));
    } else {
        // These three pages get the file opened and give bytesInFile() a size to set the limit
        // from.
        for (int number = 1; number <= 3; ++number)
            cache.addPage(bookPage(number));
        message = message.arg(QDir::toNativeSeparators(m_folder.path()));
        // Room for a part of the next page only.
        std::signal(SIGXFSZ, SIG_IGN);
        // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error
        // instead, so it has to be ignored before the limit drops. Only the soft limit is lowered,
        // since a process without privileges could not raise the hard one again.
        fileSize.rlim_cur = rlim_t(cache.bytesInFile() + 100);
        QVERIFY(setrlimit(RLIMIT_FSIZE, &fileSize) == 0);
    }
    // 0 for the missing folder, 3 for the full disk, so the page that fails is number 1 or number
    // 4.
    const int before = cache.pageCount();

    QString raised;
    try {
        cache.addPage(bookPage(before + 1));
    } catch (const Error &error) {
        raised = error.message();
    }
    // If addPage throws nothing, raised stays empty and this fails too. Only the start is
    // compared, which leaves room for further detail after the folder.
    QVERIFY2(raised.startsWith(message), qPrintable(raised));

    // No page is lost: those added before and the one that failed read back whole, and once the
    // file can grow again the pages go on.
    setrlimit(RLIMIT_FSIZE, &unlimited);
    // Matters after the missing folder, which would fail again; after the full disk it names the
    // same folder as before.
    cache.setTemporaryFolder(m_folder.path());
    cache.addPage(bookPage(before + 2));
    // The page whose addPage threw counts as added: after the full disk, 3 pages, the failed one
    // and this one make 5.
    QCOMPARE(cache.pageCount(), before + 2);
    // With a bound of 0 the page that failed may not stay behind in memory; it must have reached
    // the file along with the new one.
    QCOMPARE(cache.bytesInMemory(), 0);
    for (int index = 0; index < cache.pageCount(); ++index)
        QCOMPARE(difference(bookPage(index + 1), cache.page(index)), QString());
}

// The moc output is included below because the Q_OBJECT class is declared in a source file and not
// in a header.
QTEST_MAIN(tst_PageCache)
#include "tst_pagecache.moc"

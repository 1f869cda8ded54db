// The PDF and text-file devices, read back with the tools a person would use.

#include "base/error.h"
#include "engine/filedevices.h"
#include "engine/generator.h"
#include "engine/layout.h"
#include "engine/pipeline.h"
#include "engine/threadedsink.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace koral;

namespace {

// Pages of rows with a header that numbers them; a failure can be planted on a page.
struct SmallReport
{
    // Declared before the report that points at it, so it is destroyed after it.
    MemoryPipeline rows { { "documento", "emitente", "valor" } };
    Report report { "Livro" };
    // The first page is number 1, so 0 plants no failure.
    int failOnPage = 0;

    // The default 70 rows run onto a second page; 250 rows make five. The header's lambda holds
    // this object's address and the report points at its rows, so it must stay where it was built.
    explicit SmallReport(int rowCount = 70)
    {
        report.pipeline = &rows;
        Band *header = report.addBand(&Report::pageHeader, "cabecalho", Band::Kind::PageHeader, 12);
        header->add<Label>("titulo",
                           QRectF(0, 1, 197, 6),
                           "Registro de Entradas",
                           FontSpec { "Arial", 12, true },
                           Qt::AlignHCenter);
        auto *folha = header->add<Label>("folha", QRectF(150, 7, 40, 4), QString());
        // Runs each time the header prints, so every page gets its own number, padded to three
        // digits: page 2 reads "Folha: 002". A planted failure is thrown from here, out of the
        // middle of generateReport.
        header->beforePrint = [this, folha] {
            if (report.absolutePageNumber == failOnPage)
                throw Error(QStringLiteral("falha na página %1").arg(failOnPage));
            folha->caption
                = QStringLiteral("Folha: %1").arg(report.absolutePageNumber, 3, 10, QChar(u'0'));
        };
        Band *detail = report.addBand(&Report::detail, "detalhe", Band::Kind::Detail, 5);
        detail->add<DataField>("documento", QRectF(0, 0, 30, 4), "documento");
        detail->add<DataField>("emitente", QRectF(40, 0, 80, 4), "emitente");
        auto *valor = detail->add<DataField>(
            "valor", QRectF(130, 0, 40, 4), "valor", FontSpec {}, Qt::AlignRight);
        // The mask is written with a comma for thousands and a point for decimals, but prints the
        // other way round: 1000.5 comes out as 1.000,50, which the tests look for.
        valor->numberMask = "#,0.00;(#,0.00)";
        // The columns of the text file, in this order; its first line repeats these names.
        report.textFileFields = { "documento", "emitente", "valor" };
        // The tab in the name is also the text file's separator, so a device that copied it as it
        // is would turn three columns into four. The accented letters show whether the encoding
        // survives in both kinds of file.
        for (int i = 1; i <= rowCount; ++i)
            rows.addRow({ i, QStringLiteral("Fornecedor Ação %1\tLtda").arg(i), i * 1000.5 });
    }
};

// Passes pages on with the outline entries a book's layout gives them: one per page, and a
// section title on the page where a titled part starts.
class Outlined : public PageSink
{
public:
    Outlined(PageSink &target, int sectionPage)
        : m_target(target)
        , m_sectionPage(sectionPage)
    { }
    void beginReport(const QStringList &fields) override { m_target.beginReport(fields); }
    // The page arrives by value, so it can be changed here and then moved on without touching the
    // caller's.
    void addPage(Page page) override
    {
        // The entry's number is one above the page's own: page 1 gets "Livro 001 Folha 002", as
        // outlineAndTitle expects.
        page.outline
            = QStringLiteral("Livro 001 Folha %1").arg(page.absoluteNumber + 1, 3, 10, QChar(u'0'));
        if (page.absoluteNumber == m_sectionPage)
            page.section = QStringLiteral("Demonstrativo de Entradas por UF");
        m_target.addPage(std::move(page));
    }
    void addRecord(const QStringList &values) override { m_target.addRecord(values); }
    // Both endings are passed on, so the device behind sees the same end or abort as it would
    // without this wrapper.
    void endReport() override { m_target.endReport(); }
    void abortReport() override { m_target.abortReport(); }

private:
    // Not owned: the target must outlive this object.
    PageSink &m_target;
    int m_sectionPage;
};

// Gives the program's standard output as UTF-8 text, without its error output, after waiting at
// most 60 seconds. The exit code is written only when the caller passes a place for it.
QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A failed QVERIFY here records the failure and leaves this helper alone; the calling test goes
// on. An existing file is emptied first, and the contents are flushed when the QFile is destroyed
// on return.
void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// A file that cannot be opened gives a text of its own, so that a missing file and an empty one
// compare differently.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Any kind other than "pdf" gives the text device.
std::unique_ptr<PageSink> device(const QString &kind, const QString &path)
{
    if (kind == u"pdf")
        return std::make_unique<PdfDevice>(path, QStringLiteral("Livro"));
    return std::make_unique<TextFileDevice>(path);
}

// Every entry of the folder, hidden ones included.
QStringList entries(const QString &folder)
{
    // System entries take in the FIFO and broken links. The order by name puts a temporary file,
    // with its leading dot, before the target, and the tests that call first() and last() on this
    // list count on that.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The temporary name of a target whose name is too long for ".NAME.XXXXXX".
QString shortTemporary(const QByteArray &name, const char *letters)
{
    // Two characters, 16 hex digits and a "~" make 19, and six letters bring it to 25 however long
    // the target's name is. The hash is taken over the encoded bytes of the name, not over its
    // characters. Empty letters give just the fixed part.
    return QStringLiteral(".~%1~%2").arg(
        QString::fromLatin1(
            QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex().left(16)),
        QLatin1String(letters));
}

// Makes the devices write as on a file system without unnamed files (O_TMPFILE): under a
// temporary name beside the target.
class NamedTemporaries
{
public:
    // The switch is an environment variable, shared by the whole process, so the tests make this
    // object before the device it is meant for.
    explicit NamedTemporaries(bool named) { set(named); }
    // Removes the variable instead of putting an earlier value back, so two of these objects must
    // not be nested.
    ~NamedTemporaries() { set(false); }
    // Static, so that liveWriterKeepsItsTemporaryFile can change the mode while another run is
    // under way.
    static void set(bool named)
    {
        if (named)
            qputenv("KORAL_TEST_NAMED_TEMPORARY", "1");
        else
            qunsetenv("KORAL_TEST_NAMED_TEMPORARY");
    }
};

// A sink that is one of the devices, alone or behind the thread the tool puts the PDF on.
struct HookedDevice
{
    std::unique_ptr<PageSink> file;
    // Declared after the device it writes to, so it is destroyed first, while that device still
    // exists.
    std::unique_ptr<ThreadedSink> threaded;

    // The hook is set while the concrete type is still known; afterwards the device is held only
    // as a PageSink. Every kind but "text" is a PDF, and only "pdf behind a thread" adds the
    // ThreadedSink.
    HookedDevice(const QString &kind, const QString &path, PdfDevice::BeforePublish hook)
    {
        if (kind == u"text") {
            auto text = std::make_unique<TextFileDevice>(path);
            text->setBeforePublish(std::move(hook));
            file = std::move(text);
        } else {
            auto pdf = std::make_unique<PdfDevice>(path, QStringLiteral("Livro"));
            pdf->setBeforePublish(std::move(hook));
            file = std::move(pdf);
            if (kind == u"pdf behind a thread")
                threaded = std::make_unique<ThreadedSink>(*file);
        }
    }
    PageSink &sink() { return threaded ? *threaded : *file; }
};

// Lowers the largest file this process may write, as a full disk would stop it; the signal
// that would end the process is ignored, so that the write fails with EFBIG instead.
class FileSizeLimit
{
public:
    // The limit holds for the whole process, not just for the device, so this object should live
    // only as long as the run it is meant to stop.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Ignored before the limit goes down, so that no write in between can meet the limit with
        // the signal still deadly.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_old;
        // Only the soft limit changes. An ordinary process may raise that again up to the hard
        // limit, which the destructor depends on.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        // The limit goes back up before the handler returns; the other way round, a write in
        // between could end the process.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

// Each test makes a temporary folder of its own, so none sees another's files. A slot ending in
// _data supplies the rows for the slot of the same name, which runs once per row.
class tst_FileDevices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pdfReadsBack();
    void outlineAndTitle();
    void interruptedRunKeepsTheOldFile_data();
    void interruptedRunKeepsTheOldFile();
    void refusedTargets_data();
    void refusedTargets();
    void failedWriteStopsTheRun_data();
    void failedWriteStopsTheRun();
    void textFileHasOneLinePerRow();
    void beforePublish_data();
    void beforePublish();
    void staleTemporaryFiles_data();
    void staleTemporaryFiles();
    void liveWriterKeepsItsTemporaryFile_data();
    void liveWriterKeepsItsTemporaryFile();
    void namesUpToTheLongest_data();
    void namesUpToTheLongest();
    void fileLeftWholeTakesItsName_data();
    void fileLeftWholeTakesItsName();
};

void tst_FileDevices::pdfReadsBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("livro.pdf");
    SmallReport book;
    PdfDevice pdf(path, "Registro de Entradas");
    QVERIFY(generateReport(book.report, pdf));
    QCOMPARE(pdf.pagesWritten(), 2);

    // The options -f and -l limit the text to one page, and the last "-" sends it to standard
    // output, where run() picks it up.
    const QString first = run("pdftotext", { "-layout", "-f", "1", "-l", "1", path, "-" });
    QVERIFY2(first.contains("Registro de Entradas") && first.contains("Folha: 001"),
             qPrintable(first));
    // The name is found up to its number, so it does not matter how the tab before "Ltda" comes
    // out in the extracted text.
    QVERIFY(first.contains("Fornecedor Ação 1 Ltda") || first.contains("Fornecedor Ação 1"));
    QVERIFY(first.contains("1.000,50"));
    const QString second = run("pdftotext", { "-layout", "-f", "2", "-l", "2", path, "-" });
    // The value of the last row, 70 × 1000.5, shows that the rows run on to the end of the second
    // page.
    QVERIFY2(second.contains("Folha: 002") && second.contains("70.035,00"), qPrintable(second));
    QVERIFY(!second.contains("Folha: 001"));

    // Fonts embedded, a clean file.
    const QStringList fonts = run("pdffonts", { path }).split(u'\n').mid(2, -1);
    // Checked first, because the loop below would also pass with no font listed. The filter drops
    // blank lines; the two heading lines of pdffonts are cut off above.
    QVERIFY(!fonts.filter(QRegularExpression("\\S")).isEmpty());
    // The encoding column is followed by the one that says whether the font is embedded.
    for (const QString &font : fonts.filter(QRegularExpression("\\S")))
        QVERIFY2(font.contains(QRegularExpression("Identity-H\\s+yes\\b")),
                 qPrintable(font)); // embedded
    // Starts at a value that is not success. qpdf ends with 0 only when it finds neither errors
    // nor warnings.
    int status = -1;
    run("qpdf", { "--check", path }, &status);
    QCOMPARE(status, 0);
    // A new file gets the usual permissions, not those of a private temporary file.
    QVERIFY(QFileInfo(path).permissions().testFlag(QFileDevice::ReadOther));
}

// Writes the same 250 rows twice, once directly and once through Outlined, so that the text of
// both files can be compared: the outline must not change what the pages show.
void tst_FileDevices::outlineAndTitle()
{
    QTemporaryDir dir;
    const QString plainPath = dir.filePath("sem-indice.pdf");
    const QString path = dir.filePath("livro.pdf");
    // The accent and the long dash lie outside ASCII, so the title reads back whole only if the
    // PDF stores it in a suitable encoding.
    const QString title = "Registro de Entradas 03/2026 – Indústria Teste Ltda";
    SmallReport plainBook(250);
    PdfDevice plain(plainPath, title);
    QVERIFY(generateReport(plainBook.report, plain));
    SmallReport book(250);
    PdfDevice pdf(path, title);
    // Page 5 is the last of the book, so the section's entry must come between those of pages 4
    // and 5.
    Outlined outlined(pdf, 5);
    QVERIFY(generateReport(book.report, outlined));
    QCOMPARE(pdf.pagesWritten(), 5);

    // The title is escaped because it is used inside a pattern, and the line break at the end
    // rejects a title with something added to it.
    QVERIFY2(
        run("pdfinfo", { path })
            .contains(QRegularExpression("Title:\\s+" + QRegularExpression::escape(title) + "\n")),
        qPrintable(run("pdfinfo", { path })));
    int status = -1;
    const QString check = run("qpdf", { "--check", path }, &status);
    QVERIFY2(status == 0, qPrintable(check));
    // The outline adds nothing to what the pages show.
    QCOMPARE(run("pdftotext", { "-layout", path, "-" }),
             run("pdftotext", { "-layout", plainPath, "-" }));

    // One entry per page, the section's entry before the page it starts on; the viewer opens
    // with the outline shown.
    const QJsonObject json
        = QJsonDocument::fromJson(
              run("qpdf", { "--json=2", "--json-key=outlines", "--json-key=qpdf", path }).toUtf8())
              .object();
    QStringList entries;
    // Walks the top level of the outline and no deeper, so the section and the pages must be
    // siblings to match: five pages and one section give six entries.
    for (const QJsonValue &item : json.value("outlines").toArray()) {
        const QJsonObject entry = item.toObject();
        entries.append(entry.value("title").toString() + " -> "
                       + QString::number(entry.value("destpageposfrom1").toInt()));
    }
    QCOMPARE(entries,
             (QStringList { "Livro 001 Folha 002 -> 1",
                            "Livro 001 Folha 003 -> 2",
                            "Livro 001 Folha 004 -> 3",
                            "Livro 001 Folha 005 -> 4",
                            "Demonstrativo de Entradas por UF -> 5",
                            "Livro 001 Folha 006 -> 5" }));
    // In version 2 of qpdf's JSON the first element of this array describes the file and the
    // second holds its objects.
    const QJsonObject objects = json.value("qpdf").toArray().at(1).toObject();
    bool pageMode = false;
    // The catalog has no fixed object number, so it is found by its type. If there is none,
    // pageMode stays false and the test fails.
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject value = it.value().toObject().value("value").toObject();
        if (value.value("/Type").toString() == "/Catalog")
            pageMode = value.value("/PageMode").toString() == "/UseOutlines";
    }
    QVERIFY(pageMode);
}

void tst_FileDevices::interruptedRunKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("cancel"); // else a failure
    for (const char *kind : { "pdf", "text" }) {
        QTest::addRow("%s: cancelled after the first page", kind) << kind << true;
        QTest::addRow("%s: failed on the second page", kind) << kind << false;
    }
}

// A run stopped midway must leave the target as it was. The two ways of stopping reach the caller
// differently: a cancel makes generateReport return false, a failure comes out as an Error.
void tst_FileDevices::interruptedRunKeepsTheOldFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, cancel);
    QTemporaryDir dir;
    const QString path = dir.filePath("livro");
    writeFile(path, "anterior");
    SmallReport book(200);
    GenerateOptions options;
    if (cancel)
        options.progress = [](int done) {
            // False asks the run to stop: once one page is done, 1 < 1 no longer holds.
            return done < 1;
        };
    else
        book.failOnPage = 2;
    const std::unique_ptr<PageSink> output = device(kind, path);
    if (cancel) {
        QVERIFY(!generateReport(book.report, *output, options));
    } else {
        QVERIFY_THROWS_EXCEPTION(Error, generateReport(book.report, *output, options));
    }
    QCOMPARE(readFile(path), QByteArray("anterior"));
    // Looked at while the device still exists, so a named temporary file must be gone by the end
    // of the run, not just when the device is destroyed. Hidden files are listed because a
    // temporary name starts with a dot.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "livro" });
}

void tst_FileDevices::refusedTargets_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");
    for (const char *kind : { "pdf", "text" }) {
        QTest::addRow("%s: a FIFO would leave its reader waiting", kind) << kind << "fifo"
                                                                         << "FIFO";
        QTest::addRow("%s: a link to a device would replace the device", kind) << kind << "null"
                                                                               << "dispositivo";
        QTest::addRow("%s: a folder is no file", kind) << kind << "pasta"
                                                       << "pasta";
        QTest::addRow("%s: a folder that does not exist is named", kind) << kind << "nao/existe.pdf"
                                                                         << "a pasta";
    }
}

// Sets up the three odd targets in every row and writes to the one the row names; the fourth
// target lies in a folder that is not made. The refusal must name the full path and give the
// reason.
void tst_FileDevices::refusedTargets()
{
    QFETCH(QString, kind);
    QFETCH(QString, target);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600) == 0);
    QVERIFY(QFile::link("/dev/null", dir.filePath("null")));
    QVERIFY(QDir(dir.path()).mkdir("pasta"));
    // System entries are included so that the FIFO and the link to a device are part of the
    // comparison.
    const QStringList before
        = QDir(dir.path())
              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    SmallReport book;
    const std::unique_ptr<PageSink> output = device(kind, dir.filePath(target));
    try {
        generateReport(book.report, *output);
        // Reached only if no exception came. It returns from the test, so the checks below are
        // skipped.
        QFAIL("the target was accepted");
    } catch (const Error &error) {
        QVERIFY2(error.message().contains(dir.filePath(target)) && error.message().contains(reason),
                 qPrintable(error.message()));
    }
    // Nothing was created or replaced.
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             before);
    // Equal lists of names would not show a link or a FIFO replaced by a plain file of the same
    // name, so the type of each is checked as well.
    QVERIFY(QFileInfo(dir.filePath("null")).isSymLink());
    struct stat info;
    QVERIFY(stat(QFile::encodeName(dir.filePath("fifo")).constData(), &info) == 0
            && S_ISFIFO(info.st_mode));
}

void tst_FileDevices::failedWriteStopsTheRun_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("pdf") << "pdf";
    QTest::addRow("text") << "text";
}

void tst_FileDevices::failedWriteStopsTheRun()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath("livro");
    writeFile(path, "anterior");
    // A long report against a file size limit far below it: the run stops soon after the
    // limit, with the system's reason, and the old file stays.
    SmallReport book(20000);
    int pagesMade = 0;
    GenerateOptions options;
    // Goes on after every page and keeps the last count, which tells how far the run got before
    // the error.
    options.progress = [&pagesMade](int done) {
        pagesMade = done;
        return true;
    };
    const std::unique_ptr<PageSink> output = device(kind, path);
    // Stays empty if the run does not fail, and the check on the message then fails.
    QString message;
    {
        // 65536 bytes. The inner block lifts the limit again before the checks, which may write
        // output of their own.
        const FileSizeLimit limit(64 * 1024);
        try {
            generateReport(book.report, *output, options);
        } catch (const Error &error) {
            message = error.message();
        }
    }
    // "File too large" is the system's text for EFBIG.
    QVERIFY2(message.contains(path) && message.contains("File too large"), qPrintable(message));
    // At some 50 rows a page the whole book has about 400 pages. Stopping below 100 shows that the
    // error surfaces while pages are being made, not when the file is finished.
    QVERIFY2(pagesMade < 100, qPrintable(QString::number(pagesMade))); // of about 400
    QCOMPARE(readFile(path), QByteArray("anterior"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "livro" });
}

void tst_FileDevices::textFileHasOneLinePerRow()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("livro.txt");
    SmallReport book;
    TextFileDevice text(path);
    QVERIFY(generateReport(book.report, text));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The line break after the last record would otherwise count as one more, empty, line.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // One line of column names and 70 rows.
    QCOMPARE(lines.size(), 71);
    QCOMPARE(lines.first(), "documento\temitente\tvalor");
    // The value as printed; the tab inside the name does not split the record.
    QCOMPARE(lines.at(1), "1\tFornecedor Ação 1 Ltda\t1.000,50");
    QCOMPARE(lines.at(1).split(u'\t').size(), 3);
}

// Three kinds, two ways of writing and two answers of the hook make twelve rows.
void tst_FileDevices::beforePublish_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("refuse");
    for (const char *kind : { "pdf", "pdf behind a thread", "text" }) {
        for (const bool named : { false, true }) {
            const char *file = named ? "named temporary" : "unnamed file";
            QTest::addRow("%s, %s: the hook gets the hash of the file that appears", kind, file)
                << kind << named << false;
            QTest::addRow("%s, %s: a hook that throws keeps the old file", kind, file)
                << kind << named << true;
        }
    }
}

// Follows the moment between the last byte and the target's change. The hook records what it is
// told and what the folder holds then, and the checks compare that with what is there after the
// run.
void tst_FileDevices::beforePublish()
{
    QFETCH(QString, kind);
    QFETCH(bool, named);
    QFETCH(bool, refuse);
    const NamedTemporaries mode(named);
    QTemporaryDir dir;
    const QString path = dir.filePath("livro");
    writeFile(path, "anterior");
    QByteArray told;
    QByteArray targetWhenTold;
    QStringList folderWhenTold;
    int calls = 0;
    // It only records: a failed check in here would return from the lambda and not from the test.
    HookedDevice output(kind, path, [&](const QByteArray &sha256) {
        ++calls;
        told = sha256;
        targetWhenTold = readFile(path);
        folderWhenTold = entries(dir.path());
        // Not a koral Error on purpose of the check below: the exception must reach the caller
        // with its own type, also from behind the thread.
        if (refuse)
            throw std::runtime_error("registro recusado");
    });
    SmallReport book(200);
    if (refuse) {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, generateReport(book.report, output.sink()));
    } else {
        QVERIFY(generateReport(book.report, output.sink()));
    }
    QCOMPARE(calls, 1);
    // Told when the file was whole and the target still the old one; an unnamed file shows no
    // name at all until then, a named one only its temporary name.
    QCOMPARE(targetWhenTold, QByteArray("anterior"));
    if (named) {
        // The old target and the temporary file; the leading dot sorts the temporary one first.
        QCOMPARE(folderWhenTold.size(), 2);
        QVERIFY2(folderWhenTold.first().startsWith(".livro."),
                 qPrintable(folderWhenTold.join(' ')));
    } else {
        QCOMPARE(folderWhenTold, QStringList { "livro" });
    }
    // Holds for both answers: a refused book leaves no temporary file behind either.
    QCOMPARE(entries(dir.path()), QStringList { "livro" });
    if (refuse) {
        QCOMPARE(readFile(path), QByteArray("anterior"));
    } else {
        const QByteArray written = readFile(path);
        QVERIFY(written != "anterior");
        // The hook gets the raw bytes of the hash; both sides are turned into hex so that a
        // mismatch can be read.
        QCOMPARE(told.toHex(),
                 QCryptographicHash::hash(written, QCryptographicHash::Sha256).toHex());
    }
}

// Each entry is tried with both ways of writing, since the clean-up of old temporary files must
// not depend on how the new one is written. A name counts as the target's own only if all of it
// fits: dot, target, dot and six letters or digits.
void tst_FileDevices::staleTemporaryFiles_data()
{
    QTest::addColumn<bool>("named");
    QTest::addColumn<QString>("entry"); // beside the target "livro.pdf"
    QTest::addColumn<QString>("kind"); // what the entry is
    QTest::addColumn<bool>("removed");
    for (const bool named : { false, true }) {
        const char *file = named ? "named temporary" : "unnamed file";
        QTest::addRow("%s: a temporary file a killed run left is removed", file)
            << named << ".livro.pdf.aB3xZ9"
            << "file" << true;
        // The unnamed file of a run killed in the instant it had a temporary name: the book's
        // permissions, here those of a read-only book.
        QTest::addRow("%s: a read-only one a killed run left is removed", file)
            << named << ".livro.pdf.000000"
            << "read-only file" << true;
        QTest::addRow("%s: another target's temporary file is left", file)
            << named << ".outro.pdf.aB3xZ9"
            << "file" << false;
        QTest::addRow("%s: a name without the leading dot is left", file)
            << named << "livro.pdf.aB3xZ9"
            << "file" << false;
        QTest::addRow("%s: seven characters after the name are not ours", file)
            << named << ".livro.pdf.aB3xZ9q"
            << "file" << false;
        QTest::addRow("%s: a character no temporary name has is not ours", file)
            << named << ".livro.pdf.aB-xZ9"
            << "file" << false;
        QTest::addRow("%s: a folder of that name is left", file) << named << ".livro.pdf.aB3xZ9"
                                                                 << "folder" << false;
        QTest::addRow("%s: a link of that name is left, and the file it names", file)
            << named << ".livro.pdf.aB3xZ9"
            << "link" << false;
        QTest::addRow("%s: a temporary file someone holds locked is left", file)
            << named << ".livro.pdf.aB3xZ9"
            << "locked" << false;
        // The form a name too long for the other takes: 16 hex digits of the name's SHA-256.
        QTest::addRow("%s: a short temporary name of the target is removed", file)
            << named << shortTemporary("livro.pdf", "aB3xZ9") << "file" << true;
        QTest::addRow("%s: another target's short temporary name is left", file)
            << named << shortTemporary("outro.pdf", "aB3xZ9") << "file" << false;
    }
}

// Plants one entry beside an existing target, runs a small book and compares the folder before and
// after. The entry may be the only difference, and only in the rows that expect its removal.
void tst_FileDevices::staleTemporaryFiles()
{
    QFETCH(bool, named);
    QFETCH(QString, entry);
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    const NamedTemporaries mode(named);
    QTemporaryDir dir;
    const QString path = dir.filePath("livro.pdf");
    writeFile(path, "anterior");
    // What the link row points at. It is there in every row, so the folder lists stay comparable.
    writeFile(dir.filePath("alvo"), "alvo");
    const QString left = dir.filePath(entry);
    int holder = -1;
    if (kind == u"folder") {
        QVERIFY(QDir(dir.path()).mkdir(entry));
    } else if (kind == u"link") {
        QVERIFY(QFile::link(dir.filePath("alvo"), left));
    } else {
        writeFile(left, "%PDF-1.7 parte de um livro");
        // With 0444 an ordinary user cannot open the file for writing, so removing it must not
        // depend on such an open. Deleting a file needs rights on its folder, not on the file.
        QVERIFY(
            ::chmod(QFile::encodeName(left).constData(), kind == u"read-only file" ? 0444 : 0600)
            == 0);
        if (kind == u"locked") {
            // A flock lock belongs to the open file, not to the process, so this descriptor can
            // play another writer from within the same process.
            holder = ::open(QFile::encodeName(left).constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(holder >= 0 && ::flock(holder, LOCK_EX) == 0);
        }
    }
    const QStringList before = entries(dir.path());
    SmallReport book(10);
    PdfDevice pdf(path, QStringLiteral("Livro"));
    QVERIFY(generateReport(book.report, pdf));
    // Closing drops the lock, so it must wait until the run is over.
    if (holder >= 0)
        ::close(holder);

    // The target was there from the start, so the new book adds no name to the list.
    QStringList expected = before;
    if (removed)
        expected.removeOne(entry);
    QCOMPARE(entries(dir.path()), expected);
    // The target began as "anterior", so this shows that the new book was published, whatever
    // became of the entry.
    QVERIFY(readFile(path).startsWith("%PDF-"));
    // Neither written through the link nor removed with it.
    QCOMPARE(readFile(dir.filePath("alvo")), QByteArray("alvo"));
}

void tst_FileDevices::liveWriterKeepsItsTemporaryFile_data()
{
    // How the second writer works; the first uses a named temporary file in both rows.
    QTest::addColumn<bool>("named");
    QTest::addRow("the second writer with an unnamed file") << false;
    QTest::addRow("the second writer with a named temporary") << true;
}

// A writer under a temporary name (a file system without unnamed files) and a second run of the
// same target while it writes: the second leaves the first's file alone, and both end well.
void tst_FileDevices::liveWriterKeepsItsTemporaryFile()
{
    QFETCH(bool, named);
    QTemporaryDir dir;
    const QString path = dir.filePath("livro.pdf");
    const NamedTemporaries mode(true);
    SmallReport first(200);
    PdfDevice firstPdf(path, QStringLiteral("Livro"));
    QStringList whileBoth;
    QByteArray secondFile;
    GenerateOptions options;
    // The first run calls this between its pages, so the second run starts and ends while the
    // first still has its temporary file open.
    options.progress = [&](int done) {
        if (done == 1) {
            // The mode is switched for the second device alone and set back before the first run
            // goes on.
            NamedTemporaries::set(named);
            SmallReport second(10);
            PdfDevice secondPdf(path, QStringLiteral("Livro"));
            if (generateReport(second.report, secondPdf))
                secondFile = readFile(path);
            // Taken after the second book has its name and before the first is finished, the one
            // moment at which both files can be seen.
            whileBoth = entries(dir.path());
            NamedTemporaries::set(true);
        }
        return true;
    };
    QVERIFY(generateReport(first.report, firstPdf, options));
    const int pages = firstPdf.pagesWritten();
    // With a single page the first run would have had nothing left to write after the second one.
    QVERIFY(pages > 1);
    QVERIFY(secondFile.startsWith("%PDF-"));
    // The second run's book in its place, the first's temporary file still there beside it.
    QCOMPARE(whileBoth.size(), 2);
    QVERIFY2(whileBoth.first().startsWith(".livro.pdf.") && whileBoth.last() == "livro.pdf",
             qPrintable(whileBoth.join(' ')));
    // Then the first run's book replaces it, and nothing else stays.
    QCOMPARE(entries(dir.path()), QStringList { "livro.pdf" });
    // The second book has 10 rows on one page, so the page count tells which of the two holds the
    // name at the end: the run that finished last.
    const QString info = run("pdfinfo", { path });
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages))),
             qPrintable(info));
}

// The readable temporary name adds eight bytes: two dots and six letters. So 247 + 8 = 255 still
// fits the usual limit for a name, while 248 + 8 = 256 does not and calls for the short form.
void tst_FileDevices::namesUpToTheLongest_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("named");
    QTest::addColumn<int>("length"); // of the target's name, in bytes
    for (const char *kind : { "pdf", "text" }) {
        for (const bool named : { false, true }) {
            const char *file = named ? "named temporary" : "unnamed file";
            QTest::addRow(
                "%s, %s: 247 bytes, the longest with a readable temporary name", kind, file)
                << kind << named << 247;
            QTest::addRow(
                "%s, %s: 248 bytes, whose readable temporary name would not fit", kind, file)
                << kind << named << 248;
            QTest::addRow("%s, %s: 255 bytes, the longest name a folder takes", kind, file)
                << kind << named << 255;
        }
    }
}

// Any name the folder takes is written, whole or not at all: its temporary name fits too.
void tst_FileDevices::namesUpToTheLongest()
{
    QFETCH(QString, kind);
    QFETCH(bool, named);
    QFETCH(int, length);
    const NamedTemporaries mode(named);
    QTemporaryDir dir;
    // Two-byte letters, so that bytes and characters differ; an odd length ends in an ASCII one.
    QString name = QString(length / 2, QChar(0xE7)); // ç
    if (length % 2)
        name += u'a';
    // Confirms that file names are encoded with two bytes for that letter, without which the
    // lengths would miss the limits under test.
    QCOMPARE(QFile::encodeName(name).size(), length);
    const QString path = dir.filePath(name);
    QStringList folderWhenTold;
    HookedDevice output(
        kind, path, [&](const QByteArray &) { folderWhenTold = entries(dir.path()); });
    SmallReport book(10);
    QVERIFY(generateReport(book.report, output.sink()));
    // No file had this name before, so it must be the only entry once the run is over.
    QCOMPARE(entries(dir.path()), QStringList { name });
    QVERIFY(!readFile(path).isEmpty() && readFile(path) != "<missing>");
    if (named) {
        // Before its rename the file has only its temporary name.
        QCOMPARE(folderWhenTold.size(), 1);
        const QString temporary = folderWhenTold.first();
        // The last six characters differ from run to run, so only what stands before them is
        // compared: the dotted name up to 247 bytes, and beyond that the 19 fixed characters of
        // the short form.
        if (length <= 247)
            QCOMPARE(temporary.left(temporary.size() - 6), u'.' + name + u'.');
        else
            QCOMPARE(temporary.left(temporary.size() - 6),
                     shortTemporary(QFile::encodeName(name), "").left(19));
    }
}

void tst_FileDevices::fileLeftWholeTakesItsName_data()
{
    QTest::addColumn<QString>("target"); // its name
    QTest::addColumn<QString>("left"); // what the killed write left: "whole", "part", "locked"
    QTest::addColumn<bool>("targetThere"); // a file has the target's name already
    QTest::addColumn<bool>("published");
    QTest::addRow("the whole file takes the free name") << "livro.pdf"
                                                        << "whole" << false << true;
    // 250 + 8 = 258 bytes would pass the limit of 255, so this file was left under the short form.
    QTest::addRow("the whole file of a name too long for a readable temporary one")
        << QString(250, u'l') << "whole" << false << true;
    QTest::addRow("a file with other bytes is not the one") << "livro.pdf"
                                                            << "part" << false << false;
    QTest::addRow("a file a live writer holds is not left") << "livro.pdf"
                                                            << "locked" << false << false;
    // The name may hold what someone wrote since: it is never replaced.
    QTest::addRow("a taken name is not replaced") << "livro.pdf"
                                                  << "whole" << true << false;
}

// What a write killed between its last byte and its rename leaves can still take its name.
void tst_FileDevices::fileLeftWholeTakesItsName()
{
    QFETCH(QString, target);
    QFETCH(QString, left);
    QFETCH(bool, targetThere);
    QFETCH(bool, published);
    QTemporaryDir dir;
    const QString path = dir.filePath(target);
    const QByteArray book = "%PDF-1.7 um livro inteiro";
    // Passed on as hex digits, unlike the raw bytes the hook in beforePublish gets.
    const QByteArray sha256 = QCryptographicHash::hash(book, QCryptographicHash::Sha256).toHex();
    const QByteArray encoded = QFile::encodeName(target);
    // Chooses between the two forms of temporary name by the same limit of 255 bytes, counted on
    // the encoded name.
    const QString temporary
        = dir.filePath(encoded.size() + 8 > 255 ? shortTemporary(encoded, "aB3xZ9")
                                                : u'.' + target + QStringLiteral(".aB3xZ9"));
    // The first ten bytes, "%PDF-1.7 u", have another hash than the whole book, which is how a
    // partial file is told apart.
    writeFile(temporary, left == u"part" ? book.left(10) : book);
    int holder = -1;
    if (left == u"locked") {
        holder = ::open(QFile::encodeName(temporary).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(holder >= 0 && ::flock(holder, LOCK_EX) == 0);
    }
    if (targetThere)
        writeFile(path, "escrito depois");
    // The answer is the path the file had under its temporary name, or nothing when no file was
    // published.
    const std::optional<QString> answer = publishStaleTemporaryFile(path, sha256);
    // The lock is held throughout the call, as a live writer would hold it.
    if (holder >= 0)
        ::close(holder);
    if (published) {
        QCOMPARE(answer.value_or(QString()), temporary);
        QCOMPARE(readFile(path), book);
        QCOMPARE(entries(dir.path()), QStringList { target });
    } else {
        QVERIFY(!answer);
        // Where nothing was published, a free name stays free and a taken one keeps its contents.
        QCOMPARE(readFile(path), targetThere ? QByteArray("escrito depois") : "<missing>");
        // The file left behind is not deleted on refusal, so a part or a locked file stays where
        // it was.
        QVERIFY(QFile::exists(temporary));
    }
}

// Fonts need a GUI application object, which QTEST_GUILESS_MAIN would not create.
QTEST_MAIN(tst_FileDevices)
#include "tst_filedevices.moc"

// The PDF and text-file devices, read back with the tools a person would use.

#include "engine/filedevices.h"
#include "engine/generator.h"
#include "engine/layout.h"
#include "engine/pipeline.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace koral;

namespace {

// Two pages of rows with a header that numbers them.
struct SmallReport
{
    MemoryPipeline rows { { "documento", "emitente", "valor" } };
    Report report { "Livro" };

    SmallReport()
    {
        report.pipeline = &rows;
        Band *header = report.addBand(&Report::pageHeader, "cabecalho", Band::Kind::PageHeader, 12);
        header->add<Label>("titulo",
                           QRectF(0, 1, 197, 6),
                           "Registro de Entradas",
                           FontSpec { "Arial", 12, true },
                           Qt::AlignHCenter);
        auto *folha = header->add<Label>("folha", QRectF(150, 7, 40, 4), QString());
        header->beforePrint = [this, folha] {
            folha->caption
                = QStringLiteral("Folha: %1").arg(report.absolutePageNumber, 3, 10, QChar(u'0'));
        };
        Band *detail = report.addBand(&Report::detail, "detalhe", Band::Kind::Detail, 5);
        detail->add<DataField>("documento", QRectF(0, 0, 30, 4), "documento");
        detail->add<DataField>("emitente", QRectF(40, 0, 80, 4), "emitente");
        auto *valor = detail->add<DataField>(
            "valor", QRectF(130, 0, 40, 4), "valor", FontSpec {}, Qt::AlignRight);
        valor->numberMask = "#,0.00;(#,0.00)";
        report.textFileFields = { "documento", "emitente", "valor" };
        for (int i = 1; i <= 70; ++i)
            rows.addRow({ i, QStringLiteral("Fornecedor Ação %1\tLtda").arg(i), i * 1000.5 });
    }
};

QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class tst_FileDevices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pdfReadsBack();
    void cancelledRunKeepsTheOldFile();
    void textFileHasOneLinePerRow();
};

void tst_FileDevices::pdfReadsBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("livro.pdf");
    SmallReport book;
    PdfDevice pdf(path, "Registro de Entradas");
    QVERIFY(generateReport(book.report, pdf));
    QCOMPARE(pdf.pagesWritten(), 2);

    const QString first = run("pdftotext", { "-layout", "-f", "1", "-l", "1", path, "-" });
    QVERIFY2(first.contains("Registro de Entradas") && first.contains("Folha: 001"),
             qPrintable(first));
    QVERIFY(first.contains("Fornecedor Ação 1 Ltda") || first.contains("Fornecedor Ação 1"));
    QVERIFY(first.contains("1.000,50"));
    const QString second = run("pdftotext", { "-layout", "-f", "2", "-l", "2", path, "-" });
    QVERIFY2(second.contains("Folha: 002") && second.contains("70.035,00"), qPrintable(second));
    QVERIFY(!second.contains("Folha: 001"));

    // Fonts embedded, a clean file.
    const QStringList fonts = run("pdffonts", { path }).split(u'\n').mid(2, -1);
    QVERIFY(!fonts.filter(QRegularExpression("\\S")).isEmpty());
    for (const QString &font : fonts.filter(QRegularExpression("\\S")))
        QVERIFY2(font.contains(QRegularExpression("Identity-H\\s+yes\\b")),
                 qPrintable(font)); // embedded
    int status = -1;
    run("qpdf", { "--check", path }, &status);
    QCOMPARE(status, 0);
}

void tst_FileDevices::cancelledRunKeepsTheOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("livro.pdf");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("anterior");
    }
    SmallReport book;
    PdfDevice pdf(path);
    GenerateOptions options;
    options.progress = [](int) {
        return false;
    };
    QVERIFY(!generateReport(book.report, pdf, options));
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("anterior"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { "livro.pdf" });

    // A file that cannot be written is named in the error, and nothing is left.
    PdfDevice nowhere(dir.filePath("nao/existe/livro.pdf"));
    try {
        generateReport(book.report, nowhere);
        QFAIL("wrote into a folder that does not exist");
    } catch (const std::exception &error) {
        QVERIFY(QString::fromUtf8(error.what()).contains("nao/existe/livro.pdf"));
    }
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
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 71);
    QCOMPARE(lines.first(), "documento\temitente\tvalor");
    // The value as printed; the tab inside the name does not split the record.
    QCOMPARE(lines.at(1), "1\tFornecedor Ação 1 Ltda\t1.000,50");
    QCOMPARE(lines.at(1).split(u'\t').size(), 3);
}

QTEST_MAIN(tst_FileDevices)
#include "tst_filedevices.moc"

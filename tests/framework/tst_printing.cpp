// A report window previews and prints through the engine.

#include "engine/generator.h"
#include "engine/layout.h"
#include "engine/pipeline.h"
#include "framework/pageviewer.h"
#include "framework/printing.h"
#include "framework/progressdialog.h"
#include "framework/tf_preview.h"
#include "framework/tf_print_form5.h"

#include <QApplication>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace koral;

namespace {

struct Rows
{
    MemoryPipeline rows { { "nome" } };
    Report report { "Teste" };
    Rows()
    {
        report.pageSize = QSizeF(100, 60);
        report.pipeline = &rows;
        Band *header = report.addBand(&Report::pageHeader, "cabecalho", Band::Kind::PageHeader, 8);
        auto *page = header->add<Label>("folha", QRectF(0, 0, 60, 5), QString());
        header->beforePrint = [this, page] {
            page->caption = QStringLiteral("Folha %1").arg(report.absolutePageNumber);
        };
        report.addBand(&Report::detail, "detalhe", Band::Kind::Detail, 5)
            ->add<DataField>("nome", QRectF(0, 0, 60, 5), "nome");
        for (int i = 1; i <= 20; ++i)
            rows.addRow({ QStringLiteral("linha %1").arg(i) });
    }
};

} // namespace

class tst_Printing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ProgressDialog::setShowDelay(-1); }
    void previewFromTheReportButton();
    void printerSkipsPagesOutsideTheRange();
};

void tst_Printing::previewFromTheReportButton()
{
    Rows data;
    struct Window : TF_Print_Form5
    {
        Report *report = nullptr;
        Window()
        {
            B_VisualizaOnClick = [this](QObject *sender) {
                Preview(sender, *report);
            };
        }
    };
    std::unique_ptr<Window> window(createForm<Window>());
    window->report = &data.report;
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    int pages = -1;
    bool guarded = false;
    QTimer::singleShot(0, [&] {
        QVERIFY(F_Preview);
        QVERIFY(QTest::qWaitForWindowActive(F_Preview));
        pages = F_Preview->ppViewer1->pageCount();
        guarded = window->BotaoClicado;
        // A second click while the preview is open does nothing.
        window->B_Visualiza->click();
        F_Preview->close();
    });
    window->B_Visualiza->click();
    QCOMPARE(pages, 3); // 20 rows of 5 mm under an 8 mm header on 60 mm pages with margins
    QVERIFY(guarded);
    QVERIFY(!F_Preview);
    QVERIFY(!window->BotaoClicado);
}

void tst_Printing::printerSkipsPagesOutsideTheRange()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("impresso.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 3);
    Rows data;
    PrinterDevice device(printer);
    QVERIFY(generateReport(data.report, device));
    QCOMPARE(device.pagesPrinted(), 2);
    QProcess text;
    text.start("pdftotext", { "-layout", path, "-" });
    QVERIFY(text.waitForFinished());
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(printed.contains("Folha 2") && printed.contains("Folha 3")
                 && !printed.contains("Folha 1"),
             qPrintable(printed));
}

QTEST_MAIN(tst_Printing)
#include "tst_printing.moc"

// A report window exports its data to a spreadsheet and its report to a PDF file; the files are
// read back as a spreadsheet program and a PDF reader would see them.

#include "base/error.h"
#include "base/formatsettings.h"
#include "db/database.h"
#include "db/query.h"
#include "engine/layout.h"
#include "engine/pipeline.h"
#include "framework/reportexport.h"
#include "framework/tf_print_form5.h"
#include "framework/tf_relatorioexportar.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace koral;

namespace {

// Answers every modal box while it lives: questions (boxes with a Yes button) as `answer` says,
// other boxes with OK. Other dialogs go to onDialog.
class Answerer : public QObject
{
public:
    // One modal box as it appeared. The title is kept beside the text because
    // openingTheSpreadsheet tells the boxes apart by title.
    struct Box
    {
        QString title;
        QString text;
    };

    Answerer()
    {
        // A modal box runs its own event loop inside the call that opened it, so the test body is
        // stuck there and cannot click. The timer still fires in that nested loop and does the
        // clicking from within.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                // Recorded before the click closes the box, so the order of the list is the order
                // in which the boxes appeared.
                seen.append({ box->windowTitle(), box->text() });
                // The answer function is consulted only when the box has a Yes button. Whatever it
                // returns must be a button of that box, because button() gives null for one that
                // is absent and the click would then go through a null pointer.
                const QMessageBox::StandardButton chosen
                    = box->button(QMessageBox::Yes) ? answer(box->text()) : QMessageBox::Ok;
                box->button(chosen)->click();
                return;
            }
            if (auto *dialog = qobject_cast<QDialog *>(modal)) {
                // A dialog that no test expects is rejected, so that the call waiting on it
                // returns and the test ends with a failed comparison instead of hanging.
                if (onDialog)
                    onDialog(dialog);
                else
                    dialog->reject();
            }
        });
        m_timer.start(10);
    }

    // Texts of the boxes seen so far, in order and with questions included. Comparing the whole
    // list therefore also proves that no further box appeared.
    QStringList texts() const
    {
        QStringList all;
        for (const Box &box : seen)
            all.append(box.text);
        return all;
    }

    // No is the default, so a test that sets nothing neither overwrites a file nor asks for the
    // spreadsheet to be opened.
    std::function<QMessageBox::StandardButton(const QString &text)> answer = [](const QString &) {
        return QMessageBox::No;
    };
    // Called again on each tick for as long as a dialog stays the active modal widget, so a
    // handler must either close it or recognise that it has already dealt with it.
    std::function<void(QDialog *)> onDialog;
    QList<Box> seen;

private:
    QTimer m_timer;
};

// These texts are compared character for character, including the space before the line break.
// Overwrite also serves existingFile to pick out the one question that gets the row's answer.
const QString Overwrite
    = "O Arquivo informado já existe. \nDeseja sobrescrever o arquivo existente?";
const QString Concluded = "Exportação concluída! \nDeseja visualizar a planilha?";
const QString Exported = "Relatório exportado com sucesso";
const QString NotStarted = "Não foi possível iniciar o Microsoft Excel ou o OpenOffice.\n"
                           "Verifique se algum destes softwares estão instalado!";
const QString WriteFailed = "Erro ao Gerar Arquivo! Por favor verifique se esta instalado o "
                            "programa: Office ou OpenOffice.";
const QString NoPath = "Não foi informado o caminho para salvar o arquivo. Por favor, verifique!";

// The first sheet as openpyxl reads it: its title, then each row's cells as "type:value"
// separated by tabs (empty for an empty cell), then "width A=..." for the columns that have one.
QStringList readSheet(const QString &path)
{
    // The type name comes from Python, so 1.5 prints as "float:1.5" and a cell holding the text
    // 1,5 as "str:1,5". A null first cell followed by Porca prints as a tab and "str:Porca".
    // Widths are cut to whole numbers, so a fraction in the stored width does not matter.
    static const char script[] = R"(
import sys, openpyxl
book = openpyxl.load_workbook(open(sys.argv[1], "rb"))  # a file object: any suffix
sheet = book.worksheets[0]
print("sheet:" + sheet.title)
for row in sheet.iter_rows(min_row=1, min_col=1):
    print("\t".join("" if c.value is None else type(c.value).__name__ + ":" + str(c.value) for c in row))
for letter, dimension in sorted(sheet.column_dimensions.items()):
    if dimension.customWidth:
        print("width %s=%d" % (letter, int(dimension.width)))
)";
    QProcess python;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Python would otherwise choose the encoding of a piped output from the locale, and the
    // accented titles could fail to print or be misread by fromUtf8 below.
    environment.insert("PYTHONIOENCODING", "utf-8");
    python.setProcessEnvironment(environment);
    // Debian's interpreter, where python3-openpyxl is installed, before any other on the path.
    const QString interpreter = QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // With -c the script text takes the place of a file name, so the path arrives as sys.argv[1].
    python.start(interpreter, { "-c", QString::fromUtf8(script), path });
    // A failure is returned as if it were the sheet's content, so the caller's comparison fails
    // and shows Python's own error text.
    if (!python.waitForFinished() || python.exitCode() != 0)
        return { "python failed: " + QString::fromUtf8(python.readAllStandardError()) };
    // Skipping empty parts removes the piece after the last line break, and also a row whose
    // single cell is empty. A row of two empty cells still prints a tab and is kept.
    return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// A file that cannot be opened reads as empty, so a missing file fails the callers' comparisons
// without a separate check.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // On failure QVERIFY returns from this helper alone: the failure is recorded, but the calling
    // test carries on. It also requires the helper to return void.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QStringList filesIn(const QString &folder)
{
    // Hidden files are listed too, so a leftover temporary file whose name starts with a dot would
    // show up. Sorting by name makes the list comparable as a whole.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A report of a few lines over in-memory rows; the detail can be told to fail at a row.
struct SmallReport
{
    // Declared before the report, which keeps a pointer to it, so the rows are destroyed after the
    // report.
    MemoryPipeline rows { { "nome" } };
    Report report { "Exportado" };
    // Counted from 1. Zero means no failure, because the counter has already reached 1 when it is
    // first compared.
    int failAtRow = 0;
    int printed = 0;

    SmallReport()
    {
        report.pageSize = QSizeF(100, 60);
        report.pipeline = &rows;
        Band *detail = report.addBand(&Report::detail, "detalhe", Band::Kind::Detail, 5);
        detail->add<DataField>("nome", QRectF(0, 0, 60, 5), "nome");
        // The handler captures this, so a SmallReport has to stay where it was built: a copy's
        // handler would still count in the original.
        detail->beforePrint = [this] {
            // With failAtRow at 2 the first call passes and the second throws, which stops the
            // report after some of it has been laid out.
            if (++printed == failAtRow)
                throw Error("Falha na linha");
        };
        for (int i = 1; i <= 3; ++i)
            rows.addRow({ QStringLiteral("linha %1").arg(i) });
    }
};

// Rows that fail while they are read, after the first.
class FailingRows : public MemoryPipeline
{
public:
    FailingRows()
        : MemoryPipeline({ "valor" }, { { 1.0 }, { 2.0 }, { 3.0 } })
    { }
    // The count goes up before the base class is asked, so the first call delivers 1.0 and the
    // second throws in place of delivering 2.0. An export thus fails after it has already received
    // a row.
    bool fetch(QList<QVariant> &row) override
    {
        if (++m_fetched == 2)
            throw Error("Conexão perdida");
        return MemoryPipeline::fetch(row);
    }

private:
    int m_fetched = 0;
};

// A print form whose program launcher is replaced, so that no real spreadsheet program starts
// during the tests. The launcher captures this, so a Window must not be copied or moved.
struct Window
{
    std::unique_ptr<TF_Print_Form5> form { createForm<TF_Print_Form5>() };
    // Paths the form asked to have opened. They are recorded even when opens is false, so an entry
    // means an attempt, not a success.
    QStringList opened;
    // What the launcher reports back; false stands for a computer where no program starts.
    bool opens = true;
    Window()
    {
        form->abrirPlanilha = [this](const QString &path) {
            opened.append(path);
            return opens;
        };
    }
};

// Lets one data table cover the three exports. The tests that use it turn the value into a call
// with a switch.
enum class Operation { Excel2, Excel, Pdf };

} // namespace

class tst_Export : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test
    // itself: it fills the table, and the test of the same name then runs once for each row.
    void cellsTypedByField_data();
    void cellsTypedByField();
    void queryCellsTypedByColumn();
    void declaredDateColumnsAreDateCells_data() { koraltest::addEngineRows(); }
    void declaredDateColumnsAreDateCells();
    void cellsTypedByText_data();
    void cellsTypedByText();
    void textTypedExportLaysOutColumns();
    void textTypedExportOfNoRowsHasNoHeader();
    void existingFile_data();
    void existingFile();
    void pdfIsPdfA();
    void openingTheSpreadsheet_data();
    void openingTheSpreadsheet();
    void unwritableFolderGivesOneMessage();
    void failureKeepsThePreviousFile_data();
    void failureKeepsThePreviousFile();
    void dialogSavesPdf_data();
    void dialogSavesPdf();
    void dialogSavesSpreadsheetAtThePathAsTyped();
    void dialogWithoutPathWritesNothing();
    void dialogFileButtonFillsThePath();
    void exportarRelatorioRunsTheDialog();
};

void tst_Export::cellsTypedByField_data()
{
    // Each row gives the declared type of the field, the value in the pipeline and the cell as
    // readSheet prints it.
    QTest::addColumn<ExportFieldType>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("cell");

    QTest::newRow("a float field of 1,5 is a real number")
        << ExportFieldType::Float << QVariant(1.5) << "float:1.5";
    QTest::newRow("an integer field is a whole number")
        << ExportFieldType::Integer << QVariant(42) << "int:42";
    QTest::newRow("a date field is a date cell")
        << ExportFieldType::Date << QVariant(QDate(2024, 2, 1)) << "datetime:2024-02-01 00:00:00";
    QTest::newRow("a date-time field keeps its time")
        << ExportFieldType::DateTime << QVariant(QDateTime(QDate(2024, 2, 1), QTime(14, 5)))
        << "datetime:2024-02-01 14:05:00";
    // The declared type decides here. The same text passed to exportar_excel becomes a date, as
    // cellsTypedByText_data shows.
    QTest::newRow("a text field holding 01/02/2024 stays text")
        << ExportFieldType::Text << QVariant("01/02/2024") << "str:01/02/2024";
    QTest::newRow("a text field holding 1,5 stays text")
        << ExportFieldType::Text << QVariant("1,5") << "str:1,5";
    // SQLite hands numeric columns over as text.
    QTest::newRow("a float field the database gives as text is still a number")
        << ExportFieldType::Float << QVariant("2.25") << "float:2.25";
    // An empty cell has no type prefix, so the expected line ends right after the tab: "int:7" and
    // a tab.
    QTest::newRow("a null float leaves the cell empty")
        << ExportFieldType::Float << QVariant() << "";
    QTest::newRow("a row typed by value writes a number as a number")
        << ExportFieldType::ByValue << QVariant(1.5) << "float:1.5";
}

void tst_Export::cellsTypedByField()
{
    QFETCH(ExportFieldType, type);
    QFETCH(QVariant, value);
    QFETCH(QString, cell);

    QTemporaryDir dir;
    const QString path = dir.filePath("planilha.xlsx");
    // The fixed first column keeps the data row visible when the tested value is null. With that
    // one column alone, the row would print as a blank line and readSheet would drop it.
    MemoryPipeline rows({ "codigo", "valor" }, { { 7, value } });
    PipelineDataset data(
        rows,
        { { "codigo", "Código", ExportFieldType::Integer }, { "valor", "Valor unitário", type } });
    Window window;
    Answerer answerer;
    window.form->exportar_excel2(data, path);

    QCOMPARE(
        readSheet(path),
        QStringList({ "sheet:Relatório", "str:Código\tstr:Valor unitário", "int:7\t" + cell }));
    // The default No goes to the question about viewing the sheet. An exact list of one text shows
    // that no overwrite question came first.
    QCOMPARE(answerer.texts(), QStringList { Concluded });
}

void tst_Export::queryCellsTypedByColumn()
{
    {
        QSqlDatabase host = QSqlDatabase::addDatabase("QSQLITE", "exportacao");
        host.setDatabaseName(":memory:");
        QVERIFY(host.open());
        QSqlQuery create(host);
        QVERIFY(create.exec("create table nota (numero integer, valor real, emissao text, "
                            "serie text)"));
        // The serie value has leading zeros on purpose: it must come back as "str:001", whereas a
        // column typed by the look of its text would give the number 1.
        QVERIFY(create.exec("insert into nota values (12, 1.5, '2024-02-01', '001')"));
        Database database;
        // The query below is not handed a connection, so this object, which adopts the one opened
        // above by its Qt name, has to be set up before the query is used.
        database.setDatabaseName("Data_Base");
        database.adopt("exportacao");
        Query query;
        query.setSql({ "select numero, valor, emissao, serie from nota" });
        QueryDataset data(query);
        // Only emissao gets a display name, so the other headers in the expected sheet are the
        // bare column names.
        data.setDisplayName("emissao", "Emissão");
        // SQLite keeps dates as text: the report says what the column holds.
        data.setFieldType("emissao", ExportFieldType::Date);
        QTemporaryDir dir;
        const QString path = dir.filePath("notas.xlsx");
        Window window;
        Answerer answerer;
        window.form->exportar_excel2(data, path);

        QCOMPARE(readSheet(path),
                 QStringList({ "sheet:Relatório",
                               "str:numero\tstr:valor\tstr:Emissão\tstr:serie",
                               "int:12\tfloat:1.5\tdatetime:2024-02-01 00:00:00\tstr:001" }));
    }
    // Done outside the block because Qt warns about a connection removed while QSqlDatabase or
    // QSqlQuery objects still use it. The braces above end the life of those objects first.
    QSqlDatabase::removeDatabase("exportacao");
}

void tst_Export::declaredDateColumnsAreDateCells()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    koraltest::HostFixture fixture(engine);
    fixture.createAsDataBase();
    // One query object serves both statements: each setSql replaces the text before the next
    // execSql.
    Query create;
    create.setSql({ "create table exportacao_datas (numero integer, emissao date, "
                    "lancamento timestamp, observacao varchar(20))" });
    create.execSql();
    // SQLite keeps the dates as ISO text, PostgreSQL as dates: both are read by the column's type.
    create.setSql({ "insert into exportacao_datas values (12, '2026-03-01', "
                    "'2026-03-01 10:15:00', '2026-03-02')" });
    create.execSql();
    Query query;
    query.setSql({ "select numero, emissao, lancamento, observacao from exportacao_datas" });
    // No setFieldType call follows, unlike in queryCellsTypedByColumn, so the date cells must come
    // from the types declared in the table.
    QueryDataset data(query);
    QTemporaryDir dir;
    const QString path = dir.filePath("datas.xlsx");
    Window window;
    Answerer answerer;
    window.form->exportar_excel2(data, path);

    // A text column holding a date stays text: only the declared type makes a date cell.
    QCOMPARE(readSheet(path),
             QStringList({ "sheet:Relatório",
                           "str:numero\tstr:emissao\tstr:lancamento\tstr:observacao",
                           "int:12\tdatetime:2026-03-01 00:00:00\tdatetime:2026-03-01 10:15:00"
                           "\tstr:2026-03-02" }));
}

void tst_Export::cellsTypedByText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("decimalPoint");
    QTest::addColumn<QString>("cell");

    // The day comes first: 01/02/2024 is the first of February, not the second of January.
    QTest::newRow("a text field holding 01/02/2024 becomes a date")
        << QVariant("01/02/2024") << false << "datetime:2024-02-01 00:00:00";
    QTest::newRow("a text with a time of day becomes a date-time")
        << QVariant("01/02/2024 14:05:00") << false << "datetime:2024-02-01 14:05:00";
    QTest::newRow("a float field of 1,5 becomes a real number")
        << QVariant(1.5) << false << "float:1.5";
    QTest::newRow("a text holding 1,5 becomes a number under the Brazilian settings")
        << QVariant("1,5") << false << "float:1.5";
    QTest::newRow("a text holding 1.5 is no number under the Brazilian settings")
        << QVariant("1.5") << false << "str:1.5";
    QTest::newRow("a text holding 1.5 is a number where the decimal separator is a point")
        << QVariant("1.5") << true << "float:1.5";
    QTest::newRow("a date field becomes a date cell")
        << QVariant(QDate(2024, 2, 1)) << false << "datetime:2024-02-01 00:00:00";
    // February has no day 31. The text has the shape of a date but must be neither rejected nor
    // rolled over into March.
    QTest::newRow("a day that does not exist stays text")
        << QVariant("31/02/2024") << false << "str:31/02/2024";
    QTest::newRow("words stay text") << QVariant("Nota fiscal") << false << "str:Nota fiscal";
}

void tst_Export::cellsTypedByText()
{
    QFETCH(QVariant, value);
    QFETCH(bool, decimalPoint);
    QFETCH(QString, cell);

    FormatSettings settings = FormatSettings::brazilian();
    // Both separators are exchanged together, so that the point and the comma keep distinct roles.
    if (decimalPoint) {
        settings.decimalSeparator = '.';
        settings.thousandSeparator = ',';
    }
    // In place before the export, since the export reads text values by the current settings:
    // "1.5" becomes a number with the point as decimal separator and stays text without it.
    ScopedFormatSettings scoped(settings);
    QTemporaryDir dir;
    const QString path = dir.filePath("planilha.xlsx");
    MemoryPipeline rows({ "valor" }, { { value } });
    PipelineDataset data(rows);
    Window window;
    Answerer answerer;
    // The last argument is the number of columns. Zero sets no limit here, as the single column is
    // still written; textTypedExportLaysOutColumns passes 2 and loses the third.
    window.form->exportar_excel(data, path, 0);

    const QStringList sheet = readSheet(path);
    QCOMPARE(sheet.value(0), "sheet:Relatório");
    QCOMPARE(sheet.value(2), cell);
    QCOMPARE(answerer.texts(), QStringList { Exported });
}

void tst_Export::textTypedExportLaysOutColumns()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("planilha.xlsx");
    // The null uf in the second row checks that an empty cell keeps its place: Porca must stay in
    // column B, after a leading tab.
    MemoryPipeline rows({ "uf", "descricao", "observacao" },
                        { { "SP", "Parafuso sextavado M8 x 40 mm", "fica de fora" },
                          { QVariant(), "Porca", "fica de fora" } });
    PipelineDataset data(rows,
                         { { "uf", "UF", ExportFieldType::Text },
                           { "descricao", "Descrição do item", ExportFieldType::Text },
                           { "observacao", "Observação", ExportFieldType::Text } });
    Window window;
    Answerer answerer;
    window.form->exportar_excel(data, path, 2);

    // Column B: the 17-character header widens it to 20, then the 29-character value to 39.
    // Column A keeps the default width: neither "UF" nor "SP" is wider. Only two columns are
    // asked for.
    QCOMPARE(readSheet(path),
             QStringList({ "sheet:Relatório",
                           "str:UF\tstr:Descrição do item",
                           "str:SP\tstr:Parafuso sextavado M8 x 40 mm",
                           "\tstr:Porca",
                           "width B=39" }));
}

void tst_Export::textTypedExportOfNoRowsHasNoHeader()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("planilha.xlsx");
    MemoryPipeline rows({ "valor" });
    PipelineDataset data(rows);
    Window window;
    Answerer answerer;
    window.form->exportar_excel(data, path, 0);

    // With no rows not even the field names are written. If the empty sheet yields a blank row,
    // readSheet drops it, which leaves the title alone.
    QCOMPARE(readSheet(path), QStringList { "sheet:Relatório" });
}

void tst_Export::existingFile_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QStringList>("boxes");

    // The No in this row has no effect on the file, because exportar_excel2 shows no overwrite
    // question; the one box that appears comes after the writing.
    QTest::newRow("exportar_excel2 replaces an existing file without asking")
        << Operation::Excel2 << QMessageBox::No << true << QStringList { Concluded };
    QTest::newRow("exportar_pdf asks, and Yes replaces the file")
        << Operation::Pdf << QMessageBox::Yes << true << QStringList { Overwrite, Exported };
    QTest::newRow("exportar_pdf asks, and No keeps the file and says nothing more")
        << Operation::Pdf << QMessageBox::No << false << QStringList { Overwrite };
    QTest::newRow("exportar_excel asks, and Yes replaces the file")
        << Operation::Excel << QMessageBox::Yes << true << QStringList { Overwrite, Exported };
    QTest::newRow("exportar_excel asks, and No keeps the file and says nothing more")
        << Operation::Excel << QMessageBox::No << false << QStringList { Overwrite };
}

void tst_Export::existingFile()
{
    QFETCH(Operation, operation);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, replaced);
    QFETCH(QStringList, boxes);

    QTemporaryDir dir;
    // The name has no suffix so that it suits a spreadsheet and a PDF alike, and it shows that the
    // exports use the path exactly as given.
    const QString path = dir.filePath("existente");
    writeFile(path, "conteúdo anterior");
    MemoryPipeline rows({ "valor" }, { { 1.5 } });
    PipelineDataset data(rows);
    SmallReport report;
    Window window;
    Answerer answerer;
    // The row's answer goes to the overwrite question alone. Any other question gets No, so that
    // agreeing to replace the file does not also ask for the sheet to be opened.
    answerer.answer = [answer](const QString &text) {
        return text == Overwrite ? answer : QMessageBox::No;
    };
    switch (operation) {
    case Operation::Excel2:
        window.form->exportar_excel2(data, path);
        break;
    case Operation::Excel:
        window.form->exportar_excel(data, path, 0);
        break;
    case Operation::Pdf:
        window.form->exportar_pdf(report.report, path);
        break;
    }

    QCOMPARE(answerer.texts(), boxes);
    const QByteArray written = contents(path);
    if (!replaced)
        QCOMPARE(written, QByteArray("conteúdo anterior"));
    else if (operation == Operation::Pdf)
        QVERIFY(written.startsWith("%PDF"));
    else
        QCOMPARE(readSheet(path).value(2), "float:1.5");
    // The folder must end with the one file, whether it was replaced or kept: no temporary or
    // backup file may remain beside it.
    QCOMPARE(filesIn(dir.path()), QStringList { "existente" });
}

// The exported PDF is a PDF/A-1b file, as a reader we did not write sees it.
void tst_Export::pdfIsPdfA()
{
    KORAL_REQUIRE_PDFA_VALIDATOR();
    QTemporaryDir dir;
    const QString path = dir.filePath("relatorio.pdf");
    SmallReport report;
    Window window;
    Answerer answerer;
    answerer.answer = [](const QString &) {
        return QMessageBox::Ok;
    };
    window.form->exportar_pdf(report.report, path);
    // Checked first, so that an export that wrote nothing fails here and not as a confusing
    // validator result.
    QVERIFY(QFileInfo::exists(path));
    // The helper describes the problems it finds, so an empty string is the passing result.
    QCOMPARE(koraltest::pdfaProblems(path), QString());
}

void tst_Export::openingTheSpreadsheet_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("programStarts");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QStringList>("titles");

    QTest::newRow("No to the question opens nothing")
        << QMessageBox::No << true << false << QStringList { ".:: Processo Concluído ::." };
    QTest::newRow("Yes opens the written file")
        << QMessageBox::Yes << true << true << QStringList { ".:: Processo Concluído ::." };
    // The opened column is true although no program starts: the launcher is still called with the
    // path, and its false result is what brings the second box.
    QTest::newRow("Yes without a program that starts warns")
        << QMessageBox::Yes << false << true
        << QStringList { ".:: Processo Concluído ::.", ".:: Advertência ::." };
}

void tst_Export::openingTheSpreadsheet()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, programStarts);
    QFETCH(bool, opened);
    QFETCH(QStringList, titles);

    QTemporaryDir dir;
    const QString path = dir.filePath("planilha.xlsx");
    MemoryPipeline rows({ "valor" }, { { 1.5 } });
    PipelineDataset data(rows);
    Window window;
    window.opens = programStarts;
    Answerer answerer;
    answerer.answer = [answer](const QString &) {
        return answer;
    };
    window.form->exportar_excel2(data, path);

    // After No the launcher must not have been called at all, so the list is expected to be empty.
    QCOMPARE(window.opened, opened ? QStringList { path } : QStringList());
    QStringList seenTitles;
    for (const Answerer::Box &box : answerer.seen)
        seenTitles.append(box.title);
    // Comparing the titles first fixes the number of boxes, so the second text can be looked up
    // below whenever the row expects two.
    QCOMPARE(seenTitles, titles);
    QCOMPARE(answerer.seen.value(0).text, Concluded);
    if (titles.size() > 1)
        QCOMPARE(answerer.seen.value(1).text, NotStarted);
}

void tst_Export::unwritableFolderGivesOneMessage()
{
    QTemporaryDir dir;
    // The folder nao-existe is not created, so the file cannot be written.
    const QString path = dir.filePath("nao-existe/planilha.xlsx");
    MemoryPipeline rows({ "valor" }, { { 1.5 } });
    PipelineDataset data(rows);
    Window window;
    Answerer answerer;
    // Yes is the revealing answer: if a success question wrongly appeared, it would lead to the
    // launcher and leave a path in window.opened.
    answerer.answer = [](const QString &) {
        return QMessageBox::Yes;
    };
    // No try block surrounds this call. A file that cannot be written is reported in a box, while
    // an error from reading the rows reaches the caller, as failureKeepsThePreviousFile shows.
    window.form->exportar_excel2(data, path);

    QCOMPARE(answerer.texts(), QStringList { WriteFailed });
    QVERIFY(window.opened.isEmpty());
    QVERIFY(!QFile::exists(path));
}

void tst_Export::failureKeepsThePreviousFile_data()
{
    QTest::addColumn<Operation>("operation");

    QTest::newRow("a spreadsheet whose rows fail to read") << Operation::Excel2;
    QTest::newRow("an older-style spreadsheet whose rows fail to read") << Operation::Excel;
    QTest::newRow("a PDF whose report fails while it prints") << Operation::Pdf;
}

void tst_Export::failureKeepsThePreviousFile()
{
    QFETCH(Operation, operation);

    QTemporaryDir dir;
    const QString path = dir.filePath("existente");
    writeFile(path, "conteúdo anterior");
    FailingRows rows;
    PipelineDataset data(rows);
    SmallReport report;
    // Row 2 fails after row 1 has gone through, so the export is already under way when it breaks
    // off.
    report.failAtRow = 2;
    Window window;
    Answerer answerer;
    // Agrees to overwrite, since a No would end exportar_pdf and exportar_excel before they reach
    // the failing row.
    answerer.answer = [](const QString &) {
        return QMessageBox::Yes;
    };
    QString error;
    // If nothing is thrown, error stays empty and the comparison below fails, so a swallowed
    // failure cannot pass.
    try {
        switch (operation) {
        case Operation::Excel2:
            window.form->exportar_excel2(data, path);
            break;
        case Operation::Excel:
            window.form->exportar_excel(data, path, 0);
            break;
        case Operation::Pdf:
            window.form->exportar_pdf(report.report, path);
            break;
        }
    } catch (const Error &failure) {
        error = failure.message();
    }

    // The failure reaches the caller with its own text, and no box claims success.
    QCOMPARE(error, operation == Operation::Pdf ? "Falha na linha" : "Conexão perdida");
    QVERIFY(!answerer.texts().contains(Exported));
    QVERIFY(!answerer.texts().contains(Concluded));
    // The old bytes must survive even though the user agreed to replace them: the existing file
    // may give way only once the new one is complete.
    QCOMPARE(contents(path), QByteArray("conteúdo anterior"));
    QCOMPARE(filesIn(dir.path()), QStringList { "existente" });
}

void tst_Export::dialogSavesPdf_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");

    QTest::newRow("a path without a suffix gains .pdf") << "relatorio"
                                                        << "relatorio.pdf";
    // The suffix is added without looking at what was typed, so relatorio.pdf ends up as
    // relatorio.pdf.pdf.
    QTest::newRow("a path ending in .pdf gains another") << "relatorio.pdf"
                                                         << "relatorio.pdf.pdf";
}

void tst_Export::dialogSavesPdf()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);

    QTemporaryDir dir;
    SmallReport report;
    std::unique_ptr<TF_RelatorioExportar> dialog(createForm<TF_RelatorioExportar>());
    // The dialog gets a plain pointer to the report. The report is declared first and so outlives
    // the dialog.
    dialog->ppRelatorio = &report.report;
    dialog->show();
    // Confirms that the dialog starts on Excel, so that the next line really changes the format.
    QCOMPARE(dialog->cxComboFormaExportar->currentText(), "Excel");
    dialog->cxComboFormaExportar->setCurrentIndex(1);
    dialog->caminho->setText(dir.filePath(typed));
    Answerer answerer;
    // The click runs the whole export before it returns, boxes included, so the results can be
    // checked at once.
    dialog->B_Localiza->click();

    QCOMPARE(answerer.texts(), QStringList { Exported });
    QCOMPARE(filesIn(dir.path()), QStringList { written });
    QVERIFY(contents(dir.filePath(written)).startsWith("%PDF"));
}

void tst_Export::dialogSavesSpreadsheetAtThePathAsTyped()
{
    QTemporaryDir dir;
    MemoryPipeline rows({ "valor" }, { { 1.5 } });
    PipelineDataset data(rows, { { "valor", "Valor", ExportFieldType::Float } });
    std::unique_ptr<TF_RelatorioExportar> dialog(createForm<TF_RelatorioExportar>());
    QStringList opened;
    // The dialog exports through a form of its own, so the launcher has to be replaced on that
    // one; a separate Window would not be asked.
    dialog->F_Print_Form5->abrirPlanilha = [&opened](const QString &path) {
        opened.append(path);
        return true;
    };
    dialog->Q_Registro = &data;
    dialog->show();
    dialog->caminho->setText(dir.filePath("planilha"));
    Answerer answerer;
    answerer.answer = [](const QString &) {
        return QMessageBox::Yes;
    };
    dialog->B_Localiza->click();

    // Concluded, not Exported, is the message that exportar_excel2 gives, and the header Valor
    // below is the display name.
    QCOMPARE(answerer.texts(), QStringList { Concluded });
    QCOMPARE(opened, QStringList { dir.filePath("planilha") });
    QCOMPARE(readSheet(dir.filePath("planilha")),
             QStringList({ "sheet:Relatório", "str:Valor", "float:1.5" }));
}

void tst_Export::dialogWithoutPathWritesNothing()
{
    MemoryPipeline rows({ "valor" }, { { 1.5 } });
    PipelineDataset data(rows);
    SmallReport report;
    std::unique_ptr<TF_RelatorioExportar> dialog(createForm<TF_RelatorioExportar>());
    // Data and report are both supplied, so the empty path is the one thing missing.
    dialog->Q_Registro = &data;
    dialog->ppRelatorio = &report.report;
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    // Focus is moved away first. Otherwise the path field might have held it from the start, and
    // the last check would prove nothing.
    dialog->cxComboFormaExportar->setFocus();
    Answerer answerer;
    dialog->B_Localiza->click();

    QCOMPARE(answerer.texts(), QStringList { NoPath });
    QCOMPARE(dialog->focusWidget(), dialog->caminho);
}

void tst_Export::dialogFileButtonFillsThePath()
{
    QTemporaryDir dir;
    std::unique_ptr<TF_RelatorioExportar> dialog(createForm<TF_RelatorioExportar>());
    dialog->show();
    Answerer answerer;
    answerer.onDialog = [&dir](QDialog *modal) {
        auto *files = qobject_cast<QFileDialog *>(modal);
        if (!files) {
            modal->reject();
            return;
        }
        // As the user types it into the dialog's name field.
        files->setDirectory(dir.path());
        // This is the object name of the line edit inside Qt's own file dialog, which the test
        // depends on.
        files->findChild<QLineEdit *>("fileNameEdit")->setText("saida");
        // accept is a protected slot of QFileDialog, so it is called by name through the
        // meta-object system.
        QMetaObject::invokeMethod(files, "accept");
    };
    dialog->b_arquivo->click();

    // The save dialog adds the spreadsheet suffix to a name without one.
    QCOMPARE(dialog->caminho->text(), dir.filePath("saida.xlsx"));
}

void tst_Export::exportarRelatorioRunsTheDialog()
{
    QTemporaryDir dir;
    MemoryPipeline rows({ "valor" }, { { 1.5 } });
    PipelineDataset data(rows);
    SmallReport report;
    Window window;
    Answerer answerer;
    answerer.answer = [](const QString &) {
        return QMessageBox::Yes;
    };
    // Set once the dialog has been handled. After exportar_relatorio returns it is only tested for
    // null, since the dialog it points to may be gone by then.
    TF_RelatorioExportar *shown = nullptr;
    // Copied out while the dialog is open. The start value -1 tells a handler that did not get
    // this far from a count of zero.
    int numeroTotalColunas = -1;
    answerer.onDialog = [&](QDialog *modal) {
        auto *exportar = qobject_cast<TF_RelatorioExportar *>(modal);
        // If a later tick still finds the dialog open after the save, shown is set and the dialog
        // is rejected, which lets exportar_relatorio return.
        if (!exportar || shown) {
            modal->reject();
            return;
        }
        // Set before the comparisons, because a failing QCOMPARE leaves just this handler. The
        // next tick then closes the dialog instead of repeating the same failure without end.
        shown = exportar;
        QCOMPARE(exportar->Q_Registro, &data);
        QCOMPARE(exportar->ppRelatorio, &report.report);
        numeroTotalColunas = exportar->NumeroTotalColunas;
        exportar->caminho->setText(dir.filePath("planilha.xlsx"));
        // Saved outside the answerer's own tick, so that it can answer the boxes that follow.
        QTimer::singleShot(0, exportar->B_Localiza, &QToolButton::click);
    };
    // The 5 is unrelated to the single column of the data: it shows that the number is handed to
    // the dialog unchanged.
    window.form->exportar_relatorio(&data, &report.report, 5);

    QVERIFY(shown);
    QCOMPARE(numeroTotalColunas, 5);
    // The dialog's window opens the sheet the way the window that opened the dialog does.
    QCOMPARE(window.opened, QStringList { dir.filePath("planilha.xlsx") });
    QCOMPARE(answerer.texts(), QStringList { Concluded });
}

QTEST_MAIN(tst_Export)
#include "tst_export.moc"

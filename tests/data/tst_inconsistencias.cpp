// The accounting inconsistencies window on both engines: its grid and footer, the heading it takes
// from the session, the printed list and the print button.

#include "base/dates.h"
#include "data/tf_processarcontabilizacaoinconsistencia.h"
#include "db/databaseroutines.h"
#include "db/query.h"
#include "engine/generator.h"
#include "engine/pagesink.h"
#include "framework/outputdialog.h"
#include "framework/progressdialog.h"
#include "hostdb/rowinserter.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "modalanswerer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace koral;

namespace {

// Over 250 characters, so that the grid's cut falls inside a word; plain single spaces, so that
// the printed lines joined again give the text back.
const QString LongDescription
    = "Lançamento sem contrapartida: a conta 1.1.2.01 do plano de contas não aceita lançamentos "
      "na data informada, o centro de custo 410 está inativo desde o fechamento anterior, o "
      "histórico padrão 77 exige o número do documento de origem e a natureza da operação não "
      "tem conta de débito configurada para a empresa nem para o seu grupo de empresas.";

void setSessionCompany(int code)
{
    Query set;
    set.loadSql("set_empresa");
    set.paramByName("empresa").setAsInteger(code);
    set.open();
}

// Out of the order the window lists them in: by date, then by species.
void insertInconsistencies()
{
    RowInserter rows(
        QSqlDatabase::database("fixture-data-base"),
        "koral_fis.inconsistencia_contabilizacao",
        { "codigo_empresa", "data", "chave", "especie", "documento", "descricao_erro" });
    rows.add(
        { 10, QDate(2026, 3, 15), 3, "NFE", "000123", "Conta contábil do CFOP 1102 ausente." });
    rows.add({ 10, QDate(2026, 3, 2), 1, "NFE", "000045", LongDescription });
    rows.add({ 10, QDate(2026, 3, 2), 2, "CTE", "000046", "Histórico padrão ausente." });
    rows.flush();
}

QString footer(const TF_ProcessarContabilizacaoInconsistencia &window)
{
    const auto *total = window.findChild<QLabel *>("lblTotal");
    return total ? total->text() : QString("<no footer>");
}

QString today()
{
    return DateToStr(QDate::currentDate());
}

QString serverPeriod()
{
    const QString date = DateToStr(DataHoraServidor().date());
    return date + " a " + date;
}

} // namespace

class tst_Inconsistencias : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ProgressDialog::setShowDelay(-1); }
    void init();
    void cleanup();
    void listsTheInconsistencies_data() { koraltest::addEngineRows(); }
    void listsTheInconsistencies();
    void emptyUntilReopened_data() { koraltest::addEngineRows(); }
    void emptyUntilReopened();
    void printedList_data() { koraltest::addEngineRows(); }
    void printedList();
    void printButtonPrintsTheList_data() { koraltest::addEngineRows(); }
    void printButtonPrintsTheList();

private:
    TF_ProcessarContabilizacaoInconsistencia &createWindow();

    std::unique_ptr<koraltest::HostFixture> m_fixture;
    std::unique_ptr<TF_ProcessarContabilizacaoInconsistencia> m_window;
};

void tst_Inconsistencias::init()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    m_fixture->createAsDataBase();
    RowInserter companies(QSqlDatabase::database("fixture-data-base"),
                          "koral_fis.empresa",
                          { "codigo_empresa", "razao_social" });
    companies.add({ 10, "Alfa Indústria Ltda" });
    companies.add({ 11, "Beta Comércio Ltda" });
    companies.flush();
    setSessionCompany(10);
}

void tst_Inconsistencias::cleanup()
{
    m_window.reset();
    m_fixture.reset();
}

TF_ProcessarContabilizacaoInconsistencia &tst_Inconsistencias::createWindow()
{
    m_window.reset(createForm<TF_ProcessarContabilizacaoInconsistencia>());
    return *m_window;
}

void tst_Inconsistencias::listsTheInconsistencies()
{
    insertInconsistencies();
    TF_ProcessarContabilizacaoInconsistencia &w = createWindow();

    QCOMPARE(w.sEmpresaContabil, "ALFA INDÚSTRIA LTDA");
    QCOMPARE(w.sPeriodoContabil, serverPeriod());

    const QAbstractItemModel *model = w.cxGrid1->model();
    QStringList headers;
    for (int column = 0; column < model->columnCount(); ++column)
        headers.append(model->headerData(column, Qt::Horizontal).toString());
    QCOMPARE(headers,
             (QStringList { "Empresa", "Data", "Chave", "Espécie", "Documento", "Descrição" }));

    QList<QStringList> rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells.append(model->index(row, column).data().toString());
        rows.append(cells);
    }
    QCOMPARE(w.rowCount(), int(rows.size()));
    // The long description is cut inside a word: the grid holds its first 250 characters.
    QCOMPARE(rows,
             (QList<QStringList> {
                 { "10", "02/03/2026", "2", "CTE", "000046", "Histórico padrão ausente." },
                 { "10", "02/03/2026", "1", "NFE", "000045", LongDescription.left(250) },
                 { "10",
                   "15/03/2026",
                   "3",
                   "NFE",
                   "000123",
                   "Conta contábil do CFOP 1102 ausente." } }));
    QCOMPARE(footer(w), "Total:3");
}

void tst_Inconsistencias::emptyUntilReopened()
{
    TF_ProcessarContabilizacaoInconsistencia &w = createWindow();
    QCOMPARE(w.rowCount(), 0);
    QCOMPARE(footer(w), "Total:0");

    // The accounting run fills the table while the window exists and reads it again.
    insertInconsistencies();
    w.reopen();
    QCOMPARE(w.rowCount(), 3);
    QCOMPARE(w.cxGrid1->model()->index(0, 3).data().toString(), "CTE");
    QCOMPARE(footer(w), "Total:3");
}

void tst_Inconsistencias::printedList()
{
    insertInconsistencies();
    TF_ProcessarContabilizacaoInconsistencia &w = createWindow();
    PageCache pages;
    QVERIFY(generateReport(w.Relatorio, pages));
    QCOMPARE(pages.pageCount(), 1);
    QStringList texts = pages.page(0).texts();

    // The long description prints whole, over several lines that end before the next row.
    const qsizetype from = texts.indexOf("000045") + 1;
    QVERIFY(from > 0);
    qsizetype to = from;
    while (to < texts.size() && texts.at(to) != "10")
        ++to;
    QVERIFY2(to - from > 1, qPrintable(texts.mid(from, to - from).join('|')));
    QCOMPARE(texts.mid(from, to - from).join(' '), LongDescription);
    texts.remove(from, to - from);
    texts.insert(from, "<long description>");

    QCOMPARE(texts,
             (QStringList { "Relação Inconsistências Contabilização",
                            "Empresa:",
                            "ALFA INDÚSTRIA LTDA",
                            "Período:",
                            serverPeriod(),
                            "Empresa",
                            "Data",
                            "Chave",
                            "Espécie",
                            "Documento",
                            "Descrição",
                            "10",
                            "02/03/2026",
                            "2",
                            "CTE",
                            "000046",
                            "Histórico padrão ausente.",
                            "10",
                            "02/03/2026",
                            "1",
                            "NFE",
                            "000045",
                            "<long description>",
                            "10",
                            "15/03/2026",
                            "3",
                            "NFE",
                            "000123",
                            "Conta contábil do CFOP 1102 ausente.",
                            "Koral - Sistemas Corporativos - RB",
                            "Emissão:",
                            today(),
                            "Pag.:",
                            "1" }));
}

void tst_Inconsistencias::printButtonPrintsTheList()
{
    insertInconsistencies();
    TF_ProcessarContabilizacaoInconsistencia &w = createWindow();
    // The heading comes from the window's fields when the list prints, not when it was built.
    w.sEmpresaContabil = "EMPRESA CONTÁBIL DE TESTE";
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QTemporaryDir dir;
    const QString path = dir.filePath("inconsistencias.pdf");
    koraltest::ModalAnswerer answerer;
    bool printDialog = false;
    answerer.onDialog = [&](QDialog *dialog) {
        auto *print = qobject_cast<OutputDialog *>(dialog);
        if (!print) {
            answerer.seen.append(dialog->objectName());
            dialog->reject();
            return;
        }
        printDialog = true;
        print->rbPdf->setChecked(true);
        print->edtPdf->setText(path);
        print->B_Ok->click();
    };
    w.B_Imprime->click();
    QVERIFY(printDialog);
    QCOMPARE(answerer.seen, QStringList());

    // The document is named by its title, never by a component's name.
    QProcess info;
    info.start("pdfinfo", { path });
    QVERIFY(info.waitForFinished());
    QVERIFY2(info.readAllStandardOutput().contains("Relação Inconsistências Contabilização"),
             "the PDF's title");

    QProcess text;
    text.start("pdftotext", { "-layout", path, "-" });
    QVERIFY(text.waitForFinished());
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    for (const QString &expected : { QString("Relação Inconsistências Contabilização"),
                                     QString("EMPRESA CONTÁBIL DE TESTE"),
                                     serverPeriod(),
                                     QString("Histórico padrão ausente.") })
        QVERIFY2(printed.contains(expected), qPrintable(expected + "\n" + printed));
}

QTEST_MAIN(tst_Inconsistencias)
#include "tst_inconsistencias.moc"

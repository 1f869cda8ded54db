// The entries book's selection window on both engines: its initial state, the company list, the
// checks as the user meets them, the pickers and the state field.

#include "base/languagedispatcher.h"
#include "book/bookrecords.h"
#include "book/officialrun.h"
#include "book/termsource.h"
#include "bookfixture.h"
#include "db/database.h"
#include "db/query.h"
#include "framework/dateedit.h"
#include "framework/outputdialog.h"
#include "framework/pageviewer.h"
#include "framework/printing.h"
#include "framework/progressdialog.h"
#include "framework/tf_preview.h"
#include "framework/tnumedit.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "languagecheck.h"
#include "latefocusout.h"
#include "modalanswerer.h"
#include "reports/tf_relatorio_entrada_icms_ipi.h"
#include "search/querytablemodel.h"
#include "search/tf_pesquisaglobal5.h"
#include "testcertificates.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace koral;

namespace {

void setSessionCompany(int code)
{
    Query set;
    set.loadSql("set_empresa");
    set.paramByName("empresa").setAsInteger(code);
    set.open();
}

// Picks, in the search dialog, the first row whose first column reads value.
std::function<void(QDialog *)> pick(const QString &value, QStringList *firstColumn = nullptr)
{
    return [value, firstColumn](QDialog *dialog) {
        auto *search = qobject_cast<TF_PesquisaGlobal5 *>(dialog);
        QVERIFY(search);
        QAbstractItemModel *model = search->DBGrid1->model();
        if (firstColumn)
            firstColumn->clear();
        int found = -1;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString text = model->index(row, 0).data().toString();
            if (firstColumn)
                firstColumn->append(text);
            if (found < 0 && text == value)
                found = row;
        }
        if (found < 0) {
            search->Cancel();
            return;
        }
        search->DBGrid1->setCurrentIndex(model->index(found, 0));
        search->Confirm();
    };
}

// The control that has, or will get back, the window's focus.
QString focused(QWidget *window)
{
    QWidget *control = window->focusWidget();
    return control ? control->objectName() : QString();
}

// Closes every message box that comes up while it lives, remembering how each looked and whether
// the busy cursor was still on when it showed.
struct BoxRecorder : QObject
{
    struct Box
    {
        QString text;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        bool busyCursor = false;
    };

    BoxRecorder()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            Box seen { box->text(), box->windowTitle(), box->icon(), {}, false };
            for (QAbstractButton *button : box->buttons())
                seen.buttons.append(button->text());
            seen.busyCursor = QApplication::overrideCursor() != nullptr;
            boxes.append(seen);
            box->done(QMessageBox::Ok);
        });
        timer.start(10);
    }

    QList<Box> boxes;
    QTimer timer;
};

using koraltest::LateFocusOut;

// Answers the output dialog by printing to a PDF with the book's options named, and every message
// box with `answer` when it has that button (else OK), recording the boxes' texts.
struct PrintAnswerer : QObject
{
    QStringList seen;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    QString path;
    QStringList options;
    // The options the output dialog offered.
    QStringList offered;
    // A certificate to sign the PDF with, and its password; empty: not signed.
    QString certificate;
    QString password;

    PrintAnswerer()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                seen.append(box->text());
                if (QAbstractButton *button = box->button(answer))
                    button->click();
                else
                    box->done(QMessageBox::Ok);
                return;
            }
            auto *output = qobject_cast<OutputDialog *>(modal);
            if (!output)
                return;
            offered.clear();
            for (QCheckBox *box : output->findChildren<QCheckBox *>())
                offered.append(box->objectName());
            output->rbPdf->setChecked(true);
            output->edtPdf->setText(path);
            for (const QString &option : options)
                output->option(option)->setChecked(true);
            if (!certificate.isEmpty()) {
                output->chkAssinar->setChecked(true);
                output->edtCertificado->setText(certificate);
                output->edtSenha->setText(password);
            }
            output->B_Ok->click();
        });
        timer.start(10);
    }
    QTimer timer;
};

QStringList pdfPages(const QString &path)
{
    QProcess text;
    text.start("pdftotext", { "-layout", path, "-" });
    text.waitForFinished();
    QStringList pages = QString::fromUtf8(text.readAllStandardOutput()).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

Database &dataBase()
{
    return *Database::find("Data_Base");
}

// The official runs of company 10's group, as "first–last: book/page–book/page".
QStringList recordedRuns()
{
    const BookGroup group = *bookGroup(dataBase(), 10);
    QStringList runs;
    for (const OfficialRun &run : BookRecords::runsOverlapping(
             dataBase(), group.cnpj, group.stateRegistration, QDate(2000, 1, 1), QDate(2100, 1, 1)))
        runs.append(QStringLiteral("%1–%2: %3/%4–%5/%6")
                        .arg(run.first.toString("dd/MM"), run.last.toString("dd/MM"))
                        .arg(run.firstBook)
                        .arg(run.firstPage)
                        .arg(run.lastBook)
                        .arg(run.lastPage));
    return runs;
}

void addTermData(int company)
{
    koraltest::insertTermData(QSqlDatabase::database("fixture-data-base"), company);
}

// The statement made to run for minutes before its first row, its rows and fields unchanged.
QStringList slowed(const QStringList &sql)
{
    return QStringList { "select * from (" } + sql
           + QStringList {
                 ") livro where (with recursive r(i) as (select 1 union all "
                 "select i + 1 from r where i < 2000000000) select count(*) from r) > 0"
             };
}

int countRows(const QString &statement)
{
    QSqlQuery query(QSqlDatabase::database("fixture-data-base"));
    if (!query.exec(statement) || !query.next())
        return -1;
    return query.value(0).toInt();
}

void typeAndLeave(QWidget *control, const QString &text)
{
    control->setFocus();
    QTest::keyClicks(control, text);
    QTest::keyClick(control, Qt::Key_Tab);
}

} // namespace

class tst_RelatorioEntrada : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void initialState_data() { koraltest::addEngineRows(); }
    void initialState();
    void sessionCompanyNotFirstOfItsGroup_data() { koraltest::addEngineRows(); }
    void sessionCompanyNotFirstOfItsGroup();
    void aBlankCompanyBoxRunsNothing_data();
    void aBlankCompanyBoxRunsNothing();
    void checksAsTheUserMeetsThem_data();
    void checksAsTheUserMeetsThem();
    void theButtonDecidesTheOutput_data() { koraltest::addEngineRows(); }
    void theButtonDecidesTheOutput();
    void pickers_data() { koraltest::addEngineRows(); }
    void pickers();
    void pickersByKeyboard_data() { koraltest::addEngineRows(); }
    void pickersByKeyboard();
    void stateField_data() { koraltest::addEngineRows(); }
    void stateField();
    void dateLeftInvalid_data() { koraltest::addEngineRows(); }
    void dateLeftInvalid();
    void closingChecksNothing_data();
    void closingChecksNothing();
    void previewClosesTheBook_data() { koraltest::addEngineRows(); }
    void previewClosesTheBook();
    void printGoesWhereTheOutputDialogSays_data() { koraltest::addEngineRows(); }
    void printGoesWhereTheOutputDialogSays();
    void busyWhileTheQueriesRun_data() { koraltest::addEngineRows(); }
    void busyWhileTheQueriesRun();
    void proposesTheNextNumbers_data();
    void proposesTheNextNumbers();
    void anOfficialPrintIsRecordedOnce_data();
    void anOfficialPrintIsRecordedOnce();
    void anOfficialPrintFollowsTheLastOne_data();
    void anOfficialPrintFollowsTheLastOne();
    void aFirstPagePastTheBookIsSaid_data() { koraltest::addEngineRows(); }
    void aFirstPagePastTheBookIsSaid();
    void signedFromTheOutputDialog_data();
    void signedFromTheOutputDialog();
    void aRecordThatCannotBeWrittenStopsThePrint_data() { koraltest::addEngineRows(); }
    void aRecordThatCannotBeWrittenStopsThePrint();
    void anOfficialPrintTakesNoFilter_data() { koraltest::addEngineRows(); }
    void anOfficialPrintTakesNoFilter();
    void termsNeedTheirData_data() { koraltest::addEngineRows(); }
    void termsNeedTheirData();
    void aRunIsCancelledWhileItWaitsOnTheDatabase_data();
    void aRunIsCancelledWhileItWaitsOnTheDatabase();
    void escapeClosesTheWindow_data();
    void escapeClosesTheWindow();
    void thePreviewPrintsThePagesItMade_data() { koraltest::addEngineRows(); }
    void thePreviewPrintsThePagesItMade();
    void speaksTheWindowsLanguage_data();
    void speaksTheWindowsLanguage();

private:
    void fillValidRequest();
    std::unique_ptr<koraltest::HostFixture> m_fixture;
    std::unique_ptr<TF_Relatorio_Entrada_icms_ipi> m_window;
};

void tst_RelatorioEntrada::init()
{
    // The host's title, which the plain message boxes carry.
    QGuiApplication::setApplicationDisplayName("Registro de Entradas");
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    m_fixture->createAsDataBase();
    koraltest::fillBookCases(QSqlDatabase::database("fixture-data-base"));
    setSessionCompany(10);
    F_PesquisaGlobal5 = createForm<TF_PesquisaGlobal5>();
    m_window.reset(createForm<TF_Relatorio_Entrada_icms_ipi>());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void tst_RelatorioEntrada::cleanup()
{
    m_window.reset();
    delete F_PesquisaGlobal5;
    F_PesquisaGlobal5 = nullptr;
    m_fixture.reset();
}

void tst_RelatorioEntrada::fillValidRequest()
{
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    w.dtedtInicial->setDate(QDate(2026, 3, 1));
    w.dtedtFinal->setDate(QDate(2026, 3, 31));
    w.NumLivro->setValue(1);
    w.NumFolha->setValue(2);
}

void tst_RelatorioEntrada::initialState()
{
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    QCOMPARE(w.windowTitle(), "Registro de Apuração ICMS/IPI - Livro Entradas");
    QCOMPARE(w.size(), QSize(564, 434));
    QCOMPARE(w.Lkcb_Empresa->geometry(), QRect(107, 59, 432, 21));
    QCOMPARE(w.dtedtFinal->geometry(), QRect(243, 83, 121, 21));
    // The book and page editors start where the design puts them, and are wide enough for the
    // largest number, nine digits, painted with its separators.
    QCOMPARE(w.NumFolha->pos(), QPoint(107, 131));
    for (TNumEdit *edit : { w.NumLivro, w.NumFolha }) {
        QVERIFY2(edit->fitsVisibleWidth("999999999"), qPrintable(edit->objectName()));
        QVERIFY(edit->width() >= 74);
    }
    QCOMPARE(w.MemoCategorias->geometry(), QRect(107, 217, 75, 59));
    QCOMPARE(w.B_Uf->geometry(), QRect(166, 280, 21, 21));
    QCOMPARE(w.GroupBox1->geometry(), QRect(107, 305, 185, 93));
    QCOMPARE(w.chkSubsTributaria->pos(), QPoint(9, 66));

    QCOMPARE(w.dtedtInicial->date(), QDate::currentDate());
    QCOMPARE(w.dtedtFinal->date(), QDate::currentDate());
    QCOMPARE(w.NumLivro->text(), "");
    QCOMPARE(w.NumFolha->text(), "");
    QCOMPARE(w.lblUf->text(), "<Todas>");
    QVERIFY(!w.chkUF->isChecked() && !w.chkCFOP->isChecked() && !w.chkSubsTributaria->isChecked());
    QVERIFY(!w.B_Exportar->isVisible() && !w.B_Envia->isVisible());

    // The session's company, its group under one entry; the focus on the list.
    QCOMPARE(w.Lkcb_Empresa->count(), 4);
    QCOMPARE(w.Lkcb_Empresa->currentText(),
             "(CNPJ: 11.222.333/0001-81, IE: 110.042.490.114) Alfa Indústria Ltda");
    QCOMPARE(w.request().empresasAgrupadas, "10,11");
    QCOMPARE(w.Lkcb_Empresa->toolTip(), w.Lkcb_Empresa->currentText()); // whole, when elided
    QTRY_COMPARE(focused(&w), "Lkcb_Empresa");
    QVERIFY(!w.run().bkp_relatorio.isEmpty());

    // Tab order, and Enter as Tab outside the memos.
    QStringList order;
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        order.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(order,
             (QStringList { "dtedtInicial",
                            "dtedtFinal",
                            "NumLivro",
                            "NumFolha",
                            "MemoCfop",
                            "MemoCfop",
                            "MemoCfop",
                            "MemoCfop",
                            "MemoCfop",
                            "MemoCfop" }));
    QCOMPARE(w.MemoCfop->toPlainText(), "\n\n\n\n\n"); // Enter in a memo starts a new line
    QTest::keyClick(w.MemoCfop, Qt::Key_Tab);
    order.clear();
    for (int i = 0; i < 5; ++i) {
        order.append(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order,
             (QStringList { "MemoCategorias", "edtUf", "chkUF", "chkCFOP", "chkSubsTributaria" }));
}

void tst_RelatorioEntrada::sessionCompanyNotFirstOfItsGroup()
{
    m_window.reset();
    setSessionCompany(12);
    m_window.reset(createForm<TF_Relatorio_Entrada_icms_ipi>());
    m_window->show();
    QCOMPARE(m_window->Lkcb_Empresa->currentText(),
             "(CNPJ: 22.333.444/0001-06, IE: 81.234.56-7) Beta Comércio Ltda");
    QCOMPARE(m_window->request().codigoEmpresa, "12");

    // Company 11 is in the list only under 10, its group's lowest code: the group's entry shows
    // and is chosen, as the command line chooses it for --empresa 11.
    m_window.reset();
    setSessionCompany(11);
    m_window.reset(createForm<TF_Relatorio_Entrada_icms_ipi>());
    m_window->show();
    QCOMPARE(m_window->Lkcb_Empresa->currentIndex(), 0);
    QCOMPARE(m_window->request().codigoEmpresa, "10");
    QCOMPARE(m_window->request().empresasAgrupadas, "10,11");
}

void tst_RelatorioEntrada::aBlankCompanyBoxRunsNothing_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("sessionCompany");
    // Chosen in the list before a code the list does not hold is set; empty: none.
    QTest::addColumn<QString>("chosenFirst");
    QTest::addColumn<bool>("print"); // "&Imprime" instead of "&Visualiza"
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: a session company the database does not hold previews nothing", engine)
            << engine << 999 << "" << false;
        QTest::addRow("%s: a session company the database does not hold prints nothing", engine)
            << engine << 999 << "" << true;
        QTest::addRow("%s: a code the list does not hold drops the company chosen before", engine)
            << engine << 10 << "12" << false;
    }
}

void tst_RelatorioEntrada::aBlankCompanyBoxRunsNothing()
{
    QFETCH(int, sessionCompany);
    QFETCH(QString, chosenFirst);
    QFETCH(bool, print);
    m_window.reset();
    setSessionCompany(sessionCompany);
    m_window.reset(createForm<TF_Relatorio_Entrada_icms_ipi>());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    if (!chosenFirst.isEmpty()) {
        w.setEmpresaKeyValue(chosenFirst);
        Q_EMIT w.Lkcb_Empresa->activated(w.Lkcb_Empresa->currentIndex());
        w.setEmpresaKeyValue("999");
    }
    QCOMPARE(w.Lkcb_Empresa->currentText(), "");
    fillValidRequest();
    bool handedOver = false;
    w.run().printBook = [&](BookRun &, BookOutput) {
        handedOver = true;
    };
    BoxRecorder answerer;
    w.edtUf->setFocus();
    QTest::mouseClick(print ? w.B_Imprime : w.B_Visualiza, Qt::LeftButton);
    QTRY_COMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.first().text, "Empresa não cadastrada.");
    QTRY_COMPARE(focused(&w), "Lkcb_Empresa");
    QVERIFY(!handedOver);
    QVERIFY(!w.BotaoClicado);
}

void tst_RelatorioEntrada::checksAsTheUserMeetsThem_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("livro");
    QTest::addColumn<QString>("folha");
    QTest::addColumn<QDate>("dataFinal");
    QTest::addColumn<bool>("revokeCompany");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("cfop");
    QTest::addColumn<QString>("selected");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: an empty book", engine)
            << engine << ""
            << "" << QDate(2026, 3, 31) << false << "Número do livro deve ser informado."
            << "NumLivro"
            << ""
            << "";
        QTest::addRow("%s: page 1", engine)
            << engine << "1"
            << "1" << QDate(2026, 3, 31) << false << "Número da folha deve ser maior que 1."
            << "NumFolha"
            << ""
            << "";
        QTest::addRow("%s: the final date first", engine)
            << engine << "1"
            << "2" << QDate(2026, 2, 28) << false
            << "Data inicial deve ser menor ou igual a data final."
            << "dtedtInicial"
            << ""
            << "";
        QTest::addRow("%s: a company the user may no longer see", engine)
            << engine << "1"
            << "2" << QDate(2026, 3, 31) << true << "Empresa não cadastrada."
            << "Lkcb_Empresa"
            << ""
            << "";
        // The line at fault is selected, ready to be typed over.
        QTest::addRow("%s: a CFOP line with two codes", engine)
            << engine << "1"
            << "2" << QDate(2026, 3, 31) << false
            << "CFOP, linha 2: \"1102;2102\" não é um código válido. Informe um código numérico "
               "por linha."
            << "MemoCfop"
            << "1102\n1102;2102\n2102"
            << "1102;2102";
    }
}

void tst_RelatorioEntrada::checksAsTheUserMeetsThem()
{
    QFETCH(QString, livro);
    QFETCH(QString, folha);
    QFETCH(QDate, dataFinal);
    QFETCH(bool, revokeCompany);
    QFETCH(QString, cfop);
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    fillValidRequest();
    w.MemoCfop->setPlainText(cfop);
    w.NumLivro->setText(livro);
    w.NumFolha->setText(folha);
    w.dtedtFinal->setDate(dataFinal);
    if (revokeCompany) {
        QSqlQuery revoke(QSqlDatabase::database("fixture-data-base"));
        QVERIFY(revoke.exec("delete from koral.empresas_permitidas where codigo_empresa = 10"));
    }
    bool handedOver = false;
    w.run().printBook = [&](BookRun &, BookOutput) {
        handedOver = true;
    };
    BoxRecorder answerer;
    w.edtUf->setFocus();
    QTest::mouseClick(w.B_Visualiza, Qt::LeftButton);
    QTRY_COMPARE(answerer.boxes.size(), 1);
    const BoxRecorder::Box &box = answerer.boxes.first();
    QTEST(box.text, "message");
    // A plain note under the host's title, with nothing in English about it, and the arrow back.
    QCOMPARE(box.title, "Registro de Entradas");
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, QStringList { "OK" });
    QVERIFY(!box.busyCursor);
    QVERIFY(!QApplication::overrideCursor());
    QFETCH(QString, focus);
    QTRY_COMPARE(focused(&w), focus);
    QFETCH(QString, selected);
    if (!selected.isEmpty())
        QCOMPARE(w.MemoCfop->textCursor().selectedText(), selected);
    QVERIFY(!handedOver);
    QVERIFY(!w.BotaoClicado); // the next click may run again
}

void tst_RelatorioEntrada::theButtonDecidesTheOutput()
{
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    fillValidRequest();
    w.MemoCfop->setPlainText("1102");
    w.edtUf->setText("SP");
    w.chkUF->setChecked(true);
    QList<BookOutput> outputs;
    BookRequest seen;
    w.run().printBook = [&](BookRun &run, BookOutput output) {
        outputs.append(output);
        seen = run.request();
    };
    QTest::mouseClick(w.B_Visualiza, Qt::LeftButton);
    QTest::mouseClick(w.B_Imprime, Qt::LeftButton);
    QCOMPARE(outputs, (QList<BookOutput> { BookOutput::Preview, BookOutput::Print }));
    QCOMPARE(seen.codigoEmpresa, "10");
    QCOMPARE(seen.livro, 1.0);
    QCOMPARE(seen.folha, 2.0);
    QCOMPARE(seen.memoCfop, "1102");
    QCOMPARE(seen.uf, "SP");
    QVERIFY(seen.resumoUf && !seen.resumoCfop && !seen.substituicaoTributaria);
    QVERIFY(w.run().Q_Relatorio.active()); // printing leaves the book's queries open
}

void tst_RelatorioEntrada::pickers()
{
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    koraltest::ModalAnswerer answerer;
    QStringList listed;

    // F3 in the memo opens the CFOP picker: active entry natures only, truncated to the code.
    w.MemoCfop->setPlainText("2102");
    w.MemoCfop->setFocus();
    answerer.onDialog = pick("1102", &listed);
    QTest::keyClick(w.MemoCfop, Qt::Key_F3);
    QCOMPARE(listed, (QStringList { "1102", "1102", "2102" }));
    QCOMPARE(w.MemoCfop->toPlainText(), "2102\n1102");
    // The same code twice makes two lines.
    QTest::mouseClick(w.B_Cfop, Qt::LeftButton);
    QCOMPARE(w.MemoCfop->toPlainText(), "2102\n1102\n1102");

    answerer.onDialog = pick("2", &listed);
    QTest::keyClick(w.MemoCategorias, Qt::Key_F3);
    QCOMPARE(listed, (QStringList { "1", "2" }));
    QCOMPARE(w.MemoCategorias->toPlainText(), "2");

    answerer.onDialog = pick("RJ");
    QTest::keyClick(w.edtUf, Qt::Key_F3);
    QCOMPARE(w.edtUf->text(), "RJ");
    QCOMPARE(w.lblUf->text(), "Rio de Janeiro");
    QTRY_COMPARE(focused(&w), "edtUf");

    // Nothing chosen with the field empty: the picker's own caption.
    w.edtUf->clear();
    answerer.onDialog = [](QDialog *dialog) {
        dialog->reject();
    };
    QTest::mouseClick(w.B_Uf, Qt::LeftButton);
    QCOMPARE(w.edtUf->text(), "");
    QCOMPARE(w.lblUf->text(), "<Todos>");
    QVERIFY(answerer.seen.isEmpty());
}

// One picker's search text never reaches the next one, a search's rows take the keys, and the
// categories are searched by any part of their names.
void tst_RelatorioEntrada::pickersByKeyboard()
{
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    koraltest::ModalAnswerer answerer;
    QStringList opened; // the search text and operator each picker opened with
    const auto byKeys = [&opened](const QString &text, QList<int> keys) {
        return [&opened, text, keys](QDialog *dialog) {
            auto *search = qobject_cast<TF_PesquisaGlobal5 *>(dialog);
            QVERIFY(search);
            QVERIFY(QTest::qWaitForWindowActive(search));
            opened.append(search->Word_Search->text() + u'|' + search->ComboBox2->currentText());
            QTest::keyClicks(search->Word_Search, text);
            QTest::keyClick(search->Word_Search, Qt::Key_Return);
            for (const int key : keys)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
            if (search->isVisible())
                search->reject(); // the keys picked nothing
        };
    };

    // "compra" begins three natures: the second row is picked with Down and Enter.
    w.MemoCfop->setFocus();
    answerer.onDialog = byKeys("compra", { Qt::Key_Down, Qt::Key_Return });
    QTest::keyClick(w.MemoCfop, Qt::Key_F3);
    QCOMPARE(w.MemoCfop->toPlainText(), "1102");

    // "e con" is inside "Uso e consumo" only, which it picks at once.
    answerer.onDialog = byKeys("e con", {});
    QTest::keyClick(w.MemoCategorias, Qt::Key_F3);
    QCOMPARE(w.MemoCategorias->toPlainText(), "2");

    answerer.onDialog = byKeys("rio de", {});
    QTest::keyClick(w.edtUf, Qt::Key_F3);
    QCOMPARE(w.edtUf->text(), "RJ");
    QCOMPARE(opened, (QStringList { "|Iniciado", "|Contendo", "|Contendo" }));
    QVERIFY(answerer.seen.isEmpty());
}

void tst_RelatorioEntrada::stateField()
{
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    koraltest::ModalAnswerer answerer;
    typeAndLeave(w.edtUf, "mg");
    QCOMPARE(w.edtUf->text(), "MG");
    QCOMPARE(w.lblUf->text(), "Minas Gerais");

    w.edtUf->clear();
    typeAndLeave(w.edtUf, "xx");
    QTRY_COMPARE(answerer.seen, QStringList { "UF inválida ou não cadastrada." });
    QCOMPARE(w.edtUf->text(), "");
    QCOMPARE(w.lblUf->text(), "<Todas>");
    QTRY_COMPARE(focused(&w), "edtUf");
    // The offscreen platform does not give the window back its activation after a box.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(w.edtUf->hasFocus());

    // Leaving it empty after a state: every state again.
    typeAndLeave(w.edtUf, "sp");
    QCOMPARE(w.lblUf->text(), "São Paulo");
    w.edtUf->setFocus();
    w.edtUf->clear();
    QTest::keyClick(w.edtUf, Qt::Key_Tab);
    QCOMPARE(w.lblUf->text(), "<Todas>");
    QCOMPARE(answerer.seen.size(), 1);
}

void tst_RelatorioEntrada::dateLeftInvalid()
{
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    koraltest::ModalAnswerer answerer;
    w.dtedtInicial->clear();
    typeAndLeave(w.dtedtInicial, "31022026");
    QTRY_COMPARE(answerer.seen, QStringList { "Data inicial inválida: \"31/02/2026\"." });
    QTRY_COMPARE(focused(&w), "dtedtInicial");

    // An empty editor is not checked on leaving; the run tells it.
    w.dtedtInicial->clear();
    QTest::keyClick(w.dtedtInicial, Qt::Key_Tab);
    QCOMPARE(answerer.seen.size(), 1);
    fillValidRequest();
    w.dtedtInicial->clear();
    QTest::mouseClick(w.B_Imprime, Qt::LeftButton);
    QTRY_COMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen.last(), "Data inicial deve ser informada.");
}

// The window does not touch the database on the way out: one engine is enough.
void tst_RelatorioEntrada::closingChecksNothing_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("closeFirst");
    QTest::addColumn<bool>("lateDeactivation");
    QTest::newRow("destroyed while shown") << "sqlite" << false << false;
    QTest::newRow("closed, then destroyed") << "sqlite" << true << false;
    QTest::newRow("destroyed before it heard of its deactivation") << "sqlite" << false << true;
}

// An invalid date being typed when the window goes away is no longer the user's concern: the
// field's exit check must not run on a window being taken apart, nor open a box from there.
void tst_RelatorioEntrada::closingChecksNothing()
{
    QFETCH(bool, closeFirst);
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    koraltest::ModalAnswerer answerer;
    w.dtedtInicial->setFocus();
    w.dtedtInicial->clear();
    QTest::keyClicks(w.dtedtInicial, "31022026");
    QCOMPARE(focused(&w), "dtedtInicial");
    QFETCH(bool, lateDeactivation);
    if (lateDeactivation) {
        // Inside the window's first child, it goes before the date field does.
        auto *late
            = new LateFocusOut(w.findChildren<QWidget *>(Qt::FindDirectChildrenOnly).constFirst());
        late->control = w.dtedtInicial;
    }
    if (closeFirst)
        QVERIFY(w.close());
    // A box opened from the destructor would be answered, and recorded, before reset returns.
    m_window.reset();
    QCOMPARE(answerer.seen, QStringList());
}

void tst_RelatorioEntrada::previewClosesTheBook()
{
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    fillValidRequest();
    koraltest::ModalAnswerer answerer;
    int pages = 0;
    // The preview is closed once it shows its pages; the progress box of the generation is left
    // to finish by itself.
    answerer.onDialog = [&](QDialog *dialog) {
        auto *preview = qobject_cast<TF_Preview *>(dialog);
        if (!preview)
            return;
        // The offscreen platform does not activate a window shown after another closed; the
        // preview makes its pages when it is active.
        if (!preview->isActiveWindow())
            preview->activateWindow();
        if (preview->ppViewer1->pageCount() == 0)
            return;
        pages = preview->ppViewer1->pageCount();
        QCOMPARE(F_Preview, preview);
        QVERIFY(w.run().Q_Relatorio.active());
        preview->reject();
    };
    QTest::mouseClick(w.B_Visualiza, Qt::LeftButton);
    QCOMPARE(pages, 1);
    QCOMPARE(F_Preview, nullptr);
    QVERIFY(!w.run().Q_Relatorio.active());
    QVERIFY(!w.BotaoClicado);

    // Without the book's configuration no page is made; the error names it, and the book's
    // query is closed all the same.
    QSqlQuery configuration(QSqlDatabase::database("fixture-data-base"));
    QVERIFY(configuration.exec("delete from koral.config_koral"));
    pages = 0;
    QTest::mouseClick(w.B_Visualiza, Qt::LeftButton);
    QTRY_COMPARE(answerer.seen.size(), 1);
    QVERIFY2(answerer.seen.first().contains("KORAL.CONFIG_KORAL.NUMERO_PAGINA_LIVRO_ENTRADA"),
             qPrintable(answerer.seen.first()));
    QCOMPARE(pages, 0);
    QCOMPARE(F_Preview, nullptr); // the preview closed and went before the message
    QVERIFY(!w.run().Q_Relatorio.active());
}

void tst_RelatorioEntrada::printGoesWhereTheOutputDialogSays()
{
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    fillValidRequest();
    QTemporaryDir scratch;
    koraltest::ModalAnswerer answerer;
    OutputChoice::Kind kind = OutputChoice::Kind::TextFile;
    QString path;
    // Each print answers the output dialog once; after a refused target's box it is left.
    bool answered = false;
    answerer.onDialog = [&](QDialog *dialog) {
        auto *output = qobject_cast<OutputDialog *>(dialog);
        if (!output)
            return;
        if (answered) {
            if (!answerer.seen.isEmpty())
                output->reject();
            return;
        }
        answered = true;
        (kind == OutputChoice::Kind::TextFile ? output->rbTexto : output->rbPdf)->setChecked(true);
        (kind == OutputChoice::Kind::TextFile ? output->edtTexto : output->edtPdf)->setText(path);
        // Queued: the answerer's timer must be free for the box a refused target brings up.
        QMetaObject::invokeMethod(output->B_Ok, "click", Qt::QueuedConnection);
    };
    const auto print = [&](OutputChoice::Kind chosen, const QString &target) {
        kind = chosen;
        path = target;
        answered = false;
        QTest::mouseClick(w.B_Imprime, Qt::LeftButton);
        QTRY_VERIFY(!w.BotaoClicado);
    };

    // The text file: the field names, then one record per document row.
    print(OutputChoice::Kind::TextFile, scratch.filePath("livro.txt"));
    QFile text(path);
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = text.readAll().split('\n');
    QVERIFY(lines.first().startsWith("DATA_SAIDA_ENTRADA\tESPECIE\tSERIE\tDOCUMENTO"));
    QVERIFY(lines.size() > 2);

    // The PDF is named after the book, never after a component.
    print(OutputChoice::Kind::Pdf, scratch.filePath("livro.pdf"));
    QProcess info;
    info.start("pdfinfo", { path });
    QVERIFY(info.waitForFinished());
    const QString described = QString::fromUtf8(info.readAllStandardOutput());
    QVERIFY2(described.contains("Title:           Registro de Entradas 03/2026 – "),
             qPrintable(described));
    QVERIFY(answerer.seen.isEmpty());

    // One of the open database's own files is refused, and stays what it was.
    if (m_fixture->isPostgres())
        return;
    const QString database = QDir(m_fixture->address().folder).filePath("koral_fis.db");
    const QByteArray before = [&] {
        QFile file(database);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    print(OutputChoice::Kind::Pdf, database);
    QTRY_COMPARE(answerer.seen.size(), 1);
    QVERIFY2(answerer.seen.first().contains(database), qPrintable(answerer.seen.first()));
    QFile after(database);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
}

void tst_RelatorioEntrada::busyWhileTheQueriesRun()
{
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    fillValidRequest();
    QList<bool> busyAtQuery;
    connect(&w.run().Q_Relatorio, &Query::afterOpen, this, [&] {
        busyAtQuery.append(QApplication::overrideCursor()
                           && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
    });
    koraltest::ModalAnswerer answerer;
    QStringList shownBusy; // the windows that came up with the busy cursor still on
    QStringList shown;
    answerer.onDialog = [&](QDialog *dialog) {
        if (!shown.contains(dialog->objectName())) {
            shown.append(dialog->objectName());
            if (QApplication::overrideCursor())
                shownBusy.append(dialog->objectName());
        }
        if (auto *preview = qobject_cast<TF_Preview *>(dialog)) {
            if (!preview->isActiveWindow())
                preview->activateWindow();
            if (preview->ppViewer1->pageCount() > 0)
                preview->reject();
        } else if (qobject_cast<OutputDialog *>(dialog)) {
            dialog->reject();
        }
    };

    QTest::mouseClick(w.B_Visualiza, Qt::LeftButton);
    QTRY_VERIFY(!w.BotaoClicado);
    QTest::mouseClick(w.B_Imprime, Qt::LeftButton);
    QTRY_VERIFY(!w.BotaoClicado);

    QCOMPARE(busyAtQuery, (QList<bool> { true, true }));
    QVERIFY2(shown.contains("F_Preview") && shown.contains("OutputDialog"),
             qPrintable(shown.join(',')));
    QCOMPARE(shownBusy, QStringList());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(answerer.seen.isEmpty());
}

void tst_RelatorioEntrada::proposesTheNextNumbers_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("reopen"); // the window opened again once the records are written
    QTest::addColumn<bool>("betaRecorded"); // company 12's group printed book 3, pages 2 to 9
    QTest::addColumn<QString>("typed"); // "book/page" typed before the company is chosen
    QTest::addColumn<QString>("company"); // chosen in the list; empty: left as the window opened
    QTest::addColumn<QString>("start"); // typed into the start date and left; empty: none
    QTest::addColumn<bool>("withoutRecords");
    QTest::addColumn<bool>("closed"); // February's run closed book 1 with its closing term
    QTest::addColumn<QString>("livro");
    QTest::addColumn<QString>("folha");
    for (const char *engine : { "sqlite", "postgres" }) {
        // February 2026 was recorded as book 1, pages 2 to 45.
        QTest::addRow("%s: a company chosen for March carries on after February's last page",
                      engine)
            << engine << false << false << ""
            << "10"
            << "" << false << false << "1"
            << "46";
        QTest::addRow("%s: after February closed its volume, March starts the next book", engine)
            << engine << false << false << ""
            << "10"
            << "" << false << true << "2"
            << "2";
        QTest::addRow("%s: a start date inside February proposes its recorded first page", engine)
            << engine << false << false << ""
            << ""
            << "10022026" << false << false << "1"
            << "2";
        QTest::addRow("%s: a group that never printed officially is proposed nothing", engine)
            << engine << false << false << ""
            << "12"
            << "" << false << false << ""
            << "";
        QTest::addRow("%s: a database without the book's records proposes nothing, silently",
                      engine)
            << engine << false << false << ""
            << "10"
            << "01032026" << true << false << ""
            << "";
        // Today is after February: the numbers that carry on from it.
        QTest::addRow("%s: the window opening on a company with records proposes its numbers",
                      engine)
            << engine << true << false << ""
            << ""
            << "" << false << false << "1"
            << "46";
        QTest::addRow("%s: choosing a company without records empties the other's proposal", engine)
            << engine << true << false << ""
            << "12"
            << "" << false << false << ""
            << "";
        QTest::addRow("%s: choosing a company with records replaces the other's proposal", engine)
            << engine << true << true << ""
            << "12"
            << "" << false << false << "3"
            << "10";
        QTest::addRow("%s: numbers the user typed stay when the company proposes nothing", engine)
            << engine << true << false << "5/7"
            << "12"
            << "" << false << false << "5"
            << "7";
    }
}

void tst_RelatorioEntrada::proposesTheNextNumbers()
{
    QFETCH(bool, closed);
    const BookGroup group = *bookGroup(dataBase(), 10);
    OfficialRun february;
    february.cnpj = group.cnpj;
    february.stateRegistration = group.stateRegistration;
    february.first = QDate(2026, 2, 1);
    february.last = QDate(2026, 2, 28);
    february.firstBook = february.lastBook = 1;
    february.firstPage = 2;
    february.lastPage = 45;
    february.closingSheet = closed ? 46 : 0;
    BookRecords::record(dataBase(), february);
    QFETCH(bool, betaRecorded);
    if (betaRecorded) {
        const BookGroup beta = *bookGroup(dataBase(), 12);
        OfficialRun run = february;
        run.cnpj = beta.cnpj;
        run.stateRegistration = beta.stateRegistration;
        run.firstBook = run.lastBook = 3;
        run.lastPage = 9;
        run.closingSheet = 0;
        BookRecords::record(dataBase(), run);
    }
    QFETCH(bool, withoutRecords);
    if (withoutRecords) {
        QSqlQuery drop(QSqlDatabase::database("fixture-data-base"));
        QVERIFY2(drop.exec("drop table koral.emissao_oficial_livro"),
                 qPrintable(drop.lastError().text()));
    }
    QFETCH(bool, reopen);
    if (reopen) {
        m_window.reset();
        m_window.reset(createForm<TF_Relatorio_Entrada_icms_ipi>());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    } else {
        m_window->dtedtInicial->setDate(QDate(2026, 3, 1));
    }
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    koraltest::ModalAnswerer answerer;
    QFETCH(QString, typed);
    if (!typed.isEmpty()) {
        typeAndLeave(w.NumLivro, typed.section(u'/', 0, 0));
        typeAndLeave(w.NumFolha, typed.section(u'/', 1, 1));
    }
    QFETCH(QString, company);
    if (!company.isEmpty()) {
        w.setEmpresaKeyValue(company);
        Q_EMIT w.Lkcb_Empresa->activated(w.Lkcb_Empresa->currentIndex());
    }
    QFETCH(QString, start);
    if (!start.isEmpty()) {
        w.dtedtInicial->clear();
        typeAndLeave(w.dtedtInicial, start);
    }
    QTEST(w.NumLivro->text(), "livro");
    QTEST(w.NumFolha->text(), "folha");
    // Nothing proposed shows nothing, not a 0.
    QTEST(w.NumLivro->formattedText(), "livro");
    QTEST(w.NumFolha->formattedText(), "folha");
    QCOMPARE(answerer.seen, QStringList());

    // Typed over, the numbers stay when the date is left again unchanged.
    w.NumFolha->setValue(60);
    w.dtedtInicial->setFocus();
    QTest::keyClick(w.dtedtInicial, Qt::Key_Tab);
    QCOMPARE(w.NumFolha->text(), "60");
}

void tst_RelatorioEntrada::signedFromTheOutputDialog_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("ownCompany");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message"); // empty: signed
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: the company's e-CNPJ signs the book", engine)
            << engine << true << "segredo"
            << "";
        QTest::addRow("%s: another company's e-CNPJ is refused", engine)
            << engine << false << "segredo"
            << "não do CNPJ da empresa do livro";
        QTest::addRow("%s: a wrong password is told", engine) << engine << true << "errada"
                                                              << "Senha do certificado";
    }
}

// The output dialog signs the PDF with the certificate and password given; a refused certificate
// prints nothing.
void tst_RelatorioEntrada::signedFromTheOutputDialog()
{
    QFETCH(bool, ownCompany);
    QFETCH(QString, password);
    QFETCH(QString, message);
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    fillValidRequest();
    QTemporaryDir scratch;
    const QString cnpj = termEstablishment(dataBase(), 10)->taxId;
    TestAuthority authority;
    const QString certificate = scratch.filePath("empresa.p12");
    authority.issue(
        { "Empresa do Livro",
          { TestAuthority::cnpj(ownCompany ? cnpj : QStringLiteral("98765432000198")) } },
        certificate,
        "segredo");
    PrintAnswerer answerer;
    answerer.path = scratch.filePath("assinado.pdf");
    answerer.certificate = certificate;
    answerer.password = password;
    QTest::mouseClick(w.B_Imprime, Qt::LeftButton);
    QTRY_VERIFY(!w.BotaoClicado);
    if (!message.isEmpty()) {
        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY2(answerer.seen.first().contains(message), qPrintable(answerer.seen.first()));
        QVERIFY(!QFileInfo::exists(answerer.path));
        return;
    }
    QVERIFY2(answerer.seen.isEmpty(), qPrintable(answerer.seen.join('\n')));
    QProcess pdfsig;
    pdfsig.start("pdfsig", { answerer.path });
    QVERIFY(pdfsig.waitForFinished(60000));
    const QString signatures = QString::fromUtf8(pdfsig.readAllStandardOutput());
    QCOMPARE(signatures.count("Signature #"), 1);
    QVERIFY2(signatures.contains("Signature Validation: Signature is Valid."),
             qPrintable(signatures));
    QVERIFY(signatures.contains("Total document signed"));
}

void tst_RelatorioEntrada::anOfficialPrintIsRecordedOnce_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("reprint");
    QTest::addColumn<bool>("changed"); // the period's book ran to page 9 when it was recorded
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: printed again, it carries the recorded numbers", engine)
            << engine << true << false;
        QTest::addRow("%s: refused again, nothing is printed", engine) << engine << false << false;
        QTest::addRow("%s: printed again shorter than recorded, the user is warned", engine)
            << engine << true << true;
    }
}

void tst_RelatorioEntrada::anOfficialPrintIsRecordedOnce()
{
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    fillValidRequest(); // book 1 from page 2: March's book is one page
    QTemporaryDir scratch;
    PrintAnswerer answerer;
    answerer.options = { "chkEmissaoOficial" };
    answerer.path = scratch.filePath("marco.pdf");
    QTest::mouseClick(w.B_Imprime, Qt::LeftButton);
    QTRY_VERIFY(!w.BotaoClicado);
    QCOMPARE(answerer.offered,
             (QStringList { "chkTermos", "chkEncerrar", "chkEmissaoOficial", "chkAssinar" }));
    QCOMPARE(recordedRuns(), QStringList { "01/03–31/03: 1/2–1/2" });
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY2(answerer.seen.first().startsWith("Registrada a emissão oficial nº "),
             qPrintable(answerer.seen.first()));
    QVERIFY(pdfPages(answerer.path).value(0).contains("Folha: 002"));

    // The same period again, other numbers typed: the user is asked.
    QFETCH(bool, reprint);
    QFETCH(bool, changed);
    if (changed) {
        // The record rewritten behind the library's back, as if the run had printed further:
        // the database keeps a confirmed run as it is, so its guard goes first.
        QSqlQuery longer(QSqlDatabase::database("fixture-data-base"));
        QVERIFY(longer.exec(m_fixture->isPostgres()
                                ? "alter table koral.emissao_oficial_livro disable trigger "
                                  "emissao_oficial_livro_imutavel"
                                : "drop trigger koral.emissao_oficial_livro_imutavel"));
        QVERIFY(longer.exec("update koral.emissao_oficial_livro set folha_final = 9"));
    }
    w.NumFolha->setValue(50);
    answerer.seen.clear();
    answerer.answer = reprint ? QMessageBox::Yes : QMessageBox::No;
    answerer.path = scratch.filePath("marco-de-novo.pdf");
    QTest::mouseClick(w.B_Imprime, Qt::LeftButton);
    QTRY_VERIFY(!w.BotaoClicado);
    QCOMPARE(answerer.seen.size(), changed ? 2 : 1);
    QVERIFY2(answerer.seen.first().startsWith(
                 "O período de 01/03/2026 a 31/03/2026 já foi emitido oficialmente: ")
                 && answerer.seen.first().endsWith("Reimprimir com a numeração registrada?"),
             qPrintable(answerer.seen.first()));
    QCOMPARE(recordedRuns(),
             QStringList { changed ? "01/03–31/03: 1/2–1/9" : "01/03–31/03: 1/2–1/2" });
    if (changed)
        QVERIFY2(answerer.seen.last().startsWith("A reimpressão terminou no livro 001, folha 002; ")
                     && answerer.seen.last().contains("terminou no livro 001, folha 009."),
                 qPrintable(answerer.seen.last()));
    if (!reprint) {
        QVERIFY(!QFile::exists(answerer.path));
        return;
    }
    const QString page = pdfPages(answerer.path).value(0);
    QVERIFY2(page.contains("Folha: 002") && !page.contains("Folha: 050"), qPrintable(page));
}

void tst_RelatorioEntrada::anOfficialPrintFollowsTheLastOne_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<int>("page"); // typed in book 1
    QTest::addColumn<bool>("refused");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: February after March is refused", engine)
            << engine << QDate(2026, 2, 1) << 3 << true;
        QTest::addRow("%s: May after March is refused, April left out", engine)
            << engine << QDate(2026, 5, 1) << 3 << true;
        QTest::addRow("%s: April on a page never numbered is refused", engine)
            << engine << QDate(2026, 4, 1) << 40 << true;
        QTest::addRow("%s: April on the next page is recorded", engine)
            << engine << QDate(2026, 4, 1) << 3 << false;
    }
}

// The window goes by the rule the command line goes by: once March is recorded on book 1, page
// 2, the next official print is April from page 3; another is refused with the same message.
void tst_RelatorioEntrada::anOfficialPrintFollowsTheLastOne()
{
    QFETCH(QDate, first);
    QFETCH(int, page);
    QFETCH(bool, refused);
    const BookGroup group = *bookGroup(dataBase(), 10);
    OfficialRun march;
    march.cnpj = group.cnpj;
    march.stateRegistration = group.stateRegistration;
    march.first = QDate(2026, 3, 1);
    march.last = QDate(2026, 3, 31);
    march.firstBook = march.lastBook = 1;
    march.firstPage = march.lastPage = 2;
    BookRecords::record(dataBase(), march);
    const QDate last = first.addMonths(1).addDays(-1);
    const std::optional<QString> expected = runOrderRefusal(
        BookRecords::runsOverlapping(
            dataBase(), group.cnpj, group.stateRegistration, QDate(2000, 1, 1), QDate(2100, 1, 1)),
        first,
        last,
        { 1, page });
    QCOMPARE(expected.has_value(), refused);

    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    w.dtedtInicial->setDate(first);
    w.dtedtFinal->setDate(last);
    w.NumLivro->setValue(1);
    w.NumFolha->setValue(page);
    QTemporaryDir scratch;
    PrintAnswerer answerer;
    answerer.options = { "chkEmissaoOficial" };
    answerer.path = scratch.filePath("livro.pdf");
    QTest::mouseClick(w.B_Imprime, Qt::LeftButton);
    QTRY_VERIFY(!w.BotaoClicado);
    QCOMPARE(answerer.seen.size(), 1);
    if (!refused) {
        QVERIFY2(answerer.seen.first().startsWith("Registrada a emissão oficial nº 2 "),
                 qPrintable(answerer.seen.first()));
        QCOMPARE(recordedRuns(), QStringList({ "01/03–31/03: 1/2–1/2", "01/04–30/04: 1/3–1/3" }));
        return;
    }
    QCOMPARE(answerer.seen.first(), *expected);
    QVERIFY2(expected->endsWith("a próxima deve começar em 01/04/2026, no livro 001, folha 003."),
             qPrintable(*expected));
    QVERIFY(!QFile::exists(answerer.path));
    QCOMPARE(recordedRuns(), QStringList { "01/03–31/03: 1/2–1/2" });
}

// A first page typed past the book's last page opens the next book: the window says so before
// the preview, which the user may still stop.
void tst_RelatorioEntrada::aFirstPagePastTheBookIsSaid()
{
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    fillValidRequest();
    w.NumFolha->setValue(999999999);
    bool previewed = false;
    koraltest::ModalAnswerer answerer;
    answerer.onDialog = [&](QDialog *dialog) {
        if (auto *preview = qobject_cast<TF_Preview *>(dialog)) {
            previewed = true;
            preview->reject();
        }
    };
    // The box is answered OK, which is not Yes: the preview is not made.
    QTest::mouseClick(w.B_Visualiza, Qt::LeftButton);
    QTRY_VERIFY(!w.BotaoClicado);
    QCOMPARE(answerer.seen,
             QStringList { "A folha inicial 999.999.999 passa da última folha do livro (500): a "
                           "impressão começa no livro 002, folha 002.\n\nContinuar?" });
    QVERIFY(!previewed);
    QVERIFY(!w.run().Q_Relatorio.active());

    // A page of the book says nothing.
    w.NumFolha->setValue(500);
    answerer.seen.clear();
    QTest::mouseClick(w.B_Visualiza, Qt::LeftButton);
    QTRY_VERIFY(!w.BotaoClicado);
    QVERIFY(previewed);
    QCOMPARE(answerer.seen, QStringList());
}

void tst_RelatorioEntrada::aRecordThatCannotBeWrittenStopsThePrint()
{
    // The records refuse the run: it is told before any page, and no file is written.
    QSqlQuery refuse(QSqlDatabase::database("fixture-data-base"));
    const QStringList trigger
        = m_fixture->isPostgres()
              ? QStringList { "create function koral.recusa_emissao() returns trigger "
                              "language plpgsql as $$ begin raise exception 'gravação recusada'; "
                              "end $$",
                              "create trigger recusa_emissao before insert on "
                              "koral.emissao_oficial_livro for each row execute function "
                              "koral.recusa_emissao()" }
              : QStringList { "create trigger koral.recusa_emissao before insert on "
                              "emissao_oficial_livro begin select raise(abort, 'gravação "
                              "recusada'); end" };
    for (const QString &statement : trigger)
        QVERIFY2(refuse.exec(statement), qPrintable(refuse.lastError().text()));
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    fillValidRequest();
    QTemporaryDir scratch;
    PrintAnswerer answerer;
    answerer.options = { "chkEmissaoOficial" };
    answerer.path = scratch.filePath("marco.pdf");
    QTest::mouseClick(w.B_Imprime, Qt::LeftButton);
    QTRY_VERIFY(!w.BotaoClicado);
    QCOMPARE(answerer.seen.size(), 1);
    const QString told = answerer.seen.first();
    QVERIFY2(told.startsWith(QStringLiteral("A emissão oficial não pode ser registrada neste "
                                            "banco de dados: "))
                 && told.contains("gravação recusada") && told.endsWith("Nada foi impresso."),
             qPrintable(told));
    QVERIFY(!QFile::exists(answerer.path));
    QCOMPARE(recordedRuns(), QStringList());
}

void tst_RelatorioEntrada::anOfficialPrintTakesNoFilter()
{
    // An official run holds every entry of its period: with a CFOP and a state typed, the
    // output dialog's official run is refused before anything is written or recorded.
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    fillValidRequest();
    w.MemoCfop->setPlainText(QStringLiteral("1102"));
    w.edtUf->setText(QStringLiteral("SP"));
    QTemporaryDir scratch;
    PrintAnswerer answerer;
    answerer.options = { "chkEmissaoOficial" };
    answerer.path = scratch.filePath("marco.pdf");
    QTest::mouseClick(w.B_Imprime, Qt::LeftButton);
    QTRY_VERIFY(!w.BotaoClicado);
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY2(answerer.seen.first().startsWith("Uma emissão oficial contém todos os lançamentos "
                                              "do período")
                 && answerer.seen.first().contains("(CFOP 1102; UF SP)"),
             qPrintable(answerer.seen.first()));
    QVERIFY(!QFile::exists(answerer.path));
    QCOMPARE(recordedRuns(), QStringList());
}

void tst_RelatorioEntrada::termsNeedTheirData()
{
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    fillValidRequest(); // from page 2 of book 1: the run opens the volume
    QTemporaryDir scratch;
    PrintAnswerer answerer;
    answerer.options = { "chkTermos", "chkEncerrar" };
    answerer.path = scratch.filePath("livro.pdf");
    QTest::mouseClick(w.B_Imprime, Qt::LeftButton);
    QTRY_VERIFY(!w.BotaoClicado);
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY2(answerer.seen.first().startsWith("Faltam dados dos termos da empresa 10: endereço, "),
             qPrintable(answerer.seen.first()));
    QVERIFY(!QFile::exists(answerer.path));

    addTermData(10);
    answerer.seen.clear();
    QTest::mouseClick(w.B_Imprime, Qt::LeftButton);
    QTRY_VERIFY(!w.BotaoClicado);
    QCOMPARE(answerer.seen, QStringList());
    const QStringList pages = pdfPages(answerer.path);
    QCOMPARE(pages.size(), 3);
    QVERIFY2(pages.at(0).contains("TERMO DE ABERTURA", Qt::CaseInsensitive)
                 && pages.at(1).contains("Folha: 002")
                 && pages.at(2).contains("TERMO DE ENCERRAMENTO", Qt::CaseInsensitive),
             qPrintable(pages.join("\n----\n")));
    // The run opened the volume and closed it: both terms state the three sheets it has.
    for (const int term : { 0, 2 })
        QVERIFY2(pages.at(term).simplified().contains(
                     "Contém este livro 3 folhas, numeradas tipograficamente de 001 a 003"),
                 qPrintable(pages.at(term)));
    QVERIFY(recordedRuns().isEmpty()); // terms alone record nothing
}

void tst_RelatorioEntrada::aRunIsCancelledWhileItWaitsOnTheDatabase_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("slowQuery");
    QTest::addColumn<QString>("action");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: Cancelar while the book's query runs: no preview", engine)
            << engine << "B_Visualiza"
            << "book"
            << "Cancel";
        QTest::addRow("%s: Esc while the book's query runs: no output dialog", engine)
            << engine << "B_Imprime"
            << "book"
            << "Esc";
        QTest::addRow("%s: Esc in the window while the book's query runs stops the run", engine)
            << engine << "B_Visualiza"
            << "book"
            << "EscInWindow";
        QTest::addRow("%s: closing the window during the query closes it once stopped", engine)
            << engine << "B_Visualiza"
            << "book"
            << "close";
        QTest::addRow("%s: a close request on the progress box closes the window", engine)
            << engine << "B_Imprime"
            << "book"
            << "closeBox";
        // The tax lines are read as the pages are made, the official run already pending.
        QTest::addRow("%s: Cancelar while an official print reads the tax lines", engine)
            << engine << "B_Imprime"
            << "taxLines"
            << "Cancel";
    }
}

void tst_RelatorioEntrada::aRunIsCancelledWhileItWaitsOnTheDatabase()
{
    QFETCH(QString, button);
    QFETCH(QString, slowQuery);
    QFETCH(QString, action);
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    fillValidRequest();
    BookRun &run = w.run();
    if (slowQuery == "book")
        run.bkp_relatorio = slowed(run.bkp_relatorio);
    else
        run.Q_RelatorioDetalhePeriodo.setSql(slowed(run.Q_RelatorioDetalhePeriodo.sql()));
    ProgressDialog::setShowDelay(0);
    const auto restoreDelay = qScopeGuard([] { ProgressDialog::setShowDelay(500); });

    QTemporaryDir scratch;
    const QString path = scratch.filePath("livro.pdf");
    QStringList shown; // the dialogs that came up
    QStringList boxes;
    int companyOpens = 0;
    connect(&run.Q_Empresa, &Query::afterOpen, this, [&] { ++companyOpens; });
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    bool acted = false;
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, this, [&] {
        // The progress box keeps the other windows from input by itself, not as a modal window.
        ProgressDialog *progress = ProgressDialog::current();
        QWidget *modal
            = progress && progress->isVisible() ? progress : QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (!shown.contains(modal->objectName()))
            shown.append(modal->objectName());
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxes.append(box->text());
            box->done(QMessageBox::Ok);
        } else if (auto *output = qobject_cast<OutputDialog *>(modal)) {
            output->rbPdf->setChecked(true);
            output->edtPdf->setText(path);
            output->option("chkEmissaoOficial")->setChecked(true);
            output->B_Ok->click();
        } else if (modal == progress) {
            if (std::exchange(acted, true))
                return;
            // The window takes no click meanwhile, and a second run does not start.
            QTest::mouseClick(w.B_Visualiza, Qt::LeftButton);
            w.B_Visualiza->click();
            if (action == "Cancel")
                QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
            else if (action == "Esc")
                QTest::keyClick(progress, Qt::Key_Escape);
            else if (action == "EscInWindow")
                QTest::keyClick(w.MemoCfop, Qt::Key_Escape);
            else if (action == "closeBox")
                progress->close();
            else
                w.close();
        } else {
            qobject_cast<QDialog *>(modal)->reject();
        }
    });
    answerer.start(10);
    ticker.start(5);
    QTest::mouseClick(w.findChild<QToolButton *>(button), Qt::LeftButton);
    const int ticksDuringTheRun = ticks;
    answerer.stop();

    QVERIFY(acted);
    QVERIFY(ticksDuringTheRun > 0); // the event loop turned while the statement ran
    QVERIFY(!w.BotaoClicado);
    QCOMPARE(companyOpens, 1);
    QCOMPARE(F_Preview, nullptr);
    QVERIFY(!QFile::exists(path));
    // The run's lists went, and no official run stays pending.
    QCOMPARE(countRows("select count(*) from "
                       + koraltest::filterListTable(QSqlDatabase::database("fixture-data-base"))),
             0);
    QCOMPARE(countRows("select count(*) from koral.emissao_oficial_livro where situacao = 'P'"), 0);
    QVERIFY(recordedRuns().isEmpty());
    if (slowQuery == "book") {
        // Stopped before the hand-over: nothing came up, no message, a cancel of its own kind.
        QCOMPARE(shown, QStringList { "ProgressDialog" });
        QCOMPARE(boxes, QStringList());
        QVERIFY(w.lastRunCancelled());
        QVERIFY(!run.Q_Relatorio.active());
    } else {
        // Stopped among the pages, as a cancel of the pages is: the file was not written, which
        // a Cancel click is told.
        QCOMPARE(boxes.size(), action == "Cancel" ? 1 : 0);
        if (!boxes.isEmpty())
            QVERIFY2(boxes.first().contains(path), qPrintable(boxes.first()));
        QCOMPARE(countRows("select count(*) from koral.emissao_oficial_livro where situacao = 'A'"),
                 1);
    }
    const bool closes = action == "close" || action == "closeBox";
    QTRY_COMPARE(w.isVisible(), !closes);
}

void tst_RelatorioEntrada::escapeClosesTheWindow_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("control");
    QTest::newRow("from the company box") << "sqlite"
                                          << "Lkcb_Empresa";
    QTest::newRow("from a date field") << "sqlite"
                                       << "dtedtInicial";
    QTest::newRow("from the CFOP list") << "sqlite"
                                        << "MemoCfop";
}

void tst_RelatorioEntrada::escapeClosesTheWindow()
{
    QFETCH(QString, control);
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    QWidget *field = w.findChild<QWidget *>(control);
    field->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), field);
    int exits = 0;
    connect(w.B_Sair, &QToolButton::clicked, this, [&] { ++exits; });
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(exits, 1); // through the exit button's handler
    QVERIFY(!w.isVisible());
}

void tst_RelatorioEntrada::thePreviewPrintsThePagesItMade()
{
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    fillValidRequest();
    QTemporaryDir scratch;
    const QString fromPreview = scratch.filePath("previa.pdf");
    const QString direct = scratch.filePath("direto.pdf");
    int bookOpens = 0;
    int taxLineOpens = 0;
    connect(&w.run().Q_Relatorio, &Query::afterOpen, this, [&] { ++bookOpens; });
    connect(&w.run().Q_RelatorioDetalhePeriodo, &Query::afterOpen, this, [&] { ++taxLineOpens; });
    koraltest::ModalAnswerer answerer;
    QString path = fromPreview;
    bool printed = false;
    answerer.onDialog = [&](QDialog *dialog) {
        if (auto *preview = qobject_cast<TF_Preview *>(dialog)) {
            if (!preview->isActiveWindow())
                preview->activateWindow();
            if (preview->ppViewer1->pageCount() == 0)
                return;
            if (std::exchange(printed, true))
                preview->reject();
            else // queued: the output dialog's own loop must leave the timer free
                QMetaObject::invokeMethod(preview->B_Imprime, "click", Qt::QueuedConnection);
        } else if (auto *output = qobject_cast<OutputDialog *>(dialog)) {
            output->rbPdf->setChecked(true);
            output->edtPdf->setText(path);
            output->B_Ok->click();
        }
    };
    QTest::mouseClick(w.B_Visualiza, Qt::LeftButton);
    QTRY_VERIFY(!w.BotaoClicado);
    QVERIFY(printed);
    // The preview's pages went to the file: the book's queries ran once.
    QCOMPARE(bookOpens, 1);
    QCOMPARE(taxLineOpens, 1);

    path = direct;
    QTest::mouseClick(w.B_Imprime, Qt::LeftButton);
    QTRY_VERIFY(!w.BotaoClicado);
    QCOMPARE(bookOpens, 2);
    QVERIFY(answerer.seen.isEmpty());
    const QStringList pages = pdfPages(direct);
    QVERIFY(!pages.isEmpty());
    QCOMPARE(pdfPages(fromPreview), pages);
}

void tst_RelatorioEntrada::speaksTheWindowsLanguage_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("texts"); // title, company label, states, a check's message
    QTest::newRow("Spanish") << "sqlite" << 2
                             << QStringList { "Registro de Apuración ICMS/IPI - Libro de Entradas",
                                              "Empresa",
                                              "<Todas>",
                                              "Informe el número del libro." };
    QTest::newRow("English") << "sqlite" << 3
                             << QStringList { "ICMS/IPI Tax Record - Entries Book",
                                              "Company",
                                              "<All>",
                                              "Enter the book number." };
}

// Every text of the window, of its pickers, its output dialog, its preview and its messages in
// the language the host chose, and back in Portuguese when the host changes it again.
void tst_RelatorioEntrada::speaksTheWindowsLanguage()
{
    QFETCH(int, language);
    QFETCH(QStringList, texts);
    LanguageDispatcher languages;
    LanguageDispatcher::setCurrent(&languages);
    const auto restore = qScopeGuard([] { LanguageDispatcher::setCurrent(nullptr); });
    // The window and the search dialog were made before the dispatcher: made anew, as the host
    // makes them after setting the language.
    m_window.reset();
    delete F_PesquisaGlobal5;
    F_PesquisaGlobal5 = createForm<TF_PesquisaGlobal5>();
    m_window.reset(createForm<TF_Relatorio_Entrada_icms_ipi>());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    TF_Relatorio_Entrada_icms_ipi &w = *m_window;
    languages.setActiveLanguage(language);

    QCOMPARE(w.windowTitle(), texts.at(0));
    QCOMPARE(w.Label1->text(), texts.at(1));
    QCOMPARE(w.lblUf->text(), texts.at(2));
    QCOMPARE(koraltest::textsLeftInPortuguese(&w, language), QStringList());

    // A failed check speaks the language.
    fillValidRequest();
    w.NumLivro->clear();
    {
        BoxRecorder boxes;
        QTest::mouseClick(w.B_Visualiza, Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().text, texts.at(3));
    }

    // The picker: its texts and its columns' titles; the search still works by its operators.
    QStringList pickerLeft;
    QStringList titles;
    QStringList listed;
    koraltest::ModalAnswerer answerer;
    answerer.onDialog = [&](QDialog *dialog) {
        auto *search = qobject_cast<TF_PesquisaGlobal5 *>(dialog);
        QVERIFY(search);
        pickerLeft = koraltest::textsLeftInPortuguese(search, language);
        QAbstractItemModel *model = search->DBGrid1->model();
        titles.clear();
        for (int column = 0; column < model->columnCount(); ++column)
            titles.append(model->headerData(column, Qt::Horizontal).toString());
        if (listed.isEmpty()) {
            // The code contains "2102", in the language's words for the field and the operator.
            search->ComboBox1->setCurrentIndex(0);
            search->ComboBox2->setCurrentIndex(2);
            search->Word_Search->setText("2102");
            QTest::keyClick(search->Word_Search, Qt::Key_Return);
            for (int row = 0; row < model->rowCount(); ++row)
                listed.append(model->index(row, 0).data().toString());
            if (listed.isEmpty())
                listed.append("nothing");
        }
        if (dialog->isVisible())
            search->Cancel();
    };
    QTest::keyClick(w.MemoCfop, Qt::Key_F3);
    QCOMPARE(pickerLeft, QStringList());
    QCOMPARE(titles.value(1), language == 3 ? "Description" : "Descripción");
    QCOMPARE(w.MemoCfop->toPlainText(), "2102");

    // The output dialog with the book's options, and the preview.
    w.NumLivro->setValue(1);
    QStringList outputLeft;
    answerer.onDialog = [&](QDialog *dialog) {
        outputLeft = koraltest::textsLeftInPortuguese(dialog, language);
        dialog->reject();
    };
    QTest::mouseClick(w.B_Imprime, Qt::LeftButton);
    QTRY_VERIFY(!w.BotaoClicado);
    QCOMPARE(outputLeft, QStringList());
    QStringList previewLeft;
    answerer.onDialog = [&](QDialog *dialog) {
        auto *preview = qobject_cast<TF_Preview *>(dialog);
        if (!preview || !preview->Executed)
            return;
        previewLeft = koraltest::textsLeftInPortuguese(preview, language);
        // "Página 1 de 2" is Spanish too.
        if (language == 3 && !preview->L_Status->text().startsWith("Page 1 of "))
            previewLeft.append(preview->L_Status->text());
        preview->close();
    };
    QTest::mouseClick(w.B_Visualiza, Qt::LeftButton);
    QTRY_VERIFY(!w.BotaoClicado);
    QCOMPARE(previewLeft, QStringList());

    languages.setActiveLanguage(LanguageDispatcher::Portuguese);
    QCOMPARE(w.windowTitle(), "Registro de Apuração ICMS/IPI - Livro Entradas");
    QCOMPARE(w.lblUf->text(), "<Todas>");
    QCOMPARE(koraltest::textsLeftInPortuguese(&w, 1), QStringList());
}

QTEST_MAIN(tst_RelatorioEntrada)
#include "tst_relatorioentrada.moc"

// Pictures of the library's windows, drawn off screen: koral-screenshots FOLDER

#include "../livro-entradas/runtimefolder.h"
#include "base/languagedispatcher.h"
#include "data/tf_erro.h"
#include "data/tf_processarcontabilizacaoinconsistencia.h"
#include "db/connectionaddress.h"
#include "db/database.h"
#include "db/hostconnection.h"
#include "db/query.h"
#include "db/sqlcatalog.h"
#include "framework/dateedit.h"
#include "framework/messagedlg.h"
#include "framework/outputdialog.h"
#include "framework/progressdialog.h"
#include "framework/qttranslations.h"
#include "framework/tf_consult_form5.h"
#include "framework/tf_preview.h"
#include "framework/tf_print_form5.h"
#include "framework/tnumedit.h"
#include "framework/translationtable.h"
#include "hostdb/demodata.h"
#include "hostdb/hostdatabasekit.h"
#include "reports/tf_relatorio_entrada_icms_ipi.h"
#include "search/tf_pesquisaglobal.h"
#include "search/tf_pesquisaglobal2.h"
#include "search/tf_pesquisaglobal5.h"
#include "search/tf_pesquisaglobal5report.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

bool save(QWidget *window, const QDir &folder, const QString &name, bool show = true)
{
    // A window whose show handler reads the database is drawn without being shown.
    if (show)
        window->show();
    QApplication::processEvents();
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    const bool saved = window->grab().save(path);
    QTextStream(stdout) << (saved ? "saved " : "FAILED ") << path << '\n';
    window->hide();
    return saved;
}

// A host database of its own in a temporary folder, made the library's "Data_Base" while it
// lives; with demo rows when asked.
class ScratchDatabase
{
public:
    ScratchDatabase(const QString &connection, bool demoRows)
        : m_connection(connection)
    {
        using namespace koral;
        const ConnectionAddress address
            = ConnectionAddress::parse(QStringLiteral("sqlite:") + m_folder.path());
        if (demoRows)
            HostDatabaseKit::create(
                address, false, [](QSqlDatabase &db) { DemoData::fill(db, {}); });
        else
            HostDatabaseKit::create(address, false);
        openHostDatabase(address, m_connection);
        m_database = std::make_unique<Database>();
        m_database->setDatabaseName(QStringLiteral("Data_Base"));
        m_database->adopt(m_connection);
    }
    ~ScratchDatabase()
    {
        m_database.reset();
        koral::closeHostDatabase(m_connection);
    }

private:
    QTemporaryDir m_folder;
    QString m_connection;
    std::unique_ptr<koral::Database> m_database;
};

// Grabs the next modal window as soon as it shows, then closes it.
void grabNextModal(const QDir &folder, const QString &name, bool *ok)
{
    QTimer::singleShot(0, [folder, name, ok] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            *ok = false;
            return;
        }
        *ok &= save(modal, folder, name, false);
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    });
}

// Grabs the preview once it has generated its pages, then closes it.
void grabPreview(const QDir &folder, const QString &name, bool *ok)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, folder, name, ok] {
        auto *preview = qobject_cast<koral::TF_Preview *>(QApplication::activeModalWidget());
        if (!preview || !preview->Executed)
            return;
        poll->stop();
        poll->deleteLater();
        preview->resize(900, 640);
        QApplication::processEvents();
        *ok &= save(preview, folder, name, false);
        preview->close();
    });
    poll->start(20);
}

// The file chooser of the output dialog, which names a folder's type in the language.
bool saveFileChooser(const QDir &folder, int language)
{
    QTemporaryDir place;
    QDir(place.path()).mkdir(QStringLiteral("Livros 2026"));
    QFile(QDir(place.path()).filePath(QStringLiteral("livro.pdf"))).open(QIODevice::WriteOnly);
    QFileDialog chooser(nullptr, QString(), place.path(), QStringLiteral("PDF (*.pdf)"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setViewMode(QFileDialog::Detail);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.resize(640, 360);
    chooser.show();
    // The folder's rows come from another thread.
    for (int i = 0; i < 50; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    return save(&chooser, folder, QStringLiteral("QtTexts_FileChooser_%1").arg(language));
}

// Qt's own texts in the windows' language: a box with standard buttons and an edit's context
// menu.
bool saveQtTexts(const QDir &folder, int language)
{
    bool ok = true;
    QMessageBox box(QMessageBox::Question,
                    QStringLiteral("Livro de Entradas"),
                    QStringLiteral("Deseja salvar as alterações?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    ok &= save(&box, folder, QStringLiteral("QtTexts_MessageBox_%1").arg(language));
    QLineEdit edit;
    edit.setText(QStringLiteral("1102"));
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    ok &= save(menu.get(), folder, QStringLiteral("QtTexts_ContextMenu_%1").arg(language));
    return ok;
}

// The word-search dialog over the entry CFOPs: columns sized to their contents, the search
// button grey until there is text to search.
bool saveCfopSearch(const QDir &folder, int language)
{
    using namespace koral;
    bool ok = true;
    std::unique_ptr<TF_PesquisaGlobal5> dialog(createForm<TF_PesquisaGlobal5>());
    Query probe;
    const QString sql = sqlStatement(QStringLiteral("pesquisa_cfop"), probe.dialect()).join(u'\n');
    QTimer::singleShot(0, dialog.get(), [&] {
        ok &= save(dialog.get(),
                   folder,
                   QStringLiteral("TF_PesquisaGlobal5_cfop_%1").arg(language),
                   false);
        dialog->Word_Search->setText(QStringLiteral("compra"));
        ok &= save(dialog.get(),
                   folder,
                   QStringLiteral("TF_PesquisaGlobal5_cfop_texto_%1").arg(language),
                   false);
        dialog->reject();
    });
    dialog->Open(sql, 1, 2, 1, pgWordSearch, QString());
    return ok;
}

// The entries book's window on a small demo database in a language: as it opens, its messages,
// its picker, filled in, its output dialog and its preview; the error windows in Portuguese.
bool saveReportWindow(const QDir &folder, int language)
{
    using namespace koral;
    bool ok = true;
    const auto named = [language](const char *name) -> QString {
        return QString::fromLatin1(name) + u'_' + QString::number(language);
    };
    {
        const ScratchDatabase database(QStringLiteral("screenshots"), true);
        Query company;
        company.loadSql(QStringLiteral("set_empresa"));
        company.paramByName(QStringLiteral("empresa")).setAsInteger(1);
        company.open();

        std::unique_ptr<TF_Relatorio_Entrada_icms_ipi> window(
            createForm<TF_Relatorio_Entrada_icms_ipi>());
        ok &= save(window.get(), folder, named("TF_Relatorio_Entrada_icms_ipi_vazia"));
        window->show();
        // A check's message: a plain box under the host's title.
        window->NumLivro->clear();
        grabNextModal(folder, named("TF_Relatorio_Entrada_icms_ipi_aviso"), &ok);
        window->B_Visualiza->click();
        // A list line that is no code: the message names the field, the line and the value.
        window->dtedtInicial->setDate(QDate(2026, 3, 1));
        window->dtedtFinal->setDate(QDate(2026, 3, 31));
        window->NumLivro->setValue(3);
        window->NumFolha->setValue(2);
        window->MemoCfop->setPlainText(QStringLiteral("1102\n1102;2102"));
        grabNextModal(folder, named("TF_Relatorio_Entrada_icms_ipi_aviso_cfop"), &ok);
        window->B_Visualiza->click();
        // A question, with its title and buttons in the language.
        grabNextModal(folder, named("MessageDlg_confirmacao"), &ok);
        MessageDlg(QStringLiteral("O período de 01/03/2026 a 31/03/2026 já foi emitido "
                                  "oficialmente: emissão oficial nº 4 (01/03/2026 a 31/03/2026, "
                                  "livro 001, folhas 002 a 009, registrada em 02/04/2026 10:15 "
                                  "por ANA).\n\nReimprimir com a numeração registrada?"),
                   MsgDlgType::Confirmation,
                   QMessageBox::Yes | QMessageBox::No,
                   window.get());
        // The preview of the book, its pages generated.
        window->MemoCfop->clear();
        grabPreview(folder, named("TF_Preview_livro"), &ok);
        window->B_Visualiza->click();
        ok &= saveCfopSearch(folder, language);
        window->dtedtInicial->setDate(QDate(2026, 3, 1));
        window->dtedtFinal->setDate(QDate(2026, 3, 31));
        window->NumLivro->setValue(3);
        window->NumFolha->setValue(1250);
        window->MemoCfop->setPlainText(QStringLiteral("1102\n2102\n1556"));
        window->MemoCategorias->setPlainText(QStringLiteral("1"));
        window->edtUf->setText(QStringLiteral("SP"));
        window->lblUf->setText(QStringLiteral("São Paulo"));
        window->NumFolha->setValue(1250);
        window->chkUF->setChecked(true);
        window->chkCFOP->setChecked(true);
        window->chkSubsTributaria->setChecked(true);
        window->B_Visualiza->setFocus();
        ok &= save(window.get(), folder, named("TF_Relatorio_Entrada_icms_ipi_preenchida"));
        // Printing offers the book's own choices beside the outputs: terms and the official run.
        grabNextModal(folder, named("TF_Relatorio_Entrada_icms_ipi_saida"), &ok);
        window->B_Imprime->click();
        if (language != LanguageDispatcher::Portuguese)
            return ok;

        // The error dialog with a server text, and the accounting inconsistencies listed.
        TF_Erro error;
        error.Memo1->setPlainText(QStringLiteral("Já existe um registro com estes dados."));
        ok &= save(&error, folder, QStringLiteral("TF_Erro"));
        Query rows;
        rows.setSql({ QStringLiteral(
            "insert into koral_fis.inconsistencia_contabilizacao (codigo_empresa, data, chave, "
            "especie, documento, descricao_erro) values "
            "(1, '2026-03-02', 101, 'NFE', '74699', 'Conta contábil do fornecedor não "
            "informada.'), "
            "(1, '2026-03-03', 102, 'NFE', '10348', 'Centro de custo inativo no lançamento do "
            "frete.'), (2, '2026-03-05', 103, 'CTE', '52148', 'Histórico padrão 45 não "
            "cadastrado.')") });
        rows.execSql();
        std::unique_ptr<TF_ProcessarContabilizacaoInconsistencia> list(
            createForm<TF_ProcessarContabilizacaoInconsistencia>());
        ok &= save(list.get(), folder, QStringLiteral("TF_ProcessarContabilizacaoInconsistencia"));
    }
    return ok;
}

// The multi-select search dialog on the states of a small database, in both modes: ticks in
// multi-select mode, and in single mode the inactive rows listed in red.
bool saveMultiSelectSearch(const QDir &folder)
{
    using namespace koral;
    bool ok = true;
    {
        const ScratchDatabase database(QStringLiteral("screenshots-search"), false);
        std::unique_ptr<TF_PesquisaGlobal5Report> dialog(createForm<TF_PesquisaGlobal5Report>());
        auto grabShown = [&](const QString &name, const std::function<void()> &prepare) {
            QTimer::singleShot(0, dialog.get(), [&, name, prepare] {
                prepare();
                ok &= save(dialog.get(), folder, name, false);
                dialog->reject();
            });
            dialog->Open();
        };

        dialog->parametrosPesquisa.Sql = QStringLiteral(
            "select case when uf in ('AL', 'BA', 'CE') then 1 else 0 end \"SEL\", uf \"UF\", "
            "nome \"Nome\" from koral_mat.estado order by uf");
        dialog->parametrosPesquisa.utilizaMultiplasSelecao = true;
        grabShown(QStringLiteral("TF_PesquisaGlobal5Report_multipla"), [] {});

        dialog->parametrosPesquisa.Sql
            = QStringLiteral("select uf \"UF\", nome \"Nome\", case when uf in ('AM', 'BA') then 0 "
                             "else 1 end \"ATIVO\" "
                             "from koral_mat.estado order by uf");
        grabShown(QStringLiteral("TF_PesquisaGlobal5Report_simples"), [&] {
            dialog->chkInativos->click();
            dialog->cxGrid1->setFocus();
        });
    }
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    ensureRuntimeFolder("koral-screenshots");
    QApplication app(argc, argv);
    const QDir folder(app.arguments().value(1, QStringLiteral("screenshots")));
    if (!QDir().mkpath(folder.path()))
        return 1;
    // Stands in for the host's title, which the plain message boxes carry.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Livro de Entradas"));
    koral::LanguageDispatcher languages;
    koral::LanguageDispatcher::setCurrent(&languages);
    new koral::QtTranslations(&languages);
    bool ok = true;

    {
        std::unique_ptr<koral::TF_Global_Form5> form(koral::createForm<koral::TF_Global_Form5>());
        ok &= save(form.get(), folder, QStringLiteral("TF_Global_Form5"));
    }
    {
        std::unique_ptr<koral::TF_Single_Form5> form(koral::createForm<koral::TF_Single_Form5>());
        ok &= save(form.get(), folder, QStringLiteral("TF_Single_Form5"));
    }
    {
        std::unique_ptr<koral::TF_Consult_Form5> form(koral::createForm<koral::TF_Consult_Form5>());
        ok &= save(form.get(), folder, QStringLiteral("TF_Consult_Form5"));
    }
    for (int language : { 1, 2, 3 }) {
        languages.setActiveLanguage(language);
        std::unique_ptr<koral::TF_Print_Form5> form(koral::createForm<koral::TF_Print_Form5>());
        ok &= save(form.get(), folder, QStringLiteral("TF_Print_Form5_%1").arg(language));
        ok &= saveQtTexts(folder, language);
        ok &= saveFileChooser(folder, language);
        // The progress box of a run while its statements run.
        koral::ProgressDialog progress;
        progress.label()->setText(
            koral::messageText(QStringLiteral("Consultando o banco de dados...")));
        ok &= save(&progress, folder, QStringLiteral("ProgressDialog_%1").arg(language));
    }
    languages.setActiveLanguage(1);
    {
        // The preview's page field with a six-digit page number.
        std::unique_ptr<koral::TF_Preview> preview(koral::createForm<koral::TF_Preview>());
        preview->resize(760, 200);
        preview->show();
        preview->NumEdit1->setValue(999999);
        preview->AdrockComboBox1->setFocus();
        ok &= save(preview.get(), folder, QStringLiteral("TF_Preview_pagina"));
    }
    {
        // The search dialogs as they open, before any statement fills their grid.
        std::unique_ptr<koral::TF_PesquisaGlobal> first(
            koral::createForm<koral::TF_PesquisaGlobal>());
        ok &= save(first.get(), folder, QStringLiteral("TF_PesquisaGlobal"), false);
        std::unique_ptr<koral::TF_PesquisaGlobal2> second(
            koral::createForm<koral::TF_PesquisaGlobal2>());
        ok &= save(second.get(), folder, QStringLiteral("TF_PesquisaGlobal2"));
        std::unique_ptr<koral::TF_PesquisaGlobal5> fifth(
            koral::createForm<koral::TF_PesquisaGlobal5>());
        ok &= save(fifth.get(), folder, QStringLiteral("TF_PesquisaGlobal5"));
    }
    {
        // The numeric edit shows the plain number while focused and the formatted one when not.
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *number = new koral::TNumEdit(&window);
        auto *other = new QLineEdit(&window);
        layout->addWidget(number);
        layout->addWidget(other);
        number->setValue(1234567.5);
        window.resize(220, 70);
        window.show();
        other->setFocus();
        ok &= save(&window, folder, QStringLiteral("TNumEdit_unfocused"));
        window.show();
        number->setFocus();
        ok &= save(&window, folder, QStringLiteral("TNumEdit_focused"));
    }
    for (int language : { 1, 2, 3 }) {
        // The output dialog of the reports, with a printer list of its own.
        languages.setActiveLanguage(language);
        const QStringList printers { QStringLiteral("Laser do escritório"),
                                     QStringLiteral("Jato de tinta") };
        koral::OutputDialog::setPrinterNamesForTesting(&printers);
        koral::OutputDialog dialog;
        koral::OutputDialog::setPrinterNamesForTesting(nullptr);
        ok &= save(&dialog, folder, QStringLiteral("OutputDialog_%1").arg(language));
    }
    for (int language : { 1, 2, 3 }) {
        languages.setActiveLanguage(language);
        ok &= saveReportWindow(folder, language);
    }
    languages.setActiveLanguage(1);
    ok &= saveMultiSelectSearch(folder);
    return ok ? 0 : 1;
}

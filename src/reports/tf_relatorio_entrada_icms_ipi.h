#pragma once

#include "book/bookrun.h"
#include "book/officialrun.h"
#include "db/query.h"
#include "framework/tf_print_form5.h"
#include "framework/waitcursor.h"

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace koral {

class DateEdit;
class EntriesBook;
class TNumEdit;

// The window of the entries book of ICMS and IPI: the company, the period, the book and first
// page, the CFOP, category and state filters and the summaries; the toolbar's two report buttons
// run the book.
class TF_Relatorio_Entrada_icms_ipi : public TF_Print_Form5
{
    Q_OBJECT

public:
    explicit TF_Relatorio_Entrada_icms_ipi(QWidget *owner = nullptr);
    ~TF_Relatorio_Entrada_icms_ipi() override;

    void FormCreate() override;
    void FormShow() override;
    bool FormKeyPress(QKeyEvent *event) override;

    void dtedtInicialExit();
    void dtedtFinalExit();
    bool MemoCfopKeyDown(int key);
    bool MemoCategoriasKeyDown(int key);
    bool edtUfKeyDown(int key);
    void B_CfopClick();
    void B_CategoriaClick();
    void B_UfClick();
    void edtUfExit();
    // When the company or the start date changed since the last proposal (the window opening,
    // a company chosen, the start date left): fills the book and first page with what the group's
    // official runs propose for a run that starts on the start date, or, when they propose
    // nothing, empties them if they still show the last proposal. The user may type over them.
    void proposeNumbers();
    // Both report buttons: the sender decides between preview and print.
    void Imprime_Relatorio(QObject *sender);

    // The company list's current row moves with the combo's choice.
    Query QryEmpresa;
    int qryEmpresaRow() const { return m_qryEmpresaRow; }
    // Sets the combo's key: the entry of that code becomes the current row; a code the list does
    // not hold shows no entry and leaves no current row, so that a run is refused.
    void setEmpresaKeyValue(const QString &codigoEmpresa);

    // The request the controls make, for the current row of the company list.
    BookRequest request() const;
    // The queries and the state of the last run, and the book they print.
    BookRun &run() { return m_run; }
    EntriesBook &book() { return *m_book; }

    QLabel *Label1;
    QComboBox *Lkcb_Empresa;
    QLabel *Label2;
    DateEdit *dtedtInicial;
    QLabel *Label6;
    DateEdit *dtedtFinal;
    QLabel *Label4;
    TNumEdit *NumLivro;
    QLabel *Label5;
    TNumEdit *NumFolha;
    QLabel *Label3;
    QPlainTextEdit *MemoCfop;
    QToolButton *B_Cfop;
    QLabel *Label7;
    QPlainTextEdit *MemoCategorias;
    QToolButton *B_Categoria;
    QLabel *Label8;
    QLineEdit *edtUf;
    QToolButton *B_Uf;
    QLabel *lblUf;
    QGroupBox *GroupBox1;
    QCheckBox *chkUF;
    QCheckBox *chkCFOP;
    QCheckBox *chkSubsTributaria;

private:
    void openCompanyList();
    void dateExit(DateEdit *editor);
    // Looks the state's name up; null when the table does not hold the code.
    QString stateName(const QString &uf) const;
    QWidget *focusTarget(BookField field) const;

    BookRun m_run;
    std::unique_ptr<EntriesBook> m_book;
    int m_qryEmpresaRow = -1;
    // The company and start date of the last proposal.
    std::pair<QString, QDate> m_proposedFor;
    // The numbers of the last proposal, while they were the last the window filled in.
    std::optional<StartNumbers> m_shownProposal;
    // The busy cursor of a run, until its queries have handed over.
    std::optional<WaitCursor> m_busy;
};

} // namespace koral

#pragma once

#include "engine/pagesink.h"
#include "tform.h"

#include <functional>

class QAction;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QMenu;
class QToolButton;

namespace koral {

class PageViewer;
class ProgressDialog;
class TNumEdit;

// What the preview shows and prints, without the preview knowing the report behind it.
struct PreviewSource
{
    // Fills the sink with the report's pages; answers false when the progress callback
    // cancelled the run.
    std::function<bool(PageSink &, const GenerateOptions &)> generate;
    // The print dialog and the printing. wholeReport holds the pages of the whole report when
    // this showing generated them all, else it is null (a cancelled run keeps only a part).
    std::function<void(QWidget *parent, const PageCache *wholeReport)> print;
};

// The report preview: generates the pages once per showing, then lets the user page through
// them, zoom, jump to a page and print.
class TF_Preview : public TForm
{
    Q_OBJECT

public:
    explicit TF_Preview(QWidget *owner = nullptr);
    ~TF_Preview() override;

    // Binds the window to the report and shows it modally; returns when it is closed.
    int Execute(PreviewSource source);

    void FormShow() override;

    void NumEdit1Enter();
    void NumEdit1Exit();
    // Keyboard paging in the page field; answers true for a key it used.
    bool NumEdit1KeyDown(QKeyEvent *event);
    void AdrockComboBox1Change();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton6Click();
    void B_ImprimeClick();
    void B_SairClick();
    void Imprime1Click();
    void Sair1Click();
    void Irparapgina1Click();
    void Zoom1Click();
    void ppViewer1PageChange();
    void ppViewer1StatusChange();

    // Whether this showing has generated its pages.
    bool Executed = false;

    QFrame *ToolBar1;
    QToolButton *B_Sair;
    QToolButton *B_Imprime;
    QFrame *ToolButton7;
    QFrame *Panel4;
    QFrame *Panel2;
    QLabel *Label2;
    QToolButton *SpeedButton3;
    QToolButton *SpeedButton4;
    TNumEdit *NumEdit1;
    QToolButton *SpeedButton5;
    QToolButton *SpeedButton6;
    QFrame *Panel3;
    QLabel *Label3;
    QComboBox *AdrockComboBox1;
    PageViewer *ppViewer1;
    QFrame *Panel1;
    QLabel *L_Status;
    QMenu *PopupMenu1;
    QAction *Imprime1;
    QAction *N1;
    QAction *Irparapgina1;
    QAction *Zoom1;
    QAction *N3;
    QAction *Sair1;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool pageFieldEvent(QEvent *event);
    bool isMenuShortcut(const QKeyEvent *event) const;

    PreviewSource m_source;
    QFrame *m_toolBarEdge;
    // Between entering the page field and leaving it; another window borrowing the keyboard is
    // no leaving.
    bool m_inPageField = false;
    bool m_generating = false;
    ProgressDialog *m_progress = nullptr; // while a run goes on
    bool m_closeAfterRun = false;
    bool m_wholeReport = false;
};

} // namespace koral

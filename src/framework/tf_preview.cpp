#include "tf_preview.h"

#include "base/error.h"
#include "base/formatfloat.h"
#include "db/statementwait.h"
#include "formparts.h"
#include "guard.h"
#include "pageviewer.h"
#include "progressdialog.h"
#include "tnumedit.h"
#include "translationtable.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace koral {

namespace {

constexpr int ToolBarHeight = 55;
constexpr int StatusHeight = 15;
// Page Up and Page Down move by this many scroll bar lines.
constexpr int LinesPerPageKey = 10;
const QColor Navy(0, 0, 128);

QFrame *sunkenPanel(QWidget *parent, const QString &name, const QRect &geometry)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setGeometry(geometry);
    return panel;
}

QLabel *panelTitle(QWidget *panel, const QString &name, const QString &caption)
{
    auto *label = new QLabel(caption, panel);
    label->setObjectName(name);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Navy);
    label->setPalette(palette);
    label->move(7, 3);
    return label;
}

QToolButton *pagingButton(QWidget *panel,
                          const QString &name,
                          const QString &hint,
                          QStyle::StandardPixmap glyph,
                          int left)
{
    auto *button = new QToolButton(panel);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setIcon(panel->style()->standardIcon(glyph));
    button->setAutoRaise(true);
    // Clicking keeps the keyboard in the page field.
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(left, 20, 25, 25);
    return button;
}

// Another window or a popup borrowing the keyboard neither enters nor leaves the page field.
bool isBorrowedFocus(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

} // namespace

TF_Preview::TF_Preview(QWidget *owner)
    : TForm(owner)
{
    setObjectName(QStringLiteral("F_Preview"));
    setWindowTitle(QStringLiteral("Visualização"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(979, 692);
    setFormColours(this, Qt::black);

    ToolBar1 = new QFrame(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(ToolBarHeight);
    m_toolBarEdge = new QFrame(ToolBar1);
    m_toolBarEdge->setFrameShape(QFrame::HLine);
    m_toolBarEdge->setFrameShadow(QFrame::Sunken);
    ToolBar1->installEventFilter(this); // the edge follows the toolbar's width

    B_Sair = addToolButton(ToolBar1,
                           QStringLiteral("B_Sair"),
                           QStringLiteral("&Sair"),
                           QStringLiteral("Fechar a janela"),
                           0);
    B_Sair->setGeometry(0, 2, 65, 50);
    B_Imprime = addToolButton(ToolBar1,
                              QStringLiteral("B_Imprime"),
                              QStringLiteral("&Imprime"),
                              QStringLiteral("Imprimir o relatório"),
                              65);
    B_Imprime->setGeometry(65, 2, 65, 50);
    ToolButton7 = addDivider(ToolBar1, QStringLiteral("ToolButton7"), 130);
    ToolButton7->setGeometry(130, 2, 8, 50);

    Panel4 = new QFrame(ToolBar1);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setGeometry(138, 2, 543, 50);

    Panel2 = sunkenPanel(Panel4, QStringLiteral("Panel2"), QRect(0, 0, 155, 49));
    Label2 = panelTitle(Panel2, QStringLiteral("Label2"), QStringLiteral("Paginação"));
    SpeedButton3 = pagingButton(Panel2,
                                QStringLiteral("SpeedButton3"),
                                QStringLiteral("Primeira página"),
                                QStyle::SP_MediaSkipBackward,
                                7);
    SpeedButton4 = pagingButton(Panel2,
                                QStringLiteral("SpeedButton4"),
                                QStringLiteral("Página anterior"),
                                QStyle::SP_ArrowLeft,
                                34);
    NumEdit1 = new TNumEdit(Panel2);
    NumEdit1->setObjectName(QStringLiteral("NumEdit1"));
    NumEdit1->setGeometry(61, 19, 34, 24);
    NumEdit1->setAlignment(Qt::AlignHCenter);
    NumEdit1->setDecimals(0);
    NumEdit1->setShowSeparator(true);
    QFont numFont = NumEdit1->font();
    numFont.setPointSize(10);
    numFont.setBold(true);
    NumEdit1->setFont(numFont);
    NumEdit1->setToolTip(QStringLiteral("Ir para a página ..."));
    NumEdit1->setValue(1);
    // A book of 5 000 pages is common: the field shows page numbers up to 999.999 whole, and the
    // buttons after it and the panels to the right move over.
    NumEdit1->resize(std::max(34, NumEdit1->widthToShow(QStringLiteral("999999"))), 24);
    const int nextLeft = NumEdit1->geometry().right() + 4;
    SpeedButton5 = pagingButton(Panel2,
                                QStringLiteral("SpeedButton5"),
                                QStringLiteral("Próxima página"),
                                QStyle::SP_ArrowRight,
                                nextLeft);
    SpeedButton6 = pagingButton(Panel2,
                                QStringLiteral("SpeedButton6"),
                                QStringLiteral("Última página"),
                                QStyle::SP_MediaSkipForward,
                                nextLeft + 27);
    Panel2->resize(nextLeft + 27 + 30, 49);

    Panel3 = sunkenPanel(
        Panel4, QStringLiteral("Panel3"), QRect(Panel2->geometry().right() + 5, 0, 138, 49));
    Label3 = panelTitle(Panel3, QStringLiteral("Label3"), QStringLiteral("Zoom"));
    AdrockComboBox1 = new QComboBox(Panel3);
    AdrockComboBox1->setObjectName(QStringLiteral("AdrockComboBox1"));
    AdrockComboBox1->setToolTip(QStringLiteral("Zoom"));
    AdrockComboBox1->addItems({ QStringLiteral("Largura da Página"),
                                QStringLiteral("Página Inteira"),
                                QStringLiteral("Tamanho Normal"),
                                QStringLiteral("10%"),
                                QStringLiteral("25%"),
                                QStringLiteral("50%"),
                                QStringLiteral("75%"),
                                QStringLiteral("100%"),
                                QStringLiteral("150%") });
    AdrockComboBox1->setGeometry(7, 20, 124, AdrockComboBox1->sizeHint().height());
    setTabOrder(NumEdit1, AdrockComboBox1);

    ppViewer1 = new PageViewer(this);
    ppViewer1->setObjectName(QStringLiteral("ppViewer1"));
    ppViewer1->setDeadSpace(30);
    ppViewer1->setZoomSetting(PageViewer::ZoomSetting::PageWidth);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(StatusHeight);
    L_Status = new QLabel(QStringLiteral("..."), Panel1);
    L_Status->setObjectName(QStringLiteral("L_Status"));
    QFont statusFont = L_Status->font();
    statusFont.setBold(true);
    L_Status->setFont(statusFont);
    QPalette statusPalette = L_Status->palette();
    statusPalette.setColor(QPalette::WindowText, Qt::black);
    L_Status->setPalette(statusPalette);
    auto *statusLayout = new QHBoxLayout(Panel1);
    statusLayout->setContentsMargins(4, 0, 4, 0);
    statusLayout->addWidget(L_Status);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(ppViewer1, 1);
    layout->addWidget(Panel1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto addItem = [this](const QString &name, const QString &caption, const QKeySequence &key) {
        QAction *action = PopupMenu1->addAction(caption);
        action->setObjectName(name);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action); // the shortcut works without the menu open
        return action;
    };
    auto addSeparator = [this](const QString &name) {
        QAction *separator = PopupMenu1->addSeparator();
        separator->setObjectName(name);
        return separator;
    };
    Imprime1 = addItem(
        QStringLiteral("Imprime1"), QStringLiteral("Imprime"), QKeySequence(Qt::CTRL | Qt::Key_P));
    N1 = addSeparator(QStringLiteral("N1"));
    Irparapgina1 = addItem(QStringLiteral("Irparapgina1"),
                           QStringLiteral("Ir para página ..."),
                           QKeySequence(Qt::CTRL | Qt::Key_G));
    Zoom1 = addItem(
        QStringLiteral("Zoom1"), QStringLiteral("Zoom"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    N3 = addSeparator(QStringLiteral("N3"));
    Sair1 = addItem(QStringLiteral("Sair1"), QStringLiteral("Sair"), QKeySequence(Qt::Key_Escape));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        PopupMenu1->popup(mapToGlobal(at));
    });

    connect(B_Sair, &QToolButton::clicked, this, guarded([this] { B_SairClick(); }));
    connect(B_Imprime, &QToolButton::clicked, this, guarded([this] { B_ImprimeClick(); }));
    connect(SpeedButton3, &QToolButton::clicked, this, guarded([this] { SpeedButton3Click(); }));
    connect(SpeedButton4, &QToolButton::clicked, this, guarded([this] { SpeedButton4Click(); }));
    connect(SpeedButton5, &QToolButton::clicked, this, guarded([this] { SpeedButton5Click(); }));
    connect(SpeedButton6, &QToolButton::clicked, this, guarded([this] { SpeedButton6Click(); }));
    // Only the user's choice zooms: selecting an item from code does not.
    connect(
        AdrockComboBox1, &QComboBox::activated, this, guarded([this] { AdrockComboBox1Change(); }));
    connect(Imprime1, &QAction::triggered, this, guarded([this] { Imprime1Click(); }));
    connect(Irparapgina1, &QAction::triggered, this, guarded([this] { Irparapgina1Click(); }));
    connect(Zoom1, &QAction::triggered, this, guarded([this] { Zoom1Click(); }));
    connect(Sair1, &QAction::triggered, this, guarded([this] { Sair1Click(); }));
    connect(ppViewer1, &PageViewer::pageChanged, this, guarded([this] { ppViewer1PageChange(); }));
    connect(
        ppViewer1, &PageViewer::statusChanged, this, guarded([this] { ppViewer1StatusChange(); }));
    NumEdit1->installEventFilter(this);
    // The texts in the windows' language; the zoom's items too, which are told apart by their
    // Portuguese text.
    AdrockComboBox1->setProperty("translatedItems", true);
    followLanguage(this);
}

TF_Preview::~TF_Preview() = default;

int TF_Preview::Execute(PreviewSource source)
{
    m_source = std::move(source);
    // A new report starts as a fresh viewer would.
    ppViewer1->clearPages();
    ppViewer1->setZoomSetting(PageViewer::ZoomSetting::PageWidth);
    setWindowState(windowState() | Qt::WindowMaximized);
    return exec();
}

void TF_Preview::FormShow()
{
    Executed = false;
    m_inPageField = false;
    // Activated only answers the user, so this does not zoom.
    AdrockComboBox1->setCurrentIndex(0);
    // The page field is entered as the window shows, and that generates the pages.
    NumEdit1->setFocus(Qt::TabFocusReason);
}

void TF_Preview::NumEdit1Enter()
{
    if (Executed || m_generating)
        return;
    m_generating = true;
    m_wholeReport = false;
    ProgressDialog progress(this);
    m_progress = &progress;
    // Esc and a close request on the box close the preview; its Cancel button only stops the
    // run, and the pages made stay.
    connect(&progress, &ProgressDialog::dismissed, this, &TF_Preview::close);
    connect(&progress, &ProgressDialog::closeRequested, this, &TF_Preview::close);
    // However the run ends the window is free again, and a close asked for during it happens
    // now, from the event loop: the first run takes place while the window is still being shown.
    const auto runEnded = qScopeGuard([this] {
        m_generating = false;
        m_progress = nullptr;
        if (std::exchange(m_closeAfterRun, false))
            QTimer::singleShot(0, this, [this] { close(); });
    });

    ppViewer1->clearPages();
    ppViewer1->setStatus(QStringLiteral("Gerando o relatório..."));
    const ProgressCallback report = progress.callback();
    GenerateOptions options;
    options.progress = [this, &report](int pagesDone) {
        // The first page is there to read while the rest of a long book is made.
        ppViewer1->pagesAdded();
        ppViewer1->setStatus(QStringLiteral("Páginas geradas: %1").arg(pagesDone));
        return report(pagesDone);
    };
    progress.start();
    bool complete = true;
    try {
        // A long statement of the report keeps the box's Cancel button alive too.
        StatementWait waiting([&progress] { return progress.poll(); });
        if (m_source.generate)
            complete = m_source.generate(ppViewer1->pageCache(), options);
    } catch (const StatementCancelled &) {
        // Cancelled while the report waited on the database: the pages made stay.
        complete = false;
    } catch (...) {
        // Half a failed report is not shown; the error itself goes to the guard.
        ppViewer1->clearPages();
        ppViewer1->setStatus(QStringLiteral("O relatório não foi gerado."));
        throw;
    }
    complete = complete && !progress.wasCanceled();
    m_wholeReport = complete;
    ppViewer1->pagesGenerated(complete);
    Executed = true;
}

void TF_Preview::NumEdit1Exit()
{
    // The value goes through its text to a whole number, as typed.
    const QString text = FloatToStr(NumEdit1->Value());
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok)
        throw Error(QStringLiteral("'%1' não é um número inteiro válido.").arg(text));
    ppViewer1->gotoPage(number);
}

bool TF_Preview::NumEdit1KeyDown(QKeyEvent *event)
{
    QScrollBar *vertical = ppViewer1->verticalScrollBar();
    QScrollBar *horizontal = ppViewer1->horizontalScrollBar();
    // With Shift or Alt added, Ctrl+Home and Ctrl+End scroll instead of paging.
    const bool controlOnly
        = (event->modifiers() & ~Qt::KeypadModifier) == Qt::KeyboardModifiers(Qt::ControlModifier);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        NumEdit1Exit();
        return true;
    case Qt::Key_PageUp:
        if (vertical->value() != 0) {
            vertical->setValue(vertical->value() - LinesPerPageKey * vertical->singleStep());
        } else {
            ppViewer1->priorPage();
            vertical->setValue(vertical->maximum());
        }
        return true;
    case Qt::Key_PageDown:
        if (vertical->value() >= vertical->maximum()) {
            ppViewer1->nextPage();
            vertical->setValue(0);
        } else {
            vertical->setValue(vertical->value() + LinesPerPageKey * vertical->singleStep());
        }
        return true;
    case Qt::Key_Home:
        if (controlOnly)
            ppViewer1->firstPage();
        else
            vertical->setValue(0);
        return true;
    case Qt::Key_End:
        if (controlOnly)
            ppViewer1->lastPage();
        else
            vertical->setValue(vertical->maximum());
        return true;
    case Qt::Key_Left:
        horizontal->setValue(horizontal->value() - horizontal->singleStep());
        return true;
    case Qt::Key_Right:
        horizontal->setValue(horizontal->value() + horizontal->singleStep());
        return true;
    case Qt::Key_Up:
        vertical->setValue(vertical->value() - vertical->singleStep());
        return true;
    case Qt::Key_Down:
        vertical->setValue(vertical->value() + vertical->singleStep());
        return true;
    default:
        return false;
    }
}

void TF_Preview::AdrockComboBox1Change()
{
    const QString item = portugueseWindowText(AdrockComboBox1->currentText());
    if (item == u"Largura da Página") {
        ppViewer1->setZoomSetting(PageViewer::ZoomSetting::PageWidth);
    } else if (item == u"Página Inteira") {
        ppViewer1->setZoomSetting(PageViewer::ZoomSetting::WholePage);
    } else if (item == u"Tamanho Normal") {
        ppViewer1->setZoomPercentage(100);
    } else {
        static const struct
        {
            QStringView text;
            int percentage;
        } percentages[] = {
            { u"10%", 10 }, { u"25%", 25 },   { u"50%", 50 },
            { u"75%", 75 }, { u"100%", 100 }, { u"150%", 150 },
        };
        for (const auto &entry : percentages) {
            if (item == entry.text)
                ppViewer1->setZoomPercentage(entry.percentage);
        }
    }
    NumEdit1->setFocus(Qt::OtherFocusReason);
}

void TF_Preview::SpeedButton3Click()
{
    ppViewer1->firstPage();
}

void TF_Preview::SpeedButton4Click()
{
    ppViewer1->priorPage();
}

void TF_Preview::SpeedButton5Click()
{
    ppViewer1->nextPage();
}

void TF_Preview::SpeedButton6Click()
{
    ppViewer1->lastPage();
}

void TF_Preview::B_ImprimeClick()
{
    if (m_source.print)
        m_source.print(this, m_wholeReport ? &ppViewer1->pageCache() : nullptr);
}

void TF_Preview::B_SairClick()
{
    close();
}

void TF_Preview::Imprime1Click()
{
    B_Imprime->click();
}

void TF_Preview::Sair1Click()
{
    B_Sair->click();
}

void TF_Preview::Irparapgina1Click()
{
    NumEdit1->setFocus(Qt::ShortcutFocusReason);
}

void TF_Preview::Zoom1Click()
{
    AdrockComboBox1->setFocus(Qt::ShortcutFocusReason);
}

void TF_Preview::ppViewer1PageChange()
{
    NumEdit1->setValue(ppViewer1->absolutePageNo());
    // The field selects its value only with the focus, which a window not yet active does not
    // give; typing must replace the page shown all the same.
    if (m_inPageField)
        NumEdit1->selectAll();
}

void TF_Preview::ppViewer1StatusChange()
{
    L_Status->setText(messageText(ppViewer1->status()));
}

void TF_Preview::closeEvent(QCloseEvent *event)
{
    // Closed in the middle of a run, the modal loop would go on waiting for a window already
    // gone: the run is cancelled instead, and the window closes when it stops.
    if (m_generating) {
        m_closeAfterRun = true;
        if (m_progress)
            m_progress->cancelToClose();
        event->ignore();
        return;
    }
    TForm::closeEvent(event);
}

bool TF_Preview::isMenuShortcut(const QKeyEvent *event) const
{
    const QKeySequence pressed(event->keyCombination());
    const QList<QAction *> items = PopupMenu1->actions();
    return std::any_of(items.begin(), items.end(), [&](const QAction *item) {
        return !item->isSeparator() && item->shortcut() == pressed;
    });
}

bool TF_Preview::pageFieldEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn: {
        // The field takes the focus first; entering it may then show the progress box.
        static_cast<QObject *>(NumEdit1)->event(event);
        if (!m_inPageField) {
            m_inPageField = true;
            runGuarded([this] { NumEdit1Enter(); });
        }
        return true;
    }
    case QEvent::FocusOut: {
        static_cast<QObject *>(NumEdit1)->event(event);
        if (m_inPageField && !isBorrowedFocus(static_cast<QFocusEvent *>(event)->reason())) {
            m_inPageField = false;
            runGuarded([this] { NumEdit1Exit(); });
        }
        return true;
    }
    case QEvent::ShortcutOverride:
        // The menu's keys win over the edit's own (Ctrl+Z is no undo here).
        if (isMenuShortcut(static_cast<QKeyEvent *>(event))) {
            event->ignore();
            return true;
        }
        return false;
    case QEvent::KeyPress: {
        bool used = false;
        // A failing handler has still acted on the key.
        if (!runGuarded([&] { used = NumEdit1KeyDown(static_cast<QKeyEvent *>(event)); }))
            used = true;
        return used;
    }
    default:
        return false;
    }
}

bool TF_Preview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == NumEdit1)
        return pageFieldEvent(event);
    if (watched == ToolBar1 && event->type() == QEvent::Resize)
        m_toolBarEdge->setGeometry(0, ToolBar1->height() - 2, ToolBar1->width(), 2);
    return TForm::eventFilter(watched, event);
}

} // namespace koral

/*
 * Runs a modal field search whose list can answer one row or several ticked ones. The caller fills
 * parametrosPesquisa and calls Open, which runs the bare statement to learn its fields, derives
 * the column layout from them, and searches once before the window shows. runSearch rebuilds the
 * statement, loads it into m_rows through showRows, and leaves endSearch to act on the number of
 * rows. answer reads the result from m_rows, so Open calls it before it empties the model, the
 * query and the parameters for the next call.
 */
#include "tf_pesquisaglobal5report.h"

#include "base/error.h"
#include "db/query.h"
#include "framework/formparts.h"
#include "framework/guard.h"
#include "framework/messagedlg.h"
#include "framework/waitcursor.h"
#include "tf_pesquisaglobal5.h"
#include "tickedrowsmodel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace koral {

TF_PesquisaGlobal5Report *F_PesquisaGlobal5Report = nullptr;

using namespace MultiSelectGrid;

namespace {

enum class TickPicture { All, None, Inverted };

// The pictures of the tick buttons: a ticked box, an empty box, and one of each.
QIcon tickIcon(TickPicture picture)
{
    // Wide enough for two boxes side by side, each 10 pixels across, starting at 0 and 10.
    QPixmap pixmap(20, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    auto box = [&](int left, bool ticked) {
        painter.setPen(QPen(QColor(10, 36, 106), 1));
        painter.setBrush(Qt::white);
        // The half pixels put the one-pixel pen on whole pixels: the box at 0 runs from 0.5 to 9.5
        // and its outline covers 0 to 10, where the next box begins.
        painter.drawRect(QRectF(left + 0.5, 3.5, 9, 9));
        if (ticked) {
            painter.setPen(QPen(Qt::black, 1.6));
            painter.drawPolyline(QPolygonF(
                { QPointF(left + 2.5, 8), QPointF(left + 4.5, 10.5), QPointF(left + 8, 5) }));
        }
    };
    switch (picture) {
    case TickPicture::All:
        box(0, true);
        box(10, true);
        break;
    case TickPicture::None:
        box(0, false);
        box(10, false);
        break;
    case TickPicture::Inverted:
        box(0, true);
        box(10, false);
        break;
    }
    return QIcon(pixmap);
}

QToolButton *tickButton(QWidget *parent,
                        const QString &name,
                        const QString &hint,
                        TickPicture picture)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    // The button has no text, so the hint is also the name a screen reader gets.
    button->setAccessibleName(hint);
    button->setIcon(tickIcon(picture));
    button->setAutoRaise(true);
    return button;
}

// Blanks and control characters only: the search then writes no condition.
bool blank(const QString &text)
{
    // The same limit as in the stripping of searchCondition, so a text counts as blank here
    // exactly when its stripped value would be empty.
    for (const QChar c : text) {
        if (c > u' ')
            return false;
    }
    return true;
}

} // namespace

// The model is a child of the window and goes with it. The layout starts out empty because the
// fields are unknown until Open has run a statement.
TF_PesquisaGlobal5Report::TF_PesquisaGlobal5Report(QWidget *owner)
    : FieldSearchDialog(owner, pesquisaGlobal5Operators())
    , m_rows(new TickedRowsModel(this))
    , m_layout(multiSelectLayout({}, false, {}))
{
    setObjectName(QStringLiteral("F_PesquisaGlobal5Report"));
    resize(526, 380);

    B_Localiza = addLocateButton();

    pnlAtivo = new QFrame(this);
    pnlAtivo->setObjectName(QStringLiteral("pnlAtivo"));
    auto *activeRow = new QHBoxLayout(pnlAtivo);
    activeRow->setContentsMargins(4, 0, 4, 0);
    chkAtivos = new QCheckBox(QStringLiteral("Ativos"), pnlAtivo);
    chkAtivos->setObjectName(QStringLiteral("chkAtivos"));
    chkInativos = new QCheckBox(QStringLiteral("Inativos"), pnlAtivo);
    chkInativos->setObjectName(QStringLiteral("chkInativos"));
    activeRow->addWidget(chkAtivos);
    activeRow->addWidget(chkInativos);
    activeRow->addStretch();
    // A click, not a change made by the window itself, searches again.
    connect(chkAtivos, &QCheckBox::clicked, this, guarded([this] { runSearch(); }));
    connect(chkInativos, &QCheckBox::clicked, this, guarded([this] { runSearch(); }));
    bodyLayout()->insertWidget(1, pnlAtivo);

    // Two names for one widget. With m_rows set as its model, the grid shows what this class
    // loads, which is why showRows and gridRow work on m_rows.
    cxGrid1 = DBGrid1;
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setModel(m_rows);
    QPalette colours = cxGrid1->palette();
    // The inactive group gets the same colours, so the current row stays as visible when another
    // window has the focus.
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        colours.setColor(group, QPalette::Highlight, QColor(10, 36, 106));
        colours.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    cxGrid1->setPalette(colours);
    cxGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // A double-click ticks the row before it confirms.
    disconnect(cxGrid1, &QTableView::doubleClicked, this, nullptr);
    // The disconnect above removed the earlier connections of this signal to the window, so this
    // handler alone answers a double-click.
    connect(cxGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        runGuarded([&] {
            if (!index.isValid() || m_rows->rowCount() == 0)
                return;
            // Ticked before Confirm because with multiple selection the answer is taken from the
            // ticks, not from the current row.
            if (parametrosPesquisa.utilizaMultiplasSelecao)
                m_rows->setTicked(index.row(), true);
            Confirm();
        });
    });

    pnlMultiplasSelecao = new QFrame(this);
    pnlMultiplasSelecao->setObjectName(QStringLiteral("pnlMultiplasSelecao"));
    auto *tickRow = new QHBoxLayout(pnlMultiplasSelecao);
    tickRow->setContentsMargins(0, 0, 0, 0);
    btnSelecionarTodos = tickButton(pnlMultiplasSelecao,
                                    QStringLiteral("btnSelecionarTodos"),
                                    QStringLiteral("Selecionar Todos"),
                                    TickPicture::All);
    btnDesmarcarTodos = tickButton(pnlMultiplasSelecao,
                                   QStringLiteral("btnDesmarcarTodos"),
                                   QStringLiteral("Desmarcar Todos"),
                                   TickPicture::None);
    btnInverterSelecao = tickButton(pnlMultiplasSelecao,
                                    QStringLiteral("btnInverterSelecao"),
                                    QStringLiteral("Inverter Seleção"),
                                    TickPicture::Inverted);
    for (QToolButton *button : { btnSelecionarTodos, btnDesmarcarTodos, btnInverterSelecao })
        tickRow->addWidget(button);
    tickRow->addStretch();
    connect(
        btnSelecionarTodos, &QToolButton::clicked, this, guarded([this] { SelecionarTodos(); }));
    connect(btnDesmarcarTodos, &QToolButton::clicked, this, guarded([this] { DesmarcarTodos(); }));
    connect(
        btnInverterSelecao, &QToolButton::clicked, this, guarded([this] { InverterSelecao(); }));
    bodyLayout()->addWidget(pnlMultiplasSelecao);
    pnlMultiplasSelecao->hide();

    // The keys' menu is also the window's context menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal gives a position inside the window, while popup wants one on the screen.
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        PopupMenu1->popup(mapToGlobal(at));
    });

    LimparParametros();
}

TF_PesquisaGlobal5Report::~TF_PesquisaGlobal5Report() = default;

void TF_PesquisaGlobal5Report::LimparParametros()
{
    // A fresh value puts every parameter back to its default. Open does this on its way out too,
    // so a caller must fill the parameters again before each call.
    parametrosPesquisa = TParametrosPesquisa();
}

void TF_PesquisaGlobal5Report::MontarConsulta()
{
    Query &q = *query();
    // The model lets go of its rows before the query is closed, the same order as in runSearch.
    m_rows->clear();
    q.close();
    q.setSql(multiSelectStatement(parametrosPesquisa.Sql));
    q.open();
}

// No value means a cancel or a failure; a confirmed list comes back as a value, even when its one
// text is empty.
std::optional<QStringList> TF_PesquisaGlobal5Report::Open()
{
    std::optional<QStringList> result;
    try {
        // The instance is shared by every caller: one call's text must not search the next list.
        Word_Search->clear();
        const bool multiSelect = parametrosPesquisa.utilizaMultiplasSelecao;
        pnlMultiplasSelecao->setVisible(multiSelect);
        m_activeField = activeFieldOf(parametrosPesquisa);
        // Written back so that the parameters and m_activeField name the same field during the
        // call.
        parametrosPesquisa.nomeCampoAtivo = m_activeField;
        pnlAtivo->setVisible(!m_activeField.isEmpty());

        // An empty layout takes the former call's columns away while the new statement is still
        // unknown.
        m_layout = multiSelectLayout({}, false, {});
        applyLayout(m_layout);
        MontarConsulta(); // a statement that fails ends the call here, answering nothing
        Panel_Pesquisa->setVisible(true);
        B_Localiza->setVisible(true);
        B_Localiza->setEnabled(false);
        Pesquisar1->setEnabled(true);

        // The field names exist only once MontarConsulta has opened the query, so the real layout
        // cannot be made earlier.
        m_layout = multiSelectLayout(query()->fieldNames(), multiSelect, m_activeField);
        // The error goes to the catch below, so a refused layout also ends the call with no value.
        if (!m_layout.refusal.isEmpty())
            throw Error(m_layout.refusal);
        if (!m_layout.activeFieldName.isEmpty())
            m_activeField = m_layout.activeFieldName;
        // The former call's fields go first; the default index is then worked out against the new
        // count.
        ComboBox1->clear();
        ComboBox1->addItems(m_layout.searchFields);
        ComboBox1->setCurrentIndex(listIndex(parametrosPesquisa.DefaultField, ComboBox1->count()));
        ComboBox2->setCurrentIndex(
            listIndex(parametrosPesquisa.DefaultOperator, ComboBox2->count()));
        applyLayout(m_layout);
        showRows();

        // The window opens on the active rows. The search runs before the window shows: a list of
        // one row ends the call at once.
        chkAtivos->setChecked(true);
        chkInativos->setChecked(false);
        m_confirmedBeforeShowing = false;
        // While this is set, endSearch notes a single row in m_confirmedBeforeShowing instead of
        // confirming a window that is not open yet.
        m_beforeShowing = true;
        // The search has a guard of its own: with two or more rows endSearch aborts it, and Open
        // must still go on to show the window.
        runGuarded([this] { runSearch(); });
        m_beforeShowing = false;
        translate();
        // With a single row noted, exec is not called and the window never appears; otherwise the
        // answer waits for the user to accept.
        if (m_confirmedBeforeShowing || exec() == QDialog::Accepted)
            result = answer();
    } catch (const std::exception &) {
        result.reset(); // not reported: the caller sees that nothing was chosen
    }
    // Reached after an answer, a cancel and a caught error alike, so the shared instance keeps
    // neither parameters nor an open query.
    LimparParametros();
    m_rows->clear();
    query()->close();
    return result;
}

QStringList TF_PesquisaGlobal5Report::answer() const
{
    const bool multiSelect = parametrosPesquisa.utilizaMultiplasSelecao;
    const std::optional<int> field = resultFieldIndex(
        parametrosPesquisa.ResultField, multiSelect, int(m_rows->fieldNames().size()));
    // Thrown inside Open's try, so the caller gets no value and the user no message.
    if (!field)
        throw Error(QStringLiteral("O campo de resultado não existe na pesquisa."));
    const int rowCount = m_rows->rowCount();
    // The row count is tested first because gridRow is -1 on an empty list; the answer is then one
    // empty text.
    if (!multiSelect)
        return { rowCount > 0 ? m_rows->value(gridRow(), *field).toString() : QString() };
    // A list of one row answers it, ticked or not.
    if (rowCount == 1)
        return { m_rows->value(0, *field).toString() };
    return m_rows->tickedValues(*field);
}

int TF_PesquisaGlobal5Report::gridRow() const
{
    const QModelIndex current = cxGrid1->currentIndex();
    // With rows but no current cell the first row counts as chosen; -1 is left for the empty list.
    return current.isValid() ? current.row() : (m_rows->rowCount() > 0 ? 0 : -1);
}

void TF_PesquisaGlobal5Report::applyLayout(const MultiSelectLayout &layout)
{
    m_rows->setLayout(layout, !m_activeField.isEmpty() && layout.activeField >= 0);
    QHeaderView *header = cxGrid1->horizontalHeader();
    // Otherwise the last visible column would fill the remaining width whatever resize mode it
    // gets below.
    header->setStretchLastSection(false);
    // The layout must hold an entry in shown for each grid column, hidden ones included.
    for (int column = 0; column < ColumnCount; ++column)
        cxGrid1->setColumnHidden(column, !layout.shown.at(column));
    // Fixed keeps the user from dragging the tick column, while resizeSection can still set its
    // width.
    header->setSectionResizeMode(TickColumn, QHeaderView::Fixed);
    header->resizeSection(TickColumn, TickColumnWidth);
    // Up to three value columns share the grid's width; more are as wide as their contents.
    for (int column = FirstValueColumn; column <= LastValueColumn; ++column)
        header->setSectionResizeMode(
            column, layout.sizeToContent ? QHeaderView::Interactive : QHeaderView::Stretch);
}

void TF_PesquisaGlobal5Report::showRows()
{
    // The rows are loaded first because the column widths below are measured on their contents.
    m_rows->load(*query());
    applyLayout(m_layout);
    if (m_layout.sizeToContent) {
        for (int column = FirstValueColumn; column <= LastValueColumn; ++column) {
            if (m_layout.shown.at(column))
                cxGrid1->resizeColumnToContents(column);
        }
    }
    if (m_rows->rowCount() > 0) {
        // The current cell goes to a visible column: the tick column when it is shown, otherwise
        // the first value column.
        const int first = m_layout.shown.at(TickColumn) ? TickColumn : FirstValueColumn;
        cxGrid1->setCurrentIndex(m_rows->index(0, first));
    }
}

void TF_PesquisaGlobal5Report::FormShow()
{
    Word_Search->setFocus();
    Word_Search->selectAll();
}

void TF_PesquisaGlobal5Report::runSearch()
{
    const bool activePanel = !m_activeField.isEmpty();
    // Checked before anything is closed, so the list on screen survives the message. Without an
    // active field the two boxes play no part.
    if (activePanel && !chkAtivos->isChecked() && !chkInativos->isChecked()) {
        MessageDlg(QStringLiteral("Informe uma das situações, \"Ativo\" ou \"Inativo\" !"),
                   MsgDlgType::Information,
                   QMessageBox::Ok,
                   this);
        return;
    }
    Query &q = *query();
    m_rows->clear();
    q.close();
    {
        // The block ends the wait cursor before endSearch, which may confirm the window.
        WaitCursor wait;
        // Starts from the caller's statement each time, so conditions of earlier searches do not
        // pile up.
        QStringList sql = multiSelectStatement(parametrosPesquisa.Sql);
        // An empty search text lists every row, rows whose searched field is null included.
        const bool condition = ComboBox1->currentIndex() >= 0 && ComboBox2->currentIndex() >= 0
                               && !blank(Word_Search->text());
        SearchCondition search;
        if (condition) {
            const SearchCase searchCase = RB_Maiusculas->isChecked()   ? SearchCase::Upper
                                          : RB_Minusculas->isChecked() ? SearchCase::Lower
                                                                       : SearchCase::Identical;
            // The lists may show translated words, while the condition is built on names such as
            // "Contendo"; portuguese is therefore applied to both texts.
            search = searchCondition(portuguese(ComboBox1->currentText()),
                                     portuguese(ComboBox2->currentText()),
                                     Word_Search->text(),
                                     searchCase,
                                     q.dialect());
            sql = withCondition(sql, search.line);
        }
        if (activePanel) {
            // Added after the condition, and told whether there is one, since the restriction must
            // either join an existing WHERE or stand by itself.
            sql.append(activeRestriction(
                m_activeField, chkAtivos->isChecked(), chkInativos->isChecked(), condition));
        }
        q.setSql(sql);
        // The parameter is in the statement only when a condition line was written, and can be set
        // only after setSql.
        if (condition)
            q.paramByName(SearchParameter).setAsString(search.value);
        q.open();
        showRows();
    }
    // Not reached when the statement fails to open; the list then stays empty, as it was already
    // cleared.
    endSearch();
}

void TF_PesquisaGlobal5Report::endSearch()
{
    // No rows: the method just returns and the empty list stays, so the user can change the text.
    // One row: it is taken as the choice. Two or more: the user has to choose.
    const int rowCount = m_rows->rowCount();
    if (rowCount == 1) {
        if (m_beforeShowing)
            m_confirmedBeforeShowing = true;
        else
            Confirm();
        return;
    }
    if (rowCount >= 2) {
        // On the first row, so that Enter picks it and the arrows move through the list; before
        // the window shows, the focus stays where FormShow puts it.
        if (!m_beforeShowing)
            cxGrid1->setFocus();
        abortSilently(); // the rest of the action does not run
    }
}

// This button and the next two change just the ticks in m_rows; they do not search again, and
// answer reads the ticks on confirmation.
void TF_PesquisaGlobal5Report::SelecionarTodos()
{
    m_rows->selectAll();
}

void TF_PesquisaGlobal5Report::DesmarcarTodos()
{
    m_rows->unselectAll();
}

void TF_PesquisaGlobal5Report::InverterSelecao()
{
    m_rows->invertSelection();
}

void TF_PesquisaGlobal5Report::keyPressEvent(QKeyEvent *event)
{
    // Enter and Esc confirm and cancel anywhere in the window.
    const int key = event->key();
    // Key_Return is the main key and Key_Enter the one on the keypad.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        runGuarded([this] { Confirm(); });
        // The base class does not see the key, so the dialog's own handling of Enter cannot act a
        // second time; the same holds for Esc.
        return;
    }
    if (key == Qt::Key_Escape) {
        runGuarded([this] { Cancel(); });
        return;
    }
    FieldSearchDialog::keyPressEvent(event);
}

} // namespace koral

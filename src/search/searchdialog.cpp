/*
 * Builds the window shared by the search dialogs and runs it from showing to answer. A derived
 * class opens the query, calls showRows to copy the rows into the model and size the columns, then
 * calls runModal, which waits for the user and reads the answer from the current row. Buttons,
 * menu entries, double-clicks and grid keys lead to the same confirm, cancel and search methods.
 * Column widths are measured once per load and fitted again from those measurements whenever the
 * grid changes size.
 */
#include "searchdialog.h"

#include "base/languagedispatcher.h"
#include "db/query.h"
#include "framework/formparts.h"
#include "framework/guard.h"
#include "framework/translationtable.h"
#include "querytablemodel.h"

#include <QAction>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace koral {

// The query and the model are children of the dialog, so Qt deletes them with it.
SearchDialog::SearchDialog(QWidget *owner)
    : TForm(owner)
    , m_query(new Query(this))
    , m_model(new QueryTableModel(this))
{
    setWindowTitle(QStringLiteral("Pesquisa "));
    m_query->setObjectName(QStringLiteral("Query"));
    setFormColours(this, Qt::black);

    const ToolbarFrame frame = buildToolbarFrame(this);
    ToolBar1 = frame.ToolBar1;
    B_OK = addToolButton(ToolBar1, QStringLiteral("B_OK"), QStringLiteral("&OK"), QString(), 0);
    B_Cancela = addToolButton(
        ToolBar1, QStringLiteral("B_Cancela"), QStringLiteral("&Cancela"), QString(), 65);
    connect(B_OK, &QToolButton::clicked, this, guarded([this] { Confirm(); }));
    connect(B_Cancela, &QToolButton::clicked, this, guarded([this] { Cancel(); }));

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(m_model);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // A description too long for its column ends in an ellipsis instead of a cut second line.
    DBGrid1->setWordWrap(false);
    // Two filters are needed: key presses arrive at the table view itself, while the resize that
    // matters for the columns is that of its viewport.
    DBGrid1->installEventFilter(this);
    m_gridViewport = DBGrid1->viewport();
    m_gridViewport->installEventFilter(this); // the columns follow the grid's width
    connect(DBGrid1, &QTableView::doubleClicked, this, guarded([this] { Confirm(); }));
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // The name is copied before the call because titleClicked may reload the model, which
        // replaces the list it comes from.
        const QString field = m_model->fieldNames().value(column);
        runGuarded([&] { titleClicked(field); });
    });

    m_body = new QVBoxLayout(this);
    // The toolbar is not added to this layout, so the top margin keeps the grid and any panel
    // below it.
    m_body->setContentsMargins(4, 41, 4, 4);
    m_body->addWidget(DBGrid1);

    PopupMenu1 = new QMenu(this);
    OK1 = PopupMenu1->addAction(QStringLiteral("OK"));
    Cancela1 = PopupMenu1->addAction(QStringLiteral("Cancela"));
    Pesquisar1 = PopupMenu1->addAction(QStringLiteral("&Pesquisar"));
    Pesquisar1->setShortcut(QKeySequence(Qt::Key_F3));
    Pesquisar1->setShortcutContext(Qt::WindowShortcut);
    // An action that sits only in a closed popup menu does not answer its shortcut; adding it to
    // the window makes F3 work there.
    addAction(Pesquisar1);
    connect(OK1, &QAction::triggered, this, guarded([this] { Confirm(); }));
    connect(Cancela1, &QAction::triggered, this, guarded([this] { Cancel(); }));
    connect(Pesquisar1, &QAction::triggered, this, guarded([this] { runSearch(); }));
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // For a scroll area the requested point is in viewport coordinates, so the viewport does
        // the mapping.
        PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(at));
    });
}

SearchDialog::~SearchDialog() = default;

void SearchDialog::Confirm()
{
    accept();
}

void SearchDialog::Cancel()
{
    reject();
}

// With rows but no current cell the first row counts, so OK without a click answers row 0. An
// empty list gives -1.
int SearchDialog::currentRow() const
{
    const QModelIndex current = DBGrid1->currentIndex();
    return current.isValid() ? current.row() : (m_model->rowCount() > 0 ? 0 : -1);
}

void SearchDialog::showRows(bool hideRowId)
{
    m_model->load(*m_query);
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const bool rowId
            = m_model->fieldNames().at(column).compare(u"ROWID", Qt::CaseInsensitive) == 0;
        // Set in both directions, since the same column number may have been hidden for an earlier
        // statement. It has to precede sizeColumns, which gives hidden columns width 0.
        DBGrid1->setColumnHidden(column, hideRowId && rowId);
    }
    sizeColumns();
    if (m_model->rowCount() > 0) {
        // The load cleared the current cell, so the first row is selected again, in its first
        // visible column. If every column is hidden the loop ends at columnCount, and std::min
        // brings it back to the last one.
        int first = 0;
        while (first < m_model->columnCount() && DBGrid1->isColumnHidden(first))
            ++first;
        DBGrid1->setCurrentIndex(m_model->index(0, std::min(first, m_model->columnCount() - 1)));
    }
}

void SearchDialog::sizeColumns()
{
    m_contentWidths.clear();
    for (int column = 0; column < m_model->columnCount(); ++column) {
        int width = 0;
        if (!DBGrid1->isColumnHidden(column)) {
            DBGrid1->resizeColumnToContents(column);
            width = DBGrid1->columnWidth(column);
        }
        m_contentWidths.append(width);
    }
    fitColumns();
}

void SearchDialog::fitColumns()
{
    // After a load the stored widths may belong to another set of columns until sizeColumns has
    // finished; a resize arriving in between is ignored.
    if (m_contentWidths.size() != m_model->columnCount())
        return;
    // Works on a copy so that the measured widths survive. Fitting already stretched columns again
    // would keep them from shrinking back when the window narrows.
    QList<int> widths = m_contentWidths;
    int total = 0;
    int last = -1;
    int widest = -1;
    for (int column = 0; column < widths.size(); ++column) {
        if (DBGrid1->isColumnHidden(column))
            continue;
        total += widths.at(column);
        last = column;
        // The strict comparison keeps the leftmost of equally wide columns.
        if (widest < 0 || widths.at(column) > widths.at(widest))
            widest = column;
    }
    if (last < 0)
        return;
    // Widths 50, 400 and 60 in a viewport of 300 leave the widest 300 - 110 = 190, if its title
    // fits. Widths 50, 100 and 60 total 210, so the last grows by 90 to 150. When the other
    // columns alone exceed the viewport, room is negative and nothing shrinks.
    const int available = DBGrid1->viewport()->width();
    if (total < available) {
        // The last column takes the room left, so the grid has no empty part on the right.
        widths[last] += available - total;
    } else if (total > available) {
        // The widest column (a long description) gives way so that every other column shows
        // whole; when even its title would not fit, the grid scrolls instead.
        const int room = available - (total - widths.at(widest));
        if (room >= DBGrid1->horizontalHeader()->sectionSizeHint(widest))
            widths[widest] = room;
    }
    // This also overrides widths the user dragged, so they last until the next resize or reload.
    for (int column = 0; column < widths.size(); ++column) {
        if (!DBGrid1->isColumnHidden(column))
            DBGrid1->setColumnWidth(column, widths.at(column));
    }
}

QString SearchDialog::portuguese(const QString &shown)
{
    return portugueseWindowText(shown);
}

void SearchDialog::translate()
{
    translateWindow(
        this, { QStringLiteral("siLang_Janelas") }, LanguageDispatcher::currentLanguage());
}

TaggedValue SearchDialog::runModal(int resultField)
{
    translate();
    const int result = exec();
    TaggedValue value = TaggedValue::null();
    // Read after exec() returns and before the model is cleared below, which would lose the row.
    const int row = currentRow();
    // Cancelling, an empty list or a position outside 1 to columnCount leaves the answer null.
    // Position 1 reads column 0.
    if (result == QDialog::Accepted && row >= 0 && resultField >= 1
        && resultField <= m_model->columnCount())
        value = TaggedValue::fromVariant(m_model->value(row, resultField - 1));
    m_query->close();
    m_model->clear();
    return value;
}

bool SearchDialog::eventFilter(QObject *watched, QEvent *event)
{
    // No return here: the viewport still needs the resize event, so it goes on to the base class.
    if (watched == m_gridViewport && event->type() == QEvent::Resize)
        fitColumns();
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            runGuarded([this] { Confirm(); });
            // The key is consumed, so the grid and the dialog do not handle Enter a second time.
            return true;
        }
        if (key == Qt::Key_Escape) {
            runGuarded([this] { Cancel(); });
            return true;
        }
    }
    return TForm::eventFilter(watched, event);
}

} // namespace koral

#pragma once

#include "base/taggedvalue.h"
#include "framework/tform.h"

#include <QList>

class QAction;
class QFrame;
class QVBoxLayout;
class QMenu;
class QTableView;
class QToolButton;

namespace koral {

class Query;
class QueryTableModel;

// The styles of the search dialogs: a plain list, or a list with the search panel.
enum pgStyle { pgSingle, pgWordSearch };

// What the three search dialogs share: a white toolbar with OK and Cancel, a read-only grid over
// their query, and the keys of the grid (Enter confirms, Esc cancels, F3 searches, a double-click
// confirms). The value returned is a column of the confirmed row, or null.
class SearchDialog : public TForm
{
    Q_OBJECT

public:
    explicit SearchDialog(QWidget *owner = nullptr);
    ~SearchDialog() override;

    Query *query() const { return m_query; }

    QFrame *ToolBar1;
    QToolButton *B_OK;
    QToolButton *B_Cancela;
    QTableView *DBGrid1;
    QMenu *PopupMenu1;
    QAction *OK1;
    QAction *Cancela1;
    QAction *Pesquisar1; // F3

    void Confirm();
    void Cancel();

protected:
    // Runs the dialog modally; answers the value of the 1-based field of the confirmed row.
    TaggedValue runModal(int resultField);
    // Puts the window's texts in the windows' language; it is done before every showing.
    void translate();
    // The Portuguese text of an item shown translated (an operator, a field's title).
    static QString portuguese(const QString &shown);
    // Reads the query's rows into the grid, hiding columns named ROWID when asked.
    void showRows(bool hideRowId);
    QueryTableModel *model() const { return m_model; }
    // The layout under the toolbar: a search panel goes above the grid.
    QVBoxLayout *bodyLayout() const { return m_body; }
    int currentRow() const;

    // The search of the dialog (F3 and its search button).
    virtual void runSearch() = 0;
    // A click on a column title.
    virtual void titleClicked(const QString &fieldName) = 0;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Sizes the shown columns to their contents, then fits them to the grid's width.
    void sizeColumns();
    void fitColumns();

    Query *m_query;
    QueryTableModel *m_model;
    QVBoxLayout *m_body;
    QWidget *m_gridViewport = nullptr;
    // The width of each column's contents and title; 0 for a hidden column.
    QList<int> m_contentWidths;
};

} // namespace koral

#pragma once

#include "searchdialog.h"
#include "searchstatement.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace koral {

// The search dialogs that narrow their list by a condition on a chosen field: the field list, the
// operator list, the case buttons and the search text. The user's text travels as a bound
// parameter; the dialog writes only the condition line between its markers.
class FieldSearchDialog : public SearchDialog
{
    Q_OBJECT

public:
    QGroupBox *Panel_Pesquisa;
    QComboBox *ComboBox1; // fields
    QComboBox *ComboBox2; // operators
    QLineEdit *Word_Search;
    QRadioButton *RB_Maiusculas;
    QRadioButton *RB_Minusculas;
    QRadioButton *RB_Identico;

    // The comparison text of a condition, for callers that build conditions as text.
    static QString Predicado(const QString &operador, const QString &valor)
    {
        return koral::Predicado(operador, valor);
    }

protected:
    FieldSearchDialog(QWidget *owner, const QStringList &operators);

    // Rebuilds the statement and opens it before the window shows; a failing statement raises.
    TaggedValue openDialog(const QString &SQL,
                           int ResultField,
                           int DefaultField,
                           int DefaultOperator,
                           pgStyle Style,
                           const QString &OrderField,
                           bool hideRowId);
    void runSearch() override;
    void titleClicked(const QString &fieldName) override;
    // After a search has opened the query.
    virtual void afterSearch() { }
    // Enter in the panel's lists and case buttons.
    virtual void panelEnter() { runSearchAndFocusGrid(); }
    void runSearchAndFocusGrid();
    // The toolbar's "&Localizar" button: enabled while there is text to search, it runs the
    // search as the panel's menu entry does.
    QToolButton *addLocateButton();

    bool eventFilter(QObject *watched, QEvent *event) override;

    bool m_panelOn = false;
    bool m_hideRowId = false;
};

} // namespace koral

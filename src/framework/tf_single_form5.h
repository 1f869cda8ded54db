#pragma once

#include "tf_global_form5.h"

class QAction;
class QMenu;
class QToolButton;

namespace koral {

// An ordinary window: the close button, Esc to close and Enter as Tab.
class TF_Single_Form5 : public TF_Global_Form5
{
    Q_OBJECT

public:
    explicit TF_Single_Form5(QWidget *owner = nullptr);

    void FormCreate() override;
    bool FormKeyPress(QKeyEvent *event) override;

    // The exit button's click; a derived window may give it another handler, and Esc follows.
    virtual void B_SairClick();
    void Sair1Click();

    QToolButton *B_Sair;
    QMenu *PopupMenu3;
    QAction *Sair1;
};

} // namespace koral

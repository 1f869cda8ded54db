#pragma once

#include "formparts.h"
#include "tform.h"

namespace koral {

// The plain frame of the ordinary windows: the white toolbar at the top, no behaviour.
class TF_Global_Form5 : public TForm
{
    Q_OBJECT

public:
    explicit TF_Global_Form5(QWidget *owner = nullptr);

    QFrame *Panel_ToolBar;
    QFrame *Bevel_Panel;
    QFrame *Panel_TopToolBar;
    QFrame *ToolBar1;
    QFrame *Panel_Separator_1;
};

} // namespace koral

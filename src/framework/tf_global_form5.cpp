/*
 * Sets up a fixed 398 by 210 window with a toolbar frame and a thin separator. buildToolbarFrame
 * creates the panels, and the constructor copies its pointers into the public fields for derived
 * windows to use. ToolBar1 has to be set before the separator, which is its child and takes its
 * palette.
 */
#include "tf_global_form5.h"

#include <QFrame>

namespace koral {

TF_Global_Form5::TF_Global_Form5(QWidget *owner)
    : TForm(owner)
{
    setObjectName(QStringLiteral("F_Global_Form5"));
    setWindowTitle(QStringLiteral("<Inserir um Título>"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(398, 210);
    setFormColours(this, Qt::white);
    const ToolbarFrame frame = buildToolbarFrame(this);
    Panel_ToolBar = frame.Panel_ToolBar;
    Bevel_Panel = frame.Bevel_Panel;
    Panel_TopToolBar = frame.Panel_TopToolBar;
    ToolBar1 = frame.ToolBar1;
    Panel_Separator_1 = new QFrame(ToolBar1);
    Panel_Separator_1->setObjectName(QStringLiteral("Panel_Separator_1"));
    Panel_Separator_1->setGeometry(0, 4, 1, 26);
    Panel_Separator_1->setAutoFillBackground(true);
    Panel_Separator_1->setPalette(ToolBar1->palette());
}

} // namespace koral

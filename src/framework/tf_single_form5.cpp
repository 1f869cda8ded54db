/*
 * Gives a window its ways out: the Sair button, the context menu entry and Esc all end in the
 * virtual B_SairClick unless the button gets another handler. The constructor builds the controls
 * and turns on key preview, which routes keys to FormKeyPress.
 */
#include "tf_single_form5.h"

#include "enterastab.h"
#include "guard.h"
#include "translationtable.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QMenu>
#include <QToolButton>

namespace koral {

TF_Single_Form5::TF_Single_Form5(QWidget *owner)
    : TF_Global_Form5(owner)
{
    setObjectName(QStringLiteral("F_Single_Form5"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // A sizeable border.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Comes after the limits are lifted, because resize is clamped to them.
    resize(398, 210);
    setFormColours(this, Qt::black);
    // Without this FormKeyPress is not called and Enter no longer moves on as Tab.
    setKeyPreview(true);

    B_Sair = addToolButton(ToolBar1,
                           QStringLiteral("B_Sair"),
                           QStringLiteral("&Sair"),
                           QStringLiteral("Fechar a tela"),
                           1);
    connect(B_Sair, &QToolButton::clicked, this, guarded([this] { B_SairClick(); }));

    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    Sair1 = PopupMenu3->addAction(QStringLiteral("&Sair"));
    Sair1->setObjectName(QStringLiteral("Sair1"));
    // TForm ignores Esc as a plain key, so closing by Esc depends on this shortcut.
    Sair1->setShortcut(QKeySequence(Qt::Key_Escape));
    Sair1->setShortcutContext(Qt::WindowShortcut);
    addAction(Sair1); // the shortcut works without the menu open
    connect(Sair1, &QAction::triggered, this, guarded([this] { Sair1Click(); }));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        PopupMenu3->popup(mapToGlobal(at));
    });
    followLanguage(this);
}

// Pending events are handled here, so a handler may run before the derived FormCreate has set up
// its part.
void TF_Single_Form5::FormCreate()
{
    // Lets the window paint before the derived creation step runs.
    QCoreApplication::processEvents();
}

bool TF_Single_Form5::FormKeyPress(QKeyEvent *event)
{
    return enterAsTab(this, event);
}

void TF_Single_Form5::B_SairClick()
{
    close();
}

// A disabled button ignores click(), so disabling B_Sair blocks Esc and the menu entry as well.
void TF_Single_Form5::Sair1Click()
{
    // Through the button, so that a window with its own exit handler gets Esc too.
    B_Sair->click();
}

} // namespace koral

#pragma once

#include <QDialog>

#include <memory>
#include <utility>

class QKeyEvent;

namespace koral {

// The form every window of the library derives from: a top-level window owned by its owner,
// centred on the screen when first shown, with the creation and show handlers a window declares
// and, when key preview is on, the window's look at every key before its controls.
class TForm : public QDialog
{
    Q_OBJECT

public:
    explicit TForm(QWidget *owner = nullptr);

    // Creation handler: runs once, after the window and all its controls exist (createForm).
    // A derived window's handler calls its base's first.
    virtual void FormCreate() { }
    // Runs, through the guard, each time the window is shown.
    virtual void FormShow() { }
    // With key preview on: every key typed in the window's controls, before they see it.
    // Answer true to swallow the key.
    virtual bool FormKeyPress(QKeyEvent *) { return false; }

    bool keyPreview() const { return m_keyPreview != nullptr; }
    void setKeyPreview(bool on);

    int ShowModal() { return exec(); }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_centred = false;
    std::unique_ptr<QObject> m_keyPreview;
};

// Creates a window and runs its creation handler; a failing handler frees the window again.
template<typename Form, typename... Arguments>
Form *createForm(Arguments &&...arguments)
{
    std::unique_ptr<Form> form(new Form(std::forward<Arguments>(arguments)...));
    form->FormCreate();
    return form.release();
}

} // namespace koral

#pragma once

#include <QDialog>
#include <QString>

#include <exception>

class QLabel;
class QMenu;
class QAction;
class QPlainTextEdit;
class QToolButton;

namespace koral {

// The dialog every unhandled error of the library's windows ends in: the server's text for the
// error, and the error's own text kept for support. Accounting errors (the marker "CTB_ONLINE")
// record the inconsistencies the server found, list them and clear them instead.
class TF_Erro : public QDialog
{
    Q_OBJECT

public:
    explicit TF_Erro(QWidget *owner = nullptr);

    // The handler of the application object.
    void Translate(QObject *Sender, const std::exception &E);
    void SpeedButton1Click();
    void Copiarinformaestcnicas1Click();
    // The text the copy puts on the clipboard.
    QString technicalInformation() const;

    QLabel *Image1;
    QToolButton *SpeedButton1;
    QLabel *Image2;
    QPlainTextEdit *Memo1;
    QMenu *PopupMenu1;
    QAction *Copiarinformaestcnicas1;
    QAction *Fechar1;
    QString sMensagemTecnica;

private:
    void showMessage(const QString &message);
    void recordAccountingInconsistencies();
};

// The library-wide instance, created at start-up and released by LibExit.
extern TF_Erro *F_Erro;

} // namespace koral

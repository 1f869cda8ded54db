#include "placeholderbook.h"

#include "bookrun.h"
#include "framework/messagedlg.h"

#include <QPointer>
#include <QWidget>

namespace koral {

void installPlaceholderBook(BookRun &run, QWidget *parent)
{
    QPointer<QWidget> owner(parent);
    run.printBook = [owner](BookRun &book, BookOutput) {
        int documents = 0;
        int taxLines = 0;
        for (Query &rows = book.Q_Relatorio; !rows.eof(); rows.next()) {
            ++documents;
            for (book.Q_RelatorioDetalhe.first(); !book.Q_RelatorioDetalhe.eof();
                 book.Q_RelatorioDetalhe.next())
                ++taxLines;
        }
        ShowMessage(QStringLiteral("Livro de entradas: %1 documentos e %2 linhas de imposto lidos.")
                        .arg(documents)
                        .arg(taxLines),
                    owner);
    };
    run.printNoMovement = [owner](BookRun &, BookOutput) {
        ShowMessage(QStringLiteral("Livro de entradas: período sem movimentação."), owner);
    };
}

} // namespace koral

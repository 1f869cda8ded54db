/*
 * Writes the month-end through one spreadsheet object, first a row per book and then a table of
 * totals. BookColumns sets the headers and widths, and writeBook fills the cells in that same
 * order by counting columns itself. The totals are taken as given and not summed from the books,
 * so both arguments must describe the same list.
 */
#include "monthendsheet.h"

#include "batchplan.h"
#include "engine/spreadsheetfile.h"
#include "monthend.h"

namespace {

struct Column
{
    const char *header;
    double width;
};

// A column added here needs a text or number call at the same place in writeBook, or later values
// land under the wrong header.
constexpr Column BookColumns[] = {
    { "Empresas", 12 },      { "Grupo", 24 },
    { "CNPJ", 20 },          { "Inscrição estadual", 20 },
    { "Competência", 13 },   { "Situação", 28 },
    { "Páginas", 9 },        { "Termos", 8 },
    { "Livro inicial", 13 }, { "Folha inicial", 13 },
    { "Livro final", 12 },   { "Folha final", 12 },
    { "Arquivo", 50 },       { "Assinado", 10 },
    { "Assinado por", 30 },  { "Motivo", 60 },
};
constexpr int ColumnCount = int(std::size(BookColumns));

void writeBook(koral::SpreadsheetFile &file, int row, const MonthEndBook &book)
{
    int column = 0;
    const auto text = [&](const QString &value) {
        if (!value.isEmpty())
            file.text(row, column, value);
        // Moves on even when the cell is left empty, so a missing CNPJ does not pull the state
        // registration into its column.
        ++column;
    };
    const auto number = [&](int value, int unknown) {
        if (value != unknown)
            file.number(row, column, value);
        ++column;
    };
    text(book.codes.join(u','));
    text(book.label);
    text(book.cnpj);
    text(book.stateRegistration);
    text(monthText(book.month));
    text(stateName(book.state));
    number(book.pages, -1);
    number(book.terms, -1);
    number(book.firstBook, 0);
    number(book.firstPage, 0);
    number(book.lastBook, 0);
    number(book.lastPage, 0);
    text(book.file);
    // Only a written or recorded book is signed or not.
    text(!book.done()            ? QString()
         : book.signer.isEmpty() ? QStringLiteral("Não")
                                 : QStringLiteral("Sim"));
    text(book.signer);
    text(book.reason);
}

} // namespace

void writeMonthEndSheet(const QString &path,
                        const QList<MonthEndBook> &books,
                        const MonthEndTotals &totals)
{
    koral::SpreadsheetFile file(path);
    file.addSheet(QStringLiteral("Livros"));
    for (int column = 0; column < ColumnCount; ++column) {
        file.text(0, column, QString::fromUtf8(BookColumns[column].header));
        file.columnWidth(column, BookColumns[column].width);
    }
    int row = 0;
    for (const MonthEndBook &book : books)
        writeBook(file, ++row, book);
    // Here row is the last book's row: 3 for three books, 0 (the header alone) for none.
    file.headerWithFilter(row, ColumnCount - 1);

    file.addSheet(QStringLiteral("Totais"));
    file.columnWidth(0, 40);
    file.text(0, 0, QStringLiteral("Situação"));
    file.text(0, 1, QStringLiteral("Livros"));
    row = 0;
    // The cast works because the states are numbered 0 to 5 without gaps; a state with no books
    // still gets its row, with 0.
    for (int state = 0; state < MonthEndBook::StateCount; ++state) {
        ++row;
        file.text(row, 0, stateName(MonthEndBook::State(state)));
        file.number(row, 1, totals.count(MonthEndBook::State(state)));
    }
    file.text(++row, 0, QStringLiteral("Total"));
    file.number(row, 1, totals.total());
    file.text(++row, 0, QStringLiteral("Páginas dos livros gravados pelos lotes"));
    file.number(row, 1, double(totals.pages));
    // Comes last because an exception in any step above leaves the function before the file is
    // committed.
    file.commit();
}

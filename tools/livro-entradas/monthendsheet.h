#pragma once

#include <QList>
#include <QString>

struct MonthEndBook;
struct MonthEndTotals;

// The month-end as a spreadsheet: the sheet "Livros", a header row and a row per book (its
// companies, CNPJ, month, state, pages and terms, first and last book and page, file, whether
// signed and by whom, and why it is not done); the sheet "Totais", the books in each state, their
// total and the pages of the books a batch wrote (recorded or not). Numbers are number cells, a
// number not known an empty cell. Written whole or not at all (koral::SpreadsheetFile, which throws
// koral::SpreadsheetWriteError).
void writeMonthEndSheet(const QString &path,
                        const QList<MonthEndBook> &books,
                        const MonthEndTotals &totals);

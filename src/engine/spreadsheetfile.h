#pragma once

#include "base/error.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace koral {

// The spreadsheet file could not be written (folder missing, disk full, no permission).
class SpreadsheetWriteError : public Error
{
public:
    using Error::Error;
};

// An xlsx workbook (libxlsxwriter) written to a temporary file in the target's folder and moved
// over the target by commit(): a failure, or an object destroyed before commit(), leaves what the
// target had and removes the temporary file. Rows go to disk as they are written, so memory stays
// flat for a long sheet: each sheet's rows are written in order, a sheet whole before the next.
// A target that is not a regular file (a device, a FIFO, a folder) or is a file of the library's
// database is refused before anything is created (checkLibraryOutputTarget). Every failure throws
// SpreadsheetWriteError: "Não foi possível gravar a planilha PATH: REASON".
class SpreadsheetFile
{
public:
    explicit SpreadsheetFile(const QString &path);
    ~SpreadsheetFile();
    SpreadsheetFile(const SpreadsheetFile &) = delete;
    SpreadsheetFile &operator=(const SpreadsheetFile &) = delete;

    // A new sheet, where the cells written after it go; the first is added before any cell.
    void addSheet(const QString &name);

    void number(int row, int column, double value);
    // At most the 32 767 characters a cell keeps.
    void text(int row, int column, const QString &value);
    // Dates the spreadsheet cannot show (before 1900) go in as their text.
    void dateTime(int row, int column, const QDateTime &value, bool withTime);
    void columnWidth(int column, double width);
    // Row 1 stays in view while the rest scrolls, with filter buttons on its columns 0..lastColumn
    // down to lastRow.
    void headerWithFilter(int lastRow, int lastColumn);

    // Writes the workbook and gives it the target's name.
    void commit();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace koral

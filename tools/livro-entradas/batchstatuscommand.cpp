/*
 * Shows how the books of company groups stand month by month, as text lines or CSV rows, with an
 * optional spreadsheet. The options are checked before the connection is made, so bad usage ends
 * without reaching the database. The period's official runs and batch rows are each read once into
 * a hash, then joined by group and month into one list. The database is closed once that list
 * exists; the totals, the spreadsheet and the printed lines all come from it.
 */
#include "batchstatuscommand.h"

#include "arguments.h"
#include "base/brazilianids.h"
#include "base/error.h"
#include "batchplan.h"
#include "book/batchboard.h"
#include "book/bookrecords.h"
#include "book/officialrun.h"
#include "db/connectionaddress.h"
#include "db/database.h"
#include "db/outputtarget.h"
#include "monthend.h"
#include "monthendcsv.h"
#include "monthendsheet.h"
#include "toolconnection.h"

#include <QFileInfo>
#include <QHash>

namespace {

// The connection opened, adopted and checked below is found by this one name, so each call must be
// given the same one.
const QString Connection = QStringLiteral("livro-entradas-lote-status");

const char Usage[] = "uso: livro-entradas lote-status --db ENDEREÇO --competencias "
                     "MM/AAAA[-MM/AAAA] [--empresa CÓDIGO,CÓDIGO,...|todas] [--resumo] "
                     "[--formato texto|csv] [--xlsx ARQUIVO]";

// A group as the records name it: the digits of its CNPJ and state registration.
QString recordKey(const QString &cnpj, const QString &stateRegistration)
{
    // Digits alone are compared, so 12.345.678/0001-90 with 123.456 gives 12345678000190/123456
    // however either side punctuates them.
    return koral::digitsOf(cnpj) + u'/' + koral::digitsOf(stateRegistration);
}

// Every book of the groups and months, in the order of the groups and then of the months.
QList<MonthEndBook> monthEnd(koral::Database &database,
                             const QList<BatchGroup> &groups,
                             const QList<QDate> &months)
{
    // The months must not be empty and must run in ascending order, since the ends of the list
    // bound both queries. A last month of 01/02/2024 gives 01/03/2024 less a day, 29/02/2024.
    const QDate first = months.first();
    const QDate last = months.last().addMonths(1).addDays(-1);
    // The months each group's runs recorded whole.
    QHash<QString, koral::OfficialRun> recorded;
    for (const koral::OfficialRun &run : koral::BookRecords::runsOfPeriod(database, first, last)) {
        // Only a run of exactly one calendar month counts: 01/03 to 31/03 is kept, while 01/03 to
        // 15/03 or 01/01 to 31/03 is left out and marks no month as recorded.
        if (run.first.day() == 1 && run.last == run.first.addMonths(1).addDays(-1))
            recorded.insert(recordKey(run.cnpj, run.stateRegistration) + u'/'
                                + run.first.toString(Qt::ISODate),
                            run);
    }
    // The latest book of every batch for each group and month.
    QHash<QString, koral::BatchBook> books;
    // Inserting replaces what the key already holds, so of two rows for one group and month the
    // later in the list stays.
    for (const koral::BatchBook &book : koral::BatchBoard::booksOfPeriod(database, first, last))
        books.insert(QString::number(book.group) + u'/' + book.month.toString(Qt::ISODate), book);

    QList<MonthEndBook> monthEnd;
    monthEnd.reserve(groups.size() * months.size());
    for (const BatchGroup &group : groups) {
        for (const QDate &month : months) {
            const QString day = month.toString(Qt::ISODate);
            // The two hashes have different keys: records go by CNPJ and state registration, batch
            // rows by the group's number, so group.key must be written just as QString::number
            // writes it.
            const auto run = recorded.constFind(recordKey(group.cnpj, group.ie) + u'/' + day);
            const auto book = books.constFind(group.key + u'/' + day);
            const koral::OfficialRun *recordedRun = run == recorded.cend() ? nullptr : &*run;
            const koral::BatchBook *batchBook = book == books.cend() ? nullptr : &*book;
            // Whether a process still holds a group it left printing: asked of those alone.
            const bool claimed = !recordedRun && batchBook
                                 && batchBook->state == koral::BatchBook::State::Printing
                                 && koral::BatchBoard::isClaimed(database, batchBook->group);
            // Both pointers lead into hashes that end with this function, so the book returned
            // must not keep them.
            monthEnd.append(monthEndBook(group, month, recordedRun, batchBook, claimed));
        }
    }
    return monthEnd;
}

} // namespace

int batchStatusCommand(const QStringList &words, QTextStream &out, QTextStream &err)
{
    const Arguments arguments(words,
                              { QStringLiteral("--db"),
                                QStringLiteral("--competencias"),
                                QStringLiteral("--empresa"),
                                QStringLiteral("--formato"),
                                QStringLiteral("--xlsx") },
                              { QStringLiteral("--resumo") });
    if (!arguments.has(QStringLiteral("--db")) || !arguments.has(QStringLiteral("--competencias"))
        || !arguments.positional().isEmpty())
        throw koral::Error(QString::fromUtf8(Usage));
    const QList<QDate> months = monthsOf(arguments.value(QStringLiteral("--competencias")));
    const QStringList codes = arguments.has(QStringLiteral("--empresa"))
                                  ? companyCodes(arguments.value(QStringLiteral("--empresa")))
                                  : QStringList();
    const bool summary = arguments.has(QStringLiteral("--resumo"));
    const QString format = arguments.value(QStringLiteral("--formato"));
    if (arguments.has(QStringLiteral("--formato")) && format != u"texto" && format != u"csv")
        throw koral::Error(
            QStringLiteral("--formato: '%1' não é um formato de lote-status (use texto ou csv).")
                .arg(format));
    const bool csv = format == u"csv";
    const QString sheet = arguments.value(QStringLiteral("--xlsx"));
    // An empty path later means that no spreadsheet was asked for, so a blank one given explicitly
    // has to stop here.
    if (arguments.has(QStringLiteral("--xlsx")) && sheet.trimmed().isEmpty())
        throw koral::Error(QStringLiteral("--xlsx: informe o arquivo da planilha."));

    const koral::ConnectionAddress address
        = koral::ConnectionAddress::parse(arguments.value(QStringLiteral("--db")));
    // Declared before the database object, and so destroyed after it on every way out.
    const ToolConnection connection(address, Connection);
    // Before anything is read: not a folder, a device, a FIFO or a file of the database itself.
    if (!sheet.isEmpty())
        koral::checkOutputTarget(sheet, Connection);
    koral::Database database;
    database.setDatabaseName(QStringLiteral("Data_Base"));
    database.adopt(Connection);
    if (lacksLibraryObjects(Connection, address, err))
        return 2;
    QStringList unlisted;
    const QList<BatchGroup> groups = groupsOf(companyList(database), codes, &unlisted);
    const QList<MonthEndBook> books = monthEnd(database, groups, months);
    database.close();
    // Totals take in every book, including those that --resumo leaves out of the lines.
    MonthEndTotals totals;
    for (const MonthEndBook &book : books)
        totals.add(book);

    // The spreadsheet first: a file that cannot be written stops the command before any line.
    if (!sheet.isEmpty())
        writeMonthEndSheet(sheet, books, totals);
    // Standard output holds the values alone in csv; what is said besides goes to the errors.
    QTextStream &notes = csv ? err : out;
    if (!sheet.isEmpty())
        notes << "Planilha gravada em " << QFileInfo(sheet).absoluteFilePath() << ".\n";
    for (const QString &code : std::as_const(unlisted))
        notes << "Empresa " << code << " não cadastrada.\n";
    if (csv)
        out << monthEndCsvHeader();
    for (const MonthEndBook &book : books) {
        if (summary && book.done())
            continue;
        if (csv)
            out << monthEndCsvRow(book);
        else
            out << book.label << ' ' << monthText(book.month) << ": " << book.line << '\n';
    }
    // CSV gets no totals line, which would not fit the columns of its header.
    if (!csv)
        out << totalsLine(totals) << '\n';
    out << Qt::flush;
    err << Qt::flush;
    const int done
        = totals.count(MonthEndBook::State::Recorded) + totals.count(MonthEndBook::State::Written);
    // With 24 books, 20 recorded and 3 written, 23 differs from 24 and the result is 1. A single
    // unlisted company also gives 1, even when every book is done.
    return done == totals.total() && unlisted.isEmpty() ? 0 : 1;
}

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
#include "toolconnection.h"

#include <QHash>

namespace {

const QString Connection = QStringLiteral("livro-entradas-lote-status");

const char Usage[] = "uso: livro-entradas lote-status --db ENDEREÇO --competencias "
                     "MM/AAAA[-MM/AAAA] [--empresa CÓDIGO,CÓDIGO,...|todas]";

QString when(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// A group as the records name it: the digits of its CNPJ and state registration.
QString recordKey(const QString &cnpj, const QString &stateRegistration)
{
    return koral::digitsOf(cnpj) + u'/' + koral::digitsOf(stateRegistration);
}

} // namespace

int batchStatusCommand(const QStringList &words, QTextStream &out, QTextStream &err)
{
    const Arguments arguments(
        words,
        { QStringLiteral("--db"), QStringLiteral("--competencias"), QStringLiteral("--empresa") },
        {});
    if (!arguments.has(QStringLiteral("--db")) || !arguments.has(QStringLiteral("--competencias"))
        || !arguments.positional().isEmpty())
        throw koral::Error(QString::fromUtf8(Usage));
    const QList<QDate> months = monthsOf(arguments.value(QStringLiteral("--competencias")));
    const QStringList codes = arguments.has(QStringLiteral("--empresa"))
                                  ? companyCodes(arguments.value(QStringLiteral("--empresa")))
                                  : QStringList();
    const QDate first = months.first();
    const QDate last = months.last().addMonths(1).addDays(-1);

    const koral::ConnectionAddress address
        = koral::ConnectionAddress::parse(arguments.value(QStringLiteral("--db")));
    const ToolConnection connection(address, Connection);
    koral::Database database;
    database.setDatabaseName(QStringLiteral("Data_Base"));
    database.adopt(Connection);
    if (lacksLibraryObjects(Connection, address, err))
        return 2;
    QStringList unlisted;
    const QList<BatchGroup> groups = groupsOf(companyList(database), codes, &unlisted);
    for (const QString &code : std::as_const(unlisted))
        out << "Empresa " << code << " não cadastrada.\n";

    // The months each group's runs recorded whole.
    QHash<QString, koral::OfficialRun> recorded;
    for (const koral::OfficialRun &run : koral::BookRecords::runsOfPeriod(database, first, last)) {
        if (run.first.day() == 1 && run.last == run.first.addMonths(1).addDays(-1))
            recorded.insert(recordKey(run.cnpj, run.stateRegistration) + u'/'
                                + run.first.toString(Qt::ISODate),
                            run);
    }
    // The latest book of every batch for each group and month.
    QHash<QString, koral::BatchBook> books;
    for (const koral::BatchBook &book : koral::BatchBoard::booksOfPeriod(database, first, last))
        books.insert(QString::number(book.group) + u'/' + book.month.toString(Qt::ISODate), book);

    int recordedCount = 0;
    int written = 0;
    int printing = 0;
    int failed = 0;
    int notPrinted = 0;
    int toPrint = 0;
    using State = koral::BatchBook::State;
    for (const BatchGroup &group : groups) {
        for (const QDate &month : months) {
            const QString day = month.toString(Qt::ISODate);
            const auto run = recorded.constFind(recordKey(group.cnpj, group.ie) + u'/' + day);
            const auto book = books.constFind(group.key + u'/' + day);
            QString state;
            if (run != recorded.cend()) {
                ++recordedCount;
                state = QStringLiteral("registrado: ") + koral::describeRun(*run) + u'.';
            } else if (book == books.cend()) {
                ++toPrint;
                state = QStringLiteral("a imprimir.");
            } else if (book->state == State::Written) {
                ++written;
                state = QStringLiteral("gravado por %1 em %2: ").arg(book->who(), when(book->ended))
                        + pagesText(book->pages,
                                    book->terms,
                                    book->lastBook,
                                    book->lastPage,
                                    book->file,
                                    book->signer.isEmpty() ? QStringLiteral("sem assinatura")
                                                           : signatureText(book->signer));
            } else if (book->state == State::Printing
                       && koral::BatchBoard::isClaimed(database, book->group)) {
                ++printing;
                state = QStringLiteral("em impressão por %1 desde %2.")
                            .arg(book->who(), when(book->started));
            } else if (book->state == State::Failed) {
                ++failed;
                state = QStringLiteral("falhou em %1 em %2: %3")
                            .arg(book->who(), when(book->ended), book->reason);
            } else if (book->state == State::NotPrinted) {
                ++notPrinted;
                state = book->reason;
            } else {
                // Interrupted, or left printing by a process that is gone: the next process of
                // its batch prints it.
                ++toPrint;
                state = QStringLiteral("a imprimir (interrompido em %1 em %2).")
                            .arg(book->who(),
                                 when(book->ended.isValid() ? book->ended : book->started));
            }
            out << group.label << ' ' << monthText(month) << ": " << state << '\n';
        }
    }
    const int total = int(groups.size() * months.size());
    out << "Total: " << plural(total, "livro", "livros") << ": "
        << plural(recordedCount, "registrado", "registrados") << ", "
        << plural(written, "gravado sem emissão oficial", "gravados sem emissão oficial") << ", "
        << printing << " em impressão, " << failed << " com falha, "
        << plural(notPrinted, "não impresso", "não impressos") << ", " << toPrint
        << " a imprimir.\n"
        << Qt::flush;
    database.close();
    return recordedCount + written == total && unlisted.isEmpty() ? 0 : 1;
}

/*
 * Works out how one group's month stands by weighing an official run against the latest batch
 * book, then words the result for people and for scripts. monthEndBook fills one MonthEndBook per
 * call and keeps nothing between calls. Results passed to MonthEndTotals::add are counted by
 * state, and totalsLine turns the counters into one sentence. The numeric value of
 * MonthEndBook::State links the two halves, since it is the index into those counters.
 */
#include "monthend.h"

#include "book/batchboard.h"
#include "book/bookrecords.h"
#include "book/officialrun.h"

#include <numeric>

namespace {

QString when(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

} // namespace

// The first case that fits decides the state: a run outranks any batch book, and without a run the
// book's own state is read. With neither, the month is still to print and has no reason.
MonthEndBook monthEndBook(const BatchGroup &group,
                          const QDate &month,
                          const koral::OfficialRun *run,
                          const koral::BatchBook *book,
                          bool claimed)
{
    using State = MonthEndBook::State;
    using BatchState = koral::BatchBook::State;
    MonthEndBook entry;
    entry.label = group.label;
    entry.codes = group.codes;
    entry.cnpj = group.cnpj;
    entry.stateRegistration = group.ie;
    entry.month = month;
    // What the batch wrote of a book it printed; an official batch's book is the run's file too.
    const bool written = book && book->state == BatchState::Written
                         && (!run || run->file.isEmpty() || run->file == book->file);
    // Pages, terms and signer come only from here. If the run names a.pdf and the batch wrote
    // b.pdf, nothing is copied, so pages and terms stay -1 instead of describing another file.
    if (written) {
        entry.pages = book->pages;
        entry.terms = book->terms;
        entry.lastBook = book->lastBook;
        entry.lastPage = book->lastPage;
        entry.file = book->file;
        entry.signer = book->signer;
    }
    if (run) {
        entry.state = State::Recorded;
        entry.line = QStringLiteral("registrado: ") + koral::describeRun(*run) + u'.';
        entry.firstBook = run->firstBook;
        entry.firstPage = run->firstPage;
        // These replace the last numbers copied from the batch, while its pages, terms and signer
        // stay. The file is replaced only when the run names one, so an empty name can't erase a
        // known path.
        entry.lastBook = run->lastBook;
        entry.lastPage = run->lastPage;
        if (!run->file.isEmpty())
            entry.file = run->file;
    } else if (!book) {
        entry.state = State::ToPrint;
        entry.line = QStringLiteral("a imprimir.");
    } else if (book->state == BatchState::Written) {
        entry.state = State::Written;
        entry.line = QStringLiteral("gravado por %1 em %2: ").arg(book->who(), when(book->ended))
                     + pagesText(book->pages,
                                 book->terms,
                                 book->lastBook,
                                 book->lastPage,
                                 book->file,
                                 book->signer.isEmpty() ? QStringLiteral("sem assinatura")
                                                        : signatureText(book->signer));
    } else if (book->state == BatchState::Printing && claimed) {
        // Needs claimed as well: the same book with claimed false fits none of the later tests and
        // ends as ToPrint.
        entry.state = State::Printing;
        entry.reason
            = QStringLiteral("em impressão por %1 desde %2").arg(book->who(), when(book->started));
        entry.line = entry.reason + u'.';
    } else if (book->state == BatchState::Failed) {
        entry.state = State::Failed;
        entry.reason = book->reason;
        // The three values go in with one arg call, so a reason that holds text such as %1 is kept
        // as it is; chained calls would substitute inside it.
        entry.line = QStringLiteral("falhou em %1 em %2: %3")
                         .arg(book->who(), when(book->ended), book->reason);
    } else if (book->state == BatchState::NotPrinted) {
        entry.state = State::NotPrinted;
        entry.reason = book->reason;
        entry.line = book->reason;
    } else {
        // Interrupted, or left printing by a process that is gone: the next process of its batch
        // prints it.
        entry.state = State::ToPrint;
        entry.reason
            = QStringLiteral("interrompido em %1 em %2")
                  .arg(book->who(), when(book->ended.isValid() ? book->ended : book->started));
        entry.line = QStringLiteral("a imprimir (%1).").arg(entry.reason);
    }
    return entry;
}

QString stateWord(MonthEndBook::State state)
{
    switch (state) {
    case MonthEndBook::State::Recorded:
        return QStringLiteral("registrado");
    case MonthEndBook::State::Written:
        return QStringLiteral("gravado");
    case MonthEndBook::State::Printing:
        return QStringLiteral("em_impressao");
    case MonthEndBook::State::Failed:
        return QStringLiteral("falhou");
    case MonthEndBook::State::NotPrinted:
        return QStringLiteral("nao_impresso");
    case MonthEndBook::State::ToPrint:
        break;
    }
    return QStringLiteral("a_imprimir");
}

QString stateName(MonthEndBook::State state)
{
    switch (state) {
    case MonthEndBook::State::Recorded:
        return QStringLiteral("Registrado");
    case MonthEndBook::State::Written:
        return QStringLiteral("Gravado sem emissão oficial");
    case MonthEndBook::State::Printing:
        return QStringLiteral("Em impressão");
    case MonthEndBook::State::Failed:
        return QStringLiteral("Com falha");
    case MonthEndBook::State::NotPrinted:
        return QStringLiteral("Não impresso");
    case MonthEndBook::State::ToPrint:
        break;
    }
    return QStringLiteral("A imprimir");
}

void MonthEndTotals::add(const MonthEndBook &book)
{
    // The index is not checked here, so a new enumerator needs StateCount raised with it. Recorded
    // lands in slot 0 and ToPrint in slot 5.
    ++books[int(book.state)];
    // Unknown pages are -1 and would lower the sum: books of 120 and -1 pages give 120, not 119.
    if (book.done() && book.pages > 0)
        pages += book.pages;
}

int MonthEndTotals::total() const
{
    return std::accumulate(books.cbegin(), books.cend(), 0);
}

QString totalsLine(const MonthEndTotals &totals)
{
    using State = MonthEndBook::State;
    // Only wordings that change with the number go through plural; "em impressão", "com falha" and
    // "a imprimir" read the same for 1 and 3.
    return QStringLiteral("Total: %1: %2, %3, %4 em impressão, %5 com falha, %6, %7 a imprimir.")
        .arg(plural(totals.total(), "livro", "livros"),
             plural(totals.count(State::Recorded), "registrado", "registrados"),
             plural(totals.count(State::Written),
                    "gravado sem emissão oficial",
                    "gravados sem emissão oficial"),
             QString::number(totals.count(State::Printing)),
             QString::number(totals.count(State::Failed)),
             plural(totals.count(State::NotPrinted), "não impresso", "não impressos"),
             QString::number(totals.count(State::ToPrint)));
}

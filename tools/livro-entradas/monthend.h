#pragma once

#include "batchplan.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>

namespace koral {
struct BatchBook;
struct OfficialRun;
} // namespace koral

// One book of a firm's month-end as lote-status shows it: a company group's month, how it
// stands and what is known of it.
struct MonthEndBook
{
    // In the order the totals count them.
    enum class State { Recorded, Written, Printing, Failed, NotPrinted, ToPrint };
    static constexpr int StateCount = 6;

    QString label; // the group as the book lines name it
    QStringList codes; // its companies
    QString cnpj;
    QString stateRegistration;
    QDate month;
    State state = State::ToPrint;
    QString line; // what the text line says after "GROUP MM/AAAA: "
    // What the run or the batch wrote; pages and terms -1, book and page numbers 0 when unknown.
    int pages = -1;
    int terms = -1;
    int firstBook = 0;
    int firstPage = 0;
    int lastBook = 0;
    int lastPage = 0;
    QString file;
    QString signer; // empty: not signed, or not known
    // Why a book that is not done is not: the failure, what stopped it, who prints it now.
    QString reason;

    // Recorded by an official run or written by a batch.
    bool done() const { return state == State::Recorded || state == State::Written; }
};

// How the group's month stands, from the official run that recorded the whole month (if any),
// the latest batch book of the month (if any) and whether a process holds the group now.
MonthEndBook monthEndBook(const BatchGroup &group,
                          const QDate &month,
                          const koral::OfficialRun *run,
                          const koral::BatchBook *book,
                          bool claimed);

// A stable word for scripts: registrado, gravado, em_impressao, falhou, nao_impresso, a_imprimir.
QString stateWord(MonthEndBook::State state);
// How a person reads it: "Registrado", "Gravado sem emissão oficial", "Em impressão", ...
QString stateName(MonthEndBook::State state);

struct MonthEndTotals
{
    std::array<int, MonthEndBook::StateCount> books {};
    qint64 pages = 0; // of the books recorded or written whose pages are known

    void add(const MonthEndBook &book);
    int count(MonthEndBook::State state) const { return books.at(int(state)); }
    int total() const;
};

// "Total: 24 livros: 17 registrados, 0 gravados sem emissão oficial, 3 em impressão, 1 com
// falha, 1 não impresso, 2 a imprimir."
QString totalsLine(const MonthEndTotals &totals);

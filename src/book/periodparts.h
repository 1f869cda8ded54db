#pragma once

#include <QDate>
#include <QList>

namespace koral {

// A span of whole days, both ends included.
struct DaySpan
{
    QDate first;
    QDate last;
    bool operator==(const DaySpan &) const = default;
};

// The book's period in the parts its statements read one after the other, in date order: the
// first day alone, so that the first page waits on one day's documents only, then parts twice as
// long as the one before, so that a long period takes few statements. Together they hold every
// day of the period once. A period that ends before it starts is one part, as given.
QList<DaySpan> periodParts(QDate first, QDate last);

} // namespace koral

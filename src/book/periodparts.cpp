#include "periodparts.h"

namespace koral {

QList<DaySpan> periodParts(QDate first, QDate last)
{
    if (!first.isValid() || !last.isValid() || last < first)
        return { DaySpan { first, last } };
    QList<DaySpan> parts;
    qint64 length = 1;
    for (QDate start = first; start <= last; length *= 2) {
        const QDate end = std::min(start.addDays(length - 1), last);
        parts.append({ start, end });
        start = end.addDays(1);
    }
    return parts;
}

} // namespace koral

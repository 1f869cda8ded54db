#pragma once

#include "page.h"

#include <QList>
#include <QVariant>

namespace koral {

// Where a page cuts and where groups break, on plain values: the generator asks these and does
// the walking, measuring and drawing. Heights and positions are millimetres; two positions closer
// than a billionth of a millimetre count as equal, so that sums of band heights that land on the
// body's bottom still fit.

// The body of a page: between its header and its footer, with the top of the next band.
struct PageBody
{
    double top = 0; // under the page header
    double next = 0; // where the next band goes
    double bottom = 0; // over the page footer
};

// Nothing printed in the body yet.
bool bodyEmpty(const PageBody &body);

// Whether a band, or a group kept together, of this height starts the next page: it does not fit
// in what is left, and the page already holds something (on an empty page it would find no more
// room on the next, so it starts here and breaks where it must).
bool startsNextPage(const PageBody &body, double height);

// Whether a group is measured whole before its header prints: only a group kept together, and only
// when the page already holds something.
bool measureGroupFirst(bool keepTogether, const PageBody &body);

// Where the part of a band from `done` down ends on a page with `room` left: the band's own bottom
// (`height`) when the rest fits; else where the page ends, raised to the top of a text line the cut
// would go through, so that no line prints in halves. A line that starts at `done` cannot be
// raised to, so a text taller than the room is cut where the page ends.
double bandCut(const QList<PageCommand> &commands, double done, double height, double room);

// The drawing of a band between two of its cuts, moved up so that `from` is its top: a text goes
// with the part its top is in; lines and boxes are clipped to the part, a line on the cut printing
// on both sides of it.
QList<PageCommand> bandSlice(QList<PageCommand> commands, double from, double to);

// The outermost group that breaks between two rows: the first whose break column holds another
// value; the number of groups when none does. Columns are outermost first.
int groupBreakLevel(const QList<int> &breakColumns,
                    const QList<QVariant> &previous,
                    const QList<QVariant> &row);

} // namespace koral

#include "pagerules.h"

#include <algorithm>

namespace koral {

namespace {

constexpr double Tolerance = 1e-9;

} // namespace

bool bodyEmpty(const PageBody &body)
{
    return body.next <= body.top + Tolerance;
}

bool startsNextPage(const PageBody &body, double height)
{
    return body.next + height > body.bottom + Tolerance && !bodyEmpty(body);
}

bool measureGroupFirst(bool keepTogether, const PageBody &body)
{
    return keepTogether && !bodyEmpty(body);
}

double bandCut(const QList<PageCommand> &commands, double done, double height, double room)
{
    if (height - done <= room + Tolerance)
        return height;
    double cut = done + room;
    for (const PageCommand &command : commands) {
        if (const auto *text = std::get_if<TextCommand>(&command)) {
            if (text->rect.top() < cut && text->rect.bottom() > cut && text->rect.top() > done)
                cut = std::min(cut, text->rect.top());
        }
    }
    if (cut <= done + Tolerance)
        cut = done + room;
    return cut;
}

QList<PageCommand> bandSlice(const QList<PageCommand> &commands, double from, double to)
{
    QList<PageCommand> slice;
    for (const PageCommand &command : commands) {
        if (const auto *text = std::get_if<TextCommand>(&command)) {
            if (text->rect.top() >= from - Tolerance && text->rect.top() < to - Tolerance)
                slice.append(command);
        } else if (const auto *line = std::get_if<LineCommand>(&command)) {
            const double top = std::min(line->from.y(), line->to.y());
            const double bottom = std::max(line->from.y(), line->to.y());
            // A line that starts on the cut goes down from it on the next part; a line lying on
            // the cut prints on both.
            if (bottom < from - Tolerance || top > to + Tolerance
                || (top >= to - Tolerance && bottom > top))
                continue;
            LineCommand clipped = *line;
            clipped.from.setY(std::clamp(clipped.from.y(), from, to));
            clipped.to.setY(std::clamp(clipped.to.y(), from, to));
            slice.append(clipped);
        } else if (const auto *box = std::get_if<RectCommand>(&command)) {
            if (box->rect.bottom() < from - Tolerance || box->rect.top() >= to - Tolerance)
                continue;
            RectCommand clipped = *box;
            clipped.rect.setTop(std::max(box->rect.top(), from));
            clipped.rect.setBottom(std::min(box->rect.bottom(), to));
            slice.append(clipped);
        }
    }
    for (PageCommand &command : slice)
        translateCommand(command, QPointF(0, -from));
    return slice;
}

int groupBreakLevel(const QList<int> &breakColumns,
                    const QList<QVariant> &previous,
                    const QList<QVariant> &row)
{
    for (qsizetype i = 0; i < breakColumns.size(); ++i) {
        const int column = breakColumns.at(i);
        if (previous.value(column) != row.value(column))
            return int(i);
    }
    return int(breakColumns.size());
}

} // namespace koral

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

namespace {

// Whether a command has a part between the cuts; a line or box that has is clipped to it.
bool clipToSlice(PageCommand &command, double from, double to)
{
    if (const auto *text = std::get_if<TextCommand>(&command))
        return text->rect.top() >= from - Tolerance && text->rect.top() < to - Tolerance;
    if (auto *line = std::get_if<LineCommand>(&command)) {
        const double top = std::min(line->from.y(), line->to.y());
        const double bottom = std::max(line->from.y(), line->to.y());
        // A line that starts on the cut goes down from it on the next part; a line lying on the
        // cut prints on both.
        if (bottom < from - Tolerance || top > to + Tolerance
            || (top >= to - Tolerance && bottom > top))
            return false;
        line->from.setY(std::clamp(line->from.y(), from, to));
        line->to.setY(std::clamp(line->to.y(), from, to));
        return true;
    }
    auto &box = std::get<RectCommand>(command);
    if (box.rect.bottom() < from - Tolerance || box.rect.top() >= to - Tolerance)
        return false;
    const double top = std::max(box.rect.top(), from);
    const double bottom = std::min(box.rect.bottom(), to);
    box.rect.setTop(top);
    box.rect.setBottom(bottom);
    return true;
}

} // namespace

QList<PageCommand> bandSlice(QList<PageCommand> commands, double from, double to)
{
    // In place: a band that fits on its page whole is passed on without a copy.
    qsizetype kept = 0;
    for (qsizetype i = 0; i < commands.size(); ++i) {
        PageCommand &command = commands[i];
        if (!clipToSlice(command, from, to))
            continue;
        if (i != kept)
            commands[kept] = std::move(command);
        ++kept;
    }
    commands.resize(kept);
    if (from != 0) {
        for (PageCommand &command : commands)
            translateCommand(command, QPointF(0, -from));
    }
    return commands;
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

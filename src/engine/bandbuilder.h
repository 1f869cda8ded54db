#pragma once

#include "layout.h"

namespace koral {

// Small helpers that place components on a band, as the report layouts write them.

inline FontSpec arial(double points, bool bold = false, bool italic = false)
{
    FontSpec font;
    font.pointSize = points;
    font.bold = bold;
    font.italic = italic;
    return font;
}

// The height a line of text of that size takes.
inline double textHeight(double points)
{
    return points * 0.42;
}

inline Label *addLabel(Band &band,
                       const QString &name,
                       double left,
                       double top,
                       double width,
                       const QString &caption,
                       const FontSpec &font,
                       Qt::Alignment alignment = Qt::AlignLeft)
{
    return band.add<Label>(
        name, QRectF(left, top, width, textHeight(font.pointSize)), caption, font, alignment);
}

inline Line *addHorizontal(Band &band, double left, double top, double width)
{
    return band.add<Line>(QString(), QRectF(left, top, width, 0), Line::Direction::Horizontal);
}

inline Line *addVertical(Band &band, double left, double top, double height)
{
    return band.add<Line>(QString(), QRectF(left, top, 0, height), Line::Direction::Vertical);
}

} // namespace koral

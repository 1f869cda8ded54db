#pragma once

#include <QPointF>
#include <QRectF>

namespace koral {

// Where a line of text goes in its box, as QPainter::drawText(rect, alignment |
// Qt::TextSingleLine, text) puts it, for devices that draw text themselves. Lengths are in any
// one unit: millimetres in the layout, points or pixels on a device.
struct TextPlacement
{
    QPointF baseline; // the start of the text's baseline
    // The text's line box (its advance by ascent plus descent) overflows the rect: the painter
    // clips such a text to the rect.
    bool clipped = false;
};

// The line's extent: advance is the sum of the glyphs' advances, trailing spaces included;
// ascent and descent are the font's, the largest of the fonts drawn when a character falls back
// to another font.
struct TextExtent
{
    double advance = 0;
    double ascent = 0;
    double descent = 0;
};

TextPlacement placeText(const QRectF &rect, Qt::Alignment alignment, const TextExtent &extent);

} // namespace koral

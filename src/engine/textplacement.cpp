#include "textplacement.h"

namespace koral {

TextPlacement placeText(const QRectF &rect, Qt::Alignment alignment, const TextExtent &extent)
{
    // One line: its box is the text's advance wide and ascent plus descent high; the painter
    // aligns that box in the rect and puts the baseline at its ascent.
    const double height = extent.ascent + extent.descent;
    double top = 0;
    if (alignment & Qt::AlignBottom)
        top = rect.height() - height;
    else if (alignment & Qt::AlignVCenter)
        top = (rect.height() - height) / 2;
    double left = 0;
    if (alignment & Qt::AlignRight)
        left = rect.width() - extent.advance;
    else if (alignment & Qt::AlignHCenter)
        left = (rect.width() - extent.advance) / 2;
    const QRectF bounds(rect.x() + left, rect.y() + top, extent.advance, height);

    TextPlacement placement;
    placement.baseline = QPointF(rect.x() + left, rect.y() + top + extent.ascent);
    placement.clipped = !rect.contains(bounds);
    return placement;
}

} // namespace koral

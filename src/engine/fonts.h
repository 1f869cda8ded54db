#pragma once

#include "page.h"

#include <QFont>
#include <QStringList>

namespace koral {

// The font to draw a spec with on a device, scaled; Arial is drawn with its metric twin.
QFont deviceFont(const FontSpec &spec, double scale = 1.0);

// Text measured in millimetres, the same for every device: the layout is decided once.
class TextMeasure
{
public:
    static double width(const FontSpec &font, const QString &text);
    static double lineHeight(const FontSpec &font);
    // Wraps at word boundaries to the width; a word longer than the width is cut.
    static QStringList wrap(const FontSpec &font, const QString &text, double widthMm);
};

} // namespace koral

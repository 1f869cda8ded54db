#include "fonts.h"

#include "base/heapstring.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>

#include <memory>

namespace koral {

namespace {

// The resolution the layout is measured at.
constexpr double MeasureDpi = 1200.0;

QStringList families(const QString &family)
{
    if (family.compare(u"Arial", Qt::CaseInsensitive) == 0)
        return { heapString(u"Liberation Sans"), heapString(u"Arial") };
    return { heapString(family), heapString(u"Liberation Sans") };
}

const QImage &measureDevice()
{
    static const QImage image = [] {
        QImage device(1, 1, QImage::Format_ARGB32);
        const int dotsPerMeter = int(MeasureDpi / 0.0254 + 0.5);
        device.setDotsPerMeterX(dotsPerMeter);
        device.setDotsPerMeterY(dotsPerMeter);
        return device;
    }();
    return image;
}

// Metrics are made once per font: measuring is most of the layout's work.
const QFontMetricsF &metrics(const FontSpec &spec)
{
    static QHash<QString, std::shared_ptr<QFontMetricsF>> cache;
    const QString key = spec.family + u'|' + QString::number(spec.pointSize) + u'|'
                        + QChar(spec.bold ? u'b' : u'n') + QChar(spec.italic ? u'i' : u'n');
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.insert(key,
                             std::make_shared<QFontMetricsF>(deviceFont(spec), &measureDevice()));
    return **found;
}

double pixelsToMm(double pixels)
{
    return pixels * 25.4 / MeasureDpi;
}

} // namespace

QFont deviceFont(const FontSpec &spec, double scale)
{
    QFont font;
    font.setFamilies(families(spec.family));
    font.setPointSizeF(spec.pointSize * scale);
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    font.setKerning(false); // widths must add up the same on every device
    return font;
}

double TextMeasure::width(const FontSpec &font, const QString &text)
{
    return pixelsToMm(metrics(font).horizontalAdvance(text));
}

double TextMeasure::lineHeight(const FontSpec &font)
{
    return pixelsToMm(metrics(font).height());
}

QStringList TextMeasure::wrap(const FontSpec &font, const QString &text, double widthMm)
{
    QStringList lines;
    const QStringList paragraphs
        = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    for (const QString &paragraph : paragraphs) {
        QString line;
        const QStringList words = paragraph.split(u' ', Qt::SkipEmptyParts);
        for (QString word : words) {
            const QString candidate = line.isEmpty() ? word : line + u' ' + word;
            if (width(font, candidate) <= widthMm) {
                line = candidate;
                continue;
            }
            if (!line.isEmpty())
                lines.append(line);
            // A word wider than the line is cut where it must.
            while (width(font, word) > widthMm && word.size() > 1) {
                qsizetype fits = word.size() - 1;
                while (fits > 1 && width(font, word.left(fits)) > widthMm)
                    --fits;
                lines.append(word.left(fits));
                word = word.mid(fits);
            }
            line = word;
        }
        lines.append(line);
    }
    return lines;
}

} // namespace koral

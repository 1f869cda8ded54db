#include "fonts.h"

#include "base/heapstring.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>

#include <array>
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

// Each thread measures with its own device and metrics: the layout and a device writing pages on
// another thread never share them.
const QImage &measureDevice()
{
    static thread_local const QImage image = [] {
        QImage device(1, 1, QImage::Format_ARGB32);
        const int dotsPerMeter = int(MeasureDpi / 0.0254 + 0.5);
        device.setDotsPerMeterX(dotsPerMeter);
        device.setDotsPerMeterY(dotsPerMeter);
        return device;
    }();
    return image;
}

// A font's metrics and what it has measured. Measuring is most of the layout's work, and most of
// it measures the same strings again (captions, dates, codes) or figures made of a dozen
// characters: figures are summed from each character's advance, which is what shaping gives for
// them (no ligature or kerning joins digits and their punctuation), and other strings are kept
// once measured, up to a bound.
struct FontMeasure
{
    explicit FontMeasure(const FontSpec &spec)
        : metrics(deviceFont(spec), &measureDevice())
    {
        advances.fill(-1);
    }

    double width(const QString &text)
    {
        double sum = 0;
        bool figure = true;
        for (const QChar c : text) {
            const char16_t unit = c.unicode();
            if (unit >= advances.size() || !isFigureCharacter(unit)) {
                figure = false;
                break;
            }
            double &advance = advances[unit];
            if (advance < 0)
                advance = metrics.horizontalAdvance(c);
            sum += advance;
        }
        if (figure)
            return sum;
        auto found = measured.constFind(text);
        if (found != measured.cend())
            return *found;
        if (measured.size() >= MeasuredBound)
            measured.clear();
        const double width = metrics.horizontalAdvance(text);
        measured.insert(text, width);
        return width;
    }

    static bool isFigureCharacter(char16_t unit)
    {
        return (unit >= u'0' && unit <= u'9') || unit == u'.' || unit == u',' || unit == u'/'
               || unit == u'-' || unit == u':' || unit == u' ' || unit == u'(' || unit == u')';
    }

    static constexpr qsizetype MeasuredBound = 20000;
    QFontMetricsF metrics;
    std::array<double, 128> advances;
    QHash<QString, double> measured;
};

FontMeasure &fontMeasure(const FontSpec &spec)
{
    static thread_local QHash<QString, std::shared_ptr<FontMeasure>> cache;
    static thread_local FontSpec last;
    static thread_local FontMeasure *lastMeasure = nullptr;
    // Runs of texts in one font are the rule: the last font is answered without a key.
    if (lastMeasure && last == spec)
        return *lastMeasure;
    const QString key = spec.family + u'|' + QString::number(spec.pointSize) + u'|'
                        + QChar(spec.bold ? u'b' : u'n') + QChar(spec.italic ? u'i' : u'n');
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.insert(key, std::make_shared<FontMeasure>(spec));
    last = spec;
    lastMeasure = found->get();
    return *lastMeasure;
}

const QFontMetricsF &metrics(const FontSpec &spec)
{
    return fontMeasure(spec).metrics;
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
    return pixelsToMm(fontMeasure(font).width(text));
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

/*
 * Turns the parts of a report layout into drawing commands and works out how far down each part
 * reaches. Component positions are relative to the band or region that holds them, and the top
 * passed to a render call moves them into place. Measuring and rendering are separate passes that
 * share the same helpers for fitting, wrapping and nested rendering, so the height found in one
 * matches what the other draws. Values, running totals and nested reports come through the render
 * context, which must therefore stand on the same row in both passes. The constructors at the end
 * build the tree of reports, groups and bands.
 */
#include "layout.h"

#include "base/dates.h"
#include "base/editmask.h"
#include "base/formatfloat.h"
#include "fonts.h"
#include "rendercontext.h"

#include <QDate>
#include <QDateTime>
#include <QFontMetricsF>

namespace koral {

Component::Component(QString name, QRectF geometry)
    : name(std::move(name))
    , geometry(geometry)
{ }

Component::~Component() = default;

namespace {

QRectF shifted(const QRectF &rect, double top)
{
    return rect.translated(0, top);
}

// Breaks a text at its spaces into lines no wider than the width; empty when a word alone is
// wider.
QStringList breakAtSpaces(const FontSpec &font, const QString &text, double width)
{
    // Greedy filling: each line takes words until the next one would pass the width. Runs of
    // spaces shrink to one, because empty parts are skipped and words are joined again with a
    // single space.
    QStringList lines;
    QString line;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (TextMeasure::width(font, word) > width)
            return {};
        const QString candidate = line.isEmpty() ? word : line + u' ' + word;
        if (!line.isEmpty() && TextMeasure::width(font, candidate) > width) {
            lines.append(line);
            line = word;
        } else {
            line = candidate;
        }
    }
    // The last line is still open when the words run out, so it has to be added here.
    lines.append(line);
    return lines;
}

// How far down a smaller font's line starts so that its baseline meets the box font's.
double baselineDrop(const FontSpec &boxFont, const FontSpec &font)
{
    if (font.pointSize >= boxFont.pointSize)
        return 0;
    const QFontMetricsF metrics(deviceFont(boxFont));
    // The ratio has no unit, so device font metrics can scale line heights measured elsewhere.
    // With line heights of 20 and 15 and a ratio of 0.8, the smaller line starts 4 lower. The 0.8
    // also stands in when the metrics report no height.
    const double aboveBaseline = metrics.height() > 0 ? metrics.ascent() / metrics.height() : 0.8;
    return (TextMeasure::lineHeight(boxFont) - TextMeasure::lineHeight(font)) * aboveBaseline;
}

} // namespace

// Tries in order: the text as it is, one line at shrinking sizes, then several lines from the full
// size down again. A smaller single line is therefore preferred to a break at full size. If
// nothing fits, the text comes back on one line at the last size, wider than the box. A smallest
// size of zero or less turns all fitting off, line breaks included.
FittedText fitText(const FontSpec &font, const QString &text, double width, const FitToBox &fit)
{
    if (fit.smallestPointSize <= 0 || text.isEmpty() || TextMeasure::width(font, text) <= width)
        return { font, { text } };
    // Half-point steps from the font's own size; the smallest size is always tried.
    QList<double> sizes;
    // From 10 points down to 8.2 this gives 9.5, 9 and 8.5, and 8.2 is added below. The tiny
    // margin keeps a smallest size that falls on a half-point step from being listed twice.
    for (double size = font.pointSize - 0.5; size > fit.smallestPointSize + 1e-9; size -= 0.5)
        sizes.append(size);
    // The minimum keeps a smallest size above the font's own from enlarging the text.
    sizes.append(std::min(font.pointSize, fit.smallestPointSize));
    FontSpec smaller = font;
    for (double size : sizes) {
        smaller.pointSize = size;
        if (TextMeasure::width(smaller, text) <= width)
            return { smaller, { text } };
    }
    if (fit.lines > 1 && text.contains(u' ')) {
        // The font's own size was left out of the shrinking pass because it had already failed on
        // one line, but broken onto several lines it may fit.
        sizes.prepend(font.pointSize);
        for (double size : sizes) {
            smaller.pointSize = size;
            const QStringList lines = breakAtSpaces(smaller, text, width);
            if (!lines.isEmpty() && lines.size() <= fit.lines)
                return { smaller, lines };
        }
    }
    smaller.pointSize = sizes.last();
    return { smaller, { text } };
}

void addFittedText(QList<PageCommand> &out,
                   const QRectF &box,
                   const QString &text,
                   const FontSpec &font,
                   Qt::Alignment alignment,
                   const FitToBox &fit)
{
    const FittedText fitted = fitText(font, text, box.width(), fit);
    // A text that keeps its font but breaks onto more lines is drawn line by line, as its band
    // was measured (fittedBottom).
    if (fitted.font == font && fitted.lines.size() == 1) {
        out.append(TextCommand { box, text, font, alignment });
        return;
    }
    const double drop = baselineDrop(font, fitted.font);
    const double lineHeight = TextMeasure::lineHeight(fitted.font);
    double top = box.top() + drop;
    for (const QString &line : fitted.lines) {
        // A single shrunken line gets the rest of the box below the drop, but at least its own
        // line height: a box of 20 with a drop of 4 and a line of 15 gives 16. Several lines get
        // exactly one line height each, so they stack without overlapping.
        const double height
            = fitted.lines.size() == 1 ? std::max(box.height() - drop, lineHeight) : lineHeight;
        out.append(TextCommand {
            QRectF(box.left(), top, box.width(), height), line, fitted.font, alignment });
        top += lineHeight;
    }
}

// Repeats the fitting done by addFittedText with the same width, so both must change together. The
// result never lies above the box's own bottom. In a box from 0 to 20, two lines of 15 with a drop
// of 4 end at 34.
double fittedBottom(const QRectF &box,
                    const QString &text,
                    const FontSpec &font,
                    const FitToBox &fit)
{
    if (fit.lines <= 1)
        return box.bottom();
    const FittedText fitted = fitText(font, text, box.width(), fit);
    if (fitted.lines.size() <= 1)
        return box.bottom();
    return std::max(box.bottom(),
                    box.top() + baselineDrop(font, fitted.font)
                        + double(fitted.lines.size()) * TextMeasure::lineHeight(fitted.font));
}

Label::Label(QString name, QRectF geometry, QString caption, FontSpec font, Qt::Alignment alignment)
    : Component(std::move(name), geometry)
    , caption(std::move(caption))
    , font(std::move(font))
    , alignment(alignment)
{ }

void Label::render(RenderContext &, double top, double, QList<PageCommand> &out)
{
    addFittedText(out, shifted(geometry, top), caption, font, alignment, fit);
}

DataField::DataField(
    QString name, QRectF geometry, QString field, FontSpec font, Qt::Alignment alignment)
    : Component(std::move(name), geometry)
    , field(std::move(field))
    , font(std::move(font))
    , alignment(alignment)
{ }

// Picks the format by the type of the value: the number mask applies to numeric types only, the
// edit mask to what is left after numbers and dates. Null gives an empty text, which render leaves
// undrawn.
QString DataField::text(RenderContext &context) const
{
    const QVariant value = context.value(pipeline, field);
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return numberMask.isEmpty() ? FloatToStr(value.toDouble())
                                    : FormatFloat(numberMask, value.toDouble());
    case QMetaType::QDate:
        return DateToStr(value.toDate());
    case QMetaType::QDateTime:
        return DateToStr(value.toDateTime().date());
    default:
        break;
    }
    const QString text = value.toString();
    // The mask comes before the date check, so a masked field keeps its mask even when its text
    // looks like a date.
    if (!editMask.isEmpty())
        return FormatMaskText(editMask, text);
    // Dates kept as ISO text (SQLite) print as dates.
    if (text.size() >= 10 && text.at(4) == u'-' && text.at(7) == u'-') {
        const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
        // The character after the date must be a space or a T, so that longer codes that merely
        // begin like a date stay as they are. "2024-03-05 10:30" prints as a date without its
        // time, while "2024-03-05/7" is left alone.
        if (date.isValid() && (text.size() == 10 || text.at(10) == u' ' || text.at(10) == u'T'))
            return DateToStr(date);
    }
    return text;
}

double DataField::measureBottom(RenderContext &context)
{
    // With one line allowed the field cannot grow, so its value need not be fetched.
    if (fit.lines <= 1)
        return geometry.bottom();
    return fittedBottom(geometry, text(context), font, fit);
}

void DataField::render(RenderContext &context, double top, double, QList<PageCommand> &out)
{
    const QString value = text(context);
    if (!value.isEmpty())
        addFittedText(out, shifted(geometry, top), value, font, alignment, fit);
}

Memo::Memo(QString name, QRectF geometry, QString field, FontSpec font)
    : Component(std::move(name), geometry)
    , field(std::move(field))
    , font(std::move(font))
{ }

QStringList Memo::lines(RenderContext &context) const
{
    // Without a field the memo prints its own fixed text.
    const QString content = field.isEmpty() ? text : context.value(pipeline, field).toString();
    if (content.isEmpty())
        return {};
    return TextMeasure::wrap(font, content, geometry.width());
}

double Memo::measureBottom(RenderContext &context)
{
    const double height = double(lines(context).size()) * TextMeasure::lineHeight(font);
    // A memo grows with its wrapped lines but does not shrink below its designed height.
    return geometry.top() + std::max(geometry.height(), height);
}

void Memo::render(RenderContext &context, double top, double, QList<PageCommand> &out)
{
    const double lineHeight = TextMeasure::lineHeight(font);
    double y = geometry.top() + top;
    for (const QString &line : lines(context)) {
        out.append(
            TextCommand { QRectF(geometry.left(), y, geometry.width(), lineHeight), line, font });
        y += lineHeight;
    }
}

Line::Line(QString name, QRectF geometry, Direction direction, double weightPoints)
    : Component(std::move(name), geometry)
    , direction(direction)
    , weightPoints(weightPoints)
{ }

void Line::render(RenderContext &, double top, double bandHeight, QList<PageCommand> &out)
{
    if (direction == Direction::Horizontal) {
        out.append(LineCommand { QPointF(geometry.left(), geometry.top() + top),
                                 QPointF(geometry.right(), geometry.top() + top),
                                 weightPoints });
        return;
    }
    // Both values are relative to the band's top, so top is added to either one below.
    const double bottom = followsBandHeight ? bandHeight : geometry.bottom();
    out.append(LineCommand { QPointF(geometry.left(), geometry.top() + top),
                             QPointF(geometry.left(), bottom + top),
                             weightPoints });
}

Shape::Shape(QString name, QRectF geometry, QColor fill, bool border)
    : Component(std::move(name), geometry)
    , fill(fill)
    , border(border)
{ }

void Shape::render(RenderContext &, double top, double bandHeight, QList<PageCommand> &out)
{
    QRectF rect = shifted(geometry, top);
    // Only the bottom edge moves; the upper edge stays where the layout put it.
    if (followsBandHeight)
        rect.setBottom(top + bandHeight);
    out.append(RectCommand { rect, fill, border, weightPoints });
}

Region::Region(QString name, QRectF geometry)
    : Component(std::move(name), geometry)
{ }

// Children measure themselves from the region's top, so the deepest bottom among the visible ones
// is the region's height, with the designed height as the least.
double Region::measureBottom(RenderContext &context)
{
    double bottom = geometry.height();
    for (const auto &child : children) {
        if (child->visible)
            bottom = std::max(bottom, child->measureBottom(context));
    }
    return geometry.top() + bottom;
}

void Region::render(RenderContext &context, double top, double bandHeight, QList<PageCommand> &out)
{
    QList<PageCommand> inner;
    for (const auto &child : children) {
        // Children draw as if the region's corner were the origin, so the band height is reduced
        // by the region's own top. For a region 10 down in a band of 50 they get 40, and the
        // offset below brings a line that follows the band back to 50.
        if (child->visible)
            child->render(context, 0, bandHeight - geometry.top(), inner);
    }
    const QPointF offset(geometry.left(), geometry.top() + top);
    for (PageCommand &command : inner) {
        translateCommand(command, offset);
        out.append(std::move(command));
    }
}

RunningSum::RunningSum(
    QString name, QRectF geometry, QString field, FontSpec font, Qt::Alignment alignment)
    : Component(std::move(name), geometry)
    , field(std::move(field))
    , font(std::move(font))
    , alignment(alignment)
{ }

// No total is kept here; the context works it out for this very component, identified by its
// address.
double RunningSum::value(RenderContext &context) const
{
    return context.runningSum(this);
}

void RunningSum::render(RenderContext &context, double top, double, QList<PageCommand> &out)
{
    const double sum = value(context);
    addFittedText(out,
                  shifted(geometry, top),
                  numberMask.isEmpty() ? FloatToStr(sum) : FormatFloat(numberMask, sum),
                  font,
                  alignment,
                  fit);
}

SubReport::SubReport(QString name, QRectF geometry, Mode mode)
    : Component(std::move(name), geometry)
    , mode(mode)
    , report(std::make_unique<Report>(name))
{ }

SubReport::~SubReport() = default;

double SubReport::measureBottom(RenderContext &context)
{
    // In section mode the subreport takes no room in its band, and render draws nothing for it.
    if (mode == Mode::Section)
        return geometry.top();
    // The height is found by really rendering the nested report at the origin and dropping the
    // commands.
    QList<PageCommand> ignored;
    return geometry.top() + context.renderInline(*report, 0, 0, ignored);
}

void SubReport::render(RenderContext &context, double top, double, QList<PageCommand> &out)
{
    if (mode == Mode::Inline)
        context.renderInline(*report, geometry.top() + top, geometry.left(), out);
}

Band::Band(QString name, Kind kind, double height)
    : name(std::move(name))
    , kind(kind)
    , height(height)
{ }

Group::Group(QString name, QString breakField)
    : name(std::move(name))
    , breakField(std::move(breakField))
{ }

Report::Report(QString name)
    : name(std::move(name))
{ }

Report::~Report() = default;

// The slot names which band member of the report to fill. A band already there is destroyed, so
// pointers to it from an earlier call become invalid. The report keeps ownership of the band
// returned.
Band *Report::addBand(std::unique_ptr<Band> Report::*slot,
                      const QString &bandName,
                      Band::Kind kind,
                      double height)
{
    (this->*slot) = std::make_unique<Band>(bandName, kind, height);
    return (this->*slot).get();
}

// Adds the group after those already present and gives it a header and a footer of height 0, so
// callers can fill both without creating them. A group named "City" gets "CityHeader" and
// "CityFooter". The report owns the group returned.
Group *Report::addGroup(const QString &groupName, const QString &breakField)
{
    groups.push_back(std::make_unique<Group>(groupName, breakField));
    Group *group = groups.back().get();
    group->header
        = std::make_unique<Band>(groupName + QStringLiteral("Header"), Band::Kind::GroupHeader, 0);
    group->footer
        = std::make_unique<Band>(groupName + QStringLiteral("Footer"), Band::Kind::GroupFooter, 0);
    return group;
}

} // namespace koral

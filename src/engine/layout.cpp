#include "layout.h"

#include "base/dates.h"
#include "base/editmask.h"
#include "base/formatfloat.h"
#include "fonts.h"
#include "rendercontext.h"

#include <QDate>
#include <QDateTime>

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

} // namespace

Label::Label(QString name, QRectF geometry, QString caption, FontSpec font, Qt::Alignment alignment)
    : Component(std::move(name), geometry)
    , caption(std::move(caption))
    , font(std::move(font))
    , alignment(alignment)
{ }

void Label::render(RenderContext &, double top, double, QList<PageCommand> &out)
{
    out.append(TextCommand { shifted(geometry, top), caption, font, alignment });
}

DataField::DataField(
    QString name, QRectF geometry, QString field, FontSpec font, Qt::Alignment alignment)
    : Component(std::move(name), geometry)
    , field(std::move(field))
    , font(std::move(font))
    , alignment(alignment)
{ }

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
    if (!editMask.isEmpty())
        return FormatMaskText(editMask, text);
    // Dates kept as ISO text (SQLite) print as dates.
    if (text.size() >= 10 && text.at(4) == u'-' && text.at(7) == u'-') {
        const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
        if (date.isValid() && (text.size() == 10 || text.at(10) == u' ' || text.at(10) == u'T'))
            return DateToStr(date);
    }
    return text;
}

void DataField::render(RenderContext &context, double top, double, QList<PageCommand> &out)
{
    const QString value = text(context);
    if (!value.isEmpty())
        out.append(TextCommand { shifted(geometry, top), value, font, alignment });
}

Memo::Memo(QString name, QRectF geometry, QString field, FontSpec font)
    : Component(std::move(name), geometry)
    , field(std::move(field))
    , font(std::move(font))
{ }

QStringList Memo::lines(RenderContext &context) const
{
    const QString content = field.isEmpty() ? text : context.value(pipeline, field).toString();
    if (content.isEmpty())
        return {};
    return TextMeasure::wrap(font, content, geometry.width());
}

double Memo::measureBottom(RenderContext &context)
{
    const double height = double(lines(context).size()) * TextMeasure::lineHeight(font);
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
    if (followsBandHeight)
        rect.setBottom(top + bandHeight);
    out.append(RectCommand { rect, fill, border, weightPoints });
}

Region::Region(QString name, QRectF geometry)
    : Component(std::move(name), geometry)
{ }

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

double RunningSum::value(RenderContext &context) const
{
    return context.runningSum(this);
}

void RunningSum::render(RenderContext &context, double top, double, QList<PageCommand> &out)
{
    const double sum = value(context);
    out.append(TextCommand { shifted(geometry, top),
                             numberMask.isEmpty() ? FloatToStr(sum) : FormatFloat(numberMask, sum),
                             font,
                             alignment });
}

SubReport::SubReport(QString name, QRectF geometry, Mode mode)
    : Component(std::move(name), geometry)
    , mode(mode)
    , report(std::make_unique<Report>(name))
{ }

SubReport::~SubReport() = default;

double SubReport::measureBottom(RenderContext &context)
{
    if (mode == Mode::Section)
        return geometry.top();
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

Band *Report::addBand(std::unique_ptr<Band> Report::*slot,
                      const QString &bandName,
                      Band::Kind kind,
                      double height)
{
    (this->*slot) = std::make_unique<Band>(bandName, kind, height);
    return (this->*slot).get();
}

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

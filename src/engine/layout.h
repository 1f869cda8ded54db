#pragma once

#include "page.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace koral {

class Band;
class DataPipeline;
class RenderContext;
class Report;

// Something a band prints. Positions are millimetres from the band's top left corner (the left
// margin of the page). Events may change any component between two prints.
class Component
{
public:
    explicit Component(QString name, QRectF geometry);
    virtual ~Component();
    Component(const Component &) = delete;
    Component &operator=(const Component &) = delete;

    QString name;
    QRectF geometry;
    bool visible = true;

    // The bottom edge the component needs with the current data (taller than its geometry when
    // a memo or a child report grows it).
    virtual double measureBottom(RenderContext &context)
    {
        Q_UNUSED(context)
        return geometry.bottom();
    }
    // Adds its drawing at the band's top; bandHeight is the height the band prints with.
    virtual void render(RenderContext &context,
                        double top,
                        double bandHeight,
                        QList<PageCommand> &out)
        = 0;
};

// How a text wider than its box still prints whole instead of being cut at the box's edges: its
// font steps down half a point at a time, to smallestPointSize at most; when even that is too
// wide, a text with spaces breaks onto up to `lines` lines, at the largest size where they fit.
// A text that fits prints as it is.
struct FitToBox
{
    double smallestPointSize = 0; // 0: the text keeps its size and its box cuts it
    int lines = 1;
};

// The font and the lines a text prints with in a box of that width.
struct FittedText
{
    FontSpec font;
    QStringList lines;
};
FittedText fitText(const FontSpec &font, const QString &text, double width, const FitToBox &fit);

// The drawing of a text fitted to its box. A smaller font keeps the baseline of the box's own
// font, so that it stands on the line of its neighbours; further lines go below.
void addFittedText(QList<PageCommand> &out,
                   const QRectF &box,
                   const QString &text,
                   const FontSpec &font,
                   Qt::Alignment alignment,
                   const FitToBox &fit);
// The bottom edge of a fitted text, below its box when it breaks onto more lines than the box
// holds.
double fittedBottom(const QRectF &box,
                    const QString &text,
                    const FontSpec &font,
                    const FitToBox &fit);

class Label : public Component
{
public:
    Label(QString name,
          QRectF geometry,
          QString caption,
          FontSpec font = {},
          Qt::Alignment alignment = Qt::AlignLeft);
    QString caption;
    FontSpec font;
    Qt::Alignment alignment;
    FitToBox fit;
    void render(RenderContext &context,
                double top,
                double bandHeight,
                QList<PageCommand> &out) override;
};

// A field of a pipeline's current row, formatted: numbers with a number mask, texts with an
// edit mask, dates in the short date format. Null prints blank.
class DataField : public Component
{
public:
    DataField(QString name,
              QRectF geometry,
              QString field,
              FontSpec font = {},
              Qt::Alignment alignment = Qt::AlignLeft);
    QString field;
    DataPipeline *pipeline = nullptr; // null: the band's report's own
    QString numberMask;
    QString editMask;
    FontSpec font;
    Qt::Alignment alignment;
    FitToBox fit;
    QString text(RenderContext &context) const;
    double measureBottom(RenderContext &context) override;
    void render(RenderContext &context,
                double top,
                double bandHeight,
                QList<PageCommand> &out) override;
};

// Text that wraps at word boundaries to its width and grows downward, stretching its band.
class Memo : public Component
{
public:
    Memo(QString name, QRectF geometry, QString field, FontSpec font = {});
    QString field; // a pipeline field, or empty for the fixed text
    QString text;
    DataPipeline *pipeline = nullptr;
    FontSpec font;
    QStringList lines(RenderContext &context) const;
    double measureBottom(RenderContext &context) override;
    void render(RenderContext &context,
                double top,
                double bandHeight,
                QList<PageCommand> &out) override;
};

// A straight line across the geometry's top (horizontal) or down its left edge (vertical).
// A vertical line that follows its band runs the band's whole printed height.
class Line : public Component
{
public:
    enum class Direction { Horizontal, Vertical };
    Line(QString name, QRectF geometry, Direction direction, double weightPoints = 0.75);
    Direction direction;
    double weightPoints;
    bool followsBandHeight = false;
    void render(RenderContext &context,
                double top,
                double bandHeight,
                QList<PageCommand> &out) override;
};

class Shape : public Component
{
public:
    Shape(QString name, QRectF geometry, QColor fill = {}, bool border = true);
    QColor fill;
    bool border;
    double weightPoints = 0.75;
    bool followsBandHeight = false;
    void render(RenderContext &context,
                double top,
                double bandHeight,
                QList<PageCommand> &out) override;
};

// Components that move and stretch together: the region grows with its content.
class Region : public Component
{
public:
    Region(QString name, QRectF geometry);
    template<typename T, typename... Arguments>
    T *add(Arguments &&...arguments)
    {
        auto component = std::make_unique<T>(std::forward<Arguments>(arguments)...);
        T *raw = component.get();
        children.push_back(std::move(component));
        return raw;
    }
    std::vector<std::unique_ptr<Component>> children; // positions relative to the region
    double measureBottom(RenderContext &context) override;
    void render(RenderContext &context,
                double top,
                double bandHeight,
                QList<PageCommand> &out) override;
};

// The sum of a field over every detail row printed so far in the report; never reset.
class RunningSum : public Component
{
public:
    RunningSum(QString name,
               QRectF geometry,
               QString field,
               FontSpec font = {},
               Qt::Alignment alignment = Qt::AlignRight);
    QString field;
    DataPipeline *pipeline = nullptr;
    QString numberMask;
    FontSpec font;
    Qt::Alignment alignment;
    FitToBox fit;
    double value(RenderContext &context) const;
    void render(RenderContext &context,
                double top,
                double bandHeight,
                QList<PageCommand> &out) override;
};

// A report printed by another: inline inside its band, growing it, or as a section that starts a
// new page and prints with its own page header and footer.
class SubReport : public Component
{
public:
    enum class Mode { Inline, Section };
    SubReport(QString name, QRectF geometry, Mode mode);
    ~SubReport() override;
    Mode mode;
    std::unique_ptr<Report> report;
    double measureBottom(RenderContext &context) override;
    void render(RenderContext &context,
                double top,
                double bandHeight,
                QList<PageCommand> &out) override;
};

class Band
{
public:
    enum class Kind { Title, PageHeader, GroupHeader, Detail, GroupFooter, PageFooter, Summary };
    Band(QString name, Kind kind, double height);
    Band(const Band &) = delete;
    Band &operator=(const Band &) = delete;

    QString name;
    Kind kind;
    double height;
    bool visible = true;
    std::vector<std::unique_ptr<Component>> components;
    std::function<void()> beforePrint;
    std::function<void()> afterPrint;

    template<typename T, typename... Arguments>
    T *add(Arguments &&...arguments)
    {
        auto component = std::make_unique<T>(std::forward<Arguments>(arguments)...);
        T *raw = component.get();
        components.push_back(std::move(component));
        return raw;
    }
};

// Breaks where the break field changes between two rows; a group kept together moves whole to
// the next page when it does not fit in what is left of this one.
class Group
{
public:
    Group(QString name, QString breakField);
    QString name;
    QString breakField;
    bool keepTogether = false;
    std::unique_ptr<Band> header;
    std::unique_ptr<Band> footer;
};

class Report
{
public:
    explicit Report(QString name);
    ~Report();
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    QString name;
    // What the user reads as the document's name: the PDF title, the print job's name.
    QString documentTitle;
    // What a program reads to tell the document: the PDF's keywords.
    QString documentKeywords;
    QSizeF pageSize { 210, 297 };
    double leftMargin = 6.35;
    double topMargin = 6.35;
    double rightMargin = 6.35;
    double bottomMargin = 6.35;
    DataPipeline *pipeline = nullptr;

    std::unique_ptr<Band> title;
    std::unique_ptr<Band> pageHeader;
    std::unique_ptr<Band> detail;
    std::unique_ptr<Band> pageFooter;
    std::unique_ptr<Band> summary;
    std::vector<std::unique_ptr<Group>> groups; // outermost first

    // The outline entry of each of the report's pages, asked once the page's header has printed
    // (its events number the page); unset or empty: the page has no entry.
    std::function<QString()> pageOutline;
    // The title of a report printed as a section: the section's first page carries it.
    QString sectionTitle;

    // The fields of a detail row written to a text file, in order.
    QStringList textFileFields;
    // False: a text file gets the header line of the fields alone (a page printed instead of the
    // rows, whose file still tells its reader the columns).
    bool textFileRecords = true;

    std::function<void()> beforePrint;
    std::function<void()> afterPrint;
    // At the start of each of the report's pages, before its header; at the end, after its footer.
    std::function<void()> startPage;
    std::function<void()> endPage;

    Band *addBand(std::unique_ptr<Band> Report::*slot,
                  const QString &name,
                  Band::Kind kind,
                  double height);
    Group *addGroup(const QString &name, const QString &breakField);

    // Set while the report generates: the current absolute page number, from 1.
    int absolutePageNumber = 0;
    // The page number within this report's own pages.
    int pageNumber = 0;
};

} // namespace koral

#pragma once

#include "layout.h"

#include <span>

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

// A font as layout tables write it: Arial of a size, bold or not.
struct TableFont
{
    double points;
    bool bold = false;
};

// One text of a band as a layout table writes it: a fixed caption, a field of the current row
// (a text, with its edit mask, or a number, with its number mask) or the running sum of a field.
// Positions are millimetres from the band's top left corner; the box is one line of the font high.
struct TextCell
{
    enum Kind { Caption, Text, Number, Sum };
    Kind kind;
    const char16_t *text; // the caption, or the field's name
    double left;
    double top;
    double width;
    TableFont font;
    Qt::AlignmentFlag alignment = Qt::AlignLeft;
    const char16_t *mask = nullptr;
    FitToBox fit = {};
    const char16_t *name = nullptr; // for the events that change the component
};

// Adds a table's texts to a band in the table's order; fields and sums read the pipeline given,
// or the band's report's own when it is null. Answers the components in the same order.
inline QList<Component *> addTexts(Band &band,
                                   std::span<const TextCell> cells,
                                   DataPipeline *pipeline = nullptr)
{
    QList<Component *> added;
    for (const TextCell &cell : cells) {
        const FontSpec font = arial(cell.font.points, cell.font.bold);
        const QRectF box(cell.left, cell.top, cell.width, textHeight(cell.font.points));
        const QString name = cell.name ? QString::fromUtf16(cell.name) : QString();
        const QString text = QString::fromUtf16(cell.text);
        const QString mask = cell.mask ? QString::fromUtf16(cell.mask) : QString();
        switch (cell.kind) {
        case TextCell::Caption: {
            auto *label = band.add<Label>(name, box, text, font, cell.alignment);
            label->fit = cell.fit;
            added.append(label);
            break;
        }
        case TextCell::Text:
        case TextCell::Number: {
            auto *field = band.add<DataField>(name, box, text, font, cell.alignment);
            (cell.kind == TextCell::Text ? field->editMask : field->numberMask) = mask;
            field->pipeline = pipeline;
            field->fit = cell.fit;
            added.append(field);
            break;
        }
        case TextCell::Sum: {
            auto *sum = band.add<RunningSum>(name, box, text, font, cell.alignment);
            sum->numberMask = mask;
            sum->pipeline = pipeline;
            sum->fit = cell.fit;
            added.append(sum);
            break;
        }
        }
    }
    return added;
}

// The component of that name among those a table added.
template<typename T>
T *namedIn(const QList<Component *> &components, QStringView name)
{
    for (Component *component : components) {
        if (component->name == name)
            return dynamic_cast<T *>(component);
    }
    return nullptr;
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

#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

#include <variant>

class QPainter;

namespace koral {

// A font as the layout names it; the same spec gives the same font everywhere.
struct FontSpec
{
    QString family = QStringLiteral("Arial");
    double pointSize = 8;
    bool bold = false;
    bool italic = false;

    friend bool operator==(const FontSpec &, const FontSpec &) = default;
};

// Drawing commands of a page, in millimetres from the page's top left corner.
struct TextCommand
{
    QRectF rect;
    QString text;
    FontSpec font;
    Qt::Alignment alignment = Qt::AlignLeft;
    QColor color = Qt::black;
};

struct LineCommand
{
    QPointF from;
    QPointF to;
    double weightPoints = 0.75;
    QColor color = Qt::black;
};

struct RectCommand
{
    QRectF rect;
    QColor fill; // invalid: not filled
    bool border = true;
    double weightPoints = 0.75;
};

using PageCommand = std::variant<TextCommand, LineCommand, RectCommand>;

// One generated page: what any device draws, and the texts that tests and searches read.
struct Page
{
    int absoluteNumber = 0; // from 1 over the whole output, sections included
    QSizeF sizeMm;
    QList<PageCommand> commands;
    // The page's entry in a document outline ("Livro 001 Folha 002"); empty: none.
    QString outline;
    // Set on the first page of a part of the output with a title of its own (a summary): the
    // outline gets an entry of that title before the page's own.
    QString section;

    // The page's texts in drawing order.
    QStringList texts() const;
};

// Moves a drawing command by an offset in millimetres.
void translateCommand(PageCommand &command, const QPointF &offset);

// Draws a page on any device: the painter's device resolution maps millimetres to pixels.
// target is the page's place on the device, in device pixels.
void paintPage(const Page &page, QPainter &painter, const QRectF &target);

} // namespace koral

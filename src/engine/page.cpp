#include "page.h"

#include "fonts.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>

namespace koral {

QStringList Page::texts() const
{
    QStringList texts;
    for (const PageCommand &command : commands) {
        if (const auto *text = std::get_if<TextCommand>(&command))
            texts.append(text->text);
    }
    return texts;
}

void translateCommand(PageCommand &command, const QPointF &offset)
{
    std::visit(
        [&](auto &c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, LineCommand>) {
                c.from += offset;
                c.to += offset;
            } else {
                c.rect.translate(offset);
            }
        },
        command);
}

void paintPage(const Page &page, QPainter &painter, const QRectF &target)
{
    const double scaleX = target.width() / page.sizeMm.width();
    const double scaleY = target.height() / page.sizeMm.height();
    auto toDevice = [&](const QPointF &mm) {
        return QPointF(target.left() + mm.x() * scaleX, target.top() + mm.y() * scaleY);
    };
    auto rectToDevice = [&](const QRectF &mm) {
        return QRectF(toDevice(mm.topLeft()), toDevice(mm.bottomRight()));
    };
    // Fonts are sized for the device's resolution, then scaled as the page is.
    const double deviceDpi = painter.device()->logicalDpiY();
    const double fontScale = scaleY * 25.4 / deviceDpi;
    const double pointToPixels = deviceDpi / 72.0 * fontScale;

    painter.save();
    for (const PageCommand &command : page.commands) {
        if (const auto *text = std::get_if<TextCommand>(&command)) {
            painter.setFont(deviceFont(text->font, fontScale));
            painter.setPen(text->color);
            painter.drawText(
                rectToDevice(text->rect), int(text->alignment) | Qt::TextSingleLine, text->text);
        } else if (const auto *line = std::get_if<LineCommand>(&command)) {
            QPen pen(line->color);
            pen.setWidthF(line->weightPoints * pointToPixels);
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            painter.drawLine(toDevice(line->from), toDevice(line->to));
        } else if (const auto *box = std::get_if<RectCommand>(&command)) {
            const QRectF rect = rectToDevice(box->rect);
            if (box->fill.isValid())
                painter.fillRect(rect, box->fill);
            if (box->border) {
                QPen pen(Qt::black);
                pen.setWidthF(box->weightPoints * pointToPixels);
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(rect);
            }
        }
    }
    painter.restore();
}

} // namespace koral

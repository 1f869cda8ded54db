#include "page.h"

#include "fonts.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>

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
    // A page uses a handful of fonts: each is made once, and the painter's font and pen change
    // only when a text's differ from the one before.
    QList<std::pair<FontSpec, QFont>> fonts;
    const FontSpec *currentFont = nullptr;
    QColor currentColor;
    bool textPen = false;
    for (const PageCommand &command : page.commands) {
        if (const auto *text = std::get_if<TextCommand>(&command)) {
            if (!currentFont || !(*currentFont == text->font)) {
                auto found = std::find_if(fonts.cbegin(), fonts.cend(), [&](const auto &entry) {
                    return entry.first == text->font;
                });
                if (found == fonts.cend()) {
                    fonts.append({ text->font, deviceFont(text->font, fontScale) });
                    found = fonts.cend() - 1;
                }
                painter.setFont(found->second);
                currentFont = &found->first;
            }
            if (!textPen || currentColor != text->color) {
                painter.setPen(text->color);
                currentColor = text->color;
                textPen = true;
            }
            painter.drawText(
                rectToDevice(text->rect), int(text->alignment) | Qt::TextSingleLine, text->text);
        } else if (const auto *line = std::get_if<LineCommand>(&command)) {
            QPen pen(line->color);
            pen.setWidthF(line->weightPoints * pointToPixels);
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            textPen = false;
            painter.drawLine(toDevice(line->from), toDevice(line->to));
        } else if (const auto *box = std::get_if<RectCommand>(&command)) {
            const QRectF rect = rectToDevice(box->rect);
            if (box->fill.isValid())
                painter.fillRect(rect, box->fill);
            if (box->border) {
                QPen pen(Qt::black);
                pen.setWidthF(box->weightPoints * pointToPixels);
                painter.setPen(pen);
                textPen = false;
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(rect);
            }
        }
    }
    painter.restore();
}

} // namespace koral

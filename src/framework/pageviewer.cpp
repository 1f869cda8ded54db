#include "pageviewer.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace koral {

namespace {

// Zoom percentages are of the page's size on a 96 dots per inch screen.
constexpr double ScreenPixelsPerMm = 96.0 / 25.4;
// A scroll bar's line; paging keys move by ten of them.
constexpr int LineIncrement = 20;
// Below this the page would vanish in a tiny window; it stays a speck instead.
constexpr double SmallestPixelsPerMm = 0.05;
constexpr int ShadowOffset = 3;

} // namespace

PageViewer::PageViewer(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The page field keeps the keyboard; the view is only looked at and scrolled.
    setFocusPolicy(Qt::NoFocus);
    horizontalScrollBar()->setSingleStep(LineIncrement);
    verticalScrollBar()->setSingleStep(LineIncrement);
    viewport()->setAutoFillBackground(false);
}

void PageViewer::setZoomSetting(ZoomSetting setting)
{
    m_zoomSetting = setting;
    relayout();
}

void PageViewer::setZoomPercentage(int percentage)
{
    m_zoomPercentage = std::max(1, percentage);
    m_zoomSetting = ZoomSetting::Percentage;
    relayout();
}

void PageViewer::setDeadSpace(int pixels)
{
    m_deadSpace = std::max(0, pixels);
    relayout();
}

void PageViewer::clearPages()
{
    m_pages.clear();
    showPage(0);
    m_complete = true;
    relayout();
}

void PageViewer::pagesAdded()
{
    if (m_current != 0 || pageCount() == 0)
        return;
    showPage(1);
    relayout();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    Q_EMIT pageChanged();
}

void PageViewer::pagesGenerated(bool complete)
{
    m_complete = complete;
    showPage(pageCount() > 0 ? 1 : 0);
    relayout();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    updatePageStatus();
    Q_EMIT pageChanged();
}

void PageViewer::gotoPage(int number)
{
    if (pageCount() == 0)
        return;
    const int target = std::clamp(number, 1, pageCount());
    if (target != m_current) {
        showPage(target);
        relayout();
        verticalScrollBar()->setValue(0);
        updatePageStatus();
    }
    // Told even when the page stays, so that a field that asked for a number outside the report
    // shows the page actually shown.
    Q_EMIT pageChanged();
}

void PageViewer::showPage(int number)
{
    // Read here, where a failing temporary file reaches the caller's guard: painting and laying
    // out never read the cache.
    m_page = number > 0 ? m_pages.page(number - 1) : Page();
    m_current = number;
}

void PageViewer::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void PageViewer::updatePageStatus()
{
    if (pageCount() == 0) {
        setStatus(QStringLiteral("Nenhuma página"));
        return;
    }
    QString status = QStringLiteral("Página %1 de %2").arg(m_current).arg(pageCount());
    if (!m_complete)
        status += QStringLiteral(" (geração cancelada)");
    setStatus(status);
}

QSize PageViewer::pagePixels(double pixelsPerMm) const
{
    const QSizeF mm = m_page.sizeMm;
    return QSize(qRound(mm.width() * pixelsPerMm), qRound(mm.height() * pixelsPerMm));
}

void PageViewer::relayout()
{
    QScrollBar *horizontal = horizontalScrollBar();
    QScrollBar *vertical = verticalScrollBar();
    if (m_current == 0 || m_page.sizeMm.isEmpty()) {
        m_pixelsPerMm = 0;
        horizontal->setRange(0, 0);
        vertical->setRange(0, 0);
        viewport()->update();
        return;
    }

    // The room a scroll bar takes from the viewport, as the scroll area lays it out.
    QStyleOption option;
    option.initFrom(this);
    int spacing = 0;
    if (style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, &option, this))
        spacing = style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, &option, this);
    const bool overlaid = style()->styleHint(QStyle::SH_ScrollBar_Transient, &option, this);
    const int verticalExtent = overlaid ? 0 : vertical->sizeHint().width() + spacing;
    const int horizontalExtent = overlaid ? 0 : horizontal->sizeHint().height() + spacing;

    const QSize room = maximumViewportSize();
    const int margins = 2 * m_deadSpace;
    const QSizeF mm = m_page.sizeMm;
    double pixelsPerMm = ScreenPixelsPerMm * m_zoomPercentage / 100.0;
    switch (m_zoomSetting) {
    case ZoomSetting::Percentage:
        break;
    case ZoomSetting::WholePage:
        pixelsPerMm = std::min((room.width() - margins) / mm.width(),
                               (room.height() - margins) / mm.height());
        break;
    case ZoomSetting::PageWidth:
        pixelsPerMm = (room.width() - margins) / mm.width();
        // A page taller than the view brings the vertical bar, which takes its width.
        if (mm.height() * pixelsPerMm + margins > room.height())
            pixelsPerMm = (room.width() - verticalExtent - margins) / mm.width();
        break;
    }
    m_pixelsPerMm = std::max(pixelsPerMm, SmallestPixelsPerMm);

    const QSize content = pagePixels(m_pixelsPerMm) + QSize(margins, margins);
    bool needVertical = content.height() > room.height();
    bool needHorizontal = content.width() > room.width() - (needVertical ? verticalExtent : 0);
    if (needHorizontal && !needVertical)
        needVertical = content.height() > room.height() - horizontalExtent;
    const QSize view(room.width() - (needVertical ? verticalExtent : 0),
                     room.height() - (needHorizontal ? horizontalExtent : 0));
    horizontal->setRange(0, std::max(0, content.width() - view.width()));
    horizontal->setPageStep(view.width());
    vertical->setRange(0, std::max(0, content.height() - view.height()));
    vertical->setPageStep(view.height());
    // The scroll area shows or hides its bars only later, from the event loop; laid out now,
    // the viewport has its final size before anyone looks at the page's place.
    setViewportMargins(viewportMargins());
    viewport()->update();
}

QRect PageViewer::pageRect() const
{
    if (m_current == 0 || m_pixelsPerMm <= 0)
        return {};
    const QSize page = pagePixels(m_pixelsPerMm);
    const QSize content = page + QSize(2 * m_deadSpace, 2 * m_deadSpace);
    const QSize view = viewport()->size();
    // A page smaller than the view sits in its middle.
    const int left = content.width() < view.width() ? (view.width() - content.width()) / 2
                                                    : -horizontalScrollBar()->value();
    const int top = content.height() < view.height() ? (view.height() - content.height()) / 2
                                                     : -verticalScrollBar()->value();
    return QRect(QPoint(left + m_deadSpace, top + m_deadSpace), page);
}

void PageViewer::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
    const QRect page = pageRect();
    if (page.isEmpty())
        return;
    painter.fillRect(page.translated(ShadowOffset, ShadowOffset),
                     palette().color(QPalette::Shadow));
    painter.fillRect(page, palette().color(QPalette::Base));
    painter.setClipRect(page);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintPage(m_page, painter, QRectF(page));
}

void PageViewer::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void PageViewer::scrollContentsBy(int, int)
{
    viewport()->update();
}

} // namespace koral

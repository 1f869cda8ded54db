#pragma once

#include "engine/pagecache.h"

#include <QAbstractScrollArea>

namespace koral {

// The screen device and its view: keeps the generated pages and shows one at a time, at a zoom,
// with dead space around it. The owner moves through the pages and scrolls; the view says when
// the page shown or its status text changed.
class PageViewer : public QAbstractScrollArea
{
    Q_OBJECT

public:
    enum class ZoomSetting { PageWidth, WholePage, Percentage };
    Q_ENUM(ZoomSetting)

    explicit PageViewer(QWidget *parent = nullptr);

    ZoomSetting zoomSetting() const { return m_zoomSetting; }
    void setZoomSetting(ZoomSetting setting);
    // A percentage of the page's size at 96 dots per inch; setting one switches to it.
    int zoomPercentage() const { return m_zoomPercentage; }
    void setZoomPercentage(int percentage);

    // Pixels left free around the page.
    int deadSpace() const { return m_deadSpace; }
    void setDeadSpace(int pixels);

    // Where a run puts its pages; pagesGenerated then shows the first of them.
    PageCache &pageCache() { return m_pages; }
    const PageCache &pageCache() const { return m_pages; }
    // Forgets the pages and shows none.
    void clearPages();
    // A run has added pages and goes on: its first page shows as soon as it is there, however
    // long the report. The run's owner keeps the status text until pagesGenerated.
    void pagesAdded();
    // The run has ended, complete or cancelled: shows its first page.
    void pagesGenerated(bool complete);

    int pageCount() const { return m_pages.pageCount(); }
    // From 1; 0 while no page is shown.
    int absolutePageNo() const { return m_current; }
    // A number outside the report shows its first or last page. Moving to another page starts
    // at its top.
    void gotoPage(int number);
    void firstPage() { gotoPage(1); }
    void priorPage() { gotoPage(m_current - 1); }
    void nextPage() { gotoPage(m_current + 1); }
    void lastPage() { gotoPage(pageCount()); }

    QString status() const { return m_status; }
    void setStatus(const QString &status);

    // The shown page's place in the viewport, in pixels; empty while no page is shown.
    QRect pageRect() const;
    double pixelsPerMm() const { return m_pixelsPerMm; }

Q_SIGNALS:
    void pageChanged();
    void statusChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void showPage(int number);
    void relayout();
    void updatePageStatus();
    QSize pagePixels(double pixelsPerMm) const;

    PageCache m_pages;
    int m_current = 0;
    Page m_page; // the one shown; none while m_current is 0
    bool m_complete = true;
    ZoomSetting m_zoomSetting = ZoomSetting::PageWidth;
    int m_zoomPercentage = 100;
    int m_deadSpace = 30;
    double m_pixelsPerMm = 0;
    QString m_status;
};

} // namespace koral

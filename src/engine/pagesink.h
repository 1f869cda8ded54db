#pragma once

#include "page.h"

#include <QStringList>

#include <functional>

namespace koral {

// Where generated pages go, as they are made: the preview's cache, a PDF file, a printer.
// Detail records go to devices that want them (the text file).
class PageSink
{
public:
    virtual ~PageSink() = default;
    virtual void beginReport(const QStringList &recordFields) { Q_UNUSED(recordFields) }
    virtual void addPage(Page page) = 0;
    virtual void addRecord(const QStringList &values) { Q_UNUSED(values) }
    virtual void endReport() { }
    // The run stopped before its end (cancelled or failed): nothing is to be kept.
    virtual void abortReport() { }
};

// Told after each page; answering false cancels the run between two pages.
using ProgressCallback = std::function<bool(int pagesDone)>;

struct GenerateOptions
{
    ProgressCallback progress;
};

// The screen device: keeps every page, so that paging back costs nothing.
class PageCache : public PageSink
{
public:
    void beginReport(const QStringList &) override { m_pages.clear(); }
    void addPage(Page page) override { m_pages.append(std::move(page)); }

    int pageCount() const { return int(m_pages.size()); }
    const Page &page(int index) const { return m_pages.at(index); }
    void clear() { m_pages.clear(); }

private:
    QList<Page> m_pages;
};

} // namespace koral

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
    // A device that only draws pages answers false: the run then makes no records for it.
    virtual bool wantsRecords() const { return true; }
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

} // namespace koral

// The screen device, for the code that still finds it here.
#include "pagecache.h"

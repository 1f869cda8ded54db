#pragma once

#include "page.h"

#include <QVariant>

namespace koral {

class DataPipeline;
class Report;
class RunningSum;

// What components see while they measure and draw: the current rows, the running sums, and the
// way to lay out a child report inline.
class RenderContext
{
public:
    virtual ~RenderContext() = default;

    // A field of the pipeline's current row; null pipeline: the report being printed.
    virtual QVariant value(DataPipeline *pipeline, const QString &field) = 0;
    virtual double runningSum(const RunningSum *sum) = 0;
    // Changes whenever the current row of the report being printed changes.
    virtual quint64 rowSerial() const = 0;
    // Lays a child report out for the current row, at the given band position; answers its height.
    virtual double renderInline(Report &child, double top, double left, QList<PageCommand> &out)
        = 0;
};

} // namespace koral

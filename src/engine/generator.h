#pragma once

#include "pagesink.h"

namespace koral {

class Report;

// Turns a report and its rows into pages, handed to the sink as they are made. Runs the report's
// events (before and after the report, each band), numbers pages absolutely across sections,
// keeps groups together, stretches bands, and breaks a band taller than a page where it must.
// Answers false when the progress callback cancelled the run; failures (a query, an event)
// go on to the caller.
bool generateReport(Report &report, PageSink &sink, const GenerateOptions &options = {});

} // namespace koral

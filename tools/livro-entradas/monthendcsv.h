#pragma once

#include <QString>

struct MonthEndBook;

// A field as RFC 4180 writes it: in double quotes, its quotes doubled, when it holds a comma, a
// double quote or a line break; as it is otherwise.
QString csvField(const QString &value);

// The month-end as comma-separated values for scripts: the header row, then a row per book, each
// ending in a line feed. Numbers are plain digits; a number not known is an empty field.
QString monthEndCsvHeader();
QString monthEndCsvRow(const MonthEndBook &book);

#pragma once

#include "formatsettings.h"

#include <QDate>
#include <QDateTime>
#include <QString>

namespace koral {

// Text to date and back with the short date format ("dd/mm/yyyy" by default).
// StrToDate throws koral::Error naming the text when it is not a valid date.
QString DateToStr(const QDate &date);
QString DateToStr(const QDate &date, const FormatSettings &settings);
QDate StrToDate(const QString &text);
QDate StrToDate(const QString &text, const FormatSettings &settings);

// The date, then the time with the long time format when it is not midnight
// ("15/12/2026 14:05:00", "15/12/2026").
QString DateTimeToStr(const QDateTime &dateTime);
QString DateTimeToStr(const QDateTime &dateTime, const FormatSettings &settings);

// Formats with the host's letters: d dd m mm yy yyyy h hh n nn s ss, "/" and ":" for the
// separators, quoted text as it stands. Throws koral::Error for letters it does not know.
QString formatDateTime(const QString &format,
                       const QDateTime &dateTime,
                       const FormatSettings &settings);

// The host's date-time number: days since 30/12/1899, the time of day as the fraction
// (before that day the fraction still counts forward from midnight: -1.25 is 29/12/1899 06:00).
// Milliseconds are the finest unit kept.
double dateTimeToDays(const QDateTime &dateTime);
QDateTime daysToDateTime(double days);

} // namespace koral

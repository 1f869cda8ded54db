#pragma once

#include <QChar>
#include <QString>

namespace koral {

// The regional settings every conversion between numbers, dates and text goes through.
// Date and time formats use the host's letters: d, dd, m, mm, yy, yyyy, h, hh, n, nn, s, ss;
// "/" stands for the date separator and ":" for the time separator.
struct FormatSettings
{
    QChar decimalSeparator = u',';
    QChar thousandSeparator = u'.';
    QChar dateSeparator = u'/';
    QChar timeSeparator = u':';
    QString shortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString longTimeFormat = QStringLiteral("hh:nn:ss");

    static FormatSettings brazilian() { return {}; }
};

// The process-wide settings, Brazilian until someone changes them.
FormatSettings &formatSettings();

// Replaces the process-wide settings for its own lifetime (tests, batch runs).
class ScopedFormatSettings
{
public:
    explicit ScopedFormatSettings(const FormatSettings &replacement);
    ~ScopedFormatSettings();
    ScopedFormatSettings(const ScopedFormatSettings &) = delete;
    ScopedFormatSettings &operator=(const ScopedFormatSettings &) = delete;

private:
    FormatSettings m_saved;
};

} // namespace koral

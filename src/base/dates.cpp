/*
 * Formats dates and times by a letter pattern, reads dates back from text, and converts date-times
 * to and from a count of days. formatDateTime does the formatting work: the DateToStr and
 * DateTimeToStr overloads only choose a pattern from the settings and pass it on. StrToDate takes
 * just the order of day, month and year from the short date format, not its widths. Overloads
 * without settings use formatSettings(). Patterns, texts and numbers that cannot be handled end in
 * a thrown Error.
 */
#include "dates.h"

#include "error.h"

#include <QList>

#include <cmath>

namespace koral {

namespace {

constexpr qint64 MsecsPerDay = 86'400'000;

QDate dayZero()
{
    return QDate(1899, 12, 30);
}

Error notADate(const QString &text)
{
    return Error(QStringLiteral("'%1' não é uma data válida.").arg(text));
}

} // namespace

QString formatDateTime(const QString &format,
                       const QDateTime &dateTime,
                       const FormatSettings &settings)
{
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    QString out;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == u'\'' || c == u'"') {
            // The closing quote must be the same character as the opening one, so an apostrophe
            // can stand inside double quotes. Two quotes in a row add nothing.
            const qsizetype end = format.indexOf(c, i + 1);
            if (end < 0)
                throw Error(QStringLiteral("Formato de data inválido: aspas sem fechamento em "
                                           "\"%1\".")
                                .arg(format));
            out.append(QStringView(format).mid(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        const QChar letter = c.toLower();
        // The letter is compared in lower case, so "MM" is the month just as "mm" is; minutes have
        // their own letter, n.
        if (!QStringView(u"dmyhns").contains(letter)) {
            // A slash or colon that must appear as it is, whatever the settings say, has to be
            // quoted in the pattern.
            out.append(c == u'/' ? settings.dateSeparator : c == u':' ? settings.timeSeparator : c);
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run).toLower() == letter)
            ++run;
        auto number = [](int value, int width) {
            // The width is a minimum: day 5 gives "5" for d and "05" for dd, while day 15 gives
            // "15" for both.
            return QStringLiteral("%1").arg(value, width, 10, QChar(u'0'));
        };
        const int width = int(run);
        // The year takes two or four letters and the rest one or two; "yyy" or "mmm" throws
        // instead of printing something close.
        if (letter == u'y' && (run == 2 || run == 4))
            out.append(run == 2 ? number(date.year() % 100, 2) : number(date.year(), 4));
        else if (run > 2 || letter == u'y')
            throw Error(QStringLiteral("Formato de data não suportado: \"%1\".").arg(format));
        else if (letter == u'd')
            out.append(number(date.day(), width));
        else if (letter == u'm')
            out.append(number(date.month(), width));
        else if (letter == u'h')
            out.append(number(time.hour(), width));
        else if (letter == u'n')
            out.append(number(time.minute(), width));
        else
            out.append(number(time.second(), width));
        i += run;
    }
    return out;
}

QString DateToStr(const QDate &date)
{
    return DateToStr(date, formatSettings());
}

QString DateToStr(const QDate &date, const FormatSettings &settings)
{
    // A date has no zone: taken as UTC it is never looked up in the local time zone, which costs a
    // system call per date.
    return formatDateTime(
        settings.shortDateFormat, QDateTime(date, QTime(0, 0), Qt::UTC), settings);
}

QString DateTimeToStr(const QDateTime &dateTime)
{
    return DateTimeToStr(dateTime, formatSettings());
}

QString DateTimeToStr(const QDateTime &dateTime, const FormatSettings &settings)
{
    QString out = formatDateTime(settings.shortDateFormat, dateTime, settings);
    // The test is exact to the millisecond, so half a second past midnight still prints a time.
    if (dateTime.time() != QTime(0, 0))
        out.append(u' ').append(formatDateTime(settings.longTimeFormat, dateTime, settings));
    return out;
}

QDate StrToDate(const QString &text)
{
    return StrToDate(text, formatSettings());
}

QDate StrToDate(const QString &text, const FormatSettings &settings)
{
    // The order of day, month and year comes from the short date format.
    QList<QChar> order;
    // Repeated letters count once, at their first place: "dd/mm/yyyy" gives d, m, y.
    for (const QChar c : settings.shortDateFormat) {
        const QChar letter = c.toLower();
        if (QStringView(u"dmy").contains(letter) && !order.contains(letter))
            order.append(letter);
    }
    if (order.size() != 3)
        throw Error(
            QStringLiteral("Formato de data inválido: \"%1\".").arg(settings.shortDateFormat));

    // Only the outer spaces are dropped. A space next to a separator stays in its part and fails
    // the digit test below.
    const QList<QStringView> parts = QStringView(text).trimmed().split(settings.dateSeparator);
    if (parts.size() != 3)
        throw notADate(text);
    int day = 0, month = 0, year = 0;
    for (int i = 0; i < 3; ++i) {
        const QStringView part = parts.at(i);
        const qsizetype maxWidth = order.at(i) == u'y' ? 4 : 2;
        bool ok = !part.isEmpty() && part.size() <= maxWidth;
        for (const QChar c : part)
            ok = ok && c >= u'0' && c <= u'9';
        // Two-digit years are refused rather than guessed: a fiscal date must be unambiguous.
        if (!ok || (order.at(i) == u'y' && part.size() != 4))
            throw notADate(text);
        const int value = part.toInt();
        (order.at(i) == u'd' ? day : order.at(i) == u'm' ? month : year) = value;
    }
    // The digit tests let 31/02/2026 through; QDate knows the length of each month and leap years,
    // and refuses it here.
    const QDate date(year, month, day);
    if (!date.isValid())
        throw notADate(text);
    return date;
}

double dateTimeToDays(const QDateTime &dateTime)
{
    const double days = double(dayZero().daysTo(dateTime.date()));
    const double fraction = double(dateTime.time().msecsSinceStartOfDay()) / MsecsPerDay;
    // Before day zero the fraction is subtracted, so that its size is still the time since
    // midnight: 28/12/1899 18:00 is -2 - 0.75 = -2.75.
    return days < 0 ? days - fraction : days + fraction;
}

QDateTime daysToDateTime(double days)
{
    // NaN and the infinities have no day, and must be stopped before the conversions to integer
    // below.
    if (!std::isfinite(days))
        throw Error(QStringLiteral("Data/hora inválida: %1.").arg(days));
    // Truncation goes toward zero, which undoes the subtraction in dateTimeToDays: -2.75 gives day
    // -2 and 0.75 of a day. The sign is lost between -1 and 0, so -0.25 reads as 0.25 does.
    double whole = std::trunc(days);
    qint64 msecs = std::llround(std::fabs(days - whole) * MsecsPerDay);
    // Rounding to milliseconds can reach a full day, which QTime does not accept: 1.9999999999
    // rounds to 86,400,000 ms and becomes day 2 at midnight.
    if (msecs >= MsecsPerDay) {
        msecs -= MsecsPerDay;
        whole += days < 0 ? -1 : 1;
    }
    return QDateTime(dayZero().addDays(qint64(whole)), QTime::fromMSecsSinceStartOfDay(int(msecs)));
}

} // namespace koral

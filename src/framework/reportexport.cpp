/*
 * Turns report rows into spreadsheet files, walking any data source through the same open, fields,
 * fetch sequence. One dataset reads a query and works out column types from the result's metadata;
 * the other reads a pipeline through a list of column indexes rebuilt on each open. Two writers
 * consume them: one picks each cell's form from the field's type, the other from what the value's
 * display text parses as. Both call open before fields, number data rows from 1 beneath the header
 * in row 0, and commit the file as their last step.
 */
#include "reportexport.h"

#include "base/dates.h"
#include "base/formatsettings.h"
#include "base/taggedvalue.h"
#include "db/query.h"
#include "engine/pipeline.h"

#include <QLocale>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>

#include <cmath>
#include <sqlite3.h>

namespace koral {

// A type outside these cases, an invalid one included, falls to Text. ByValue is not among the
// results, so writeTypedCell can resolve a ByValue column here and get a concrete type.
ExportFieldType exportFieldType(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return ExportFieldType::Float;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return ExportFieldType::Integer;
    case QMetaType::QDate:
        return ExportFieldType::Date;
    case QMetaType::QDateTime:
        return ExportFieldType::DateTime;
    default:
        return ExportFieldType::Text;
    }
}

namespace {

// SQLite describes every column whose declared type it does not know as text, dates included:
// a column declared "date", "datetime" or "timestamp" is read from its declaration.
ExportFieldType declaredType(const QSqlQuery &query, int column, ExportFieldType described)
{
    // Only a column described as text is looked at again; a type the driver did recognise stands.
    if (described != ExportFieldType::Text || !query.result())
        return described;
    // The handle is a QVariant whose type name tells the driver. The cast below is valid only for
    // a SQLite statement, so this check has to come first.
    const QVariant handle = query.result()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return described;
    auto *statement = *static_cast<sqlite3_stmt *const *>(handle.constData());
    // SQLite gives a declared type only for a result column that comes straight from a table
    // column; an expression such as max(d) yields null and keeps the described type.
    const char *declared = statement ? sqlite3_column_decltype(statement, column) : nullptr;
    if (!declared)
        return described;
    // Prefixes let a declaration with a suffix match: "TIMESTAMP(6)" becomes "timestamp(6)" and is
    // a date-time. "date" must match whole.
    const QString type = QString::fromUtf8(declared).trimmed().toLower();
    if (type.startsWith(u"timestamp") || type.startsWith(u"datetime"))
        return ExportFieldType::DateTime;
    if (type == u"date")
        return ExportFieldType::Date;
    return described;
}

} // namespace

// Keeps a reference, so the query must outlive the dataset. Reading rows goes through m_rows,
// while the field description comes from the same query directly.
QueryDataset::QueryDataset(Query &query)
    : m_query(query)
    , m_rows(query)
{ }

// The key is lowercased here and again in fields(), so the caller's spelling of the name need not
// match the database's. A second call for the same field replaces the first.
void QueryDataset::setDisplayName(const QString &field, const QString &displayName)
{
    m_displayNames.insert(field.toLower(), displayName);
}

void QueryDataset::setFieldType(const QString &field, ExportFieldType type)
{
    m_types.insert(field.toLower(), type);
}

void QueryDataset::open()
{
    m_rows.open(nullptr);
}

// A type given through setFieldType wins over the one derived from the result. Fields follow the
// order of the query's record, which fetched rows have to match, and keep the database's spelling
// in their names.
QList<ExportField> QueryDataset::fields() const
{
    const QSqlQuery &query = m_query.sqlQuery();
    const QSqlRecord record = query.record();
    QList<ExportField> fields;
    fields.reserve(record.count());
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        const QString key = field.name().toLower();
        fields.append(
            { field.name(),
              m_displayNames.value(key),
              m_types.value(key, declaredType(query, i, exportFieldType(field.metaType()))) });
    }
    return fields;
}

bool QueryDataset::fetch(QList<QVariant> &row)
{
    return m_rows.fetch(row);
}

PipelineDataset::PipelineDataset(DataPipeline &pipeline, QList<ExportField> fields)
    : m_pipeline(pipeline)
    , m_described(std::move(fields))
{ }

// Rebuilds m_fields and m_columns together, entry for entry, so opening again does not append to
// the earlier lists. m_described stays untouched as the source for the next open.
void PipelineDataset::open()
{
    m_pipeline.open(nullptr);
    m_fields.clear();
    m_columns.clear();
    if (m_described.isEmpty()) {
        const QStringList names = m_pipeline.fieldNames();
        for (qsizetype i = 0; i < names.size(); ++i) {
            m_fields.append({ names.at(i), QString(), ExportFieldType::ByValue });
            m_columns.append(int(i));
        }
        return;
    }
    // Indexes are looked up by name after the pipeline is open. With pipeline fields A, B, C and a
    // description of C, A, m_columns becomes 2, 0.
    m_fields = m_described;
    for (const ExportField &field : std::as_const(m_described))
        m_columns.append(m_pipeline.fieldIndex(field.name));
}

QList<ExportField> PipelineDataset::fields() const
{
    return m_fields;
}

bool PipelineDataset::fetch(QList<QVariant> &row)
{
    if (!m_pipeline.fetch(m_row))
        return false;
    // Reorders the pipeline's row into field order. QList::value gives an invalid QVariant for an
    // index outside the row, and the writers leave such a cell empty.
    row.resize(m_columns.size());
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        row[i] = m_row.value(m_columns.at(i));
    return true;
}

namespace {

// Splits at the first space: the left part must be a date, the rest a time with or without
// seconds. For a rest of "14:30" the "h:m:s" parse fails and "h:m" gives 14:30. The result is
// stored only on success.
bool isDateTimeText(const QString &text, QDateTime *out)
{
    const QString trimmed = text.trimmed();
    const qsizetype space = trimmed.indexOf(u' ');
    const QString datePart = space < 0 ? trimmed : trimmed.left(space);
    QDate date;
    try {
        date = StrToDate(datePart);
    } catch (const Error &) {
        return false;
    }
    // A date alone counts as midnight, which typeCellByText relies on to tell Date from DateTime;
    // a text with an explicit "00:00" therefore also becomes a Date.
    QTime time(0, 0);
    if (space >= 0) {
        const QString timePart = trimmed.mid(space + 1).trimmed();
        time = QTime::fromString(timePart, QStringLiteral("h:m:s"));
        if (!time.isValid())
            time = QTime::fromString(timePart, QStringLiteral("h:m"));
        if (!time.isValid())
            return false;
    }
    *out = QDateTime(date, time);
    return true;
}

} // namespace

// The order of attempts decides: a text readable both as a number and as a date becomes a number.
// A failed number parse throws Error, which is swallowed so that the date is tried next. Text that
// is neither is kept untrimmed.
TextTypedCell typeCellByText(const QString &text)
{
    TextTypedCell cell;
    if (text.isEmpty())
        return cell;
    try {
        const double number = TaggedValue(text).toDouble(formatSettings());
        // "inf" and "nan" read as numbers but no spreadsheet cell holds them.
        if (std::isfinite(number)) {
            cell.kind = TextTypedCell::Kind::Number;
            cell.number = number;
            return cell;
        }
    } catch (const Error &) { }
    if (isDateTimeText(text, &cell.dateTime)) {
        cell.kind = cell.dateTime.time() == QTime(0, 0) ? TextTypedCell::Kind::Date
                                                        : TextTypedCell::Kind::DateTime;
        return cell;
    }
    cell.kind = TextTypedCell::Kind::Text;
    cell.text = text;
    return cell;
}

ColumnWidths::ColumnWidths(int columns)
    : m_widths(columns, DefaultWidth)
{ }

// Widths only grow. A header of 8 characters fits in 8.43 and changes nothing; one of 12 sets the
// width to 15.
void ColumnWidths::fitHeader(int column, const QString &header)
{
    if (m_widths.at(column) < header.size())
        m_widths[column] = header.size() + 3;
}

// Compares with the width reached so far, margins included. After a width of 15, a value of 16
// characters sets 26, and a later one of 20 leaves it at 26.
void ColumnWidths::fitValue(int column, const QString &text)
{
    if (text.size() > m_widths.at(column))
        m_widths[column] = text.size() + 10;
}

namespace {

// Numbers may arrive as text where the database keeps them so (SQLite, numeric).
bool toNumber(const QVariant &value, double *out)
{
    // Text is read under the C locale, with a point as decimal separator, whatever the format
    // settings say. The output may be written even when the result is false, so use it only on
    // true.
    bool ok = false;
    *out = value.typeId() == QMetaType::QString
               ? QLocale::c().toDouble(value.toString().trimmed(), &ok)
               : value.toDouble(&ok);
    return ok && std::isfinite(*out);
}

// Dates may arrive as ISO text (SQLite).
QDateTime toDateTime(const QVariant &value)
{
    // An invalid result means the value is no date; writeTypedCell then falls back to text.
    switch (value.typeId()) {
    case QMetaType::QDate:
        return QDateTime(value.toDate(), QTime(0, 0));
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        QDateTime dateTime = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!dateTime.isValid())
            dateTime = QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0));
        return dateTime;
    }
    default:
        return {};
    }
}

QString displayText(const QVariant &value)
{
    return Field(QString(), value).asString();
}

// A value its column type cannot hold is not lost: in an Integer column the text "12" is written
// as the number 12, while "n/a" breaks out of the switch and is written as text.
void writeTypedCell(
    SpreadsheetFile &file, int row, int column, ExportFieldType type, const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return;
    if (type == ExportFieldType::ByValue)
        type = exportFieldType(value.metaType());
    switch (type) {
    case ExportFieldType::Float:
    case ExportFieldType::Integer: {
        double number = 0;
        if (toNumber(value, &number)) {
            file.number(row, column, number);
            return;
        }
        break;
    }
    case ExportFieldType::Date:
    case ExportFieldType::DateTime: {
        const QDateTime dateTime = toDateTime(value);
        if (dateTime.isValid()) {
            file.dateTime(row, column, dateTime, type == ExportFieldType::DateTime);
            return;
        }
        break;
    }
    case ExportFieldType::Text:
    case ExportFieldType::ByValue:
        break;
    }
    // Text, and values that do not fit their field's type, as their display text.
    file.text(row, column, displayText(value));
}

} // namespace

// The header is written before the first fetch, so an empty dataset still yields a sheet with its
// headings.
void writeSheetByFieldType(ExportDataset &data, const QString &path)
{
    SpreadsheetFile file(path);
    file.addSheet(QStringLiteral("Relatório"));
    data.open();
    const QList<ExportField> fields = data.fields();
    for (qsizetype column = 0; column < fields.size(); ++column)
        file.text(0, int(column), fields.at(column).header());
    QList<QVariant> values;
    int row = 0;
    while (data.fetch(values)) {
        ++row;
        for (qsizetype column = 0; column < fields.size(); ++column)
            writeTypedCell(file, row, int(column), fields.at(column).type, values.value(column));
    }
    // An exception thrown while reading or writing rows leaves the function before this point, so
    // the target is not replaced.
    file.commit();
}

void writeSheetByText(ExportDataset &data, const QString &path, int columnCount)
{
    SpreadsheetFile file(path);
    file.addSheet(QStringLiteral("Relatório"));
    data.open();
    const QList<ExportField> fields = data.fields();
    // More columns than fields would name fields that do not exist.
    const int columns
        = columnCount > 0 ? std::min(columnCount, int(fields.size())) : int(fields.size());
    ColumnWidths widths(columns);
    QList<QVariant> values;
    int row = 0;
    while (data.fetch(values)) {
        ++row;
        // The header is fitted before any value, so values are measured against the width it has
        // already claimed.
        if (row == 1) {
            for (int column = 0; column < columns; ++column) {
                const QString header = fields.at(column).header();
                file.text(0, column, header);
                widths.fitHeader(column, header);
            }
        }
        for (int column = 0; column < columns; ++column) {
            const QVariant value = values.value(column);
            const QString text = value.isNull() ? QString() : displayText(value);
            if (!value.isNull())
                widths.fitValue(column, text);
            const TextTypedCell cell = typeCellByText(text);
            switch (cell.kind) {
            case TextTypedCell::Kind::Empty:
                break;
            case TextTypedCell::Kind::Number:
                file.number(row, column, cell.number);
                break;
            case TextTypedCell::Kind::Date:
            case TextTypedCell::Kind::DateTime:
                file.dateTime(
                    row, column, cell.dateTime, cell.kind == TextTypedCell::Kind::DateTime);
                break;
            case TextTypedCell::Kind::Text:
                file.text(row, column, cell.text);
                break;
            }
        }
    }
    // Widths are known only after the last row; columns still at the default get no width entry.
    for (int column = 0; column < columns; ++column) {
        if (widths.widened(column))
            file.columnWidth(column, widths.width(column));
    }
    file.commit();
}

} // namespace koral

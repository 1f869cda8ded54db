#include "reportexport.h"

#include "base/dates.h"
#include "base/formatsettings.h"
#include "base/taggedvalue.h"
#include "db/outputtarget.h"
#include "db/query.h"
#include "engine/filedevices.h"
#include "engine/pipeline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QTemporaryFile>

#include <cmath>
#include <filesystem>
#include <sqlite3.h>
#include <sys/file.h>
#include <system_error>
#include <xlsxwriter.h>

namespace koral {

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
    if (described != ExportFieldType::Text || !query.result())
        return described;
    const QVariant handle = query.result()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return described;
    auto *statement = *static_cast<sqlite3_stmt *const *>(handle.constData());
    const char *declared = statement ? sqlite3_column_decltype(statement, column) : nullptr;
    if (!declared)
        return described;
    const QString type = QString::fromUtf8(declared).trimmed().toLower();
    if (type.startsWith(u"timestamp") || type.startsWith(u"datetime"))
        return ExportFieldType::DateTime;
    if (type == u"date")
        return ExportFieldType::Date;
    return described;
}

} // namespace

QueryDataset::QueryDataset(Query &query)
    : m_query(query)
    , m_rows(query)
{ }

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
    row.resize(m_columns.size());
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        row[i] = m_row.value(m_columns.at(i));
    return true;
}

namespace {

// Excel keeps at most this many characters in a cell.
constexpr qsizetype MaxCellText = 32767;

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

void ColumnWidths::fitHeader(int column, const QString &header)
{
    if (m_widths.at(column) < header.size())
        m_widths[column] = header.size() + 3;
}

void ColumnWidths::fitValue(int column, const QString &text)
{
    if (text.size() > m_widths.at(column))
        m_widths[column] = text.size() + 10;
}

namespace {

// A workbook of one sheet, "Relatório", written to a temporary file in the target's folder and
// moved over the target by commit.
class SheetFile
{
public:
    explicit SheetFile(const QString &path)
        : m_path(path)
        , m_target(replacedFile(path))
        , m_temporary(QFileInfo(m_target).dir().filePath(
              QStringLiteral(".%1.XXXXXX").arg(QFileInfo(m_target).fileName())))
    {
        // Not a device, a FIFO or a file of the library's database: refused before anything is
        // created, as a file that cannot be written.
        try {
            checkLibraryOutputTarget(path);
        } catch (const Error &error) {
            throw SpreadsheetWriteError(error.message());
        }
        // What an export killed part-way left beside the target goes first. This one's file stays
        // open and locked until it has the target's name, so that a later export can tell it from
        // a stale one; the writer opens it by its name.
        removeStaleTemporaryFiles(m_target);
        if (!m_temporary.open())
            throw failure(m_temporary.errorString());
        ::flock(m_temporary.handle(), LOCK_EX);
        lxw_workbook_options options = {};
        // Rows go to disk as they are written: memory stays flat for a long report.
        options.constant_memory = LXW_TRUE;
        m_book = workbook_new_opt(QFile::encodeName(m_temporary.fileName()).constData(), &options);
        if (!m_book)
            throw failure(QStringLiteral("memória insuficiente"));
        m_sheet = workbook_add_worksheet(m_book, "Relatório");
        m_date = workbook_add_format(m_book);
        m_dateTime = workbook_add_format(m_book);
        if (!m_sheet || !m_date || !m_dateTime)
            throw failure(QStringLiteral("memória insuficiente"));
        format_set_num_format(m_date, "dd/mm/yyyy");
        format_set_num_format(m_dateTime, "dd/mm/yyyy hh:mm:ss");
    }

    ~SheetFile()
    {
        if (m_book)
            lxw_workbook_free(m_book);
    }

    SheetFile(const SheetFile &) = delete;
    SheetFile &operator=(const SheetFile &) = delete;

    void number(int row, int column, double value)
    {
        check(worksheet_write_number(m_sheet, row, lxw_col_t(column), value, nullptr));
    }

    void text(int row, int column, const QString &value)
    {
        QString kept = value.left(MaxCellText);
        if (kept.size() < value.size() && kept.back().isHighSurrogate())
            kept.chop(1);
        check(worksheet_write_string(
            m_sheet, row, lxw_col_t(column), kept.toUtf8().constData(), nullptr));
    }

    // Dates the spreadsheet cannot show (before 1900) go in as their text.
    void dateTime(int row, int column, const QDateTime &value, bool withTime)
    {
        const QDate date = value.date();
        if (date.year() < 1900 || date.year() > 9999) {
            text(row, column, withTime ? DateTimeToStr(value) : DateToStr(date));
            return;
        }
        const QTime time = value.time();
        lxw_datetime cell = { date.year(),
                              date.month(),
                              date.day(),
                              withTime ? time.hour() : 0,
                              withTime ? time.minute() : 0,
                              withTime ? time.second() + time.msec() / 1000.0 : 0.0 };
        check(worksheet_write_datetime(
            m_sheet, row, lxw_col_t(column), &cell, withTime ? m_dateTime : m_date));
    }

    void columnWidth(int column, double width)
    {
        check(worksheet_set_column(m_sheet, lxw_col_t(column), lxw_col_t(column), width, nullptr));
    }

    void commit()
    {
        const lxw_error closed = workbook_close(m_book); // frees the workbook, written or not
        m_book = nullptr;
        if (closed != LXW_NO_ERROR)
            throw failure(QString::fromUtf8(lxw_strerror(closed)));
        // The new file takes the permissions of the one it replaces, or the usual ones.
        const QFileInfo target(m_target);
        QFile::setPermissions(m_temporary.fileName(),
                              target.exists()
                                  ? target.permissions()
                                  : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
                                        | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
        // Replaces the target in one step, where QFile::rename refuses an existing target.
        std::error_code error;
        std::filesystem::rename(QFile::encodeName(m_temporary.fileName()).toStdString(),
                                QFile::encodeName(m_target).toStdString(),
                                error);
        if (error)
            throw failure(QString::fromLocal8Bit(error.message()));
        m_temporary.setAutoRemove(false);
    }

private:
    SpreadsheetWriteError failure(const QString &reason) const
    {
        return SpreadsheetWriteError(
            QStringLiteral("Não foi possível gravar a planilha %1: %2").arg(m_path, reason));
    }

    void check(lxw_error result) const
    {
        if (result != LXW_NO_ERROR)
            throw failure(QString::fromUtf8(lxw_strerror(result)));
    }

    // A link keeps pointing where it did: the file it names is the one replaced.
    static QString replacedFile(const QString &path)
    {
        const QFileInfo info(path);
        return info.isSymLink() ? info.symLinkTarget() : path;
    }

    QString m_path;
    QString m_target;
    QTemporaryFile m_temporary;
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_date = nullptr;
    lxw_format *m_dateTime = nullptr;
};

// Numbers may arrive as text where the database keeps them so (SQLite, numeric).
bool toNumber(const QVariant &value, double *out)
{
    bool ok = false;
    *out = value.typeId() == QMetaType::QString
               ? QLocale::c().toDouble(value.toString().trimmed(), &ok)
               : value.toDouble(&ok);
    return ok && std::isfinite(*out);
}

// Dates may arrive as ISO text (SQLite).
QDateTime toDateTime(const QVariant &value)
{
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

void writeTypedCell(
    SheetFile &file, int row, int column, ExportFieldType type, const QVariant &value)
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

void writeSheetByFieldType(ExportDataset &data, const QString &path)
{
    SheetFile file(path);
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
    file.commit();
}

void writeSheetByText(ExportDataset &data, const QString &path, int columnCount)
{
    SheetFile file(path);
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
    for (int column = 0; column < columns; ++column) {
        if (widths.widened(column))
            file.columnWidth(column, widths.width(column));
    }
    file.commit();
}

} // namespace koral

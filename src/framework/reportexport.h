#pragma once

#include "base/error.h"
#include "engine/pipeline.h"
#include "engine/spreadsheetfile.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace koral {

class DataPipeline;
class Query;

// How a column's cells are written to a spreadsheet.
enum class ExportFieldType {
    Text, // the value's display text
    Integer,
    Float,
    Date,
    DateTime,
    // Each value by its own type: for rows that carry no field types (a pipeline in memory).
    ByValue,
};

// The type a database field of this kind is written as: numbers as numbers, dates and
// date-times as date-times, everything else (times, booleans, texts) as text.
ExportFieldType exportFieldType(QMetaType type);

struct ExportField
{
    QString name;
    QString displayName; // the header of the column; empty: the name
    ExportFieldType type = ExportFieldType::Text;

    QString header() const { return displayName.isEmpty() ? name : displayName; }
};

// The rows a report reads, as the exports walk them: fields with names, display names and
// types, then the rows from the first, each value in the order of the fields.
class ExportDataset
{
public:
    virtual ~ExportDataset() = default;
    // Goes to before the first row (opening the data when it is not open yet).
    virtual void open() = 0;
    // Valid after open.
    virtual QList<ExportField> fields() const = 0;
    // The next row; false after the last.
    virtual bool fetch(QList<QVariant> &row) = 0;
};

// A query's rows; field types come from the database's description of the result (on SQLite,
// which describes dates as text, from the columns' declared types), display names are the field
// names unless given.
class QueryDataset : public ExportDataset
{
public:
    explicit QueryDataset(Query &query);

    void setDisplayName(const QString &field, const QString &displayName);
    void setFieldType(const QString &field, ExportFieldType type);

    void open() override;
    QList<ExportField> fields() const override;
    bool fetch(QList<QVariant> &row) override;

private:
    Query &m_query;
    QueryPipeline m_rows; // the query's rows, from the first, as a report reads them
    QHash<QString, QString> m_displayNames; // by field name in lower case
    QHash<QString, ExportFieldType> m_types;
};

// A report pipeline's rows. The fields are those described, in that order; without a
// description, every field of the pipeline under its own name, typed by value.
class PipelineDataset : public ExportDataset
{
public:
    explicit PipelineDataset(DataPipeline &pipeline, QList<ExportField> fields = {});

    void open() override;
    QList<ExportField> fields() const override;
    bool fetch(QList<QVariant> &row) override;

private:
    DataPipeline &m_pipeline;
    QList<ExportField> m_described;
    QList<ExportField> m_fields;
    QList<int> m_columns; // pipeline column of each field
    QList<QVariant> m_row;
};

// SpreadsheetWriteError (engine/spreadsheetfile.h): the spreadsheet file could not be written.
// Failures of the dataset itself are not wrapped: they keep their own text.

// One cell of the text-typed export: the value's text read as a number under the format
// settings, else as a date or date-time, else kept as text.
struct TextTypedCell
{
    enum class Kind { Empty, Number, Date, DateTime, Text };
    Kind kind = Kind::Empty;
    double number = 0;
    QDateTime dateTime;
    QString text;
};
TextTypedCell typeCellByText(const QString &text);

// Column widths of the text-typed export, in characters: a column starts at the spreadsheet's
// default width; a header longer than the column widens it to its length plus 3, a value text
// longer than the column to its length plus 10.
class ColumnWidths
{
public:
    static constexpr double DefaultWidth = 8.43;

    explicit ColumnWidths(int columns);
    void fitHeader(int column, const QString &header);
    void fitValue(int column, const QString &text);
    double width(int column) const { return m_widths.at(column); }
    bool widened(int column) const { return m_widths.at(column) != DefaultWidth; }

private:
    QList<double> m_widths;
};

// The typed export: one sheet "Relatório", row 1 the fields' display names, then one row per
// dataset row with each cell written by its field's type (numbers, integers, date-times with a
// date format, text). Null values leave the cell empty.
//
// Both writers write a temporary file beside the target and put it in the target's place only
// when it is complete: a failure leaves what was there before. They throw SpreadsheetWriteError
// when the file cannot be written; errors of the dataset go on as they are.
void writeSheetByFieldType(ExportDataset &data, const QString &path);

// The text-typed export: the first columnCount fields (all when 0), every value typed by its
// text (typeCellByText), the header row written with the first row (an empty dataset gives an
// empty sheet), columns widened as ColumnWidths says.
void writeSheetByText(ExportDataset &data, const QString &path, int columnCount);

} // namespace koral

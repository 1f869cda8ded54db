#pragma once

#include "pagesink.h"

#include <QSaveFile>
#include <QTextStream>

#include <memory>

class QPainter;
class QPdfWriter;

namespace koral {

// Pages into a PDF file as they are made: fonts embedded as subsets, no encryption. The file
// appears only when the report ends: a cancelled or failed run leaves what was there before.
class PdfDevice : public PageSink
{
public:
    explicit PdfDevice(const QString &path, const QString &title = {});
    ~PdfDevice() override;

    void beginReport(const QStringList &recordFields) override;
    void addPage(Page page) override;
    // Throws koral::Error naming the file when it cannot be written.
    void endReport() override;
    void abortReport() override;

    int pagesWritten() const { return m_pages; }

private:
    QString m_path;
    QString m_title;
    std::unique_ptr<QSaveFile> m_file;
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    int m_pages = 0;
};

// The detail rows as text: a header line with the field names, then one line per row, fields
// separated by tabs, UTF-8; tabs and line breaks inside a value become spaces. Written whole or
// not at all, as the PDF.
class TextFileDevice : public PageSink
{
public:
    explicit TextFileDevice(const QString &path);
    ~TextFileDevice() override;

    void beginReport(const QStringList &recordFields) override;
    void addPage(Page) override { }
    void addRecord(const QStringList &values) override;
    void endReport() override;
    void abortReport() override;

private:
    void writeLine(const QStringList &values);

    QString m_path;
    std::unique_ptr<QSaveFile> m_file;
    std::unique_ptr<QTextStream> m_out;
};

} // namespace koral

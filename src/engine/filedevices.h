#pragma once

#include "pagesink.h"

#include <QTextStream>

#include <memory>

namespace koral {

class OutputFile;
class PdfWriter;

// Pages into a PDF file as they are made (PdfWriter): fonts embedded as subsets, no encryption. The
// title goes into the document's information; the pages' outline and section entries make its
// outline (bookmarks), which a viewer opens with the document. The file is written under a
// temporary name beside it and renamed over it after the last page: a cancelled or failed run
// leaves what was there before. A target that is not a regular file (a device, a FIFO) or is a file
// of the library's database is refused before anything is written (checkLibraryOutputTarget); a
// write that fails (a full disk) stops the run at that page with the system's reason.
class PdfDevice : public PageSink
{
public:
    explicit PdfDevice(const QString &path, const QString &title = {});
    ~PdfDevice() override;

    void beginReport(const QStringList &recordFields) override;
    void addPage(Page page) override;
    bool wantsRecords() const override { return false; }
    // Throws koral::Error naming the file when it cannot be written.
    void endReport() override;
    void abortReport() override;

    int pagesWritten() const { return m_pages; }

    // When set, endReport() leaves the whole file on disk without its name, so that the caller
    // records its SHA-256 first; publish() then gives it the target's name. A device destroyed
    // before that leaves what the target had.
    void setPublishLater(bool later) { m_publishLater = later; }
    // The SHA-256 of the whole file in lower-case hex, after endReport(); empty before.
    QByteArray sha256() const;
    // Throws koral::Error naming the file when it cannot take the target's name.
    void publish();

private:
    QString m_path;
    QString m_title;
    bool m_publishLater = false;
    std::unique_ptr<OutputFile> m_file;
    std::unique_ptr<PdfWriter> m_writer;
    int m_pages = 0;
};

// The detail rows as text: a header line with the field names, then one line per row, fields
// separated by tabs, UTF-8; tabs and line breaks inside a value become spaces. Written whole or
// not at all, as the PDF; a failed write stops the run within a few records.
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
    std::unique_ptr<OutputFile> m_file;
    std::unique_ptr<QTextStream> m_out;
};

} // namespace koral

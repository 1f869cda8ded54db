#pragma once

#include "pagesink.h"

#include <QTextStream>

#include <functional>
#include <memory>
#include <optional>

namespace koral {

class OutputFile;
class PdfWriter;

// Removes what earlier writes of the target left behind when their process died: the files named
// ".NAME.XXXXXX" beside it (six letters or digits; ".~HHHHHHHHHHHHHHHH~XXXXXX" for a name too long
// for that, 16 hex digits of the name's SHA-256), regular files of this user that no live writer
// holds (a writer keeps its temporary file locked with flock). Nothing else is touched. The file
// devices do it before they write; an exporter writing through a temporary file of its own may.
void removeStaleTemporaryFiles(const QString &target);

// What a write killed between its last byte and its rename left: gives the target's name to the
// target's temporary file that no live writer holds and whose bytes have the SHA-256 (hex), when
// no file has that name yet. Answers the temporary file's former path when it did; nothing when no
// such file was found or the name is taken (the temporary file stays, for the caller to remove).
// Throws koral::Error naming the target when the rename fails for another reason.
std::optional<QString> publishStaleTemporaryFile(const QString &target, const QByteArray &sha256);

// Pages into a PDF file as they are made (PdfWriter): fonts embedded as subsets, no encryption. The
// title goes into the document's information; the pages' outline and section entries make its
// outline (bookmarks), which a viewer opens with the document. The file is written as an unnamed
// file in the target's folder where the file system allows it (else under a temporary name beside
// it, locked while written) and takes the target's name after the last page: a cancelled or failed
// run leaves what was there before, and a killed one leaves nothing (or a temporary file that the
// next write of the target removes). A target that is not a regular file (a device, a FIFO) or is
// a file of the library's database is refused before anything is written
// (checkLibraryOutputTarget); a write that fails (a full disk) stops the run at that page with the
// system's reason.
class PdfDevice : public PageSink
{
public:
    // Told when the file is whole, before it takes the target's name: the SHA-256 of its bytes.
    // A throw here discards the file (the target keeps what it had) and reaches endReport()'s
    // caller. The digest is raw (32 bytes, as QCryptographicHash::result gives it). The hook runs
    // on the thread that ends the report: behind a ThreadedSink, the sink's own thread.
    using BeforePublish = std::function<void(const QByteArray &sha256)>;
    void setBeforePublish(BeforePublish hook);

    explicit PdfDevice(const QString &path, const QString &title = {});
    ~PdfDevice() override;

    // The document's keywords (PdfWriter::setKeywords), before the report begins.
    void setKeywords(const QString &keywords) { m_keywords = keywords; }

    void beginReport(const QStringList &recordFields) override;
    void addPage(Page page) override;
    bool wantsRecords() const override { return false; }
    // Throws koral::Error naming the file when it cannot be written.
    void endReport() override;
    void abortReport() override;

    int pagesWritten() const { return m_pages; }

    // When set, endReport() leaves the whole file on disk without its name, so that the caller
    // can record its SHA-256 on its own thread first; publish() then gives it the target's name.
    // A device destroyed before that leaves what the target had.
    void setPublishLater(bool later) { m_publishLater = later; }
    // The SHA-256 of the whole file in lower-case hex, after endReport(); empty before.
    QByteArray sha256() const;
    // Throws koral::Error naming the file when it cannot take the target's name.
    void publish();

private:
    QString m_path;
    QString m_title;
    QString m_keywords;
    BeforePublish m_beforePublish;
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
    // As PdfDevice's: the SHA-256 of the whole file, before it takes the target's name.
    using BeforePublish = std::function<void(const QByteArray &sha256)>;
    void setBeforePublish(BeforePublish hook);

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
    BeforePublish m_beforePublish;
    std::unique_ptr<OutputFile> m_file;
    std::unique_ptr<QTextStream> m_out;
};

} // namespace koral

#pragma once

#include "pagesink.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class QTemporaryFile;

namespace koral {

// The screen device: keeps every page of a run, so that the preview pages back and forth.
// A book runs to thousands of pages, so the pages are kept encoded in a compact binary form and
// only the few last read are decoded; once the encoded pages pass a bound in memory they move to
// a temporary file, and the memory taken stays about the same however long the book. Paging back
// decodes one page. Not for use from two threads.
class PageCache : public PageSink
{
public:
    PageCache();
    ~PageCache() override;
    PageCache(const PageCache &) = delete;
    PageCache &operator=(const PageCache &) = delete;

    void beginReport(const QStringList &) override { clear(); }
    // Raises Error when the temporary file cannot take the pages. None is lost: they stay in
    // memory, and the next page tries the file again.
    void addPage(Page page) override;
    bool wantsRecords() const override { return false; }

    int pageCount() const { return int(m_pages.size()); }
    // The page at index, from 0. The reference is valid until the next call at least (a few
    // pages stay decoded). Raises Error when the temporary file cannot be read back.
    const Page &page(int index) const;
    // Forgets the pages and removes the temporary file.
    void clear();

    // Encoded bytes kept in memory before they move to the temporary file.
    static constexpr qint64 DefaultMemoryBound = 8 * 1024 * 1024;
    qint64 memoryBound() const { return m_memoryBound; }
    void setMemoryBound(qint64 bytes) { m_memoryBound = bytes; }
    // Where the temporary file goes; empty: the system's temporary folder.
    QString temporaryFolder() const { return m_temporaryFolder; }
    void setTemporaryFolder(const QString &folder) { m_temporaryFolder = folder; }

    qint64 bytesInMemory() const { return m_bytesInMemory; }
    qint64 bytesInFile() const { return m_fileSize; }

private:
    struct StoredPage
    {
        QByteArray bytes; // empty once the page is in the file
        qint64 offset = 0; // in the file
        int size = 0; // of the encoded bytes
    };
    struct DecodedPage
    {
        int index = -1;
        quint64 lastUse = 0;
        Page page;
    };

    void moveToFile();
    QByteArray readStored(int index) const;

    std::vector<StoredPage> m_pages;
    // Pages before this one are in the file.
    int m_firstInMemory = 0;
    qint64 m_bytesInMemory = 0;
    qint64 m_memoryBound = DefaultMemoryBound;
    QString m_temporaryFolder;
    std::unique_ptr<QTemporaryFile> m_file;
    QString m_fileFolder; // for the messages: the file has no name
    qint64 m_fileSize = 0;
    // A page's fonts and colours are numbers in these tables.
    QList<FontSpec> m_fonts;
    QList<QColor> m_colors;
    mutable std::array<DecodedPage, 4> m_decoded;
    mutable quint64 m_uses = 0;
};

} // namespace koral

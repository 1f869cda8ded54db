#pragma once

#include "booknumbering.h"
#include "officialrun.h"
#include "termsource.h"
#include "volumeterms.h"

#include <memory>
#include <optional>

namespace koral {

// The book's pages on their way to a device: the volumes' opening and closing terms put among
// them when asked, and the book's pages counted with the book and page of the first and last
// one, read from the book's numbering as each passes (terms are not numbered pages). While the
// terms are printed the numbering leaves each volume's last sheet to its closing term.
class BookPages : public PageSink
{
public:
    BookPages(PageSink &device, BookNumbering &numbering, std::optional<VolumeTermSources> terms);
    ~BookPages() override;
    BookPages(const BookPages &) = delete;
    BookPages &operator=(const BookPages &) = delete;

    void beginReport(const QStringList &fields) override;
    void addPage(Page page) override;
    void addRecord(const QStringList &values) override { m_target.addRecord(values); }
    bool wantsRecords() const override { return m_target.wantsRecords(); }
    void endReport() override { m_target.endReport(); }
    void abortReport() override { m_target.abortReport(); }

    int pages() const { return m_pages; }
    int terms() const { return m_terms; }
    std::optional<StartNumbers> firstPage() const { return m_first; }
    std::optional<StartNumbers> lastPage() const { return m_last; }
    // The sheet of the closing term that closed the run's last volume; 0 when it stays open.
    int closingSheet() const { return m_volumes ? m_volumes->closingSheet() : 0; }

private:
    BookNumbering &m_numbering;
    std::optional<VolumeTermSources> m_sources;
    std::unique_ptr<VolumeTermsSink> m_volumes;
    PageSink &m_target;
    int m_pages = 0;
    int m_terms = 0;
    std::optional<StartNumbers> m_first;
    std::optional<StartNumbers> m_last;
};

} // namespace koral

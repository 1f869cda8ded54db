#pragma once

#include "bookterms.h"
#include "engine/pagecache.h"
#include "engine/pagesink.h"

#include <functional>
#include <memory>

namespace koral {

// Puts a book's opening and closing terms among its pages as they are made. The terms are sheets
// of the volume they open and close: the opening term is sheet 1, so a volume's first book page
// is the first page of a new book (2), and the closing term takes the sheet after the volume's
// last book page, so with terms the book's pages of a volume end one sheet before the configured
// pages per book N (the numbering keeps them there) and no volume has more than N sheets. A
// volume begins with a run whose first page is the first page of a new book and at every
// rollover; a rollover closes the volume before it, and the end of the run closes the last one
// when asked or when the run filled it to its last book page. Each term states the volume's
// sheets, both terms counted: 1 to N for a volume left open or filled, 1 to the closing term's own
// sheet for a volume closed early. When one run prints both terms of a volume they state the same
// sheets: a run asked to close its last volume holds the pages of each volume it opens, and the
// opening term before them, until it knows the closing term's sheet.
class VolumeTermsSink : public PageSink
{
public:
    // The numbers of the page about to be added, and the configuration they follow.
    struct PageNumbers
    {
        int book = 0;
        int page = 0;
        int pagesPerBook = 0; // N: a term needs it
        int firstPageOfNewBook = 2; // P: the page after the opening term
    };
    using NumbersOfPage = std::function<PageNumbers()>;
    // The term's page(s) for a volume: its kind, book, and the volume's first and last sheet.
    using TermPages
        = std::function<QList<Page>(TermContent::Kind kind, int book, int firstPage, int lastPage)>;

    // closeLast: the run's end closes the volume it printed last.
    VolumeTermsSink(PageSink &target, bool closeLast, NumbersOfPage numbers, TermPages terms);

    void beginReport(const QStringList &recordFields) override;
    void addPage(Page page) override;
    void addRecord(const QStringList &values) override { m_target.addRecord(values); }
    bool wantsRecords() const override { return m_target.wantsRecords(); }
    void endReport() override;
    void abortReport() override;

    // The book and sheet of the closing term that closed the run's last volume, once the report
    // ended; 0 when the run left its last volume open.
    int closedBook() const { return m_closedBook; }
    int closingSheet() const { return m_closingSheet; }

    VolumeTermsSink(const VolumeTermsSink &) = delete;
    VolumeTermsSink &operator=(const VolumeTermsSink &) = delete;
    ~VolumeTermsSink() override;

private:
    void addTerm(TermContent::Kind kind, int book, int firstPage, int lastPage);
    // The opening term of a volume of N sheets, or its pages held until the volume closes.
    void openVolume(int book, int pagesPerBook);
    // The volume's closing term on its last sheet, after its held opening term and pages.
    void closeVolume(int book, int lastSheet);
    // The held opening term, stating the sheets given, and the pages held after it.
    void releaseHeld(int lastSheet);

    PageSink &m_target;
    bool m_closeLast;
    NumbersOfPage m_numbers;
    TermPages m_terms;
    bool m_started = false;
    int m_book = 0; // the book and page of the last page added
    int m_page = 0;
    int m_pagesPerBook = 0;
    int m_closedBook = 0;
    int m_closingSheet = 0;
    // The pages of a volume opened by this run whose opening term waits for its closing term.
    std::unique_ptr<PageCache> m_held;
    int m_heldBook = 0; // 0: nothing held
};

} // namespace koral

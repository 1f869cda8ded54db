#pragma once

#include "bookterms.h"
#include "engine/pagesink.h"

#include <functional>

namespace koral {

// Puts a book's opening and closing terms among its pages as they are made. A volume begins with
// a run whose first page is the first page of a new book (its page 1 is then the opening term)
// and at every rollover; a rollover closes the volume before it, and the end of the run closes
// the last one when asked or when the run filled it to its last page. A term states the volume's
// pages from 1: the configured pages per book for the opening and for a volume closed by a
// rollover, the last page printed for a volume closed at the end of the run.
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
    // The term's page(s) for a volume: its kind, book, first and last page.
    using TermPages
        = std::function<QList<Page>(TermContent::Kind kind, int book, int firstPage, int lastPage)>;

    // closeLast: the run's end closes the volume it printed last.
    VolumeTermsSink(PageSink &target, bool closeLast, NumbersOfPage numbers, TermPages terms);

    void beginReport(const QStringList &recordFields) override;
    void addPage(Page page) override;
    void addRecord(const QStringList &values) override { m_target.addRecord(values); }
    bool wantsRecords() const override { return m_target.wantsRecords(); }
    void endReport() override;
    void abortReport() override { m_target.abortReport(); }

private:
    void addTerm(TermContent::Kind kind, int book, int firstPage, int lastPage);

    PageSink &m_target;
    bool m_closeLast;
    NumbersOfPage m_numbers;
    TermPages m_terms;
    bool m_started = false;
    int m_book = 0; // the book and page of the last page added
    int m_page = 0;
    int m_pagesPerBook = 0;
};

} // namespace koral

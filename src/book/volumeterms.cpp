#include "volumeterms.h"

#include "base/error.h"

namespace koral {

VolumeTermsSink::VolumeTermsSink(PageSink &target,
                                 bool closeLast,
                                 NumbersOfPage numbers,
                                 TermPages terms)
    : m_target(target)
    , m_closeLast(closeLast)
    , m_numbers(std::move(numbers))
    , m_terms(std::move(terms))
{ }

void VolumeTermsSink::beginReport(const QStringList &recordFields)
{
    m_started = false;
    m_book = m_page = m_pagesPerBook = 0;
    m_target.beginReport(recordFields);
}

void VolumeTermsSink::addPage(Page page)
{
    const PageNumbers numbers = m_numbers();
    // Books that never close (no pages per book): a term could not state its volume's pages.
    if (numbers.pagesPerBook <= 0)
        throw Error(QStringLiteral("Os termos de abertura e de encerramento precisam do número de "
                                   "folhas do livro, que a configuração não fixa."));
    if (!m_started) {
        if (numbers.page == numbers.firstPageOfNewBook)
            addTerm(TermContent::Kind::Opening, numbers.book, 1, numbers.pagesPerBook);
    } else if (numbers.book != m_book) {
        addTerm(TermContent::Kind::Closing, m_book, 1, m_page);
        addTerm(TermContent::Kind::Opening, numbers.book, 1, numbers.pagesPerBook);
    }
    m_started = true;
    m_book = numbers.book;
    m_page = numbers.page;
    m_pagesPerBook = numbers.pagesPerBook;
    m_target.addPage(std::move(page));
}

void VolumeTermsSink::endReport()
{
    // A volume printed to its last page is closed by the run that filled it: the next run begins
    // the next volume.
    if (m_started && (m_closeLast || m_page >= m_pagesPerBook))
        addTerm(TermContent::Kind::Closing, m_book, 1, m_page);
    m_target.endReport();
}

void VolumeTermsSink::addTerm(TermContent::Kind kind, int book, int firstPage, int lastPage)
{
    for (Page &page : m_terms(kind, book, firstPage, lastPage))
        m_target.addPage(std::move(page));
}

} // namespace koral

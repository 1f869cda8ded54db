#include "volumeterms.h"

#include "base/error.h"

namespace koral {

VolumeTermsSink::VolumeTermsSink(PageSink &target,
                                 const Plan &plan,
                                 PageNumbers numbers,
                                 TermPages terms)
    : m_target(target)
    , m_plan(plan)
    , m_numbers(std::move(numbers))
    , m_terms(std::move(terms))
{
    if (m_plan.pagesPerBook <= 0)
        throw Error(QStringLiteral("Os termos de abertura e de encerramento precisam do número de "
                                   "folhas do livro, que a configuração não fixa."));
}

void VolumeTermsSink::beginReport(const QStringList &recordFields)
{
    m_started = false;
    m_book = m_page = 0;
    m_target.beginReport(recordFields);
}

void VolumeTermsSink::addPage(Page page)
{
    const auto [book, number] = m_numbers();
    if (!m_started) {
        if (number == m_plan.firstPageOfNewBook)
            addTerm(TermContent::Kind::Opening, book, 1, m_plan.pagesPerBook);
    } else if (book != m_book) {
        addTerm(TermContent::Kind::Closing, m_book, 1, m_page);
        addTerm(TermContent::Kind::Opening, book, 1, m_plan.pagesPerBook);
    }
    m_started = true;
    m_book = book;
    m_page = number;
    m_target.addPage(std::move(page));
}

void VolumeTermsSink::endReport()
{
    if (m_started && m_plan.closeLast)
        addTerm(TermContent::Kind::Closing, m_book, 1, m_page);
    m_target.endReport();
}

void VolumeTermsSink::addTerm(TermContent::Kind kind, int book, int firstPage, int lastPage)
{
    for (Page &page : m_terms(kind, book, firstPage, lastPage))
        m_target.addPage(std::move(page));
}

} // namespace koral

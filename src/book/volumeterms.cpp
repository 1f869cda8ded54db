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

VolumeTermsSink::~VolumeTermsSink() = default;

void VolumeTermsSink::beginReport(const QStringList &recordFields)
{
    m_held.reset();
    m_heldBook = 0;
    m_started = false;
    m_book = m_page = m_pagesPerBook = 0;
    m_closedBook = m_closingSheet = 0;
    m_target.beginReport(recordFields);
}

void VolumeTermsSink::addPage(Page page)
{
    const PageNumbers numbers = m_numbers();
    // Books that never close (no pages per book): a term could not state its volume's pages.
    if (numbers.pagesPerBook <= 0)
        throw Error(QStringLiteral("Os termos de abertura e de encerramento precisam do número de "
                                   "folhas do livro, que a configuração não fixa."));
    // The opening term is sheet 1 and the closing term the last: a new book must start at
    // sheet 2, and a volume hold at least one page of the book between its terms.
    if (numbers.firstPageOfNewBook != 2 || numbers.pagesPerBook < 3)
        throw Error(QStringLiteral("Os termos de abertura e de encerramento ocupam a primeira e a "
                                   "última folha de cada livro: a configuração deve começar o "
                                   "livro novo na folha 2 e ter pelo menos 3 folhas por livro "
                                   "(tem folha inicial %1 e %2 folhas por livro).")
                        .arg(numbers.firstPageOfNewBook)
                        .arg(numbers.pagesPerBook));
    if (!m_started) {
        if (numbers.page == numbers.firstPageOfNewBook)
            openVolume(numbers.book, numbers.pagesPerBook);
    } else if (numbers.book != m_book) {
        closeVolume(m_book, m_page + 1);
        openVolume(numbers.book, numbers.pagesPerBook);
    }
    m_started = true;
    m_book = numbers.book;
    m_page = numbers.page;
    m_pagesPerBook = numbers.pagesPerBook;
    if (m_heldBook != 0)
        m_held->addPage(std::move(page));
    else
        m_target.addPage(std::move(page));
}

void VolumeTermsSink::endReport()
{
    // A volume printed to its last book page is closed by the run that filled it: the next run
    // begins the next volume. The closing term takes the sheet after the last page.
    if (m_started && (m_closeLast || m_page + 1 >= m_pagesPerBook)) {
        closeVolume(m_book, m_page + 1);
        m_closedBook = m_book;
        m_closingSheet = m_page + 1;
    }
    releaseHeld(m_pagesPerBook);
    m_target.endReport();
}

void VolumeTermsSink::abortReport()
{
    m_held.reset();
    m_heldBook = 0;
    m_target.abortReport();
}

void VolumeTermsSink::openVolume(int book, int pagesPerBook)
{
    // Closed by a rollover, a volume is full (its last book page is N - 1 and its closing term N,
    // as the opening term states); only the run's end may close it earlier, when asked to.
    if (!m_closeLast) {
        addTerm(TermContent::Kind::Opening, book, 1, pagesPerBook);
        return;
    }
    if (!m_held)
        m_held = std::make_unique<PageCache>();
    m_held->clear();
    m_heldBook = book;
}

void VolumeTermsSink::closeVolume(int book, int lastSheet)
{
    releaseHeld(lastSheet);
    addTerm(TermContent::Kind::Closing, book, 1, lastSheet);
}

void VolumeTermsSink::releaseHeld(int lastSheet)
{
    if (m_heldBook == 0)
        return;
    const int book = m_heldBook;
    m_heldBook = 0;
    addTerm(TermContent::Kind::Opening, book, 1, lastSheet);
    for (int i = 0; i < m_held->pageCount(); ++i) {
        Page page = m_held->page(i);
        m_target.addPage(std::move(page));
    }
    m_held->clear();
}

void VolumeTermsSink::addTerm(TermContent::Kind kind, int book, int firstPage, int lastPage)
{
    for (Page &page : m_terms(kind, book, firstPage, lastPage))
        m_target.addPage(std::move(page));
}

} // namespace koral

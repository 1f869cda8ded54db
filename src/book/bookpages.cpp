/*
 * Passes a book's pages on to a device, through a sink that adds the volumes' terms when term
 * sources were given and directly when not. The sink calls back for the current numbers and for a
 * term's pages. Each page must be numbered before it is added, because its book and page are read
 * from the shared numbering at that moment.
 */
#include "bookpages.h"

namespace koral {

// The order of the members matters: m_volumes is built from m_sources, and m_target refers to one
// of m_volumes and the device. The callbacks hold this object's address, so it must stay where it
// is.
BookPages::BookPages(PageSink &device,
                     BookNumbering &numbering,
                     std::optional<VolumeTermSources> terms)
    : m_numbering(numbering)
    , m_sources(std::move(terms))
    , m_volumes(m_sources ? std::make_unique<VolumeTermsSink>(
                    device,
                    m_sources->closeLast,
                    [this] {
                        return VolumeTermsSink::PageNumbers {
                            int(m_numbering.livro),
                            int(m_numbering.folha),
                            int(m_numbering.numero_pagina_livro_entrada),
                            int(m_numbering.pagina_inicial_livro_entrada),
                        };
                    },
                    [this](TermContent::Kind kind, int book, int first, int last) {
                        TermContent content = termContent(kind,
                                                          m_sources->establishment,
                                                          m_sources->data,
                                                          book,
                                                          first,
                                                          last,
                                                          m_sources->signedOn);
                        if (kind == TermContent::Kind::Closing) {
                            // The run's first volume may hold entries of earlier runs.
                            const bool runsFirstVolume = m_first && m_first->book == book;
                            // In a run over books 12 and 13, the closing term of 12 starts at
                            // volumeSince when that is set, and that of 13 at periodFirst.
                            content.periodFirst
                                = runsFirstVolume && m_sources->volumeSince.isValid()
                                      ? m_sources->volumeSince
                                      : m_sources->periodFirst;
                            content.periodLast = m_sources->periodLast;
                            content.officialRun = m_sources->officialRun;
                            content.verificationCode = m_sources->verificationCode;
                        }
                        QList<Page> made = termPages(content);
                        // Counts pages, so a term of two pages adds 2.
                        m_terms += int(made.size());
                        return made;
                    })
                          : nullptr)
    , m_target(m_volumes ? static_cast<PageSink &>(*m_volumes) : device)
{
    // With N = 500 the book's pages now end at 499.
    m_numbering.closingTermTakesLastSheet = bool(m_volumes);
}

BookPages::~BookPages()
{
    // The numbering outlives this object, and a later run without terms must fill sheet N again.
    m_numbering.closingTermTakesLastSheet = false;
}

void BookPages::beginReport(const QStringList &fields)
{
    m_pages = m_terms = 0;
    m_first.reset();
    m_last.reset();
    m_target.beginReport(fields);
}

// The first page's numbers are stored before the page is passed on, so a closing term made during
// that call can already compare its book with them.
void BookPages::addPage(Page page)
{
    const StartNumbers numbers { int(m_numbering.livro), int(m_numbering.folha) };
    if (!m_first)
        m_first = numbers;
    m_last = numbers;
    ++m_pages;
    m_target.addPage(std::move(page));
}

} // namespace koral

#include "booknumbering.h"

#include "base/error.h"
#include "base/formatfloat.h"

namespace koral {

void BookNumbering::startRun(double typedBook, double typedPage)
{
    livro = 0;
    folha = 0;
    livro_rel = typedBook;
    folha_inicio_rel = typedPage;
    m_typedPage = typedPage;
}

void BookNumbering::startReport(double pagesPerBook, double firstPageOfNewBook)
{
    livro = 0;
    folha = 0;
    folha_inicio_rel = m_typedPage;
    numero_pagina_livro_entrada = pagesPerBook;
    pagina_inicial_livro_entrada = firstPageOfNewBook;
}

void BookNumbering::rollOver()
{
    const double N = numero_pagina_livro_entrada;
    const double P = pagina_inicial_livro_entrada;
    // Both tests read the page number computed for this page, before either changes it. With
    // the terms printed, the volume's last sheet is its closing term's.
    const double lastBookPage = closingTermTakesLastSheet ? N - 1 : N;
    const bool pastTheEnd = folha > lastBookPage && N != 0;
    if (pastTheEnd && P == 2)
        livro = livro + 1;
    if (pastTheEnd && (P == 2 || (P > 2 && folha < P))) {
        // The offset moves so that this page prints P and the next P + 1. The page computed here
        // is N + 1 in a book that filled up page by page (a move of P - N - 1); a first page typed
        // further past N must not make the pages after it jump by the difference.
        folha_inicio_rel = folha_inicio_rel + P - folha;
        folha = P;
    }
}

void BookNumbering::checkBounds(int absolutePage) const
{
    if (livro <= MaxNumber && folha <= MaxNumber)
        return;
    throw Error(QStringLiteral("A página %1 seria numerada livro %2, folha %3: os números de livro "
                               "e de folha vão até %4 (nove dígitos).")
                    .arg(QString::number(absolutePage),
                         formatted(livro),
                         formatted(folha),
                         formatted(MaxNumber)));
}

void BookNumbering::numberPage(int absolutePage)
{
    if (livro == 0)
        livro = livro_rel;
    folha = (absolutePage - 1) + folha_inicio_rel;
    rollOver();
    checkBounds(absolutePage);
}

void BookNumbering::numberOnlyPage()
{
    if (livro == 0)
        livro = livro_rel;
    folha = folha_inicio_rel;
    rollOver();
    checkBounds(1);
}

std::pair<double, double> BookNumbering::firstPage(double typedBook,
                                                   double typedPage,
                                                   double pagesPerBook,
                                                   double firstPageOfNewBook,
                                                   bool withTerms)
{
    BookNumbering numbering;
    numbering.closingTermTakesLastSheet = withTerms;
    numbering.startRun(typedBook, typedPage);
    numbering.startReport(pagesPerBook, firstPageOfNewBook);
    if (numbering.livro == 0)
        numbering.livro = numbering.livro_rel;
    numbering.folha = numbering.folha_inicio_rel;
    numbering.rollOver();
    return { numbering.livro, numbering.folha };
}

QString BookNumbering::typedPageMoved(double typedBook,
                                      double typedPage,
                                      double pagesPerBook,
                                      double firstPageOfNewBook,
                                      bool withTerms)
{
    const auto [book, page]
        = firstPage(typedBook, typedPage, pagesPerBook, firstPageOfNewBook, withTerms);
    if (book == typedBook && page == typedPage)
        return QString();
    return QStringLiteral("A folha inicial %1 passa da última folha do livro (%2): a impressão "
                          "começa no livro %3, folha %4.")
        .arg(formatted(typedPage),
             formatted(withTerms ? pagesPerBook - 1 : pagesPerBook),
             formatted(book),
             formatted(page));
}

QString BookNumbering::formatted(double number)
{
    return FormatFloat(QStringLiteral("###,000"), number);
}

} // namespace koral

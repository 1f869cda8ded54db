#include "booknumbering.h"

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

void BookNumbering::numberPage(int absolutePage)
{
    if (livro == 0)
        livro = livro_rel;
    folha = (absolutePage - 1) + folha_inicio_rel;
    rollOver();
}

void BookNumbering::numberOnlyPage()
{
    if (livro == 0)
        livro = livro_rel;
    folha = folha_inicio_rel;
    rollOver();
}

QString BookNumbering::formatted(double number)
{
    return FormatFloat(QStringLiteral("###,000"), number);
}

} // namespace koral

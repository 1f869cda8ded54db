#pragma once

#include <QString>

namespace koral {

// The book and page numbers of a fiscal book's pages. A book closes after its configured last
// page N and, when new books start at page P = 2, the next page is page 2 of the next book; the
// page offset moves so that the pages after it go on 3, 4, ... N = 0 means books never close. A
// first page typed past N opens the next book the same way.
class BookNumbering
{
public:
    // The configuration: pages per book (N) and the first page of a new book (P).
    double numero_pagina_livro_entrada = 0;
    double pagina_inicial_livro_entrada = 0;
    // The numbers on the page being made; 0 before the first page.
    double livro = 0;
    double folha = 0;
    // The page offset: the typed first page, moved at each rollover.
    double folha_inicio_rel = 0;
    // The typed book.
    double livro_rel = 0;
    // Set while the volumes' terms are printed among the pages: the closing term takes a
    // volume's last sheet N, so that the book's pages of a volume end at N - 1.
    bool closingTermTakesLastSheet = false;

    // What a run sets before its report starts: the typed book and first page.
    void startRun(double typedBook, double typedPage);
    // At each generation of a report: the numbers start again from the typed book and page, with
    // the configuration read now, so that printing what the preview showed numbers it the same.
    void startReport(double pagesPerBook, double firstPageOfNewBook);
    // The numbers of the page of this absolute number (from 1, over every page of the output).
    void numberPage(int absolutePage);
    // The numbers of the no-movement page, the only page of its report.
    void numberOnlyPage();

    // "###,000": at least three digits, thousands separated.
    static QString formatted(double number);
    QString bookLabel() const { return formatted(livro); }
    QString pageLabel() const { return QStringLiteral("Folha: ") + formatted(folha); }

private:
    void rollOver();
    double m_typedPage = 0;
};

} // namespace koral

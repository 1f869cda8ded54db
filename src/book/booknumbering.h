#pragma once

#include <QString>

#include <utility>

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

    // The largest book or page number: nine digits. A page that would be numbered past it stops
    // the run (koral::Error) before it is printed.
    static constexpr double MaxNumber = 999'999'999;

    // The book and page the first page of a run typed at the book and page prints, under the
    // configuration: a page typed past the book's last page opens the next book. With the terms
    // printed, the book's last page is the one before the closing term's sheet.
    static std::pair<double, double> firstPage(double typedBook,
                                               double typedPage,
                                               double pagesPerBook,
                                               double firstPageOfNewBook,
                                               bool withTerms = false);
    // What the user is told when the run's first page is not the page typed, because the typed
    // page lies past the book's last page (see firstPage); empty when it is the page typed.
    static QString typedPageMoved(double typedBook,
                                  double typedPage,
                                  double pagesPerBook,
                                  double firstPageOfNewBook,
                                  bool withTerms = false);

    // Book and page numbers: "###,000", at least three digits, thousands separated ("007",
    // "1.250").
    static QString formatted(double number);
    QString bookLabel() const { return formatted(livro); }
    QString pageLabel() const { return QStringLiteral("Folha: ") + formatted(folha); }

private:
    void rollOver();
    // Refuses numbers past the largest.
    void checkBounds(int absolutePage) const;
    double m_typedPage = 0;
};

} // namespace koral

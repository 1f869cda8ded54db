#pragma once

#include "engine/layout.h"

#include <QDate>
#include <QList>
#include <QString>

#include <memory>

namespace koral {

// Everything the opening or the closing term of a volume of the entries book states.
struct TermContent
{
    enum class Kind { Opening, Closing };
    Kind kind = Kind::Opening;
    // False when the company pays no IPI: its book is the model P1/A.
    bool paysIpi = true;
    int book = 0; // the volume's number
    int pageCount = 0;
    int firstPage = 0;
    int lastPage = 0;
    // The term's own sheet of the volume, printed at its top: 1 for the opening term, the last
    // for the closing term; 0 prints none.
    int sheet = 0;
    // The period whose entries the closed volume holds, named by the closing term when known.
    QDate periodFirst;
    QDate periodLast;
    // The official run that closed the volume and the code that finds its record.
    qint64 officialRun = 0;
    QString verificationCode;

    // The establishment the book belongs to.
    QString companyName;
    QString taxId; // 14 digits a CNPJ, 11 a CPF, with or without punctuation
    QString stateRegistration;
    QString address;
    QString city;
    QString state;
    QString postalCode; // 8 digits, with or without the dash
    QString nire; // the commercial registry's number, and the day it was registered
    QDate nireDate;

    // Where and when the term is signed, and by whom.
    QString place;
    QDate signedOn;
    QString responsibleName;
    QString responsibleCpf;
    QString accountantName;
    QString accountantCrc;
};

// "Registro de Entradas – Modelo P1", or "Modelo P1/A" for a company that pays no IPI.
QString entriesBookName(bool paysIpi);

// "15 de dezembro de 2026"; the first day of a month is written "1º".
QString longDate(const QDate &date);

// The term's statutory paragraph: how many pages the volume has, how they are numbered, what the
// book is for and which book it is. A volume of one page says so in the singular.
QString termStatement(const TermContent &content);

// The term's entry in a document outline: "Termo de Abertura – Livro 001".
QString termOutline(const TermContent &content);

// The term as a one-page report: A4 portrait in a frame, the title, the statutory paragraph, the
// establishment, the place and date and the two signatures. Long values wrap, and take a smaller
// font when they must, so that nothing is cut. Throws koral::Error naming what is wrong when the
// content cannot make a true term (numbers that do not agree, a CNPJ or CPF of the wrong length,
// no signing date) or does not fit on its page.
std::unique_ptr<Report> buildTermReport(const TermContent &content);

// The term's page(s), laid out by the report engine.
QList<Page> termPages(const TermContent &content);

} // namespace koral

#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace koraltest {

// A small book made for the cases of a run, in March 2026 (books of 500 pages, a new book from
// page 2):
// - companies 10 and 11 share CNPJ, registration, person type and state (SP): one entry of the
//   company list, "10,11"; 10 pays IPI ("1"), 11 does not; 12 (RJ) has incide_ipi null and 13
//   (MG) "0"; 14 is not the user's to see.
// - company 10: document 1001 (electronic, issuer SP, three lines of CFOP 1102, two at 18 % and
//   one at 12 %, no IPI); 1002 (paper, issuer RJ, CFOP 2102, category 2, with IPI); 1003
//   (cancelled, issuer SP, lines of CFOP 1102 category 1 and 1556 category 2); voided ranges
//   2001 to 2003 (series 1) and 2010 alone (series 2); a range of the freight series, one
//   without protocol and one in April, none of which belong in the book; a document in April.
// - company 11: document 1004 (issuer MG, CFOP 2403, ICMS-ST).
// - operation natures: 1102 (twice, as 1102.00 and 1102.01) and 2102 active entries, 1556 an
//   inactive entry, 5102 an exit; categories 1 and 2.
// - company 12: document 5001 with an IPI line; company 13: document 6001; company 14: 7001.
// - companies 20 (SP, pays IPI) and 21 share CNPJ and registration, but 21's CNPJ ends in a
//   blank: one entry of the company list, "20,21". Company 20: document 3001 (issuer SP, CFOP
//   1102, every figure) and 3002 (cancelled, issuer RS, CFOP 2102, every figure, two lines);
//   company 21: 3003 (denied, issuer MG, CFOP 2403, every figure), 3004 (no issuer state, CFOP
//   3102, every figure) and the voided range 3901 to 3902 on March 1st, the group's first row.
void fillBookCases(QSqlDatabase database);

// The accounting values of company 10's group in March: the cancelled document counts nowhere.
inline constexpr double BookCasesAccountingTotal = 180 + 200 + 40;

} // namespace koraltest

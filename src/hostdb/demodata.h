#pragma once

#include <QSqlDatabase>
#include <QString>

namespace koral {

struct DemoOptions
{
    int documents = 300;
    quint64 seed = 1;
    // The documents are issued over the first this many months of 2026 (1 to 6): one month
    // makes a month's book as large as the set allows.
    int months = 6;
    // A firm's clients instead of the six companies: this many companies, each with its usual
    // number of documents a month (the document count is then theirs, not `documents`).
    int companies = 0;
};

// Fills a freshly created host database with a deterministic, realistic data set: companies
// (a group of two codes sharing one CNPJ, another state, one without IPI, a rural producer by
// CPF, one the user may not see), suppliers, the entry CFOPs, categories, six months of entry
// documents (NF-e, paper invoices, CT-e; several lines, rates, IPI, ICMS-ST, rate difference;
// cancelled and denied ones), voided number ranges, the book configuration and the data the
// book's terms state of every company (address, commercial registry, who signs).
// The same options give the same rows on every engine.
//
// With a company count it is an accounting firm's clients instead: companies of many states and
// trades, most of them small (a median of about 30 documents a month, a long tail to about 2 000,
// a few without any), some branches of one CNPJ root, a few establishments kept under two codes;
// the same suppliers and reference tables; term data for every company, signed by one of the
// firm's few accountants.
class DemoData
{
public:
    // Throws koral::Error for a document count below 1 or above 10 000 000, or months outside 1..6.
    // Also for a company count above MaxCompanies.
    static void validate(const DemoOptions &options);
    // Answers the number of documents written.
    static qint64 fill(QSqlDatabase &database, const DemoOptions &options);

    static constexpr int MaxCompanies = 100'000;

    // The company codes of the data set.
    enum Company {
        GroupHead = 1, // with GroupBranch: one CNPJ, one registration, one state (SP)
        GroupBranch = 2,
        OtherState = 3, // GO
        WithoutIpi = 4, // RJ, INCIDE_IPI 0
        RuralProducer = 5, // PR, person type F, CPF
        NotPermitted = 6, // not in koral.empresas_permitidas
    };
};

} // namespace koral

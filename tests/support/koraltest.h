#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QTest>

namespace koraltest {

// The address of the PostgreSQL server that `./run test` starts, from KORAL_TEST_PG.
// Empty when there is none.
QString postgresAddress();

// True on CI, where a test that needs a server must fail rather than skip.
bool runningOnCi();

// The table of the filter lists (KORAL.CLAUSULA_IN) as the connection sees them, to read or write
// them by hand: the session's view on PostgreSQL; on SQLite the connection's own temporary table,
// made here when the connection has written no list yet (so another connection's lists are not
// there to see).
QString filterListTable(const QSqlDatabase &database);

// Writes the term data (opening and closing terms of the book) of a company, all fields filled but
// the address, which is left out when blank.
void insertTermData(const QSqlDatabase &database,
                    int company,
                    const QString &address = QStringLiteral("Rua das Indústrias, 100"));

// What poppler's pdfsig says of each signature of a PDF, in the file's order: a list of its
// lines ("Signature Validation: Signature is Valid.", "Total document signed", ...) per signature.
QList<QStringList> pdfSignatures(const QString &pdf);

// Whether a reader we did not write, Apache PDFBox's PDF/A-1b validator (Debian's
// libpdfbox2-java, run with java), is there to check files.
bool pdfaValidatorFound();

// What the PDF/A-1b validator finds wrong in a PDF file, a line each, without repeats; empty when
// the file is a valid PDF/A-1b file.
QString pdfaProblems(const QString &pdf);

} // namespace koraltest

// Skips the current test when no PostgreSQL server was given, or fails it on CI.
#define KORAL_REQUIRE_POSTGRES() \
    do { \
        if (koraltest::postgresAddress().isEmpty()) { \
            if (koraltest::runningOnCi()) \
                QFAIL("KORAL_TEST_PG is not set: on CI every PostgreSQL test must run"); \
            QSKIP("KORAL_TEST_PG is not set: start the server with ./run test"); \
        } \
    } while (false)

// For tests run once per engine: the PostgreSQL row needs the server.
#define KORAL_REQUIRE_ENGINE(engine) \
    do { \
        if ((engine) == u"postgres") \
            KORAL_REQUIRE_POSTGRES(); \
    } while (false)

// Skips the current test when the PDF/A validator is missing, or fails it on CI.
#define KORAL_REQUIRE_PDFA_VALIDATOR() \
    do { \
        if (!koraltest::pdfaValidatorFound()) { \
            if (koraltest::runningOnCi()) \
                QFAIL("the PDF/A validator (libpdfbox2-java, java) is missing: ./run deps"); \
            QSKIP("the PDF/A validator (libpdfbox2-java, java) is missing: ./run deps"); \
        } \
    } while (false)

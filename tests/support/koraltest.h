#pragma once

#include <QString>
#include <QTest>

namespace koraltest {

// The address of the PostgreSQL server that `./run test` starts, from KORAL_TEST_PG.
// Empty when there is none.
QString postgresAddress();

// True on CI, where a test that needs a server must fail rather than skip.
bool runningOnCi();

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

#include "koraltest.h"

#include <QtGlobal>

namespace koraltest {

QString postgresAddress()
{
    return qEnvironmentVariable("KORAL_TEST_PG");
}

bool runningOnCi()
{
    return qEnvironmentVariable("CI").compare(u"true", Qt::CaseInsensitive) == 0;
}

} // namespace koraltest

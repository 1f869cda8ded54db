/*
 * Converts the message to UTF-8 once, in the constructor, so what() only hands out a pointer and
 * cannot fail.
 */
#include "error.h"

namespace koral {

Error::Error(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{ }

const char *Error::what() const noexcept
{
    return m_utf8.constData();
}

const char *SilentAbort::what() const noexcept
{
    return "Operation aborted";
}

void abortSilently()
{
    throw SilentAbort();
}

} // namespace koral

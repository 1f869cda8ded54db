#pragma once

#include <QString>

#include <exception>

namespace koral {

// A failure that carries the text the user is shown. Raised wherever something goes wrong;
// only the window system's guard and the entry points' callers catch it.
class Error : public std::exception
{
public:
    explicit Error(QString message);

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override;

private:
    QString m_message;
    QByteArray m_utf8;
};

// A failure because the connection to the database was closed or lost (the server ended the
// session, the network failed): what the session held on the server went with it, and nothing
// more can run on the connection.
class ConnectionLost : public Error
{
public:
    using Error::Error;
};

// Ends an action without any message: an input check has already told the user what was wrong.
class SilentAbort : public std::exception
{
public:
    const char *what() const noexcept override;
};

[[noreturn]] void abortSilently();

} // namespace koral

#pragma once

#include "db/connectionaddress.h"

#include <QString>
#include <QTextStream>

// The tool's own session on the host database, logged on with the deployment's password, and
// closed when this goes, also when opening it failed half way.
class ToolConnection
{
public:
    ToolConnection(const koral::ConnectionAddress &address, const QString &name);
    ~ToolConnection();
    ToolConnection(const ToolConnection &) = delete;
    ToolConnection &operator=(const ToolConnection &) = delete;

    const QString &name() const { return m_name; }

    // A process that prints many books keeps the session of the name open between them: a
    // connection of the name made while it is kept stays open when this object goes, and the
    // next one of the name and address takes it over instead of logging on again.
    static void keep(const QString &name);
    static void release(const QString &name);

private:
    void close();

    QString m_name;
    bool m_taken = false; // took over a kept session: not closed here
};

// Whether the open database lacks the book's own objects; when it does, says on err how to make
// them.
bool lacksLibraryObjects(const QString &connection,
                         const koral::ConnectionAddress &address,
                         QTextStream &err);

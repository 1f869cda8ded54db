/*
 * Serves a batch as a long-lived printing process: a password line comes first, then each request
 * line is decoded into a print command's arguments, run with its output caught in strings, and
 * answered with one encoded line. The encoder and the decoder mirror each other, so a field may
 * hold tabs and line ends while a raw line end still closes a message. The password is stored
 * before the first book, and the print session is kept from then until the loop ends.
 */
#include "bookserver.h"

#include "booksigner.h"
#include "interruption.h"
#include "printcommand.h"

#include <QFile>

#include <exception>
#include <unistd.h>

QByteArray encodedFields(const QStringList &fields)
{
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += '\t';
        // Going byte by byte is sound in UTF-8: the bytes of a multi-byte character are all above
        // 127 and can't match these cases. A field holding a, tab, b goes out as a, backslash, t,
        // b.
        for (const char c : fields.at(i).toUtf8()) {
            switch (c) {
            case '\\':
                line += "\\\\";
                break;
            case '\t':
                line += "\\t";
                break;
            case '\n':
                line += "\\n";
                break;
            case '\r':
                line += "\\r";
                break;
            default:
                line += c;
            }
        }
    }
    return line + '\n';
}

QStringList decodedFields(QByteArray line)
{
    // Raw line ends here belong to the message, since those inside a field arrive escaped.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    QStringList fields;
    QByteArray field;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '\t') {
            fields.append(QString::fromUtf8(field));
            // A backslash that ends the line has nothing to escape and is kept as it is.
            field.clear();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char next = line.at(++i);
            field += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            field += c;
        }
    }
    // The last field has no tab after it. An empty line therefore gives one empty field, not an
    // empty list.
    fields.append(QString::fromUtf8(field));
    return fields;
}

int bookServerCommand(const QStringList &words, QTextStream &out, QTextStream &)
{
    QFile input;
    QFile output;
    // Unbuffered, so that each answer leaves at once while the process goes on to wait for the
    // next book.
    if (!words.isEmpty() || !input.open(stdin, QIODevice::ReadOnly)
        || !output.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 1;
    out.flush();
    // The first line: the certificate's password, the same for every book.
    QByteArray password = input.readLine();
    if (!password.endsWith('\n'))
        return 1;
    setPassedPassword(decodedFields(password).value(0));

    keepPrintSession();
    // A signal between two books is kept for the next, which stops at once.
    const InterruptHandler interruptHandler;
    while (!interrupted) {
        const QByteArray line = input.readLine();
        // A line without its end means that the input closed, so a request cut short is not
        // printed.
        if (!line.endsWith('\n'))
            break;
        QString bookOut;
        QString bookErr;
        int code = 0;
        {
            // The streams live in this inner block because their destruction flushes them into the
            // strings, which are read just after it.
            QTextStream toOut(&bookOut);
            QTextStream toErr(&bookErr);
            try {
                code = printCommand(decodedFields(line), toOut, toErr);
            } catch (const std::exception &error) {
                toOut.flush();
                toErr << "livro-entradas: " << QString::fromUtf8(error.what()) << '\n';
                code = 1;
            }
        }
        output.write(encodedFields({ QString::number(code), bookOut, bookErr }));
    }
    releasePrintSession();
    return interrupted ? 1 : 0;
}

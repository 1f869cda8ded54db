#include "filedevices.h"

#include "base/error.h"
#include "db/outputtarget.h"
#include "pdfwriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koral {

namespace {

Error cannotWrite(const QString &path, const QString &why)
{
    return Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, why));
}

// The file a write replaces: a link keeps pointing where it did.
QString replacedFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

// The mode a new file gets from the process's umask. The umask is read from the kernel's status
// of the process rather than set and restored: the host's other threads may create files now.
mode_t newFileMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return 0666 & ~mode_t(mask);
            }
        }
    }
    return 0644;
}

} // namespace

// A file written under a temporary name in its target's folder and renamed over the target once
// complete, so that the target holds the old file or the whole new one, never a part. Writes are
// buffered here, and the first failed one is kept with the system's reason ("No space left on
// device"), which the devices report as soon as they look.
class OutputFile : public QIODevice
{
public:
    explicit OutputFile(const QString &path)
        : m_path(path)
        , m_target(replacedFile(path))
    {
        // The library's database is whatever "Data_Base" is attached to, when anything is.
        checkLibraryOutputTarget(path);
        const QFileInfo target(m_target);
        QByteArray pattern = QFile::encodeName(
            target.dir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd < 0)
            throw cannotWrite(path, qt_error_string(errno));
        m_temporary = QFile::decodeName(pattern);
        QIODevice::open(QIODevice::WriteOnly);
    }

    ~OutputFile() override { discard(); }

    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool isSequential() const override { return true; }
    QString temporaryPath() const { return m_temporary; }
    qint64 written() const { return m_written; }

    // Throws when a write has failed.
    void throwIfFailed() const
    {
        if (!m_failure.isEmpty())
            throw cannotWrite(m_path, m_failure);
    }

    // Hands what is buffered to the system; throws when that or an earlier write failed.
    void push()
    {
        pushBuffer();
        throwIfFailed();
    }

    void commit()
    {
        finish();
        publish();
    }

    // Whole and on disk, not yet under the target's name.
    void finish()
    {
        push();
        if (::fdatasync(m_fd) != 0)
            throw cannotWrite(m_path, qt_error_string(errno));
        m_digest = m_hash.result();
    }

    // The SHA-256 of the bytes written, once finished.
    QByteArray digest() const { return m_digest; }

    void publish()
    {
        struct stat old;
        const mode_t mode = ::stat(QFile::encodeName(m_target).constData(), &old) == 0
                                ? old.st_mode & 07777
                                : newFileMode();
        ::fchmod(m_fd, mode);
        QIODevice::close();
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            throw cannotWrite(m_path, qt_error_string(errno));
        // What the target is may have changed while the pages were made.
        checkOutputTarget(m_path);
        if (::rename(QFile::encodeName(m_temporary).constData(),
                     QFile::encodeName(m_target).constData())
            != 0)
            throw cannotWrite(m_path, qt_error_string(errno));
        m_temporary.clear();
    }

    void discard()
    {
        if (isOpen())
            QIODevice::close();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (!m_temporary.isEmpty())
            ::unlink(QFile::encodeName(m_temporary).constData());
        m_temporary.clear();
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }

    qint64 writeData(const char *data, qint64 size) override
    {
        if (!m_failure.isEmpty() || m_fd < 0)
            return -1;
        m_buffer.append(data, size);
        if (m_buffer.size() >= BufferSize && !pushBuffer())
            return -1;
        return size;
    }

private:
    static constexpr qsizetype BufferSize = 64 * 1024;

    bool pushBuffer()
    {
        qsizetype done = 0;
        while (m_failure.isEmpty() && done < m_buffer.size()) {
            const ssize_t n
                = ::write(m_fd, m_buffer.constData() + done, size_t(m_buffer.size() - done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno != EINTR)
                m_failure = qt_error_string(errno);
            else if (n == 0)
                m_failure = qt_error_string(EIO);
        }
        m_hash.addData(QByteArrayView(m_buffer.constData(), done));
        m_written += done;
        m_buffer.resize(0); // keeps its capacity for the next chunk
        return m_failure.isEmpty();
    }

    QString m_path;
    QString m_target;
    QString m_temporary;
    int m_fd = -1;
    QByteArray m_buffer;
    qint64 m_written = 0;
    QString m_failure;
    QCryptographicHash m_hash { QCryptographicHash::Sha256 };
    QByteArray m_digest;
};

PdfDevice::PdfDevice(const QString &path, const QString &title)
    : m_path(path)
    , m_title(title)
{ }

PdfDevice::~PdfDevice()
{
    abortReport();
}

void PdfDevice::beginReport(const QStringList &)
{
    abortReport();
    m_file = std::make_unique<OutputFile>(m_path);
    m_writer = std::make_unique<PdfWriter>(*m_file, m_title, QStringLiteral("Livro de Entradas"));
    m_pages = 0;
}

void PdfDevice::addPage(Page page)
{
    if (!m_writer)
        beginReport({});
    try {
        m_writer->addPage(page);
    } catch (const Error &error) {
        throw cannotWrite(m_path, error.message());
    }
    // The page is in the file now: a full disk stops the run here.
    m_file->push();
    ++m_pages;
}

void PdfDevice::endReport()
{
    if (!m_file)
        return;
    try {
        m_writer->finish();
    } catch (const Error &error) {
        throw cannotWrite(m_path, error.message());
    }
    m_writer.reset();
    if (m_publishLater) {
        m_file->finish();
        return;
    }
    m_file->commit();
    m_file.reset();
}

QByteArray PdfDevice::sha256() const
{
    return m_file ? m_file->digest().toHex() : QByteArray();
}

void PdfDevice::publish()
{
    if (!m_file)
        throw Error(QStringLiteral("%1: não há arquivo completo a gravar.").arg(m_path));
    m_file->publish();
    m_file.reset();
}

void PdfDevice::abortReport()
{
    m_writer.reset();
    m_file.reset();
}

TextFileDevice::TextFileDevice(const QString &path)
    : m_path(path)
{ }

TextFileDevice::~TextFileDevice()
{
    abortReport();
}

void TextFileDevice::beginReport(const QStringList &recordFields)
{
    abortReport();
    m_file = std::make_unique<OutputFile>(m_path);
    m_out = std::make_unique<QTextStream>(m_file.get());
    m_out->setEncoding(QStringConverter::Utf8);
    writeLine(recordFields);
}

void TextFileDevice::writeLine(const QStringList &values)
{
    QStringList clean;
    for (QString value : values) {
        value.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
        clean.append(value);
    }
    *m_out << clean.join(u'\t') << '\n';
    // The stream hands its buffer to the file every few kilobytes: a failed write shows here.
    m_file->throwIfFailed();
}

void TextFileDevice::addRecord(const QStringList &values)
{
    if (m_out)
        writeLine(values);
}

void TextFileDevice::endReport()
{
    if (!m_file)
        return;
    m_out->flush();
    m_out.reset();
    m_file->commit();
    m_file.reset();
}

void TextFileDevice::abortReport()
{
    m_out.reset();
    m_file.reset();
}

} // namespace koral

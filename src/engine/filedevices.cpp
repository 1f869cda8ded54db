#include "filedevices.h"

#include "base/error.h"
#include "db/outputtarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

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
        push();
        if (::fdatasync(m_fd) != 0)
            throw cannotWrite(m_path, qt_error_string(errno));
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
    m_writer = std::make_unique<QPdfWriter>(m_file.get());
    m_writer->setResolution(1200);
    m_writer->setTitle(m_title);
    m_writer->setCreator(QStringLiteral("Livro de Entradas"));
    m_writer->setPageMargins(QMarginsF(0, 0, 0, 0));
    m_outline.clear();
    m_pages = 0;
}

void PdfDevice::addPage(Page page)
{
    if (!m_writer)
        beginReport({});
    const QPageSize size(page.sizeMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    if (m_pages == 0) {
        m_writer->setPageSize(size);
        m_painter = std::make_unique<QPainter>();
        if (!m_painter->begin(m_writer.get()))
            throw cannotWrite(m_path, QStringLiteral("o PDF não pôde ser iniciado."));
    } else {
        m_writer->setPageSize(size);
        m_writer->newPage();
        // The page before is in the file now: a full disk stops the run here.
        m_file->push();
    }
    const QRect target = m_writer->pageLayout().paintRectPixels(m_writer->resolution());
    paintPage(page, *m_painter, QRectF(0, 0, target.width(), target.height()));
    if (!page.section.isEmpty())
        m_outline.append({ page.section, m_pages });
    if (!page.outline.isEmpty())
        m_outline.append({ page.outline, m_pages });
    ++m_pages;
}

void PdfDevice::endReport()
{
    if (!m_file)
        return;
    if (m_painter)
        m_painter->end();
    m_painter.reset();
    m_writer.reset();
    m_file->push();
    if (!m_outline.isEmpty())
        appendOutline();
    m_file->commit();
    m_file.reset();
}

void PdfDevice::abortReport()
{
    if (m_painter && m_painter->isActive())
        m_painter->end();
    m_painter.reset();
    m_writer.reset();
    m_file.reset();
    m_outline.clear();
}

namespace {

QByteArray pdfText(const QString &text)
{
    return QByteArray::fromStdString(
        QPDFObjectHandle::newUnicodeString(text.toStdString()).unparse());
}

QByteArray reference(int object, int generation = 0)
{
    return QByteArray::number(object) + ' ' + QByteArray::number(generation) + " R";
}

} // namespace

// The outline goes into an incremental update appended to the finished file: new outline
// objects, the catalog again with /Outlines and /PageMode /UseOutlines, and a cross-reference
// section for them that points back at the writer's own. Nothing the writer wrote is rewritten,
// so a book of thousands of pages costs only the reading of its page tree.
void PdfDevice::appendOutline()
{
    const QString temporary = m_file->temporaryPath();
    QByteArray update;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(temporary).constData());
        QPDFObjectHandle trailer = pdf.getTrailer();
        QPDFObjectHandle root = pdf.getRoot();
        const std::vector<QPDFObjectHandle> &pages = pdf.getAllPages();
        if (pdf.anyWarnings() || int(pages.size()) != m_pages)
            throw cannotWrite(m_path, QStringLiteral("o PDF gerado não pôde ser lido de volta."));

        // Where the writer's cross-reference section starts: the number after the last
        // "startxref".
        QFile file(temporary);
        if (!file.open(QIODevice::ReadOnly))
            throw cannotWrite(m_path, file.errorString());
        const qint64 tailSize = std::min<qint64>(file.size(), 1024);
        file.seek(file.size() - tailSize);
        const QByteArray tail = file.read(tailSize);
        const qsizetype at = tail.lastIndexOf("startxref");
        bool ok = false;
        const qint64 previous
            = at < 0 ? -1
                     : tail.mid(at + 9).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
        if (!ok || previous <= 0)
            throw cannotWrite(m_path, QStringLiteral("o PDF gerado não pôde ser lido de volta."));

        const qint64 base = m_file->written();
        const int firstNew = trailer.getKey("/Size").getIntValueAsInt();
        const int outlines = firstNew;
        const int entries = int(m_outline.size());
        QList<qint64> offsets; // of the new objects, from outlines on
        if (!tail.endsWith('\n'))
            update += '\n';
        offsets.append(base + update.size());
        update += QByteArray::number(outlines) + " 0 obj\n<< /Type /Outlines /First "
                  + reference(outlines + 1) + " /Last " + reference(outlines + entries) + " /Count "
                  + QByteArray::number(entries) + " >>\nendobj\n";
        for (int i = 0; i < entries; ++i) {
            const OutlineEntry &entry = m_outline.at(i);
            const QPDFObjGen page = pages.at(size_t(entry.page)).getObjGen();
            offsets.append(base + update.size());
            update += QByteArray::number(outlines + 1 + i) + " 0 obj\n<< /Title "
                      + pdfText(entry.title) + " /Parent " + reference(outlines);
            if (i > 0)
                update += " /Prev " + reference(outlines + i);
            if (i + 1 < entries)
                update += " /Next " + reference(outlines + 2 + i);
            update += " /Dest [" + reference(page.getObj(), page.getGen())
                      + " /XYZ null null null] >>\nendobj\n";
        }
        QPDFObjectHandle catalog = root.shallowCopy();
        catalog.removeKey("/Outlines");
        catalog.removeKey("/PageMode");
        QByteArray catalogText = QByteArray::fromStdString(catalog.unparse());
        catalogText = catalogText.chopped(2).trimmed(); // without the closing ">>"
        const QPDFObjGen rootId = root.getObjGen();
        const qint64 catalogOffset = base + update.size();
        update += QByteArray::number(rootId.getObj()) + ' ' + QByteArray::number(rootId.getGen())
                  + " obj\n" + catalogText + " /Outlines " + reference(outlines)
                  + " /PageMode /UseOutlines >>\nendobj\n";

        const qint64 xref = base + update.size();
        const auto entry = [](qint64 offset, int generation) -> QByteArray {
            return QByteArray::number(offset).rightJustified(10, '0') + ' '
                   + QByteArray::number(generation).rightJustified(5, '0') + " n \n";
        };
        update += "xref\n" + QByteArray::number(rootId.getObj()) + " 1\n"
                  + entry(catalogOffset, rootId.getGen()) + QByteArray::number(outlines) + ' '
                  + QByteArray::number(offsets.size()) + '\n';
        for (qint64 offset : std::as_const(offsets))
            update += entry(offset, 0);
        QPDFObjectHandle newTrailer = trailer.shallowCopy();
        newTrailer.removeKey("/XRefStm");
        newTrailer.replaceKey("/Size",
                              QPDFObjectHandle::newInteger(outlines + int(offsets.size())));
        newTrailer.replaceKey("/Prev", QPDFObjectHandle::newInteger(previous));
        update += "trailer\n" + QByteArray::fromStdString(newTrailer.unparse()) + "\nstartxref\n"
                  + QByteArray::number(xref) + "\n%%EOF\n";
    } catch (const Error &) {
        throw;
    } catch (const std::exception &error) {
        throw cannotWrite(m_path, QString::fromUtf8(error.what()));
    }
    m_file->write(update);
    m_file->push();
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

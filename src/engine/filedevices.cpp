#include "filedevices.h"

#include "base/error.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace koral {

namespace {

Error cannotWrite(const QString &path, const QString &why)
{
    return Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, why));
}

std::unique_ptr<QSaveFile> openForWriting(const QString &path)
{
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly))
        throw cannotWrite(path, file->errorString());
    return file;
}

} // namespace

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
    m_file = openForWriting(m_path);
    m_writer = std::make_unique<QPdfWriter>(m_file.get());
    m_writer->setResolution(1200);
    m_writer->setTitle(m_title);
    m_writer->setCreator(QStringLiteral("Livro de Entradas"));
    m_writer->setPageMargins(QMarginsF(0, 0, 0, 0));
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
    }
    const QRect target = m_writer->pageLayout().paintRectPixels(m_writer->resolution());
    paintPage(page, *m_painter, QRectF(0, 0, target.width(), target.height()));
    ++m_pages;
}

void PdfDevice::endReport()
{
    if (m_painter)
        m_painter->end();
    m_painter.reset();
    m_writer.reset();
    if (m_file && !m_file->commit())
        throw cannotWrite(m_path, m_file->errorString());
    m_file.reset();
}

void PdfDevice::abortReport()
{
    if (m_painter && m_painter->isActive())
        m_painter->end();
    m_painter.reset();
    m_writer.reset();
    if (m_file)
        m_file->cancelWriting();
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
    m_file = openForWriting(m_path);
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
    if (!m_file->commit())
        throw cannotWrite(m_path, m_file->errorString());
    m_file.reset();
}

void TextFileDevice::abortReport()
{
    m_out.reset();
    if (m_file)
        m_file->cancelWriting();
    m_file.reset();
}

} // namespace koral

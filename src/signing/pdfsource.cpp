/*
 * Gives PDF bytes by offset and length from memory or from an open file: a range that starts
 * outside the data gives empty bytes, and one that runs past the end is cut short.
 */
#include "pdfsource.h"

#include "base/error.h"

namespace koral {

QByteArray PdfBytes::read(qint64 offset, qint64 length)
{
    if (offset < 0 || offset >= m_bytes.size() || length <= 0)
        return {};
    return m_bytes.mid(offset, length);
}

PdfFileSource::PdfFileSource(const QString &path)
    : m_path(path)
    , m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível ler o arquivo %1: %2.")
                        .arg(path, m_file.errorString()));
    m_size = m_file.size();
}

QByteArray PdfFileSource::read(qint64 offset, qint64 length)
{
    if (offset < 0 || offset >= m_size || length <= 0)
        return {};
    if (!m_file.seek(offset))
        throw Error(QStringLiteral("Não foi possível ler o arquivo %1: %2.")
                        .arg(m_path, m_file.errorString()));
    const QByteArray bytes = m_file.read(std::min(length, m_size - offset));
    // The range was cut to the size taken at opening and is not empty here, so empty bytes mean a
    // failed read, not the end.
    if (bytes.isEmpty())
        throw Error(QStringLiteral("Não foi possível ler o arquivo %1: %2.")
                        .arg(m_path, m_file.errorString()));
    return bytes;
}

} // namespace koral

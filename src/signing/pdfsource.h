#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace koral {

// The bytes of a PDF, read where asked: a file is read in pieces, never whole, so that a book of
// any size is read in little memory.
class PdfSource
{
public:
    virtual ~PdfSource() = default;
    virtual qint64 size() const = 0;
    // Up to `length` bytes from `offset` (fewer at the end). Throws koral::Error when the bytes
    // cannot be read.
    virtual QByteArray read(qint64 offset, qint64 length) = 0;
    // Feeds the bytes from `offset` to `offset + length` to `sink` in pieces.
    template<typename Sink>
    void feed(qint64 offset, qint64 length, Sink &&sink)
    {
        constexpr qint64 Piece = 1 << 20;
        for (qint64 at = offset; at < offset + length;) {
            const QByteArray piece = read(at, std::min(Piece, offset + length - at));
            if (piece.isEmpty())
                break;
            sink(piece);
            at += piece.size();
        }
    }
};

// A PDF already in memory.
class PdfBytes : public PdfSource
{
public:
    explicit PdfBytes(const QByteArray &bytes)
        : m_bytes(bytes)
    { }
    qint64 size() const override { return m_bytes.size(); }
    QByteArray read(qint64 offset, qint64 length) override;

private:
    QByteArray m_bytes;
};

// A PDF file, read in pieces. Throws koral::Error naming the file when it cannot be opened.
class PdfFileSource : public PdfSource
{
public:
    explicit PdfFileSource(const QString &path);
    qint64 size() const override { return m_size; }
    QByteArray read(qint64 offset, qint64 length) override;

private:
    QString m_path;
    QFile m_file;
    qint64 m_size = 0;
};

} // namespace koral

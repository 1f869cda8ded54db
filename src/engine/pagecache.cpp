#include "pagecache.h"

#include "base/error.h"

#include <QDir>
#include <QHash>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace koral {

namespace {

// How a page is kept. Numbers are varints; a length in millimetres is most often a whole number
// of thousandths (positions add up from the layout's own figures) and takes two or three bytes,
// any other value its eight. Strings are UTF-8, and a string the page already has is the number
// of its first use. Fonts and colours are indexes in the cache's tables. Each command starts with
// a byte of its kind and of what it has as the command of its kind before it, which it leaves
// out: the texts of a row share their top, those of a column their size and font.
// zlib would halve the bytes again, but Qt's qCompress sets zlib up afresh for every page, and
// that cost as much as generating the page.
enum CommandTag : quint8 { TextTag, LineTag, RectTag, BorderedRectTag };
constexpr quint8 TagBits = 0x03;
// What a text shares with the text before it.
constexpr quint8 SameTop = 0x04;
constexpr quint8 SameWidth = 0x08;
constexpr quint8 SameHeight = 0x10;
constexpr quint8 SameFont = 0x20;
constexpr quint8 SameAlignment = 0x40;
constexpr quint8 SameTextColor = 0x80;
// What a line shares with the line before it, and with itself: a rule across or down the page
// leaves out the end's coordinate that its start has.
constexpr quint8 SameLineWeight = 0x04;
constexpr quint8 SameLineColor = 0x08;
constexpr quint8 Across = 0x10;
constexpr quint8 Down = 0x20;
// What a rectangle shares with the rectangle before it.
constexpr quint8 SameFill = 0x04;
constexpr quint8 SameRectWeight = 0x08;

constexpr double Thousandths = 1000;
// Beyond this a length is no page's, and its thousandths could overflow.
constexpr double LargestScaled = 1e12;

quint64 zigzag(qint64 value)
{
    return (quint64(value) << 1) ^ quint64(value >> 63);
}

qint64 unzigzag(quint64 value)
{
    return qint64(value >> 1) ^ -qint64(value & 1);
}

// A page uses a handful of fonts and colours, mostly the same one many times in a row.
template<typename T>
int intern(QList<T> &table, const T &value)
{
    for (qsizetype i = table.size() - 1; i >= 0; --i) {
        if (table.at(i) == value)
            return int(i);
    }
    table.append(value);
    return int(table.size() - 1);
}

// The commands of each kind as the one before them left them, the same on both sides.
struct Previous
{
    QRectF textRect;
    int font = -1;
    int alignment = -1;
    int textColor = -1;
    double lineWeight = 0;
    int lineColor = -1;
    int fill = -1;
    double rectWeight = 0;
};

class Writer
{
public:
    Writer(QByteArray &out, QList<FontSpec> &fonts, QList<QColor> &colors)
        : m_out(out)
        , m_fonts(fonts)
        , m_colors(colors)
    { }

    void page(const Page &page)
    {
        integer(page.absoluteNumber);
        number(page.sizeMm.width());
        number(page.sizeMm.height());
        string(page.outline);
        string(page.section);
        varint(quint64(page.commands.size()));
        for (const PageCommand &command : page.commands) {
            if (const auto *text = std::get_if<TextCommand>(&command))
                this->text(*text);
            else if (const auto *line = std::get_if<LineCommand>(&command))
                this->line(*line);
            else if (const auto *box = std::get_if<RectCommand>(&command))
                rect(*box);
        }
    }

private:
    void text(const TextCommand &text)
    {
        const int font = intern(m_fonts, text.font);
        const int alignment = text.alignment.toInt();
        const int color = intern(m_colors, text.color);
        const QRectF &rect = text.rect;
        const QRectF &before = m_previous.textRect;
        quint8 head = TextTag;
        head |= rect.y() == before.y() ? SameTop : 0;
        head |= rect.width() == before.width() ? SameWidth : 0;
        head |= rect.height() == before.height() ? SameHeight : 0;
        head |= font == m_previous.font ? SameFont : 0;
        head |= alignment == m_previous.alignment ? SameAlignment : 0;
        head |= color == m_previous.textColor ? SameTextColor : 0;
        byte(head);
        number(rect.x());
        if (!(head & SameTop))
            number(rect.y());
        if (!(head & SameWidth))
            number(rect.width());
        if (!(head & SameHeight))
            number(rect.height());
        if (!(head & SameFont))
            varint(quint64(font));
        if (!(head & SameAlignment))
            varint(quint64(alignment));
        if (!(head & SameTextColor))
            varint(quint64(color));
        string(text.text);
        m_previous.textRect = rect;
        m_previous.font = font;
        m_previous.alignment = alignment;
        m_previous.textColor = color;
    }

    void line(const LineCommand &line)
    {
        const int color = intern(m_colors, line.color);
        quint8 head = LineTag;
        head |= line.weightPoints == m_previous.lineWeight ? SameLineWeight : 0;
        head |= color == m_previous.lineColor ? SameLineColor : 0;
        head |= line.to.y() == line.from.y() ? Across : 0;
        head |= line.to.x() == line.from.x() ? Down : 0;
        byte(head);
        number(line.from.x());
        number(line.from.y());
        if (!(head & Down))
            number(line.to.x());
        if (!(head & Across))
            number(line.to.y());
        if (!(head & SameLineWeight))
            number(line.weightPoints);
        if (!(head & SameLineColor))
            varint(quint64(color));
        m_previous.lineWeight = line.weightPoints;
        m_previous.lineColor = color;
    }

    void rect(const RectCommand &box)
    {
        const int fill = intern(m_colors, box.fill);
        quint8 head = box.border ? BorderedRectTag : RectTag;
        head |= fill == m_previous.fill ? SameFill : 0;
        head |= box.weightPoints == m_previous.rectWeight ? SameRectWeight : 0;
        byte(head);
        number(box.rect.x());
        number(box.rect.y());
        number(box.rect.width());
        number(box.rect.height());
        if (!(head & SameFill))
            varint(quint64(fill));
        if (!(head & SameRectWeight))
            number(box.weightPoints);
        m_previous.fill = fill;
        m_previous.rectWeight = box.weightPoints;
    }

    void byte(quint8 value) { m_out.append(char(value)); }
    void varint(quint64 value)
    {
        while (value >= 0x80) {
            byte(quint8(value) | 0x80);
            value >>= 7;
        }
        byte(quint8(value));
    }
    void integer(qint64 value) { varint(zigzag(value)); }
    void number(double value)
    {
        // NaN fails the comparison and goes whole.
        if (std::abs(value) < LargestScaled) {
            const qint64 scaled = std::llround(value * Thousandths);
            if (double(scaled) / Thousandths == value) {
                varint(zigzag(scaled) << 1);
                return;
            }
        }
        byte(1);
        char raw[sizeof value];
        std::memcpy(raw, &value, sizeof value);
        m_out.append(raw, sizeof raw);
    }
    // Even: the length of a new string, which follows; odd: the number of one already written.
    void string(const QString &text)
    {
        const auto known = m_strings.constFind(text);
        if (known != m_strings.cend()) {
            varint(quint64(known.value()) << 1 | 1);
            return;
        }
        m_strings.insert(text, int(m_strings.size()));
        const QByteArray utf8 = text.toUtf8();
        varint(quint64(utf8.size()) << 1);
        m_out.append(utf8);
    }

    QByteArray &m_out;
    QList<FontSpec> &m_fonts;
    QList<QColor> &m_colors;
    QHash<QString, int> m_strings;
    Previous m_previous;
};

// Raised on bytes that cannot be a page; the cache turns it into the user's message.
struct Damaged
{
};

class Reader
{
public:
    Reader(const QByteArray &bytes, const QList<FontSpec> &fonts, const QList<QColor> &colors)
        : m_next(bytes.constData())
        , m_end(bytes.constData() + bytes.size())
        , m_fonts(fonts)
        , m_colors(colors)
    { }

    void page(Page &page)
    {
        page.absoluteNumber = int(integer());
        const double width = number();
        page.sizeMm = QSizeF(width, number());
        page.outline = string();
        page.section = string();
        const quint64 count = varint();
        // Every command takes two bytes at least.
        if (count > quint64(m_end - m_next))
            throw Damaged();
        page.commands.reserve(qsizetype(count));
        for (quint64 i = 0; i < count; ++i) {
            const quint8 head = byte();
            switch (head & TagBits) {
            case TextTag:
                page.commands.append(text(head));
                break;
            case LineTag:
                page.commands.append(line(head));
                break;
            default:
                page.commands.append(rect(head));
                break;
            }
        }
        if (m_next != m_end)
            throw Damaged();
    }

private:
    TextCommand text(quint8 head)
    {
        TextCommand text;
        const QRectF &before = m_previous.textRect;
        const double x = number();
        const double y = head & SameTop ? before.y() : number();
        const double width = head & SameWidth ? before.width() : number();
        const double height = head & SameHeight ? before.height() : number();
        text.rect = QRectF(x, y, width, height);
        if (!(head & SameFont))
            m_previous.font = index(m_fonts);
        if (!(head & SameAlignment))
            m_previous.alignment = int(varint());
        if (!(head & SameTextColor))
            m_previous.textColor = index(m_colors);
        if (m_previous.font < 0 || m_previous.alignment < 0 || m_previous.textColor < 0)
            throw Damaged();
        text.font = m_fonts.at(m_previous.font);
        text.alignment = Qt::Alignment::fromInt(m_previous.alignment);
        text.color = m_colors.at(m_previous.textColor);
        text.text = string();
        m_previous.textRect = text.rect;
        return text;
    }

    LineCommand line(quint8 head)
    {
        LineCommand line;
        const double fromX = number();
        const double fromY = number();
        line.from = QPointF(fromX, fromY);
        const double toX = head & Down ? fromX : number();
        const double toY = head & Across ? fromY : number();
        line.to = QPointF(toX, toY);
        if (!(head & SameLineWeight))
            m_previous.lineWeight = number();
        if (!(head & SameLineColor))
            m_previous.lineColor = index(m_colors);
        if (m_previous.lineColor < 0)
            throw Damaged();
        line.weightPoints = m_previous.lineWeight;
        line.color = m_colors.at(m_previous.lineColor);
        return line;
    }

    RectCommand rect(quint8 head)
    {
        RectCommand box;
        box.border = (head & TagBits) == BorderedRectTag;
        const double x = number();
        const double y = number();
        const double width = number();
        const double height = number();
        box.rect = QRectF(x, y, width, height);
        if (!(head & SameFill))
            m_previous.fill = index(m_colors);
        if (!(head & SameRectWeight))
            m_previous.rectWeight = number();
        if (m_previous.fill < 0)
            throw Damaged();
        box.fill = m_colors.at(m_previous.fill);
        box.weightPoints = m_previous.rectWeight;
        return box;
    }

    quint8 byte()
    {
        need(1);
        return quint8(*m_next++);
    }
    quint64 varint()
    {
        quint64 value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const quint8 part = byte();
            value |= quint64(part & 0x7f) << shift;
            if (!(part & 0x80))
                return value;
        }
        throw Damaged();
    }
    qint64 integer() { return unzigzag(varint()); }
    double number()
    {
        const quint64 head = varint();
        if (!(head & 1))
            return double(unzigzag(head >> 1)) / Thousandths;
        double value;
        need(sizeof value);
        std::memcpy(&value, m_next, sizeof value);
        m_next += sizeof value;
        return value;
    }
    QString string()
    {
        const quint64 head = varint();
        if (head & 1) {
            const quint64 known = head >> 1;
            if (known >= quint64(m_strings.size()))
                throw Damaged();
            return m_strings.at(qsizetype(known));
        }
        const quint64 size = head >> 1;
        need(size);
        m_strings.append(QString::fromUtf8(m_next, qsizetype(size)));
        m_next += size;
        return m_strings.constLast();
    }
    template<typename T>
    int index(const QList<T> &table)
    {
        const quint64 index = varint();
        if (index >= quint64(table.size()))
            throw Damaged();
        return int(index);
    }
    void need(quint64 bytes) const
    {
        if (quint64(m_end - m_next) < bytes)
            throw Damaged();
    }

    const char *m_next;
    const char *m_end;
    const QList<FontSpec> &m_fonts;
    const QList<QColor> &m_colors;
    QStringList m_strings;
    Previous m_previous;
};

// A write cut short is tried on, so that a full disk gives its own reason.
bool writeWhole(QFile &file, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

PageCache::PageCache() = default;

PageCache::~PageCache() = default;

void PageCache::clear()
{
    std::vector<StoredPage>().swap(m_pages);
    m_firstInMemory = 0;
    m_bytesInMemory = 0;
    m_file.reset(); // removes it
    m_fileSize = 0;
    m_fonts.clear();
    m_colors.clear();
    for (DecodedPage &decoded : m_decoded)
        decoded = DecodedPage();
}

void PageCache::addPage(Page page)
{
    StoredPage entry;
    entry.bytes.reserve(64 + page.commands.size() * 16);
    Writer(entry.bytes, m_fonts, m_colors).page(page);
    entry.bytes.squeeze();
    entry.size = int(entry.bytes.size());
    m_bytesInMemory += entry.size;
    m_pages.push_back(std::move(entry));
    if (m_bytesInMemory > m_memoryBound)
        moveToFile();
}

void PageCache::moveToFile()
{
    if (!m_file) {
        const QString folder = m_temporaryFolder.isEmpty() ? QDir::tempPath() : m_temporaryFolder;
        // Where the system can, the file has no name (asking for it would give it one), and goes
        // even if the process dies.
        auto file = std::make_unique<QTemporaryFile>(
            QDir(folder).filePath(QStringLiteral("koral-paginas-XXXXXX")));
        // Unbuffered: a write that fails says so at once, and nothing of it lingers to be
        // written later.
        if (!static_cast<QFile &>(*file).open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            throw Error(QStringLiteral("Não foi possível criar o arquivo temporário das páginas da "
                                       "visualização na pasta %1: %2")
                            .arg(QDir::toNativeSeparators(folder), file->errorString()));
        }
        m_file = std::move(file);
        m_fileFolder = QDir::toNativeSeparators(folder);
        m_fileSize = 0;
    }
    // Pages move only once all of them are written: a failed write leaves them in memory, and
    // the next one writes over what did reach the file.
    bool written = m_file->seek(m_fileSize);
    for (size_t i = size_t(m_firstInMemory); written && i < m_pages.size(); ++i)
        written = writeWhole(*m_file, m_pages[i].bytes);
    if (!written) {
        throw Error(QStringLiteral("Não foi possível gravar as páginas da visualização no arquivo "
                                   "temporário da pasta %1: %2")
                        .arg(m_fileFolder, m_file->errorString()));
    }
    for (size_t i = size_t(m_firstInMemory); i < m_pages.size(); ++i) {
        StoredPage &entry = m_pages[i];
        entry.offset = m_fileSize;
        m_fileSize += entry.size;
        entry.bytes = QByteArray();
    }
    m_firstInMemory = int(m_pages.size());
    m_bytesInMemory = 0;
}

QByteArray PageCache::readStored(int index) const
{
    const StoredPage &entry = m_pages[size_t(index)];
    if (index >= m_firstInMemory)
        return entry.bytes;
    QByteArray bytes;
    if (m_file->seek(entry.offset))
        bytes = m_file->read(entry.size);
    if (bytes.size() != entry.size) {
        throw Error(QStringLiteral("Não foi possível ler a página %1 da visualização do arquivo "
                                   "temporário da pasta %2: %3")
                        .arg(index + 1)
                        .arg(m_fileFolder, m_file->errorString()));
    }
    return bytes;
}

const Page &PageCache::page(int index) const
{
    Q_ASSERT(index >= 0 && index < pageCount());
    for (DecodedPage &decoded : m_decoded) {
        if (decoded.index == index) {
            decoded.lastUse = ++m_uses;
            return decoded.page;
        }
    }

    const QByteArray stored = readStored(index);
    DecodedPage &slot
        = *std::min_element(m_decoded.begin(), m_decoded.end(), [](const auto &a, const auto &b) {
              return a.lastUse < b.lastUse;
          });
    slot.index = -1; // until the page is whole
    Page &page = slot.page;
    page = Page();
    try {
        Reader(stored, m_fonts, m_colors).page(page);
    } catch (const Damaged &) {
        page = Page();
        throw Error(QStringLiteral("A página %1 da visualização está danificada no arquivo "
                                   "temporário da pasta %2.")
                        .arg(index + 1)
                        .arg(m_fileFolder));
    }
    slot.index = index;
    slot.lastUse = ++m_uses;
    return page;
}

} // namespace koral

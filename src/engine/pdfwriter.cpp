#include "pdfwriter.h"

#include "base/error.h"
#include "fonts.h"
#include "srgbprofile.h"
#include "textplacement.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QIODevice>
#include <QImage>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <hb-subset.h>
#include <hb.h>
#include <limits>
#include <vector>
#include <zlib.h>

namespace koral {

namespace {

constexpr double PointsPerMm = 72.0 / 25.4;
// Text is laid out at the resolution the layout measures it at, as the painter's PDF output
// lays it out: the same font sizes (whole pixels of it) and the same advances.
constexpr double TextDpi = 1200.0;
constexpr double PixelsPerPoint = TextDpi / 72.0;
// Books are kept for years, and a firm prints thousands. Measured on a book's pages (44 KB of
// drawing each): level 1 makes 9.4 KB of a page in 0.23 ms, level 5 7.1 KB in 0.6 ms, level 6
// 6.8 KB in 1 ms, level 9 6.7 KB in 3 ms. On the 4 420 pages of a 100 000-document month, level
// 5 writes 32 MB in about the time level 1 took for 43 MB; level 6 saves 5 % more for a writer
// that then holds the book back.
constexpr int CompressionLevel = 5;

// The fixed objects; the others are numbered as they are written.
constexpr int CatalogObject = 1;
constexpr int PagesObject = 2;
constexpr int ResourcesObject = 3;
constexpr int InfoObject = 4;
constexpr int FirstFreeObject = 5;

const QImage &textDevice()
{
    static const QImage image = [] {
        QImage device(1, 1, QImage::Format_ARGB32);
        const int dotsPerMeter = int(TextDpi / 0.0254 + 0.5);
        device.setDotsPerMeterX(dotsPerMeter);
        device.setDotsPerMeterY(dotsPerMeter);
        return device;
    }();
    return image;
}

// A PDF number: at most `decimals` decimals, no trailing zeros, no exponent. PDF/A-1 keeps real
// numbers within ±32767: a value beyond (a coordinate gone wild, not a number, an infinity) has
// no place on a page, and is refused.
void appendNumber(QByteArray &out, double value, int decimals = 3)
{
    constexpr double Largest = 32767;
    if (!std::isfinite(value) || std::abs(value) > Largest)
        throw Error(QStringLiteral("O PDF não pode conter o número %1: os números de um PDF/A "
                                   "ficam entre -32767 e 32767 (uma posição ou medida fora da "
                                   "página?).")
                        .arg(value));
    static constexpr long long scales[] = { 1, 10, 100, 1000, 10000, 100000, 1000000 };
    const long long scale = scales[decimals];
    long long scaled = std::llround(value * double(scale));
    char buffer[40];
    int n = 0;
    if (scaled < 0) {
        buffer[n++] = '-';
        scaled = -scaled;
    }
    long long integer = scaled / scale;
    long long fraction = scaled % scale;
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + integer % 10);
        integer /= 10;
    } while (integer);
    while (count)
        buffer[n++] = digits[--count];
    if (fraction) {
        int width = decimals;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --width;
        }
        buffer[n++] = '.';
        for (int i = width - 1; i >= 0; --i) {
            buffer[n + i] = char('0' + fraction % 10);
            fraction /= 10;
        }
        n += width;
    }
    out.append(buffer, n);
}

void appendHex4(QByteArray &out, uint value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const char digits[4] = {
        hex[(value >> 12) & 15], hex[(value >> 8) & 15], hex[(value >> 4) & 15], hex[value & 15]
    };
    out.append(digits, 4);
}

// A text string of the document (titles): plain ASCII as a literal, anything else as UTF-16
// with its byte order mark.
QByteArray textString(const QString &text)
{
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    QByteArray out;
    if (ascii) {
        out += '(';
        for (QChar c : text) {
            if (c == u'(' || c == u')' || c == u'\\')
                out += '\\';
            out += char(c.unicode());
        }
        out += ')';
        return out;
    }
    out += "<FEFF";
    for (QChar c : text)
        appendHex4(out, c.unicode());
    out += '>';
    return out;
}

QByteArray reference(int object)
{
    return QByteArray::number(object) + " 0 R";
}

// Characters the painter draws as nothing: controls and Unicode's default ignorables.
bool invisible(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0xad || c == 0x34f || c == 0x61c
           || (c >= 0x115f && c <= 0x1160) || (c >= 0x17b4 && c <= 0x17b5)
           || (c >= 0x180b && c <= 0x180f) || (c >= 0x200b && c <= 0x200f)
           || (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f) || c == 0x3164
           || (c >= 0xfe00 && c <= 0xfe0f) || c == 0xfeff || c == 0xffa0
           || (c >= 0xfff0 && c <= 0xfff8) || (c >= 0x1bca0 && c <= 0x1bca3)
           || (c >= 0x1d173 && c <= 0x1d17a) || (c >= 0xe0000 && c <= 0xe0fff);
}

quint16 u16(const char *data)
{
    return quint16((uchar(data[0]) << 8) | uchar(data[1]));
}

qint16 i16(const char *data)
{
    return qint16(u16(data));
}

class Deflater
{
public:
    Deflater()
    {
        m_stream.zalloc = nullptr;
        m_stream.zfree = nullptr;
        m_stream.opaque = nullptr;
        deflateInit(&m_stream, CompressionLevel);
    }
    ~Deflater() { deflateEnd(&m_stream); }
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    // The compressed data, valid until the next call.
    const QByteArray &compress(const char *data, qsizetype size)
    {
        deflateReset(&m_stream);
        m_out.resize(qsizetype(deflateBound(&m_stream, uLong(size))));
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        m_stream.avail_in = uInt(size);
        m_stream.next_out = reinterpret_cast<Bytef *>(m_out.data());
        m_stream.avail_out = uInt(m_out.size());
        deflate(&m_stream, Z_FINISH);
        m_out.resize(qsizetype(m_stream.total_out));
        return m_out;
    }

private:
    z_stream m_stream {};
    QByteArray m_out;
};

// A glyph as drawn: the face it comes from, its id there, and whether the character was found
// in no font (the primary face's .notdef is drawn, the character is carried as the text).
constexpr quint32 Unresolved = 0xffffffffu;
constexpr quint32 MissingFlag = 0x1000000u;

quint32 glyphEntry(int face, uint glyph)
{
    return (quint32(face) << 16) | (glyph & 0xffffu);
}
int entryFace(quint32 entry)
{
    return int((entry >> 16) & 0xffu);
}
uint entryGlyph(quint32 entry)
{
    return entry & 0xffffu;
}

// One font file as Qt resolved it, embedded once however many sizes draw with it.
struct Face
{
    Face() = default;
    Face(const Face &) = delete;
    Face &operator=(const Face &) = delete;
    ~Face()
    {
        hb_font_destroy(font);
        hb_face_destroy(face);
    }

    QString key;
    QRawFont raw;
    hb_face_t *face = nullptr;
    hb_font_t *font = nullptr;
    bool embeddable = false; // TrueType outlines
    int unitsPerEm = 1000;
    std::vector<int> advances; // font units
    std::vector<bool> used;
    std::vector<char32_t> unicodes; // the character each used glyph stands for; 0: none
    // The glyph entry of each character, resolved on first use of the face as a primary face.
    std::vector<quint32> characters;
    QHash<char32_t, quint32> astralCharacters;
    // The face's font dictionaries, one per size drawn with: each states the advances at its
    // size, so that glyphs need no adjustment to land where the painter puts them.
    struct Sized
    {
        double pixelSize;
        QByteArray name; // as a resource of the pages
        int object; // its Type0 font
    };
    std::vector<Sized> sized;
};

// A font spec as drawn: its primary face, its size, its faces' vertical metrics at that size.
struct FontUse
{
    FontSpec spec;
    QFont font; // resolved for the text resolution
    int primary = 0;
    double pixelSize = 0;
    std::vector<std::pair<double, double>>
        metrics; // per face: ascent, descent in pixels; <0: unknown
    std::vector<int> sized; // per face: its font dictionary of this size; -1 not yet known
};

// The rebuilt file of a face from the tables Qt reads: the face Qt draws with, whatever file
// or collection it came from.
hb_face_t *faceFromTables(const QRawFont &raw)
{
    static const char *const tags[] = { "head", "hhea", "hmtx", "maxp", "loca", "glyf", "cmap",
                                        "name", "OS/2", "post", "cvt ", "fpgm", "prep", "gasp" };
    hb_face_t *builder = hb_face_builder_create();
    for (const char *tag : tags) {
        const QByteArray table = raw.fontTable(tag);
        if (table.isEmpty())
            continue;
        hb_blob_t *blob = hb_blob_create(
            table.constData(), uint(table.size()), HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr);
        hb_face_builder_add_table(builder, HB_TAG(tag[0], tag[1], tag[2], tag[3]), blob);
        hb_blob_destroy(blob);
    }
    hb_blob_t *file = hb_face_reference_blob(builder);
    hb_face_destroy(builder);
    hb_face_t *face = hb_face_create(file, 0);
    hb_blob_destroy(file);
    return face;
}

QByteArray tableOf(hb_face_t *face, const char *tag)
{
    hb_blob_t *blob = hb_face_reference_table(face, HB_TAG(tag[0], tag[1], tag[2], tag[3]));
    unsigned int length = 0;
    const char *data = hb_blob_get_data(blob, &length);
    QByteArray table(data, qsizetype(length));
    hb_blob_destroy(blob);
    return table;
}

// Text for an XML element: UTF-8, with the five reserved characters escaped.
QByteArray xmlText(const QString &text)
{
    return text.toHtmlEscaped().replace(u'\'', QStringLiteral("&#39;")).toUtf8();
}

// The document's XMP metadata, stating PDF/A-1b and repeating the document information: the
// title, the keywords, the program, and the dates of the Info dictionary ("D:YYYYMMDDHHmmSSZ"
// there, ISO 8601 here).
QByteArray xmpPacket(const QString &title,
                     const QString &keywords,
                     const QString &creator,
                     const QDateTime &when)
{
    const QByteArray date = when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + 'Z';
    QByteArray xmp = "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                     "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                     "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                     "<rdf:Description rdf:about=\"\" "
                     "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                     "<dc:format>application/pdf</dc:format>\n";
    if (!title.isEmpty())
        xmp += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xmlText(title)
               + "</rdf:li></rdf:Alt></dc:title>\n";
    xmp += "</rdf:Description>\n"
           "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
           "<xmp:CreatorTool>"
           + xmlText(creator) + "</xmp:CreatorTool>\n<xmp:CreateDate>" + date
           + "</xmp:CreateDate>\n<xmp:ModifyDate>" + date
           + "</xmp:ModifyDate>\n</rdf:Description>\n"
             "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
             "<pdf:Producer>"
           + xmlText(creator) + "</pdf:Producer>\n";
    if (!keywords.isEmpty())
        xmp += "<pdf:Keywords>" + xmlText(keywords) + "</pdf:Keywords>\n";
    xmp += "</rdf:Description>\n"
           "<rdf:Description rdf:about=\"\" "
           "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
           "<pdfaid:part>1</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n"
           "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return xmp;
}

// The glyphs a TrueType subset holds: those with an outline in its loca table, besides the ones
// asked for (a composite glyph brings its parts).
std::vector<bool> glyphsHeld(hb_face_t *subset, std::vector<bool> held)
{
    const QByteArray head = tableOf(subset, "head");
    const QByteArray loca = tableOf(subset, "loca");
    if (head.size() < 54)
        return held;
    const bool longOffsets = u16(head.constData() + 50) != 0;
    const qsizetype entry = longOffsets ? 4 : 2;
    const qsizetype count = loca.size() / entry - 1;
    const auto offset = [&](qsizetype i) -> quint32 {
        const char *at = loca.constData() + i * entry;
        return longOffsets ? quint32(u16(at)) << 16 | u16(at + 2) : quint32(u16(at)) * 2;
    };
    if (count > qsizetype(held.size()))
        held.resize(size_t(count), false);
    for (qsizetype glyph = 0; glyph < count; ++glyph) {
        if (offset(glyph + 1) > offset(glyph))
            held[size_t(glyph)] = true;
    }
    return held;
}

// The drawing state a content stream has set, so that repeated settings are not written again.
struct GraphicsState
{
    QRgb fill = qRgb(0, 0, 0);
    QRgb stroke = qRgb(0, 0, 0);
    double lineWidth = 1;
    int font = -1; // the object of a font dictionary
    double fontSize = 0;
};

struct OutlineEntry
{
    QString title;
    int page; // from 0
};

} // namespace

class PdfWriter::Private
{
public:
    Private(QIODevice &output, const QString &title, const QString &creator)
        : m_output(output)
        , m_title(title)
        , m_creator(creator)
    {
        m_offsets.resize(FirstFreeObject, 0);
        write("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    }

    void addPage(const Page &page);
    void finish();

    QList<int> m_pageObjects;
    QString m_keywords;

private:
    void write(const QByteArray &data)
    {
        m_output.write(data);
        m_written += data.size();
    }
    int newObject()
    {
        m_offsets.push_back(0);
        return int(m_offsets.size()) - 1;
    }
    void beginObject(int object)
    {
        m_offsets[size_t(object)] = m_written;
        write(QByteArray::number(object) + " 0 obj\n");
    }
    void writeObject(int object, const QByteArray &body)
    {
        beginObject(object);
        write(body);
        write("\nendobj\n");
    }
    void writeStream(int object, const QByteArray &data, const QByteArray &extra = {})
    {
        const QByteArray &compressed = m_deflater.compress(data.constData(), data.size());
        beginObject(object);
        write("<< /Length " + QByteArray::number(compressed.size()) + " /Filter /FlateDecode"
              + extra + " >>\nstream\n");
        write(compressed);
        write("\nendstream\nendobj\n");
    }

    FontUse &fontUse(const FontSpec &spec);
    int faceIndex(const QRawFont &raw);
    quint32 resolve(FontUse &use, char32_t c);
    quint32 fallback(FontUse &use, char32_t c);
    const std::pair<double, double> &metrics(FontUse &use, int face);

    void drawText(const TextCommand &text);
    void drawLine(const LineCommand &line);
    void drawRect(const RectCommand &rect);
    QRectF toPixels(const QRectF &mm) const;
    void appendRect(const QRectF &rect);
    void beginText();
    void endText();
    void setFill(QRgb color);
    void setStroke(QRgb color);
    void setLineWidth(double width);
    void appendColor(QRgb color, const char *gray, const char *rgb);

    const Face::Sized &sizedFont(FontUse &use, int face);
    void writeFont(Face &face);

    QIODevice &m_output;
    QString m_title;
    QString m_creator;
    qint64 m_written = 0;
    std::vector<qint64> m_offsets; // by object number; 0 unused
    QList<OutlineEntry> m_outline;
    std::vector<std::unique_ptr<Face>> m_faces;
    std::vector<FontUse> m_uses;
    size_t m_lastUse = 0;
    Deflater m_deflater;

    // The page being written: the pixels of a millimetre of its layout, the pixels of a point of
    // its pens.
    double m_scaleX = 1;
    double m_scaleY = 1;
    double m_penScale = 1;
    QByteArray m_content;
    bool m_inText = false;
    // Where the text line drawn last in the text object starts (valid once one is drawn), so
    // that the next moves from there.
    bool m_lineSet = false;
    double m_lineX = 0;
    double m_lineY = 0;
    int m_fontCount = 0;
    GraphicsState m_state;
    std::vector<quint32> m_glyphs;
    std::vector<char32_t> m_characters;
};

FontUse &PdfWriter::Private::fontUse(const FontSpec &spec)
{
    if (m_lastUse < m_uses.size() && m_uses[m_lastUse].spec == spec)
        return m_uses[m_lastUse];
    for (size_t i = 0; i < m_uses.size(); ++i) {
        if (m_uses[i].spec == spec) {
            m_lastUse = i;
            return m_uses[i];
        }
    }
    FontUse use;
    use.spec = spec;
    use.font = QFont(deviceFont(spec), &textDevice());
    const QRawFont raw = QRawFont::fromFont(use.font);
    const int primary = raw.isValid() ? faceIndex(raw) : -1;
    if (primary < 0 || !m_faces[size_t(primary)]->embeddable)
        throw Error(QStringLiteral("a fonte %1 não pode ser incorporada ao PDF.").arg(spec.family));
    use.primary = primary;
    use.pixelSize = raw.pixelSize();
    m_uses.push_back(std::move(use));
    m_lastUse = m_uses.size() - 1;
    return m_uses.back();
}

int PdfWriter::Private::faceIndex(const QRawFont &raw)
{
    const QString key = raw.familyName() + u'|' + raw.styleName() + u'|'
                        + QString::number(raw.weight()) + u'|' + QString::number(raw.style());
    for (size_t i = 0; i < m_faces.size(); ++i) {
        if (m_faces[i]->key == key)
            return int(i);
    }
    // A text keeps the faces it draws with in 64 bits.
    if (m_faces.size() >= 64)
        return -1;
    auto face = std::make_unique<Face>();
    face->key = key;
    face->raw = raw;
    face->face = faceFromTables(raw);
    face->font = hb_font_create(face->face);
    face->unitsPerEm = int(hb_face_get_upem(face->face));
    const uint glyphCount = hb_face_get_glyph_count(face->face);
    face->embeddable = glyphCount > 0 && glyphCount <= 0x10000
                       && !tableOf(face->face, "glyf").isEmpty()
                       && !tableOf(face->face, "loca").isEmpty();
    if (face->embeddable) {
        std::vector<hb_codepoint_t> glyphs(glyphCount);
        std::vector<hb_position_t> advances(glyphCount);
        for (uint i = 0; i < glyphCount; ++i)
            glyphs[i] = i;
        hb_font_get_glyph_h_advances(face->font,
                                     glyphCount,
                                     glyphs.data(),
                                     sizeof(hb_codepoint_t),
                                     advances.data(),
                                     sizeof(hb_position_t));
        face->advances.assign(advances.begin(), advances.end());
        face->used.assign(glyphCount, false);
        face->unicodes.assign(glyphCount, 0);
    }
    m_faces.push_back(std::move(face));
    return int(m_faces.size()) - 1;
}

quint32 PdfWriter::Private::resolve(FontUse &use, char32_t c)
{
    Face &primary = *m_faces[size_t(use.primary)];
    if (c < 0x10000) {
        if (primary.characters.empty())
            primary.characters.assign(0x10000, Unresolved);
        if (primary.characters[c] != Unresolved)
            return primary.characters[c];
    } else if (const auto found = primary.astralCharacters.constFind(c);
               found != primary.astralCharacters.cend()) {
        return *found;
    }
    hb_codepoint_t glyph = 0;
    const quint32 entry = hb_font_get_nominal_glyph(primary.font, c, &glyph)
                              ? glyphEntry(use.primary, glyph)
                              : fallback(use, c);
    if (c < 0x10000)
        primary.characters[c] = entry;
    else
        primary.astralCharacters.insert(c, entry);
    return entry;
}

// A character the face lacks comes from the font Qt falls back to for it.
quint32 PdfWriter::Private::fallback(FontUse &use, char32_t c)
{
    QTextLayout layout(QString::fromUcs4(&c, 1), use.font, &textDevice());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    for (const QGlyphRun &run : runs) {
        const QList<quint32> glyphs = run.glyphIndexes();
        if (glyphs.size() != 1 || glyphs.first() == 0)
            continue;
        const int face = faceIndex(run.rawFont());
        if (face >= 0 && m_faces[size_t(face)]->embeddable
            && glyphs.first() < m_faces[size_t(face)]->advances.size())
            return glyphEntry(face, glyphs.first());
    }
    return glyphEntry(use.primary, 0) | MissingFlag;
}

const std::pair<double, double> &PdfWriter::Private::metrics(FontUse &use, int face)
{
    if (use.metrics.size() <= size_t(face))
        use.metrics.resize(size_t(face) + 1, { -1.0, -1.0 });
    std::pair<double, double> &metrics = use.metrics[size_t(face)];
    if (metrics.first < 0) {
        QRawFont raw = m_faces[size_t(face)]->raw;
        raw.setPixelSize(use.pixelSize);
        metrics = { raw.ascent(), raw.descent() };
    }
    return metrics;
}

void PdfWriter::Private::beginText()
{
    if (!m_inText) {
        m_content += "BT\n";
        m_inText = true;
        m_lineSet = false;
    }
}

void PdfWriter::Private::endText()
{
    if (m_inText) {
        m_content += "ET\n";
        m_inText = false;
    }
}

void PdfWriter::Private::appendColor(QRgb color, const char *gray, const char *rgb)
{
    const int r = qRed(color);
    const int g = qGreen(color);
    const int b = qBlue(color);
    if (r == g && g == b) {
        appendNumber(m_content, r / 255.0);
        m_content += gray;
        return;
    }
    appendNumber(m_content, r / 255.0);
    m_content += ' ';
    appendNumber(m_content, g / 255.0);
    m_content += ' ';
    appendNumber(m_content, b / 255.0);
    m_content += rgb;
}

void PdfWriter::Private::setFill(QRgb color)
{
    if (m_state.fill != color) {
        appendColor(color, " g\n", " rg\n");
        m_state.fill = color;
    }
}

void PdfWriter::Private::setStroke(QRgb color)
{
    if (m_state.stroke != color) {
        appendColor(color, " G\n", " RG\n");
        m_state.stroke = color;
    }
}

void PdfWriter::Private::setLineWidth(double width)
{
    if (m_state.lineWidth != width) {
        appendNumber(m_content, width);
        m_content += " w\n";
        m_state.lineWidth = width;
    }
}

void PdfWriter::Private::drawText(const TextCommand &text)
{
    if (text.text.isEmpty())
        return;
    FontUse &use = fontUse(text.font);

    // The glyphs and the line's extent. Advances are the font's at the pixel size, in whole
    // 64ths of a pixel as Qt adds them up.
    m_glyphs.clear();
    m_characters.clear();
    bool missing = false;
    qint64 advance = 0;
    quint64 facesUsed = 0;
    const QChar *chars = text.text.constData();
    const qsizetype length = text.text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = chars[i].unicode();
        char32_t c = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < length && chars[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, chars[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            c = 0xfffd;
        }
        // One line: the painter draws line breaks and tabs as spaces.
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
        if (invisible(c))
            continue;
        const quint32 entry = resolve(use, c);
        const Face &face = *m_faces[size_t(entryFace(entry))];
        advance += qint64(
            std::floor(face.advances[entryGlyph(entry)] * use.pixelSize * 64.0 / face.unitsPerEm));
        missing = missing || (entry & MissingFlag);
        facesUsed |= quint64(1) << (entryFace(entry) & 63);
        m_glyphs.push_back(entry & ~MissingFlag);
        m_characters.push_back(c);
    }
    if (m_glyphs.empty())
        return;

    TextExtent extent;
    extent.advance = advance / 64.0;
    for (int face = 0; facesUsed; ++face, facesUsed >>= 1) {
        if (facesUsed & 1) {
            const std::pair<double, double> &faceMetrics = metrics(use, face);
            extent.ascent = std::max(extent.ascent, faceMetrics.first);
            extent.descent = std::max(extent.descent, faceMetrics.second);
        }
    }
    const QRectF rect = toPixels(text.rect);
    const TextPlacement placement = placeText(rect, text.alignment, extent);
    // The line starts on a 64th of a pixel, the baseline an ascent below its top.
    const double x = std::trunc(placement.baseline.x() * 64) / 64;
    const double y = std::trunc((placement.baseline.y() - extent.ascent) * 64) / 64 + extent.ascent;

    GraphicsState saved;
    if (placement.clipped) {
        endText();
        saved = m_state;
        m_content += "q ";
        appendRect(rect);
        m_content += " re W n\n";
    }
    beginText();
    setFill(text.color.rgb());
    if (missing) {
        // The text extracts as written though a character of it is drawn as a box.
        m_content += "/Span << /ActualText <FEFF";
        for (char32_t c : m_characters) {
            if (QChar::requiresSurrogates(c)) {
                appendHex4(m_content, QChar::highSurrogate(c));
                appendHex4(m_content, QChar::lowSurrogate(c));
            } else {
                appendHex4(m_content, c);
            }
        }
        m_content += "> >> BDC\n";
    }
    if (m_lineSet) {
        // From the line before: the text space runs upwards.
        appendNumber(m_content, x - m_lineX, 6);
        m_content += ' ';
        appendNumber(m_content, m_lineY - y, 6);
        m_content += " Td\n";
    } else {
        // The pixel space runs downwards: glyphs are turned upright again.
        m_content += "1 0 0 -1 ";
        appendNumber(m_content, x, 6);
        m_content += ' ';
        appendNumber(m_content, y, 6);
        m_content += " Tm\n";
        m_lineSet = true;
    }
    m_lineX = x;
    m_lineY = y;
    size_t at = 0;
    while (at < m_glyphs.size()) {
        const int faceNumber = entryFace(m_glyphs[at]);
        Face &face = *m_faces[size_t(faceNumber)];
        const Face::Sized &font = sizedFont(use, faceNumber);
        if (m_state.font != font.object || m_state.fontSize != use.pixelSize) {
            m_content += '/';
            m_content += font.name;
            m_content += ' ';
            appendNumber(m_content, use.pixelSize);
            m_content += " Tf\n";
            m_state.font = font.object;
            m_state.fontSize = use.pixelSize;
        }
        m_content += '<';
        for (; at < m_glyphs.size() && entryFace(m_glyphs[at]) == faceNumber; ++at) {
            const uint glyph = entryGlyph(m_glyphs[at]);
            appendHex4(m_content, glyph);
            face.used[glyph] = true;
            if (face.unicodes[glyph] == 0 && glyph != 0)
                face.unicodes[glyph] = m_characters[at];
        }
        m_content += "> Tj\n";
    }
    if (missing)
        m_content += "EMC\n";
    if (placement.clipped) {
        endText();
        m_content += "Q\n";
        m_state = saved;
    }
}

void PdfWriter::Private::drawLine(const LineCommand &line)
{
    endText();
    setStroke(line.color.rgb());
    setLineWidth(line.weightPoints * m_penScale);
    appendNumber(m_content, line.from.x() * m_scaleX, 2);
    m_content += ' ';
    appendNumber(m_content, line.from.y() * m_scaleY, 2);
    m_content += " m ";
    appendNumber(m_content, line.to.x() * m_scaleX, 2);
    m_content += ' ';
    appendNumber(m_content, line.to.y() * m_scaleY, 2);
    m_content += " l S\n";
}

void PdfWriter::Private::drawRect(const RectCommand &box)
{
    endText();
    const QRectF rect = toPixels(box.rect).normalized();
    if (box.fill.isValid()) {
        setFill(box.fill.rgb());
        appendRect(rect);
        m_content += " re f\n";
    }
    if (box.border) {
        setStroke(qRgb(0, 0, 0));
        setLineWidth(box.weightPoints * m_penScale);
        appendRect(rect);
        m_content += " re S\n";
    }
}

QRectF PdfWriter::Private::toPixels(const QRectF &mm) const
{
    return QRectF(QPointF(mm.left() * m_scaleX, mm.top() * m_scaleY),
                  QPointF(mm.right() * m_scaleX, mm.bottom() * m_scaleY));
}

void PdfWriter::Private::appendRect(const QRectF &rect)
{
    appendNumber(m_content, rect.left(), 2);
    m_content += ' ';
    appendNumber(m_content, rect.top(), 2);
    m_content += ' ';
    appendNumber(m_content, rect.width(), 2);
    m_content += ' ';
    appendNumber(m_content, rect.height(), 2);
}

void PdfWriter::Private::addPage(const Page &page)
{
    // The page is drawn as the painter draws it on a PDF page: the page sized in whole points,
    // the layout spread over it in pixels of the text resolution, y downwards; so the glyphs land
    // where the painter puts them, to a 64th of a pixel.
    const double width = std::round(page.sizeMm.width() * PointsPerMm);
    const double height = std::round(page.sizeMm.height() * PointsPerMm);
    m_scaleX = page.sizeMm.width() > 0 ? std::round(width * PixelsPerPoint) / page.sizeMm.width()
                                       : PointsPerMm * PixelsPerPoint;
    m_scaleY = page.sizeMm.height() > 0 ? std::round(height * PixelsPerPoint) / page.sizeMm.height()
                                        : PointsPerMm * PixelsPerPoint;
    // Pen widths in points are scaled as the page is.
    m_penScale = m_scaleY / PointsPerMm;
    m_content.resize(0);
    m_inText = false;
    m_state = GraphicsState();
    m_content += "1 0 0 -1 0 ";
    appendNumber(m_content, height);
    m_content += " cm ";
    appendNumber(m_content, 1 / PixelsPerPoint, 6);
    m_content += " 0 0 ";
    appendNumber(m_content, 1 / PixelsPerPoint, 6);
    // Lines end flat at their ends, as the painter's pens draw them; frames are joined bevelled
    // at their corners, as a default pen joins them.
    m_content += " 0 0 cm 2 j\n";
    for (const PageCommand &command : page.commands) {
        if (const auto *text = std::get_if<TextCommand>(&command))
            drawText(*text);
        else if (const auto *line = std::get_if<LineCommand>(&command))
            drawLine(*line);
        else if (const auto *box = std::get_if<RectCommand>(&command))
            drawRect(*box);
    }
    endText();

    const int contents = newObject();
    writeStream(contents, m_content);
    const int pageObject = newObject();
    QByteArray body = "<< /Type /Page /Parent " + reference(PagesObject) + " /MediaBox [0 0 ";
    appendNumber(body, width);
    body += ' ';
    appendNumber(body, height);
    body += "] /Resources " + reference(ResourcesObject) + " /Contents " + reference(contents)
            + " >>";
    writeObject(pageObject, body);
    if (!page.section.isEmpty())
        m_outline.append({ page.section, int(m_pageObjects.size()) });
    if (!page.outline.isEmpty())
        m_outline.append({ page.outline, int(m_pageObjects.size()) });
    m_pageObjects.append(pageObject);
}

// The face's font dictionary at the use's size, made on first use.
const Face::Sized &PdfWriter::Private::sizedFont(FontUse &use, int faceNumber)
{
    if (use.sized.size() <= size_t(faceNumber))
        use.sized.resize(size_t(faceNumber) + 1, -1);
    int &index = use.sized[size_t(faceNumber)];
    Face &face = *m_faces[size_t(faceNumber)];
    if (index < 0) {
        for (size_t i = 0; i < face.sized.size() && index < 0; ++i) {
            if (face.sized[i].pixelSize == use.pixelSize)
                index = int(i);
        }
    }
    if (index < 0) {
        face.sized.push_back(
            { use.pixelSize, "F" + QByteArray::number(++m_fontCount), newObject() });
        index = int(face.sized.size()) - 1;
    }
    return face.sized[size_t(index)];
}

void PdfWriter::Private::writeFont(Face &face)
{
    std::vector<uint> glyphs;
    for (uint glyph = 0; glyph < face.used.size(); ++glyph) {
        if (face.used[glyph] || glyph == 0)
            glyphs.push_back(glyph);
    }

    unsigned int nameLength = 64;
    char name[64] = {};
    hb_ot_name_get_utf8(
        face.face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &nameLength, name);
    QByteArray postscriptName(name);
    postscriptName.replace(' ', "");
    if (postscriptName.isEmpty())
        postscriptName = face.raw.familyName().toLatin1().replace(' ', "");

    // The subset's tag comes from the glyphs it holds: the same glyphs, the same name.
    quint64 hash = 1469598103934665603ull;
    const auto mix = [&hash](uint value) {
        for (int i = 0; i < 4; ++i) {
            hash ^= (value >> (8 * i)) & 0xff;
            hash *= 1099511628211ull;
        }
    };
    for (char c : std::as_const(postscriptName))
        mix(uchar(c));
    for (uint glyph : glyphs)
        mix(glyph);
    QByteArray tag(6, 'A');
    for (int i = 0; i < 6; ++i) {
        tag[i] = char('A' + hash % 26);
        hash /= 26;
    }
    const QByteArray fontName = tag + '+' + postscriptName;

    // The subset keeps the glyph ids, so that the pages already written draw with it.
    hb_subset_input_t *input = hb_subset_input_create_or_fail();
    if (!input)
        throw Error(QStringLiteral("sem memória para a fonte %1.").arg(face.raw.familyName()));
    hb_set_t *glyphSet = hb_subset_input_glyph_set(input);
    hb_set_t *unicodeSet = hb_subset_input_unicode_set(input);
    for (uint glyph : glyphs) {
        hb_set_add(glyphSet, glyph);
        if (face.unicodes[glyph])
            hb_set_add(unicodeSet, face.unicodes[glyph]);
    }
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
    hb_face_t *subset = hb_subset_or_fail(face.face, input);
    hb_subset_input_destroy(input);
    if (!subset)
        throw Error(QStringLiteral("a fonte %1 não pôde ser incorporada ao PDF.")
                        .arg(face.raw.familyName()));
    hb_blob_t *blob = hb_face_reference_blob(subset);
    unsigned int subsetLength = 0;
    const char *subsetData = hb_blob_get_data(blob, &subsetLength);
    const QByteArray file(subsetData, qsizetype(subsetLength));
    hb_blob_destroy(blob);
    std::vector<bool> asked(face.used.size(), false);
    for (uint glyph : glyphs)
        asked[glyph] = true;
    const std::vector<bool> held = glyphsHeld(subset, std::move(asked));
    hb_face_destroy(subset);

    const double toThousandths = 1000.0 / face.unitsPerEm;
    const QByteArray head = tableOf(face.face, "head");
    const QByteArray hhea = tableOf(face.face, "hhea");
    const QByteArray os2 = tableOf(face.face, "OS/2");
    const QByteArray post = tableOf(face.face, "post");
    QByteArray bbox = "[0 0 1000 1000]";
    if (head.size() >= 54) {
        bbox = "[";
        for (int i = 0; i < 4; ++i) {
            if (i)
                bbox += ' ';
            appendNumber(bbox, i16(head.constData() + 36 + 2 * i) * toThousandths, 0);
        }
        bbox += ']';
    }
    // The vertical metrics Qt lays text out with: the OS/2 table's typographic ones when the
    // font asks for them, its Windows ones otherwise, the hhea table's without OS/2.
    double ascent = hhea.size() >= 8 ? i16(hhea.constData() + 4) * toThousandths : 800;
    double descent = hhea.size() >= 8 ? i16(hhea.constData() + 6) * toThousandths : -200;
    if (os2.size() >= 78) {
        const bool typographic = u16(os2.constData() + 62) & 0x80;
        const double typoAscent = i16(os2.constData() + 68);
        const double typoDescent = i16(os2.constData() + 70);
        const double winAscent = u16(os2.constData() + 74);
        const double winDescent = u16(os2.constData() + 76);
        if (typographic && (typoAscent != 0 || typoDescent != 0)) {
            ascent = typoAscent * toThousandths;
            descent = typoDescent * toThousandths;
        } else if (!typographic && (winAscent != 0 || winDescent != 0)) {
            ascent = winAscent * toThousandths;
            descent = -winDescent * toThousandths;
        }
    }
    const double capHeight = os2.size() >= 90 && u16(os2.constData()) >= 2
                                 ? i16(os2.constData() + 88) * toThousandths
                                 : ascent;
    const int weight = os2.size() >= 6 ? u16(os2.constData() + 4) : 400;
    double italicAngle = 0;
    bool fixedPitch = false;
    if (post.size() >= 16) {
        italicAngle = qint32((uchar(post[4]) << 24) | (uchar(post[5]) << 16) | (uchar(post[6]) << 8)
                             | uchar(post[7]))
                      / 65536.0;
        fixedPitch = (uchar(post[12]) | uchar(post[13]) | uchar(post[14]) | uchar(post[15])) != 0;
    }
    const int flags = 32 | (fixedPitch ? 1 : 0) | (italicAngle != 0 ? 64 : 0);

    const int fontFile = newObject();
    writeStream(fontFile, file, " /Length1 " + QByteArray::number(file.size()));

    const int descriptor = newObject();
    QByteArray body = "<< /Type /FontDescriptor /FontName /" + fontName + " /Flags "
                      + QByteArray::number(flags) + " /FontBBox " + bbox + " /ItalicAngle ";
    appendNumber(body, italicAngle, 2);
    body += " /Ascent ";
    appendNumber(body, ascent);
    body += " /Descent ";
    appendNumber(body, descent);
    body += " /CapHeight ";
    appendNumber(body, capHeight, 0);
    // The CIDs the subset holds (here the glyph ids), a bit each from the first byte's highest.
    QByteArray cidSet((held.size() + 7) / 8, '\0');
    for (size_t glyph = 0; glyph < held.size(); ++glyph) {
        if (held[glyph])
            cidSet[qsizetype(glyph / 8)]
                = char(uchar(cidSet[qsizetype(glyph / 8)]) | (0x80 >> (glyph % 8)));
    }
    const int cidSetObject = newObject();
    writeStream(cidSetObject, cidSet);
    body += " /StemV " + QByteArray::number(weight >= 600 ? 120 : 80) + " /FontFile2 "
            + reference(fontFile) + " /CIDSet " + reference(cidSetObject) + " >>";
    writeObject(descriptor, body);

    QByteArray map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<uint> mapped;
    for (uint glyph : glyphs) {
        if (face.unicodes[glyph])
            mapped.push_back(glyph);
    }
    for (size_t i = 0; i < mapped.size(); i += 100) {
        const size_t end = std::min(mapped.size(), i + 100);
        map += QByteArray::number(qulonglong(end - i)) + " beginbfchar\n";
        for (size_t j = i; j < end; ++j) {
            map += '<';
            appendHex4(map, mapped[j]);
            map += "> <";
            const char32_t c = face.unicodes[mapped[j]];
            if (QChar::requiresSurrogates(c)) {
                appendHex4(map, QChar::highSurrogate(c));
                appendHex4(map, QChar::lowSurrogate(c));
            } else {
                appendHex4(map, c);
            }
            map += ">\n";
        }
        map += "endbfchar\n";
    }
    map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    const int toUnicode = newObject();
    writeStream(toUnicode, map);

    // Per size, the used glyphs' widths as the painter advances them: each advance rounded down
    // to a 64th of a pixel at that size, in thousandths of an em (consecutive ids grouped). So
    // the text shows with no adjustment between glyphs and extracts with these widths.
    for (const Face::Sized &sized : face.sized) {
        QByteArray widths = "[";
        for (size_t i = 0; i < glyphs.size();) {
            widths += QByteArray::number(glyphs[i]) + " [";
            size_t j = i;
            do {
                if (j > i)
                    widths += ' ';
                const double advance = std::floor(face.advances[glyphs[j]] * sized.pixelSize
                                                  * 64.0 / face.unitsPerEm)
                                       / 64.0;
                appendNumber(widths, advance * 1000.0 / sized.pixelSize, 4);
                ++j;
            } while (j < glyphs.size() && glyphs[j] == glyphs[j - 1] + 1);
            widths += "]\n";
            i = j;
        }
        widths += ']';
        const int cidFont = newObject();
        writeObject(
            cidFont,
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + fontName
                + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                  " /FontDescriptor "
                + reference(descriptor) + " /CIDToGIDMap /Identity /W " + widths + " >>");
        writeObject(sized.object,
                    "<< /Type /Font /Subtype /Type0 /BaseFont /" + fontName
                        + " /Encoding /Identity-H /DescendantFonts [" + reference(cidFont)
                        + "] /ToUnicode " + reference(toUnicode) + " >>");
    }
}

void PdfWriter::Private::finish()
{
    // A document has a page, even an empty run's.
    if (m_pageObjects.isEmpty()) {
        Page blank;
        blank.sizeMm = QSizeF(210, 297);
        addPage(blank);
    }

    QByteArray fonts;
    for (const std::unique_ptr<Face> &face : m_faces) {
        if (face->sized.empty())
            continue;
        writeFont(*face);
        for (const Face::Sized &sized : face->sized)
            fonts += " /" + sized.name + ' ' + reference(sized.object);
    }
    writeObject(ResourcesObject, "<< /Font <<" + fonts + " >> >>");

    QByteArray kids;
    for (int i = 0; i < m_pageObjects.size(); ++i)
        kids += (i % 10 == 0 ? "\n" : " ") + reference(m_pageObjects.at(i));
    writeObject(PagesObject,
                "<< /Type /Pages /Count " + QByteArray::number(m_pageObjects.size()) + " /Kids ["
                    + kids + "\n] >>");

    QByteArray catalog = "<< /Type /Catalog /Pages " + reference(PagesObject);
    if (!m_outline.isEmpty()) {
        const int outlines = newObject();
        const int first = int(m_offsets.size());
        const int count = int(m_outline.size());
        for (int i = 0; i < count; ++i)
            newObject();
        writeObject(outlines,
                    "<< /Type /Outlines /First " + reference(first) + " /Last "
                        + reference(first + count - 1) + " /Count " + QByteArray::number(count)
                        + " >>");
        for (int i = 0; i < count; ++i) {
            const OutlineEntry &entry = m_outline.at(i);
            QByteArray item
                = "<< /Title " + textString(entry.title) + " /Parent " + reference(outlines);
            if (i > 0)
                item += " /Prev " + reference(first + i - 1);
            if (i + 1 < count)
                item += " /Next " + reference(first + i + 1);
            item += " /Dest [" + reference(m_pageObjects.at(entry.page))
                    + " /XYZ null null null] >>";
            writeObject(first + i, item);
        }
        catalog += " /Outlines " + reference(outlines) + " /PageMode /UseOutlines";
    }
    // PDF/A-1b: the colour profile the pages' device colours mean, and the metadata that states
    // the conformance, unfiltered as PDF/A wants it.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const int profile = newObject();
    writeStream(
        profile,
        QByteArray::fromRawData(reinterpret_cast<const char *>(SrgbProfile), SrgbProfileSize),
        " /N 3");
    const int metadata = newObject();
    const QByteArray xmp = xmpPacket(m_title, m_keywords, m_creator, now);
    beginObject(metadata);
    write("<< /Type /Metadata /Subtype /XML /Length " + QByteArray::number(xmp.size())
          + " >>\nstream\n" + xmp + "\nendstream\nendobj\n");
    catalog += " /Metadata " + reference(metadata)
               + " /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1"
                 " /OutputConditionIdentifier (sRGB IEC61966-2.1) /Info (sRGB IEC61966-2.1)"
                 " /DestOutputProfile "
               + reference(profile) + " >>]";
    writeObject(CatalogObject, catalog + " >>");

    const QByteArray date = "D:" + now.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + 'Z';
    QByteArray info = "<< ";
    if (!m_title.isEmpty())
        info += "/Title " + textString(m_title) + ' ';
    if (!m_keywords.isEmpty())
        info += "/Keywords " + textString(m_keywords) + ' ';
    writeObject(InfoObject,
                info + "/Creator " + textString(m_creator) + " /Producer " + textString(m_creator)
                    + " /CreationDate (" + date + ") /ModDate (" + date + ") >>");

    const qint64 xref = m_written;
    QByteArray table
        = "xref\n0 " + QByteArray::number(qulonglong(m_offsets.size())) + "\n0000000000 65535 f \n";
    for (size_t object = 1; object < m_offsets.size(); ++object)
        table += QByteArray::number(m_offsets[object]).rightJustified(10, '0') + " 00000 n \n";
    write(table);
    const QByteArray id = QCryptographicHash::hash(
                              QByteArray(m_title.toUtf8() + date + QByteArray::number(m_written)),
                              QCryptographicHash::Md5)
                              .toHex();
    write("trailer\n<< /Size " + QByteArray::number(qulonglong(m_offsets.size())) + " /Root "
          + reference(CatalogObject) + " /Info " + reference(InfoObject) + " /ID [<" + id + "> <"
          + id + ">] >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
}

PdfWriter::PdfWriter(QIODevice &output, const QString &title, const QString &creator)
    : d(std::make_unique<Private>(output, title, creator))
{ }

PdfWriter::~PdfWriter() = default;

void PdfWriter::setKeywords(const QString &keywords)
{
    d->m_keywords = keywords;
}

void PdfWriter::addPage(const Page &page)
{
    d->addPage(page);
}

void PdfWriter::finish()
{
    d->finish();
}

int PdfWriter::pageCount() const
{
    return int(d->m_pageObjects.size());
}

} // namespace koral

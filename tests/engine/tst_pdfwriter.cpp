// The PDF writer against the painter it replaces: the same pages drawn by paintPage on a
// QPdfWriter must read back the same, word by word, with the tools a person would use.

#include "base/error.h"
#include "engine/filedevices.h"
#include "engine/page.h"
#include "engine/pdfwriter.h"
#include "koraltest.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace koral;

namespace {

QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}

TextCommand text(const QRectF &rect,
                 const QString &value,
                 Qt::Alignment alignment,
                 FontSpec font = {},
                 QColor color = Qt::black)
{
    TextCommand command;
    command.rect = rect;
    command.text = value;
    command.alignment = alignment;
    command.font = font;
    command.color = color;
    return command;
}

// Two pages of a book's kinds of drawing: texts in every alignment and face, accented, in
// frames; a text wider than its box; coloured lines, a filled box; an outline and a section.
QList<Page> samplePages()
{
    Page first;
    first.absoluteNumber = 1;
    first.sizeMm = QSizeF(297, 210);
    first.outline = "Livro 001 Folha 002";
    const Qt::Alignment horizontal[] = { Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight };
    const Qt::Alignment vertical[] = { Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom };
    const FontSpec fonts[] = { FontSpec { "Arial", 8 },
                               FontSpec { "Arial", 10, true },
                               FontSpec { "Arial", 9, false, true },
                               FontSpec { "Arial", 12, true, true } };
    int row = 0;
    for (const FontSpec &font : fonts) {
        for (Qt::Alignment v : vertical) {
            for (int column = 0; column < 3; ++column) {
                const QRectF box(10 + column * 95, 10 + row * 15, 90, 12);
                first.commands.append(RectCommand { box, QColor(), true, 0.5 });
                first.commands.append(
                    text(box,
                         QString("Ação nº %1 – São Paulo, Ímã").arg(row * 3 + column),
                         horizontal[column] | v,
                         font));
            }
            ++row;
        }
    }
    first.commands.append(RectCommand { QRectF(10, 192, 277, 8), QColor(220, 220, 220), false });
    first.commands.append(
        text(QRectF(12, 192, 40, 8), "Total geral do período", Qt::AlignVCenter, FontSpec {}));
    first.commands.append(text(QRectF(200, 192, 85, 8),
                               "1.234.567,89",
                               Qt::AlignRight | Qt::AlignVCenter,
                               FontSpec { "Arial", 8, true },
                               QColor(0, 0, 160)));
    first.commands.append(LineCommand { QPointF(10, 201), QPointF(287, 201), 1.5, Qt::red });
    first.commands.append(LineCommand { QPointF(148.5, 5), QPointF(148.5, 190), 0.25 });

    Page second;
    second.absoluteNumber = 2;
    second.sizeMm = QSizeF(210, 297);
    second.section = "Demonstrativo de Entradas por UF";
    second.outline = "Livro 001 Folha 003";
    second.commands.append(text(QRectF(10, 10, 190, 8),
                                "Demonstrativo de Entradas por UF",
                                Qt::AlignHCenter,
                                FontSpec { "Arial", 12, true }));
    // Wider than its box: the painter clips it to the box.
    second.commands.append(text(QRectF(10, 30, 20, 4),
                                "Fornecedor de nome longo demais para a coluna",
                                Qt::AlignLeft,
                                FontSpec {}));
    second.commands.append(text(QRectF(10, 40, 60, 4), "  espaços à volta  ", Qt::AlignRight));
    second.commands.append(text(QRectF(10, 50, 60, 4), "ÀÉÎÕÜ çñ ºª §°", Qt::AlignLeft));
    return { first, second };
}

// The reference: the pages painted on a QPdfWriter as the engine painted its PDFs before.
void paintReference(const QList<Page> &pages, const QString &path)
{
    QPdfWriter writer(path);
    writer.setResolution(1200);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    for (int i = 0; i < pages.size(); ++i) {
        const Page &page = pages.at(i);
        writer.setPageSize(
            QPageSize(page.sizeMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
        if (i == 0)
            QVERIFY(painter.begin(&writer));
        else
            writer.newPage();
        const QRect target = writer.pageLayout().paintRectPixels(writer.resolution());
        paintPage(page, painter, QRectF(0, 0, target.width(), target.height()));
    }
    painter.end();
}

void writeWithDevice(const QList<Page> &pages, const QString &path)
{
    PdfDevice device(path, "Registro de Entradas – Teste");
    device.beginReport({});
    for (const Page &page : pages)
        device.addPage(page);
    device.endReport();
}

struct Word
{
    QString text;
    QRectF box;
};

QList<Word> words(const QString &path)
{
    static const QRegularExpression pattern("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" "
                                            "xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)<");
    QList<Word> found;
    const QString html = run("pdftotext", { "-bbox", path, "-" });
    for (const QRegularExpressionMatch &match : pattern.globalMatch(html)) {
        found.append(
            { match.captured(5),
              QRectF(QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()),
                     QPointF(match.captured(3).toDouble(), match.captured(4).toDouble())) });
    }
    return found;
}

} // namespace

class tst_PdfWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readsBackAsThePaintersPdf();
    void wordsLandWhereThePainterPutsThem();
    void cleanFileWithTaggedSubsets();
    void characterInNoFontStillExtracts();
    void isPdfA();
    void refusesNumbersOffThePage_data();
    void refusesNumbersOffThePage();

private:
    QTemporaryDir m_dir;
    QString m_written;
    QString m_painted;
};

void tst_PdfWriter::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_written = m_dir.filePath("escrito.pdf");
    m_painted = m_dir.filePath("pintado.pdf");
    const QList<Page> pages = samplePages();
    writeWithDevice(pages, m_written);
    paintReference(pages, m_painted);
}

void tst_PdfWriter::readsBackAsThePaintersPdf()
{
    const QString written = run("pdftotext", { "-layout", m_written, "-" });
    QVERIFY2(written.contains("Ação nº 0 – São Paulo, Ímã") && written.contains("ÀÉÎÕÜ çñ ºª §°"),
             qPrintable(written));
    QCOMPARE(written, run("pdftotext", { "-layout", m_painted, "-" }));
}

void tst_PdfWriter::wordsLandWhereThePainterPutsThem()
{
    // Every alignment, face and size: a word's box within a hundredth of a point of the
    // painter's, so that a page looks and extracts the same.
    const QList<Word> written = words(m_written);
    const QList<Word> painted = words(m_painted);
    QCOMPARE(written.size(), painted.size());
    QVERIFY(written.size() > 100);
    for (qsizetype i = 0; i < written.size(); ++i) {
        const Word &mine = written.at(i);
        const Word &theirs = painted.at(i);
        QCOMPARE(mine.text, theirs.text);
        const double off = std::max({ std::abs(mine.box.left() - theirs.box.left()),
                                      std::abs(mine.box.top() - theirs.box.top()),
                                      std::abs(mine.box.right() - theirs.box.right()),
                                      std::abs(mine.box.bottom() - theirs.box.bottom()) });
        QVERIFY2(off < 0.01, qPrintable(QString("%1: %2 pt off").arg(mine.text).arg(off)));
    }
}

void tst_PdfWriter::cleanFileWithTaggedSubsets()
{
    int status = -1;
    const QString check = run("qpdf", { "--check", m_written }, &status);
    QVERIFY2(status == 0, qPrintable(check));
    // One embedded subset per face drawn, named with its subset tag, whatever sizes it is drawn
    // at; each maps back to text.
    const QStringList fonts
        = run("pdffonts", { m_written }).split(u'\n', Qt::SkipEmptyParts).mid(2);
    QStringList names;
    for (const QString &font : fonts) {
        QVERIFY2(font.contains(QRegularExpression("CID TrueType\\s+Identity-H\\s+yes yes yes")),
                 qPrintable(font));
        names.append(font.section(u' ', 0, 0));
    }
    QStringList subsets = names;
    subsets.removeDuplicates();
    QCOMPARE(subsets.size(), 4);
    QStringList faces;
    for (const QString &name : std::as_const(names)) {
        QVERIFY2(name.contains(QRegularExpression("^[A-Z]{6}\\+")), qPrintable(name));
        faces.append(name.mid(7));
    }
    faces.sort();
    faces.removeDuplicates();
    QCOMPARE(faces,
             (QStringList { "LiberationSans",
                            "LiberationSans-Bold",
                            "LiberationSans-BoldItalic",
                            "LiberationSans-Italic" }));
}

void tst_PdfWriter::characterInNoFontStillExtracts()
{
    // A private-use character no font draws: the face's box is drawn, the text extracts whole.
    Page page;
    page.sizeMm = QSizeF(210, 297);
    const QString value = QString("Nota ") + QChar(0xe000) + QString(" fim");
    page.commands.append(text(QRectF(10, 10, 100, 5), value, Qt::AlignLeft));
    const QString path = m_dir.filePath("sem-fonte.pdf");
    writeWithDevice({ page }, path);
    QCOMPARE(run("pdftotext", { path, "-" }).trimmed(), value);
    int status = -1;
    run("qpdf", { "--check", path }, &status);
    QCOMPARE(status, 0);
}

// PDF/A-1b as a reader we did not write sees it: an output intent for the pages' colours, the
// metadata that states the conformance, and the glyphs each subset holds.
void tst_PdfWriter::isPdfA()
{
    KORAL_REQUIRE_PDFA_VALIDATOR();
    QCOMPARE(koraltest::pdfaProblems(m_written), QString());
}

void tst_PdfWriter::refusesNumbersOffThePage_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("position"); // millimetres
    QTest::addColumn<bool>("refused");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const char *kind : { "text", "line", "box" }) {
        QTest::addRow("%s at NaN", kind) << kind << nan << true;
        QTest::addRow("%s at infinity", kind) << kind << infinity << true;
        QTest::addRow("%s at minus infinity", kind) << kind << -infinity << true;
        QTest::addRow("%s at 1e300 mm", kind) << kind << 1e300 << true;
        // The pages are drawn in 1/1200 inch: 20 000 mm are 944 882 of those, 500 mm 23 622.
        QTest::addRow("%s at 20 000 mm", kind) << kind << 20000.0 << true;
        QTest::addRow("%s at 500 mm, off an A4 page but a PDF number", kind)
            << kind << 500.0 << false;
    }
}

// A value no PDF/A number can hold stops the file with a clear error, instead of writing what the
// conversion makes of it.
void tst_PdfWriter::refusesNumbersOffThePage()
{
    QFETCH(QString, kind);
    QFETCH(double, position);
    QFETCH(bool, refused);
    Page page;
    page.absoluteNumber = 1;
    page.sizeMm = QSizeF(210, 297);
    if (kind == u"text")
        page.commands.append(text(QRectF(position, 10, 50, 5), "Total", Qt::AlignLeft));
    else if (kind == u"line")
        page.commands.append(LineCommand { QPointF(10, 10), QPointF(10, position) });
    else
        page.commands.append(RectCommand { QRectF(10, position, 20, 5) });
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    koral::PdfWriter writer(output, "Livro", "Livro de Entradas");
    try {
        writer.addPage(page);
        writer.finish();
        QVERIFY2(!refused, "the writer took the number");
    } catch (const koral::Error &error) {
        QVERIFY2(refused, qPrintable(error.message()));
        QVERIFY2(error.message().contains("entre -32767 e 32767"), qPrintable(error.message()));
    }
}

QTEST_MAIN(tst_PdfWriter)
#include "tst_pdfwriter.moc"

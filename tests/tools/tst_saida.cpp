// What livro-entradas writes, end to end: a CFOP-filtered book whose rows add up to its totals,
// the files an output may not go to, and an official run killed before its file took its name.

#include "book/officialrun.h"
#include "bookfixture.h"
#include "db/database.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace bookfixture;

namespace {

const QDate March(2026, 3, 1);

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

class tst_Saida : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void cfopFilteredBookAddsUp_data();
    void cfopFilteredBookAddsUp();
    void lockFileIsNoTarget_data();
    void lockFileIsNoTarget();
    void fileLeftUnnamedIsSettled_data();
    void fileLeftUnnamedIsSettled();

private:
    QStringList printArguments(const QStringList &extra) const;

    std::unique_ptr<koraltest::HostFixture> m_fixture;
    std::unique_ptr<BookData> m_data;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void tst_Saida::init()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    m_fixture->createAsDataBase();
    m_data = std::make_unique<BookData>(m_fixture->open("fill"));
    m_folder = std::make_unique<QTemporaryDir>();
}

void tst_Saida::cleanup()
{
    m_data.reset();
    m_fixture.reset();
    m_folder.reset();
}

QStringList tst_Saida::printArguments(const QStringList &extra) const
{
    return QStringList { "imprimir",   "--db",  m_fixture->addressText(),
                         "--empresa",  "1",     "--inicio",
                         "01/03/2026", "--fim", "31/03/2026",
                         "--livro",    "1",     "--folha",
                         "2" }
           + extra;
}

void tst_Saida::cfopFilteredBookAddsUp_data()
{
    koraltest::addEngineRows();
}

// Document 1001 has lines of 1101, 1124 and 1401 (with IPI), 1002 one of 2101, 1003 one of
// 2401. The book of 1101 and 2101 shows 1001 with its 1101 line only and 1002: 300,00 of
// accounting value, 300,00 of ICMS base and 18,00 + 24,00 of ICMS, in the rows and the totals.
void tst_Saida::cfopFilteredBookAddsUp()
{
    m_data->document(1001,
                     March.addDays(1),
                     { { 1101, 100, 18, 100, 0 }, { 1124, 60, 12, 60, 0 }, { 1401, 30, 0, 0, 3 } });
    m_data->document(1002, March.addDays(2), { { 2101, 200, 12, 200, 0 } });
    m_data->document(1003, March.addDays(3), { { 2401, 70, 0, 0, 0 } });
    const QString pdf = m_folder->filePath("livro.pdf");
    const ToolRun printed = runTool(printArguments({ "--cfop", "1101,2101", "--pdf", pdf }));
    QVERIFY2(printed.exitCode == 0, qPrintable(printed.err));
    const QStringList pages = pagesOf(pdf);
    QCOMPARE(pages.size(), 1);
    const QString page = pages.first();
    // The rows: each document's value and its own lines.
    QVERIFY2(page.contains(QRegularExpression("1001.*\\b100,00\\b.*1101\\s+ICMS\\s+100,00\\s+18,"
                                              "00\\s+18,00")),
             qPrintable(page));
    QVERIFY2(page.contains(QRegularExpression("1002.*\\b200,00\\b.*2101\\s+ICMS\\s+200,00\\s+12,"
                                              "00\\s+24,00")),
             qPrintable(page));
    // No line of another CFOP, nor its figures (1124's 60,00 and 7,20; 1401's IPI of 3,00).
    for (const char *other : { "1124", "1401", "2401", "60,00", "7,20", "3,00" })
        QVERIFY2(!page.contains(QLatin1String(other)), other);
    // The totals are the rows' sums.
    QVERIFY2(
        page.contains(QRegularExpression("Total Notas\\s+2\\s+300,00\\s+ICMS\\s+300,00\\s+42,00")),
        qPrintable(page));

    const QString text = m_folder->filePath("livro.txt");
    const ToolRun written = runTool(printArguments({ "--cfop", "1101,2101", "--texto", text }));
    QVERIFY2(written.exitCode == 0, qPrintable(written.err));
    const QStringList lines = QString::fromUtf8(readFile(text)).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3); // the field names, then 1001 and 1002
    const qsizetype cfop = lines.first().split(u'\t').indexOf("CFOP");
    const qsizetype value = lines.first().split(u'\t').indexOf("VALOR_CONTABIL");
    QVERIFY(cfop >= 0 && value >= 0);
    QCOMPARE(lines.at(1).split(u'\t').at(cfop), "1101");
    QCOMPARE(lines.at(1).split(u'\t').at(value), "100,00");
    QCOMPARE(lines.at(2).split(u'\t').at(cfop), "2101");
    QCOMPARE(lines.at(2).split(u'\t').at(value), "200,00");
}

void tst_Saida::lockFileIsNoTarget_data()
{
    // A server keeps its locks to itself.
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << "sqlite";
}

// The official runs' lock file beside the koral schema's file, named directly or through a link
// in another folder: written over, it would drop the locks of the runs printing now.
void tst_Saida::lockFileIsNoTarget()
{
    m_data->document(1001, March.addDays(1));
    const QString lock = QDir(m_fixture->address().folder).filePath("koral.db.emissoes.lock");
    writeFile(lock, QByteArray());
    const QString link = m_folder->filePath("livro.pdf");
    QVERIFY(QFile::link(lock, link));
    for (const QString &target : { lock, link }) {
        const ToolRun result = runTool(printArguments({ "--pdf", target }));
        QVERIFY2(result.exitCode != 0, qPrintable(target));
        QVERIFY2(result.err.contains("arquivo de travas das emissões oficiais"),
                 qPrintable(result.err));
        QCOMPARE(readFile(lock), QByteArray());
        QVERIFY(QFileInfo(link).isSymLink());
    }
}

void tst_Saida::fileLeftUnnamedIsSettled_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("name"); // of the run's file
    QTest::addColumn<bool>("whole"); // the file left under its temporary name is the recorded one
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: a whole file takes its name and the run is confirmed", engine)
            << engine << "livro.pdf" << true;
        QTest::addRow("%s: the same for a name of 250 bytes", engine)
            << engine << QString(250, u'l') << true;
        QTest::addRow("%s: a part of the file is removed and the run abandoned", engine)
            << engine << "livro.pdf" << false;
    }
}

// An official run killed between its file's temporary name and the rename: its record is pending
// with the file's hash, the file complete under its temporary name, none under its own.
// `verificar` settles it.
void tst_Saida::fileLeftUnnamedIsSettled()
{
    QFETCH(QString, name);
    QFETCH(bool, whole);
    const QString path = m_folder->filePath(name);
    const QByteArray book = "%PDF-1.7 o livro inteiro de março";
    const QString sha256
        = QString::fromLatin1(QCryptographicHash::hash(book, QCryptographicHash::Sha256).toHex());
    const QByteArray encoded = QFile::encodeName(name);
    const QString temporary = m_folder->filePath(
        encoded.size() + 8 > 255
            ? QStringLiteral(".~%1~aB3xZ9")
                  .arg(QString::fromLatin1(
                      QCryptographicHash::hash(encoded, QCryptographicHash::Sha256)
                          .toHex()
                          .left(16)))
            : u'.' + name + QStringLiteral(".aB3xZ9"));
    writeFile(temporary, whole ? book : book.left(12));
    QString code;
    {
        koral::Database &database = *koral::Database::find(QStringLiteral("Data_Base"));
        const std::optional<koral::BookGroup> group = koral::bookGroup(database, 1);
        QVERIFY(group);
        koral::OfficialRunRecording recording(
            database, *group, March, QDate(2026, 3, 31), { 1, 2 }, path);
        recording.complete({ 1, 2 }, { 1, 3 }, 0, sha256);
        recording.published(); // then killed: the record stays pending
        code = recording.run().code;
    }
    const ToolRun result
        = runTool({ "verificar", "--db", m_fixture->addressText(), "--codigo", code });
    if (whole) {
        QVERIFY2(result.err.contains("foi confirmada"), qPrintable(result.err + result.out));
        QCOMPARE(readFile(path), book);
        QCOMPARE(entries(m_folder->path()), QStringList { name });
        QVERIFY2(result.exitCode == 0, qPrintable(result.err + result.out));
    } else {
        QVERIFY2(result.err.contains("foi anulada"), qPrintable(result.err + result.out));
        QCOMPARE(entries(m_folder->path()), QStringList {});
    }
}

QTEST_MAIN(tst_Saida)
#include "tst_saida.moc"

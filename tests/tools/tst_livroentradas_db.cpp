// The database commands of the tool, as a person runs them.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    int exitCode;
    QString out;
    QString err;
};

Run run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(LIVRO_ENTRADAS), arguments);
    process.waitForFinished(120000);
    return { process.exitCode(),
             QString::fromUtf8(process.readAllStandardOutput()),
             QString::fromUtf8(process.readAllStandardError()) };
}

} // namespace

class tst_LivroEntradasDb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void demoDatabaseOnceThenRefused();
    void badInput_data();
    void badInput();

private:
    QTemporaryDir m_dir;
};

void tst_LivroEntradasDb::demoDatabaseOnceThenRefused()
{
    const QString address = u"sqlite:" + m_dir.filePath(QStringLiteral("demo"));
    Run result = run({ QStringLiteral("demo-db"),
                       address,
                       QStringLiteral("--documentos"),
                       QStringLiteral("40"),
                       QStringLiteral("--semente"),
                       QStringLiteral("7") });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY(result.out.contains(u"40 documentos"));
    const QFileInfo before(m_dir.filePath(QStringLiteral("demo/koral_fis.db")));
    QVERIFY(before.exists());

    result = run({ QStringLiteral("init-db"), address });
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(address) && result.err.contains(u"--force"),
             qPrintable(result.err));
    const QFileInfo after(m_dir.filePath(QStringLiteral("demo/koral_fis.db")));
    QCOMPARE(after.size(), before.size());
    QCOMPARE(after.lastModified(), before.lastModified());

    result = run({ QStringLiteral("init-db"), address, QStringLiteral("--force") });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("demo/koral_fis.db"))).size() < before.size());
}

void tst_LivroEntradasDb::badInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("named");

    const QString fresh = u"sqlite:" + m_dir.filePath(QStringLiteral("novo"));
    QTest::newRow("a document count of 0") << QStringList {
        QStringLiteral("demo-db"), fresh, QStringLiteral("--documentos"), QStringLiteral("0")
    } << 1 << "--documentos";
    QTest::newRow("a document count that is no number") << QStringList {
        QStringLiteral("demo-db"), fresh, QStringLiteral("--documentos"), QStringLiteral("abc")
    } << 1 << "\"abc\"";
    QTest::newRow("a count without its value")
        << QStringList { QStringLiteral("demo-db"), fresh, QStringLiteral("--documentos") } << 1
        << "--documentos";
    QTest::newRow("a seed that is no number") << QStringList {
        QStringLiteral("demo-db"), fresh, QStringLiteral("--semente"), QStringLiteral("x1")
    } << 1 << "--semente";
    QTest::newRow("an unknown option")
        << QStringList { QStringLiteral("init-db"), fresh, QStringLiteral("--limpar") } << 1
        << "--limpar";
    QTest::newRow("no address") << QStringList { QStringLiteral("init-db") } << 1 << "uso:";
    QTest::newRow("an address of an unknown kind")
        << QStringList { QStringLiteral("init-db"), QStringLiteral("mysql://x/y") } << 1
        << "mysql://x/y";
    QTest::newRow("a folder inside a missing one")
        << QStringList { QStringLiteral("init-db"),
                         u"sqlite:" + m_dir.filePath(QStringLiteral("a/b")) }
        << 1 << m_dir.filePath(QStringLiteral("a"));
    QTest::newRow("an option given twice, which of its values was meant unknown")
        << QStringList { QStringLiteral("demo-db"),      fresh,
                         QStringLiteral("--documentos"), QStringLiteral("10"),
                         QStringLiteral("--documentos"), QStringLiteral("20") }
        << 1 << "--documentos";
    QTest::newRow("an unknown command, a usage error as the others")
        << QStringList { QStringLiteral("imprimi") } << 1 << "imprimi";
}

void tst_LivroEntradasDb::badInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, named);
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(named), qPrintable(result.err));
    // Nothing was half-created.
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("novo"))));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("a"))));
}

QTEST_GUILESS_MAIN(tst_LivroEntradasDb)
#include "tst_livroentradas_db.moc"

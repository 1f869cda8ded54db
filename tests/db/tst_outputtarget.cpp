// The check of a file named for an output against the open database's own files.

#include "base/error.h"
#include "db/database.h"
#include "db/outputtarget.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <unistd.h>

// Each row names an output path and the refusal expected for it. The test builds that path on disk
// around a fresh database, then asks every form of the check about it.
class tst_OutputTarget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void databaseFiles_data();
    void databaseFiles();
};

void tst_OutputTarget::databaseFiles_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("target"); // "db:" in the database's folder, else in another one
    QTest::addColumn<QString>("refusal"); // empty: accepted
    QTest::addRow("sqlite: a new file beside the database files is no database file")
        << "sqlite"
        << "db:livro.pdf"
        << "";
    // With a database folder /tmp/abc this becomes /tmp/abc/../abc/./koral_fis.db, so comparing
    // the path's text with the database file's would miss it.
    QTest::addRow("sqlite: a database file named through another path")
        << "sqlite"
        << "db:../{folder}/./koral_fis.db"
        << "(koral_fis,";
    // A hard link has no target to resolve: only the identity of the file on disk shows that it is
    // koral.db.
    QTest::addRow("sqlite: a hard link is the same file under another name") << "sqlite"
                                                                             << "db:outro-nome"
                                                                             << "(koral,";
    QTest::addRow("sqlite: the write-ahead log that the engine may create any time")
        << "sqlite"
        << "db:koral_ven.db-wal"
        << "(koral_ven,";
    // Written over, the file would lose the locks that keep two official runs of a group apart.
    QTest::addRow("sqlite: the official runs' lock file") << "sqlite"
                                                          << "db:koral.db.emissoes.lock"
                                                          << "(koral,";
    QTest::addRow("sqlite: a link in another folder to the official runs' lock file")
        << "sqlite"
        << "link:koral.db.emissoes.lock"
        << "(koral,";
    // The link dangles here, so the refusal has to come from the name it points to, as there is no
    // file to compare.
    QTest::addRow("sqlite: a link to the lock file before any official run made it")
        << "sqlite"
        << "link-new:koral.db.emissoes.lock"
        << "(koral,";
    // The name alone is no reason to refuse; the folder counts too.
    QTest::addRow("sqlite: a file named as a database file in another folder") << "sqlite"
                                                                               << "koral_fis.db"
                                                                               << "";
    // The server's files are out of the tool's reach.
    QTest::addRow("postgres: any regular file") << "postgres"
                                                << "koral_fis.db"
                                                << "";
}

void tst_OutputTarget::databaseFiles()
{
    QFETCH(QString, engine);
    QFETCH(QString, target);
    QFETCH(QString, refusal);
    KORAL_REQUIRE_ENGINE(engine);
    koraltest::HostFixture fixture(engine);
    koral::Database &database = fixture.createAsDataBase();
    QTemporaryDir elsewhere;
    // Stays as it is only for targets without a prefix; the branches below replace it for "link:",
    // "link-new:" and "db:".
    QString path = QDir(elsewhere.path()).filePath(target);
    if (target.startsWith("link")) {
        // A link in another folder that names a file of the database's folder.
        const QString linked = QDir(fixture.address().folder).filePath(target.section(u':', 1));
        // The colon matters: "link-new:" also starts with "link" but must go to the other branch,
        // where the lock file is absent.
        if (target.startsWith("link:")) {
            QFile lockFile(linked);
            QVERIFY(lockFile.open(QIODevice::WriteOnly));
        } else {
            QFile::remove(linked);
        }
        // The link has a harmless name in a harmless folder, so only following it leads to the
        // lock file.
        path = QDir(elsewhere.path()).filePath("livro.pdf");
        QVERIFY(QFile::link(linked, path));
    } else if (target.startsWith("db:")) {
        const QDir folder(fixture.address().folder);
        path = folder.filePath(target.mid(3).replace("{folder}", folder.dirName()));
        // The hard link must exist before the checks run. It is made within the database's folder,
        // since a hard link cannot cross file systems.
        if (target.endsWith("outro-nome"))
            QCOMPARE(::link(QFile::encodeName(folder.filePath("koral.db")).constData(),
                            QFile::encodeName(path).constData()),
                     0);
    }
    // The same answer by the component, by its connection's name and as the windows ask.
    const auto checks
        = { std::function<void()>([&] { koral::checkOutputTarget(path, database); }),
            std::function<void()>(
                [&] { koral::checkOutputTarget(path, database.connection().connectionName()); }),
            std::function<void()>([&] { koral::checkLibraryOutputTarget(path); }) };
    // An accepted path must return from every check and a refused one must throw from every check,
    // so an exception for a row with an empty refusal fails too.
    for (const std::function<void()> &check : checks) {
        try {
            check();
            QVERIFY2(refusal.isEmpty(), "accepted");
        } catch (const koral::Error &error) {
            // The message must quote the path as it was asked for, not the file a link leads to,
            // and name the database file concerned: "(koral," for koral.db, "(koral_fis," for
            // koral_fis.db. The comma keeps the first from matching the second.
            QVERIFY2(!refusal.isEmpty() && error.message().contains(path)
                         && error.message().contains("banco de dados aberto " + refusal),
                     qPrintable(error.message()));
        }
    }
}

QTEST_GUILESS_MAIN(tst_OutputTarget)
#include "tst_outputtarget.moc"

#include "koraltest.h"

#include "base/error.h"
#include "db/sqlcatalog.h"
#include "hostdb/rowinserter.h"

#include <QDate>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtGlobal>

namespace koraltest {

QString postgresAddress()
{
    return qEnvironmentVariable("KORAL_TEST_PG");
}

bool runningOnCi()
{
    return qEnvironmentVariable("CI").compare(u"true", Qt::CaseInsensitive) == 0;
}

namespace {

const QString JavaLibraries = QStringLiteral("/usr/share/java/");

QString pdfaClassPath()
{
    QStringList jars;
    for (const char *jar : { "preflight.jar",
                             "pdfbox2.jar",
                             "fontbox2.jar",
                             "xmpbox.jar",
                             "javax.activation.jar",
                             "jaxb-api.jar",
                             "commons-logging.jar" })
        jars.append(JavaLibraries + QLatin1String(jar));
    return jars.join(u':');
}

} // namespace

QList<QStringList> pdfSignatures(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdfsig"), { pdf });
    process.waitForFinished(60000);
    QList<QStringList> signatures;
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(u"Signature #"))
            signatures.append(QStringList());
        else if (!signatures.isEmpty() && line.trimmed().startsWith(u'-'))
            signatures.last().append(line.trimmed().mid(2));
    }
    return signatures;
}

bool pdfaValidatorFound()
{
    return !QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty()
           && QFileInfo::exists(JavaLibraries + QStringLiteral("preflight.jar"))
           && QFileInfo::exists(JavaLibraries + QStringLiteral("pdfbox2.jar"));
}

QString pdfaProblems(const QString &pdf)
{
    QProcess validator;
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start(QStringLiteral("java"),
                    { QStringLiteral("-cp"),
                      pdfaClassPath(),
                      QStringLiteral("org.apache.pdfbox.preflight.Validator_A1b"),
                      pdf });
    if (!validator.waitForFinished(180000))
        return QStringLiteral("the validator did not finish: ") + validator.errorString();
    const QStringList lines
        = QString::fromUtf8(validator.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (line.endsWith(QStringLiteral(" is a valid PDF/A-1b file")))
            return QString();
    }
    QStringList problems;
    for (QString line : lines) {
        // The same fault on every page is one fault.
        line.remove(QRegularExpression(QStringLiteral(" on page \\d+$")));
        if (!problems.contains(line))
            problems.append(line);
    }
    return problems.isEmpty() ? QStringLiteral("the validator said nothing") : problems.join(u'\n');
}

QString filterListTable(const QSqlDatabase &database)
{
    if (koral::dialectOf(database) != koral::Dialect::Sqlite)
        return QStringLiteral("koral.clausula_in");
    // The library's own statements, so the table is the one its lists go to.
    for (const char *name : { "cria_clausula_in_sessao", "cria_indice_clausula_in_sessao" }) {
        const QString statement
            = koral::sqlStatement(QLatin1String(name), koral::Dialect::Sqlite).join(u'\n');
        QSqlQuery query(database);
        if (!query.exec(statement))
            throw koral::Error(statement + QStringLiteral(": ") + query.lastError().text());
    }
    return QStringLiteral("temp.clausula_in");
}

void insertTermData(const QSqlDatabase &database, int company, const QString &address)
{
    koral::RowInserter terms(database,
                             QStringLiteral("koral.dados_termo_livro"),
                             { QStringLiteral("codigo_empresa"),
                               QStringLiteral("endereco"),
                               QStringLiteral("cidade"),
                               QStringLiteral("uf"),
                               QStringLiteral("cep"),
                               QStringLiteral("nire"),
                               QStringLiteral("data_nire"),
                               QStringLiteral("responsavel"),
                               QStringLiteral("cpf_responsavel"),
                               QStringLiteral("contador"),
                               QStringLiteral("crc_contador"),
                               QStringLiteral("cpf_contador"),
                               QStringLiteral("local_assinatura") });
    terms.add({ company,
                address,
                QStringLiteral("São Paulo"),
                QStringLiteral("SP"),
                QStringLiteral("01310100"),
                QStringLiteral("35212345678"),
                QDate(2010, 3, 10),
                QStringLiteral("Ana Souza"),
                QStringLiteral("29367442610"),
                QStringLiteral("Carlos Lima"),
                QStringLiteral("1SP123456/O-7"),
                QStringLiteral("11144477735"),
                QStringLiteral("São Paulo") });
    terms.flush();
}

} // namespace koraltest

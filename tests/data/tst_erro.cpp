// The error dialog on both engines: the server's text for an error, the copy for support, and
// the accounting path that records, lists and clears inconsistencies.

#include "base/error.h"
#include "data/tf_erro.h"
#include "data/tf_processarcontabilizacaoinconsistencia.h"
#include "db/database.h"
#include "db/sqlitehostfunctions.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "modalanswerer.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace koral;

namespace {

QSqlDatabase dataBase()
{
    return QSqlDatabase::database("fixture-data-base");
}

void exec(const QString &statement)
{
    QSqlQuery query(dataBase());
    QVERIFY2(query.exec(statement), qPrintable(statement));
}

int rows(const QString &table)
{
    return int(koraltest::canonicalRows(dataBase(), "select * from " + table).size());
}

} // namespace

class tst_Erro : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void dialogPath_data();
    void dialogPath();
    void twoErrorsInARow_data() { koraltest::addEngineRows(); }
    void twoErrorsInARow();
    void copiedText_data() { koraltest::addEngineRows(); }
    void copiedText();
    void messageLookupFails_data() { koraltest::addEngineRows(); }
    void messageLookupFails();
    void accountingPath_data();
    void accountingPath();
    void failingRecordingStopsAtOnce_data() { koraltest::addEngineRows(); }
    void failingRecordingStopsAtOnce();

private:
    // Translates the error with the dialogs answered; answers what came up: "F_Erro:<memo>" or
    // "inconsistencias:<rows>".
    QStringList translate(const QString &message);
    std::unique_ptr<koraltest::HostFixture> m_fixture;
    std::unique_ptr<TF_Erro> m_dialog;
};

void tst_Erro::init()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    m_fixture->createAsDataBase();
    m_dialog = std::make_unique<TF_Erro>();
}

void tst_Erro::cleanup()
{
    m_dialog.reset();
    m_fixture.reset();
}

QStringList tst_Erro::translate(const QString &message)
{
    koraltest::ModalAnswerer answerer;
    answerer.onDialog = [&answerer](QDialog *dialog) {
        if (auto *error = qobject_cast<TF_Erro *>(dialog))
            answerer.seen.append("F_Erro:" + error->Memo1->toPlainText());
        else if (auto *list = qobject_cast<TF_ProcessarContabilizacaoInconsistencia *>(dialog))
            answerer.seen.append("inconsistencias:" + QString::number(list->rowCount()));
        else
            answerer.seen.append(dialog->objectName());
        dialog->reject();
    };
    m_dialog->Translate(nullptr, Error(message));
    return answerer.seen;
}

void tst_Erro::dialogPath_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("knownTexts");
    QTest::addColumn<QString>("shown");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: the server's text for the error", engine)
            << engine << "ORA-00001: unique constraint (KORAL.PK) violated" << true
            << "Já existe um registro com estes dados.";
        QTest::addRow("%s: the marker in lower case is an ordinary error", engine)
            << engine << "ORA-20001: ctb_online ORA-00001: violated" << true
            << "Já existe um registro com estes dados.";
        QTest::addRow("%s: no text for the error shows an empty memo", engine)
            << engine << "ORA-00001: unique constraint violated" << false << "";
    }
}

void tst_Erro::dialogPath()
{
    QFETCH(QString, message);
    QFETCH(bool, knownTexts);
    QFETCH(QString, shown);
    if (!knownTexts)
        exec("delete from koral.erro_mensagem");
    QCOMPARE(translate(message), QStringList { "F_Erro:" + shown });
    QCOMPARE(m_dialog->sMensagemTecnica, message);
}

void tst_Erro::twoErrorsInARow()
{
    translate("ORA-00001: unique constraint violated");
    QCOMPARE(translate("ORA-01400: cannot insert NULL"),
             QStringList { "F_Erro:Um campo obrigatório não foi preenchido." });
    // The dialog keeps the last texts until the next error.
    QCOMPARE(m_dialog->Memo1->toPlainText(), "Um campo obrigatório não foi preenchido.");
    QCOMPARE(m_dialog->sMensagemTecnica, "ORA-01400: cannot insert NULL");
}

void tst_Erro::copiedText()
{
    translate("ORA-00001: unique constraint violated");
    m_dialog->Copiarinformaestcnicas1->trigger();
    QCOMPARE(QApplication::clipboard()->text(),
             "****** Mensagem Exibida ******\r\n"
             "Já existe um registro com estes dados.\r\n"
             "\r\n"
             "\r\n"
             "****** Mensagem Técnica ******\r\n"
             "ORA-00001: unique constraint violated\r\n");
}

void tst_Erro::messageLookupFails()
{
    // The server's function is gone: the user still reads the error, support reads both.
    if (m_fixture->isPostgres())
        exec("drop function koral.pkg_erro_mensagem_erro(text)");
    else
        unregisterSqliteHostFunctions(dataBase());
    QCOMPARE(translate("ORA-03113: end-of-file on communication channel"),
             QStringList { "F_Erro:ORA-03113: end-of-file on communication channel" });
    QVERIFY(m_dialog->sMensagemTecnica.startsWith(
        "ORA-03113: end-of-file on communication channel\r\nFalha ao obter a mensagem do "
        "servidor: "));
    QVERIFY(m_dialog->sMensagemTecnica.contains("pkg_erro_mensagem_erro"));
}

void tst_Erro::accountingPath_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("pending");
    QTest::addColumn<QStringList>("shown");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: nothing recorded, nothing shown", engine)
            << engine << 0 << QStringList();
        QTest::addRow("%s: the recorded inconsistencies listed", engine)
            << engine << 2 << QStringList { "inconsistencias:2" };
    }
}

void tst_Erro::accountingPath()
{
    QFETCH(int, pending);
    for (int i = 1; i <= pending; ++i)
        exec(QStringLiteral("insert into koral_fis.inconsistencia_pendente (codigo_empresa, data, "
                            "chave, especie, documento, descricao_erro) values (1, '2026-03-0%1', "
                            "%1, 'NFE', '100%1', 'Conta contábil não informada')")
                 .arg(i));
    QTEST(translate("ORA-20999: CTB_ONLINE - Lançamento sem conta contábil"), "shown");
    // Both blocks ran: recorded, then cleared.
    QCOMPARE(rows("koral_fis.inconsistencia_pendente"), 0);
    QCOMPARE(rows("koral_fis.inconsistencia_contabilizacao"), 0);
}

void tst_Erro::failingRecordingStopsAtOnce()
{
    exec("insert into koral_fis.inconsistencia_contabilizacao (codigo_empresa, chave, especie) "
         "values (1, 7, 'NFE')");
    exec("drop table koral_fis.inconsistencia_pendente");
    QStringList shown;
    QVERIFY_THROWS_EXCEPTION(Error, shown = translate("ORA-20999: CTB_ONLINE falhou"));
    QVERIFY(shown.isEmpty());
    // The reset block did not run either.
    QCOMPARE(rows("koral_fis.inconsistencia_contabilizacao"), 1);
}

QTEST_MAIN(tst_Erro)
#include "tst_erro.moc"

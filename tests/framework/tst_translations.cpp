/*
 * Tests that the program's texts come out in Portuguese, Spanish and English, numbered 1, 2 and 3.
 * Two tests question the translation tables directly, passing a language number with each lookup,
 * so they need no active language. The other two set the language on one shared dispatcher and
 * then look at what real windows, or Qt's own translated texts, say. That dispatcher is made
 * current before the first test and goes back to Portuguese after every data row, so no row
 * depends on the language an earlier one left.
 */
#include "base/languagedispatcher.h"
#include "framework/libraryapplication.h"
#include "framework/progressdialog.h"
#include "framework/qttranslations.h"
#include "framework/tf_consult_form5.h"
#include "framework/tf_preview.h"
#include "framework/translationtable.h"
#include "languagecheck.h"

#include <QComboBox>
#include <QDir>
#include <QFileIconProvider>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <set>

using namespace koral;

class tst_Translations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs these slots by name: a slot ending in _data fills the rows, then the slot
    // without the suffix runs once per row. Renaming one of a pair alone leaves the test without
    // the columns it fetches.
    void initTestCase();
    void cleanup();
    void translated_data();
    void translated();
    void rowsAgree_data();
    void rowsAgree();
    void windowsFollowTheLanguage_data();
    void windowsFollowTheLanguage();
    void qtTextsItsFilesLack_data();
    void qtTextsItsFilesLack();

private:
    // A member rather than a local, so it outlives the windows and translators that the tests
    // create on their stacks.
    LanguageDispatcher m_languages;
};

void tst_Translations::initTestCase()
{
    // Has to come before any window is built, since the windows below are created without being
    // handed a dispatcher.
    LanguageDispatcher::setCurrent(&m_languages);
}

void tst_Translations::cleanup()
{
    // Runs after each data row, also when the row failed or was skipped, so a test that stops
    // halfway cannot pass its language on.
    m_languages.setActiveLanguage(LanguageDispatcher::Portuguese);
}

void tst_Translations::translated_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("expected");

    const QString windows = "siLang_Janelas";
    const QString messages = "siLang_Mensagens";
    QTest::newRow("a label") << windows << "Folha Inicial" << 3 << "Starting page";
    // The text to translate need not be Portuguese: a row is found from its Spanish or English
    // text too. A window that already shows one language can thus be taken to another.
    QTest::newRow("from Spanish back to Portuguese")
        << windows << "Hoja inicial" << 1 << "Folha Inicial";
    QTest::newRow("from English to Spanish") << windows << "<All>" << 2 << "<Todas>";
    // A text that no row matches, such as a company name, comes back unchanged.
    QTest::newRow("data stays as it is")
        << windows << "Comercial Alfa S.A." << 3 << "Comercial Alfa S.A.";
    // The text matches a pattern with values in it: 3 and 12 are carried over and only the words
    // around them change.
    QTest::newRow("a status made from a text")
        << messages << "Página 3 de 12" << 3 << "Page 3 of 12";
    // The longest pattern that matches wins over one that is part of it.
    QTest::newRow("the particular pattern first")
        << messages << "Página 3 de 12 (geração cancelada)" << 2
        << "Página 3 de 12 (generación cancelada)";
    // The bracketed description of the run is itself a translatable text inside the message. Its
    // words change too, "folhas 002 a 009" becoming "pages 002 to 009", while the dates, the
    // numbers and ANA stay.
    QTest::newRow("values translated in turn")
        << messages
        << "O período de 01/03/2026 a 31/03/2026 já foi emitido oficialmente: emissão oficial nº "
           "4 (01/03/2026 a 31/03/2026, livro 001, folhas 002 a 009, registrada em 02/04/2026 "
           "10:15 por ANA).\n\nReimprimir com a numeração registrada?"
        << 3
        << "The period from 01/03/2026 to 31/03/2026 was already run officially: official run "
           "no. 4 (01/03/2026 to 31/03/2026, book 001, pages 002 to 009, recorded on 02/04/2026 "
           "10:15 by ANA).\n\nPrint it again with the recorded numbering?";
    // A refusal made of sentences, each a text of its own, and the run's description in them.
    QTest::newRow("an official run out of order")
        << messages
        << "O período de 01/05/2026 a 31/05/2026 deixaria os dias de 01/04/2026 a 30/04/2026 sem "
           "emissão oficial. A emissão começaria no livro 001, folha 040, depois do livro 001, "
           "folha 002, a última folha já numerada: as folhas 003 a 039 ficariam sem numeração. A "
           "última emissão oficial do grupo é a emissão oficial nº 1 (01/03/2026 a 31/03/2026, "
           "livro 001, folhas 002 a 002, registrada em 02/04/2026 10:15 por ANA); a próxima deve "
           "começar em 01/04/2026, no livro 001, folha 003."
        << 3
        << "The period from 01/05/2026 to 31/05/2026 would leave the days from 01/04/2026 to "
           "30/04/2026 without an official run. The run would start at book 001, page 040, after "
           "book 001, page 002, the last page already numbered: pages 003 to 039 would be left "
           "unnumbered. The group's last official run is the official run no. 1 (01/03/2026 to "
           "31/03/2026, book 001, pages 002 to 002, recorded on 02/04/2026 10:15 by ANA); the next "
           "one must start on 01/04/2026, at book 001, page 003.";
    // The items of the list are translated one by one: "endereço" becomes "address" and "data do
    // NIRE" becomes "NIRE date", while "CEP" stays the same.
    QTest::newRow("a list of fields")
        << messages << "Faltam dados dos termos da empresa 10: endereço, CEP, data do NIRE." << 3
        << "The terms lack data of company 10: address, CEP, NIRE date.";
    // The value here is the literal text "%2". Once put in place it must stay as it is, not be
    // taken for a marker waiting for a second value.
    QTest::newRow("a value holding a marker is not read again")
        << messages << "Páginas geradas: %2" << 3 << "Pages generated: %2";
    QTest::newRow("a line that names its field") << messages
                                                 << "Categoria, linha 2: \"x\" não é um código "
                                                    "válido. Informe um código numérico por linha."
                                                 << 2
                                                 << "Categoría, línea 2: \"x\" no es un código "
                                                    "válido. Informe un código numérico por línea.";
    QTest::newRow("an unknown message stays Portuguese")
        << messages << "Falha desconhecida." << 3 << "Falha desconhecida.";
    // The input is English on purpose: getting "Folha Inicial" back shows that language 7 is
    // treated as 1, and not that the text was merely returned untouched.
    QTest::newRow("a language out of range is Portuguese")
        << windows << "Starting page" << 7 << "Folha Inicial";
}

void tst_Translations::translated()
{
    QFETCH(QString, table);
    QFETCH(QString, text);
    QFETCH(int, language);
    QTEST(TranslationTable::named(table).translated(text, language), "expected");
}

void tst_Translations::rowsAgree_data()
{
    QTest::addColumn<QString>("table");
    for (const char *name : { "siLang_Janelas", "siLang_Mensagens", "siLang_Progresso" })
        QTest::newRow(name) << name;
}

// A translation must keep every value of its text, and a text shown in a language must lead back
// to one row.
void tst_Translations::rowsAgree()
{
    QFETCH(QString, table);
    const TranslationTable &rows = TranslationTable::named(table);
    static const QRegularExpression marker("%\\d+");
    // A multiset counts repeated markers, so "%1 %1" differs from "%1", yet it ignores their
    // order, because a translation may need to place its values differently.
    const auto markers = [](const QString &text) {
        std::multiset<QString> found;
        for (const QRegularExpressionMatch &match : marker.globalMatch(text))
            found.insert(match.captured());
        return found;
    };
    // Indexed by the language number, so slot 0 stays empty. Each language has its own hash
    // because the same word may rightly appear in two languages.
    QHash<QString, QString> rowOfText[4];
    for (const QString &key : rows.keys()) {
        const QString portuguese = rows.text(key, 1);
        for (int language = 1; language <= 3; ++language) {
            const QString text = rows.text(key, language);
            QVERIFY2(!text.isEmpty(), qPrintable(key));
            QVERIFY2(markers(text) == markers(portuguese),
                     qPrintable(QString("%1 in language %2").arg(key).arg(language)));
            // An unseen text gives an empty string here. If two keys shared one Spanish text, the
            // second would find the first key and fail, since that text could not be led back to a
            // single row.
            const QString other = rowOfText[language].value(text);
            QVERIFY2(other.isEmpty() || other == key,
                     qPrintable(QString("\"%1\" leads to %2 and %3").arg(text, other, key)));
            rowOfText[language].insert(text, key);
        }
    }
}

void tst_Translations::windowsFollowTheLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("previewTitle");
    QTest::addColumn<QString>("zoom");
    QTest::addColumn<QString>("progressTitle");
    QTest::newRow("Spanish") << 2 << "Vista previa"
                             << "Ancho de página"
                             << "Generando el informe";
    QTest::newRow("English") << 3 << "Preview"
                             << "Page Width"
                             << "Generating the report";
    QTest::newRow("Portuguese") << 1 << "Visualização"
                                << "Largura da Página"
                                << "Gerando o relatório";
}

// A window made in one language follows a change to another one, with nothing left behind; the
// zoom still works by its translated items.
void tst_Translations::windowsFollowTheLanguage()
{
    QFETCH(int, language);
    // Starts in a language other than the one under test: English for rows 1 and 2, Spanish for
    // row 3. Starting in the target language would let the test pass even if the windows ignored
    // the change.
    m_languages.setActiveLanguage(language == 3 ? 2 : 3);
    TF_Preview preview;
    ProgressDialog progress;
    m_languages.setActiveLanguage(language);
    QTEST(preview.windowTitle(), "previewTitle");
    QTEST(preview.AdrockComboBox1->itemText(0), "zoom");
    QTEST(progress.windowTitle(), "progressTitle");
    QCOMPARE(koraltest::textsLeftInPortuguese(&preview, language), QStringList());
    QCOMPARE(koraltest::textsLeftInPortuguese(&progress, language), QStringList());

    // The consultation windows, their toolbar and their Esc item.
    std::unique_ptr<TF_Consult_Form5> consult(createForm<TF_Consult_Form5>());
    // This form is created after the switch, so it shows the language taken on creation, not the
    // reaction to a change.
    QCOMPARE(koraltest::textsLeftInPortuguese(consult.get(), language), QStringList());

    // A box made after the change speaks the language too.
    ProgressDialog later;
    QCOMPARE(koraltest::textsLeftInPortuguese(&later, language), QStringList());
}

void tst_Translations::qtTextsItsFilesLack_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name"); // a text Qt's own file has
    QTest::newRow("Portuguese") << 1 << "Pasta"
                                << "Nome";
    QTest::newRow("Spanish") << 2 << "Carpeta"
                             << "Nombre";
    QTest::newRow("English") << 3 << "Folder"
                             << "Name";
}

// The file chooser names a folder's type in the language, though Qt's file lacks the word, and
// keeps what Qt's file says.
void tst_Translations::qtTextsItsFilesLack()
{
    QFETCH(int, language);
    // English needs no file, as Qt's source texts are already English. For the others a missing
    // file skips just this row.
    if (language != 3 && !QFile::exists(QtTranslations::filePath(language)))
        QSKIP("Qt's translation files are not installed");
    m_languages.setActiveLanguage(language);
    {
        // The inner block ends this object's life before the last check, which needs its
        // translations removed.
        QtTranslations translations(&m_languages);
        QTEST(QFileIconProvider().type(QFileInfo(QDir::tempPath())), "folder");
        QTEST(QCoreApplication::translate("QFileSystemModel", "Name"), "name");
        // A text that nobody translates must come back as its source, even in the context whose
        // missing word is supplied.
        QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Nothing like it"),
                 "Nothing like it");
    }
    // Gone with the object: Qt's English again.
    QCOMPARE(QFileIconProvider().type(QFileInfo(QDir::tempPath())), "Folder");
}

// Creates the application object that the widgets need before any test runs. The include after it
// is required because the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(tst_Translations)
#include "tst_translations.moc"

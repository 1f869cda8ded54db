/*
 * Checks the framework's base windows: their layout, how Enter and Esc act, how clicks, exit
 * checks and exceptions work together, and how captions, message boxes and Qt's own texts change
 * with the language. One dispatcher and one application serve the whole class; what a button
 * handler throws ends up in the shared error list, which is emptied, with the language put back to
 * Portuguese, before each test. Tests about focus or keys first show a window and wait until it is
 * active. The last two tests use dispatchers of their own, so they leave the shared one as it is.
 */
#include "base/error.h"
#include "base/languagedispatcher.h"
#include "db/database.h"
#include "db/query.h"
#include "framework/exitcheck.h"
#include "framework/libraryapplication.h"
#include "framework/messagedlg.h"
#include "framework/qttranslations.h"
#include "framework/tf_consult_form5.h"
#include "framework/tf_print_form5.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "latefocusout.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>

#include <memory>

using namespace koral;

namespace {

// Answers the next modal box, remembering its title and buttons.
struct BoxAnswerer
{
    QString title;
    QStringList buttons;
    BoxAnswerer()
    {
        // A zero timer fires when an event loop next runs, which here is the one the modal box
        // starts. The object must therefore be built before the box opens and must outlive it.
        QTimer::singleShot(0, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            title = box->windowTitle();
            // Read before reject(), which ends the box and lets the code that opened it go on.
            for (QAbstractButton *button : box->buttons())
                buttons.append(button->text());
            box->reject();
        });
    }
};

// Qt's own texts as the windows show them: a standard button and an edit's context menu entry.
QString qtCancel()
{
    // translate() returns the source text when no installed translator knows it, so "Cancel" also
    // means that none is in effect.
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

QString qtUndo()
{
    // Edit and menu are made afresh on each call, so the text comes from the translators installed
    // at that moment. The edit is declared first so that the menu, which the caller must delete,
    // goes before it.
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    // Undo is the first entry, and a tab parts its text from the shortcut: "&Undo" followed by a
    // tab and "Ctrl+Z" gives "&Undo".
    return menu->actions().value(0)->text().section(u'\t', 0, 0);
}

// Qt's translation files come with Debian's qt6-translations-l10n, which ./run deps installs.
#define REQUIRE_QT_TRANSLATIONS() \
    do { \
        for (int language : { LanguageDispatcher::Portuguese, LanguageDispatcher::Spanish }) { \
            if (QFile::exists(QtTranslations::filePath(language))) \
                continue; \
            if (koraltest::runningOnCi()) \
                QFAIL(qPrintable(QtTranslations::filePath(language) + " is missing")); \
            QSKIP("Qt's translation files are not installed (qt6-translations-l10n)"); \
        } \
    } while (false)

// Creates a window, shows it and waits until it is active, since a widget gets the keyboard focus
// only in an active window. A timeout only warns: the test goes on, and its own focus checks then
// tell what went wrong. The caller owns the window.
template<typename Form>
std::unique_ptr<Form> shownForm()
{
    std::unique_ptr<Form> form(createForm<Form>());
    form->show();
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("the window did not become active");
    return form;
}

using koraltest::LateFocusOut;

} // namespace

class tst_BaseWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void layout();
    void enterMovesOn();
    void escapeClosesThroughTheExitButton();
    void localizaRunsTheExitCheck();
    void secondClickDuringARunIsDropped();
    void raisingHandlerClearsTheFlagAndReachesTheHandler();
    void exitCheckFailureEndsTheClick();
    void exitChecksOnlyOnALivingWindow_data();
    void exitChecksOnlyOnALivingWindow();
    void captionsFollowTheLanguage_data();
    void captionsFollowTheLanguage();
    void messageBoxesFollowTheLanguage_data();
    void messageBoxesFollowTheLanguage();
    void cliqueTituloSortsAndReopens();
    void qtTextsFollowTheLanguage_data();
    void qtTextsFollowTheLanguage();
    void qtTextsLeaveTheHostsTranslatorsAlone();

private:
    // Declared before the application, so it is destroyed after it: members go in reverse order.
    LanguageDispatcher m_languages;
    std::unique_ptr<LibraryApplication> m_application;
    // Message texts in the order the application's error handler received them.
    QStringList m_errors;
};

void tst_BaseWindows::initTestCase()
{
    // Made current before the application is built, so that a lookup during its construction
    // already finds this dispatcher.
    LanguageDispatcher::setCurrent(&m_languages);
    m_application = std::make_unique<LibraryApplication>();
    m_application->setErrorHandler(
        [this](const std::exception &error) { m_errors.append(QString::fromUtf8(error.what())); });
}

void tst_BaseWindows::init()
{
    m_errors.clear();
    m_languages.setActiveLanguage(1);
}

void tst_BaseWindows::layout()
{
    std::unique_ptr<TF_Print_Form5> print(createForm<TF_Print_Form5>());
    QCOMPARE(print->size(), QSize(481, 199));
    QCOMPARE(print->windowTitle(), u"Relatorio");
    QCOMPARE(print->B_Sair->geometry().left(), 260);
    QCOMPARE(print->B_Sair->size(), QSize(65, 26));
    // The window is never shown here, so isVisible() would be false for every button.
    // isVisibleTo() tells whether the button would appear if the window did.
    QVERIFY(!print->B_Exportar->isVisibleTo(print.get()));
    QCOMPARE(print->B_Visualiza->toolTip(), u"Exibir o relatório em vídeo");

    std::unique_ptr<TF_Consult_Form5> consult(createForm<TF_Consult_Form5>());
    QCOMPARE(consult->windowTitle(), u"F_Consult_Form5");
    QCOMPARE(consult->B_Localiza->geometry().left(), 74);
    QCOMPARE(consult->B_Sair->toolTip(), u"Fechar a janela");
    QVERIFY(!consult->b_grafico->isVisibleTo(consult.get()));

    std::unique_ptr<TF_Global_Form5> global(createForm<TF_Global_Form5>());
    QCOMPARE(global->windowTitle(), u"<Inserir um Título>");
    QCOMPARE(global->size(), QSize(398, 210));
}

void tst_BaseWindows::enterMovesOn()
{
    auto form = shownForm<TF_Single_Form5>();
    // Tab order follows the order of creation, so the second edit is the one that Tab, and with it
    // Enter, reaches from the first.
    auto *first = new QLineEdit(form.get());
    auto *second = new QLineEdit(form.get());
    auto *memo = new QPlainTextEdit(form.get());
    auto *grid = new QTableView(form.get());
    QStandardItemModel model(2, 3);
    grid->setModel(&model);
    // Children added to a window that is already shown stay hidden until they are shown
    // themselves. The casts give the list a single element type.
    for (QWidget *widget : { static_cast<QWidget *>(first),
                             static_cast<QWidget *>(second),
                             static_cast<QWidget *>(memo),
                             static_cast<QWidget *>(grid) })
        widget->show();

    // In an edit Enter is Tab.
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), second);
    QVERIFY(first->text().isEmpty());

    // In a memo it is a new line.
    memo->setFocus();
    QTest::keyClicks(memo, "a");
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, "b");
    QCOMPARE(memo->toPlainText(), u"a\nb");
    QCOMPARE(QApplication::focusWidget(), memo);

    // In a grid it moves one column right and wraps to the first.
    grid->setFocus();
    // Row 1 of a grid with columns 0 to 2: the first Return goes from column 1 to 2, the second
    // from 2 back to 0, and the row stays the same.
    grid->setCurrentIndex(model.index(1, 1));
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(grid->currentIndex(), model.index(1, 2));
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(grid->currentIndex(), model.index(1, 0));
}

void tst_BaseWindows::escapeClosesThroughTheExitButton()
{
    // A window with its own exit handler gets Esc too.
    struct Asking : TF_Single_Form5
    {
        int asked = 0;
        void B_SairClick() override
        {
            // Counts and then leaves the closing to the base class, so the test can tell that Esc
            // went through the overridden handler, and just once, instead of closing the window
            // directly.
            ++asked;
            TF_Single_Form5::B_SairClick();
        }
    };
    auto form = shownForm<Asking>();
    QTest::keyClick(form.get(), Qt::Key_Escape);
    QCOMPARE(form->asked, 1);
    QVERIFY(!form->isVisible());
}

void tst_BaseWindows::localizaRunsTheExitCheck()
{
    auto form = shownForm<TF_Consult_Form5>();
    auto *edit = new QLineEdit(form.get());
    edit->show();
    int checks = 0;
    setExitCheck(edit, [&] { ++checks; });
    edit->setFocus();
    QCOMPARE(QApplication::focusWidget(), edit);
    // click() from code does not move the focus as the mouse may, so it is the button's own
    // handling that must take the focus off the edit and so run its check.
    form->B_Localiza->click();
    QCOMPARE(checks, 1);
    QVERIFY(!edit->hasFocus());
}

void tst_BaseWindows::secondClickDuringARunIsDropped()
{
    struct Report : TF_Print_Form5
    {
        int runs = 0;
        Report()
        {
            B_VisualizaOnClick = [this](QObject *) {
                ++runs;
                // A failing QVERIFY only returns from the handler, but it still marks the test as
                // failed.
                QVERIFY(BotaoClicado);
                // If this click were not dropped, the handler would call itself without end. The
                // next line tries the other button, which must be held back by the same flag.
                B_Visualiza->click(); // as a click during a modal preview would
                B_Imprime->click();
            };
        }
    };
    auto form = shownForm<Report>();
    form->B_Visualiza->click();
    QCOMPARE(form->runs, 1);
    QVERIFY(!form->BotaoClicado);
    QVERIFY(m_errors.isEmpty()); // dropped without a message
    // The same button works again once the first run is over, so the flag blocks only while a
    // handler runs: runs goes from 1 to 2.
    form->B_Visualiza->click();
    QCOMPARE(form->runs, 2);
}

void tst_BaseWindows::raisingHandlerClearsTheFlagAndReachesTheHandler()
{
    struct Report : TF_Print_Form5
    {
        Report()
        {
            // Two ways for a handler to end by an exception: an Error carries a message for the
            // application's error handler, while abortSilently() must leave the error list as it
            // was. Both must lower the flag.
            B_ImprimeOnClick = [](QObject *) {
                throw Error(QStringLiteral("falhou a impressão"));
            };
            B_VisualizaOnClick = [](QObject *) {
                abortSilently();
            };
        }
    };
    auto form = shownForm<Report>();
    // The exception must not come out of click(): nothing here catches it, and it is expected in
    // the error list instead.
    form->B_Imprime->click();
    QCOMPARE(m_errors, QStringList { "falhou a impressão" });
    QVERIFY(!form->BotaoClicado);
    form->B_Visualiza->click(); // a silent abort tells nobody
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(!form->BotaoClicado);
    QVERIFY(form->isVisible());
}

void tst_BaseWindows::exitCheckFailureEndsTheClick()
{
    struct Report : TF_Print_Form5
    {
        int runs = 0;
        Report()
        {
            B_ImprimeOnClick = [this](QObject *) {
                ++runs;
            };
        }
    };
    auto form = shownForm<Report>();
    auto *date = new QLineEdit(form.get());
    date->show();
    // The click takes the focus off this edit, which runs the check before the button's own
    // handler. When the check throws, the handler must not run, the message is reported once and
    // the focus is back on the edit, ready for a correction.
    setExitCheck(date, [] { throw Error(QStringLiteral("Data inválida.")); });
    date->setFocus();
    form->B_Imprime->click();
    QCOMPARE(form->runs, 0);
    QCOMPARE(m_errors, QStringList { "Data inválida." });
    QCOMPARE(QApplication::focusWidget(), date);
    QVERIFY(!form->BotaoClicado);
}

// The ways in which the edit loses the focus. Only Tab leaves both the edit and its window in
// place, so it is the only one that expects the check to run.
enum class WayOut { Tab, ControlDeleted, WindowClosed, WindowDeletedLate };
// Lets the enum travel as a column of the test data, which QTest stores by meta type.
Q_DECLARE_METATYPE(WayOut)

void tst_BaseWindows::exitChecksOnlyOnALivingWindow_data()
{
    QTest::addColumn<WayOut>("wayOut");
    QTest::addColumn<int>("checks");
    QTest::newRow("leaving for another control of the shown window checks") << WayOut::Tab << 1;
    QTest::newRow("the focused control taken away checks nothing, its own part is gone")
        << WayOut::ControlDeleted << 0;
    QTest::newRow("closing the window checks nothing") << WayOut::WindowClosed << 0;
    QTest::newRow("the window taken apart before it heard of its deactivation checks nothing")
        << WayOut::WindowDeletedLate << 0;
}

void tst_BaseWindows::exitChecksOnlyOnALivingWindow()
{
    QFETCH(WayOut, wayOut);
    auto form = shownForm<TF_Single_Form5>();
    // Created before the edit because Qt deletes children in the order they were added: this one
    // goes while the edit still exists.
    auto *late = new LateFocusOut(form.get());
    auto *edit = new QLineEdit(form.get());
    auto *next = new QLineEdit(form.get());
    edit->show();
    next->show();
    int checks = 0;
    setExitCheck(edit, [&checks] { ++checks; });
    edit->setFocus();
    QCOMPARE(QApplication::focusWidget(), edit);
    switch (wayOut) {
    case WayOut::Tab:
        next->setFocus(Qt::TabFocusReason);
        break;
    case WayOut::ControlDeleted:
        // Deleting a child takes it out of its parent's list, so the window does not delete it a
        // second time.
        delete edit;
        break;
    case WayOut::WindowClosed:
        // Closing and deleting are both covered by the one expected count of 0.
        form->close();
        form.reset();
        break;
    case WayOut::WindowDeletedLate:
        // Set in this case only, so the helper has no control to act on in the others.
        late->control = edit;
        form.reset();
        break;
    }
    QTEST(checks, "checks");
    QVERIFY(m_errors.isEmpty());
}

void tst_BaseWindows::captionsFollowTheLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("exitHint");
    // The number is what setActiveLanguage() takes; the same three are used in the other language
    // tables.
    QTest::newRow("Portuguese") << 1 << "Relatorio"
                                << "&Visualiza"
                                << "Fechar a janela";
    QTest::newRow("Spanish") << 2 << "Reporte"
                             << "&Ver"
                             << "Cierre la ventana";
    QTest::newRow("English") << 3 << "Report"
                             << "&View"
                             << "Close the window";
}

void tst_BaseWindows::captionsFollowTheLanguage()
{
    QFETCH(int, language);
    // A window created in the language...
    m_languages.setActiveLanguage(language);
    std::unique_ptr<TF_Print_Form5> created(createForm<TF_Print_Form5>());
    QTEST(created->windowTitle(), "caption");
    QTEST(created->B_Visualiza->text(), "view");
    QTEST(created->B_Sair->toolTip(), "exitHint");
    // ...and one that was open before the language changed.
    m_languages.setActiveLanguage(1);
    std::unique_ptr<TF_Print_Form5> open(createForm<TF_Print_Form5>());
    // This window was built in Portuguese, so in the Spanish and English rows its texts can only
    // be right if the change reached a window already open. In the Portuguese row nothing changes.
    m_languages.setActiveLanguage(language);
    QTEST(open->windowTitle(), "caption");
    QTEST(open->B_Visualiza->text(), "view");
    QTEST(open->B_Sair->toolTip(), "exitHint");
}

void tst_BaseWindows::messageBoxesFollowTheLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("Portuguese") << 1 << "Confirmação" << QStringList { "&Sim", "&Não" };
    QTest::newRow("Spanish") << 2 << "Confirmar" << QStringList { "&Sí", "&No" };
    QTest::newRow("English") << 3 << "Confirm" << QStringList { "&Yes", "&No" };
}

void tst_BaseWindows::messageBoxesFollowTheLanguage()
{
    QFETCH(int, language);
    QFETCH(QStringList, buttons);
    m_languages.setActiveLanguage(language);
    // Must stand before MessageDlg(), which does not return until the box has been answered.
    BoxAnswerer answerer;
    MessageDlg(
        QStringLiteral("Confirma?"), MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No);
    QTEST(answerer.title, "title");
    // Platforms order the buttons of a box differently, so both lists are sorted: "&Sim", "&Não"
    // becomes "&Não", "&Sim".
    std::sort(buttons.begin(), buttons.end());
    answerer.buttons.sort();
    QCOMPARE(answerer.buttons, buttons);
}

void tst_BaseWindows::cliqueTituloSortsAndReopens()
{
    koraltest::HostFixture fixture(QStringLiteral("sqlite"));
    fixture.createAsDataBase();

    auto form = shownForm<TF_Consult_Form5>();
    Query query;
    query.setSql({ QStringLiteral("select uf, nome from koral_mat.estado") });
    // Adds the sort to the statement and opens the query. Sorted by name the first row is Acre,
    // and sorted by its code, AC, it is the same row.
    form->CliqueTitulo(query, QStringLiteral("nome"));
    QVERIFY(query.active());
    QCOMPARE(query.fieldByName(QStringLiteral("uf")).asString(), u"AC"); // Acre
    form->CliqueTitulo(query, QStringLiteral("uf"));
    // The second sort must replace the first; if they piled up, more than two lines would match.
    QCOMPARE(query.sql().filter(QStringLiteral("ORDER BY")).size(), 2); // the marker and the clause
    QCOMPARE(query.fieldByName(QStringLiteral("uf")).asString(), u"AC");

    // A failing open still gives the cursor back, and the new lines stay.
    query.setSql({ QStringLiteral("select uf from koral_mat.tabela_que_nao_existe") });
    QVERIFY_THROWS_EXCEPTION(Error, form->CliqueTitulo(query, QStringLiteral("uf")));
    // Qt keeps override cursors on a stack and returns null only when it is empty, so one left
    // behind by the exception would show here.
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(query.sql().last(), u"ORDER BY \"uf\"");
}

void tst_BaseWindows::qtTextsFollowTheLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("undo");
    // Both languages say "Cancelar", so only the undo text tells them apart: "&Desfazer" against
    // "&Deshacer".
    QTest::newRow("Portuguese") << 1 << "Cancelar"
                                << "&Desfazer";
    QTest::newRow("Spanish") << 2 << "Cancelar"
                             << "&Deshacer";
    QTest::newRow("English: Qt's own texts") << 3 << "Cancel"
                                             << "&Undo";
}

void tst_BaseWindows::qtTextsFollowTheLanguage()
{
    REQUIRE_QT_TRANSLATIONS();
    QFETCH(int, language);
    // A dispatcher of its own leaves the language of the shared one untouched.
    LanguageDispatcher dispatcher;
    // Started in another language, so that the change is what brings the texts.
    dispatcher.setActiveLanguage(language == 1 ? 2 : 1);
    auto *translations = new QtTranslations(&dispatcher);
    dispatcher.setActiveLanguage(language);
    QTEST(qtCancel(), "cancel");
    QTEST(qtUndo(), "undo");
    // Qt's source texts are English already, so no translator is installed for language 3.
    QCOMPARE(translations->isInstalled(), language != 3);
    // Deleted by hand while the dispatcher still lives, to see that the translator goes with the
    // object and the source text comes back.
    delete translations;
    QCOMPARE(qtCancel(), "Cancel");
}

void tst_BaseWindows::qtTextsLeaveTheHostsTranslatorsAlone()
{
    REQUIRE_QT_TRANSLATIONS();
    // The host speaks Spanish; the library's windows speak Portuguese, then English.
    QTranslator host;
    QVERIFY(host.load(QtTranslations::filePath(LanguageDispatcher::Spanish)));
    // Qt asks the translator installed last first. The host's goes in before the library's, so the
    // library's covers it for as long as it is installed.
    QVERIFY(QCoreApplication::installTranslator(&host));
    {
        LanguageDispatcher dispatcher;
        // No pointer is kept: the object is expected to go with the dispatcher at the end of the
        // block, as the check after it shows.
        new QtTranslations(&dispatcher);
        QCOMPARE(qtUndo(), "&Desfazer");
        dispatcher.setActiveLanguage(LanguageDispatcher::English);
        // In English the library has no translator in place, so the host's Spanish shows through
        // instead of the source text.
        QCOMPARE(qtUndo(), "&Deshacer");
        dispatcher.setActiveLanguage(LanguageDispatcher::Portuguese);
        QCOMPARE(qtUndo(), "&Desfazer");
    }
    // Released, the library takes only its own translator away.
    QCOMPARE(qtUndo(), "&Deshacer");
    // With the host's translator gone too, the source text must be back, which shows that nothing
    // of the library's was left installed.
    QVERIFY(QCoreApplication::removeTranslator(&host));
    QCOMPARE(qtUndo(), "&Undo");
}

QTEST_MAIN(tst_BaseWindows)
#include "tst_basewindows.moc"

#include "base/error.h"
#include "engine/pagesink.h"
#include "framework/libraryapplication.h"
#include "framework/pageviewer.h"
#include "framework/progressdialog.h"
#include "framework/tf_preview.h"
#include "framework/tnumedit.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <utility>

using namespace koral;

namespace {

constexpr int A4Pages = 12;

// A report of A4 pages, each saying its number; counts its runs and lets a test act between
// two pages.
struct FakeReport
{
    int pages = A4Pages;
    int runs = 0;
    int prints = 0;
    // Whether the last print was handed the whole report's pages.
    bool printedWhole = false;
    bool lastRunComplete = true;
    QString failure; // when set, the third page fails with it
    std::function<void(int page)> afterPage;

    PreviewSource source()
    {
        PreviewSource source;
        source.generate = [this](PageSink &sink, const GenerateOptions &options) {
            ++runs;
            sink.beginReport({});
            for (int number = 1; number <= pages; ++number) {
                if (!failure.isEmpty() && number == 3)
                    throw Error(failure);
                Page page;
                page.absoluteNumber = number;
                page.sizeMm = QSizeF(210, 297);
                TextCommand text;
                text.rect = QRectF(20, 20, 100, 10);
                text.text = QString("Página %1").arg(number);
                page.commands.append(text);
                sink.addPage(page);
                if (afterPage)
                    afterPage(number);
                if (options.progress && !options.progress(number)) {
                    lastRunComplete = false;
                    return false;
                }
            }
            sink.endReport();
            lastRunComplete = true;
            return true;
        };
        source.print = [this](QWidget *, const PageCache *wholeReport) {
            ++prints;
            printedWhole = wholeReport && wholeReport->pageCount() == pages;
        };
        return source;
    }
};

// Shows the preview modally and runs the checks inside it, then closes it. The progress box
// never shows in these tests, so the pages are all there before the checks run.
int showPreview(TF_Preview &preview, FakeReport &report, const std::function<void()> &checks)
{
    QTimer::singleShot(0, &preview, [&] {
        // Window shortcuts need the window active.
        if (QTest::qWaitForWindowActive(&preview))
            checks();
        else
            QTest::qFail("the preview did not become active", __FILE__, __LINE__);
        preview.close();
    });
    return preview.Execute(report.source());
}

// "top", "bottom", "3 lines", "bottom - 10 lines" (and left/right): a scroll position.
int position(const QString &text, const QScrollBar *bar)
{
    if (text == "top" || text == "left")
        return 0;
    if (text == "bottom" || text == "right")
        return bar->maximum();
    const QStringList parts = text.split(" - ");
    const int lines = parts.last().section(' ', 0, 0).toInt() * bar->singleStep();
    return parts.size() == 2 ? bar->maximum() - lines : lines;
}

QString status(int page, int pages = A4Pages)
{
    return QString("Página %1 de %2").arg(page).arg(pages);
}

} // namespace

class tst_Preview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void layout_data();
    void layout();
    void pageFieldShowsSixDigitsWhole();
    void fieldsAndMenu();
    void openingGeneratesOnceAndZoomDoesNot_data();
    void openingGeneratesOnceAndZoomDoesNot();
    void everyShowingGeneratesAgain();
    void firstPageShowsWhileTheRunGoesOn();
    void keyboardPaging_data();
    void keyboardPaging();
    void typedPageNumber_data();
    void typedPageNumber();
    void pagingButtons_data();
    void pagingButtons();
    void menuShortcuts_data();
    void menuShortcuts();
    void cancellingStopsTheGeneration_data();
    void cancellingStopsTheGeneration();
    void generationFailureReachesTheErrorHandler();

private:
    std::unique_ptr<LibraryApplication> m_application;
    QStringList m_errors;
    std::unique_ptr<TF_Preview> m_preview;
};

void tst_Preview::initTestCase()
{
    m_application = std::make_unique<LibraryApplication>();
    m_application->setErrorHandler(
        [this](const std::exception &error) { m_errors.append(QString::fromUtf8(error.what())); });
}

void tst_Preview::init()
{
    // A run never stops for the event loop, so checks posted before Execute see it finished.
    ProgressDialog::setShowDelay(-1);
    m_errors.clear();
    m_preview.reset(createForm<TF_Preview>());
}

void tst_Preview::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::newRow("the exit button is the first on the toolbar")
        << "B_Sair" << QRect(0, 2, 65, 50) << "&Sair"
        << "Fechar a janela";
    QTest::newRow("the print button follows it")
        << "B_Imprime" << QRect(65, 2, 65, 50) << "&Imprime"
        << "Imprimir o relatório";
    QTest::newRow("the first page button opens the paging panel")
        << "SpeedButton3" << QRect(7, 20, 25, 25) << ""
        << "Primeira página";
    QTest::newRow("the previous page button is next to it")
        << "SpeedButton4" << QRect(34, 20, 25, 25) << ""
        << "Página anterior";
    // The page field is as wide as six digits need in its font, and the buttons after it move
    // with it (pageFieldShowsSixDigitsWhole).
    QTest::newRow("the page field sits between the arrows") << "NumEdit1" << QRect() << "1"
                                                            << "Ir para a página ...";
    QTest::newRow("the next page button follows the field") << "SpeedButton5" << QRect() << ""
                                                            << "Próxima página";
    QTest::newRow("the last page button closes the panel") << "SpeedButton6" << QRect() << ""
                                                           << "Última página";
}

void tst_Preview::layout()
{
    QFETCH(QString, name);
    auto *control = m_preview->findChild<QWidget *>(name);
    QVERIFY(control);
    QFETCH(QRect, geometry);
    if (geometry.isValid())
        QCOMPARE(control->geometry(), geometry);
    QTEST(control->toolTip(), "hint");
    if (auto *button = qobject_cast<QToolButton *>(control)) {
        QTEST(button->text(), "caption");
        // Clicking a button leaves the keyboard in the page field.
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    } else {
        QTEST(static_cast<TNumEdit *>(control)->text(), "caption");
    }
}

void tst_Preview::pageFieldShowsSixDigitsWhole()
{
    TF_Preview &preview = *m_preview;
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    TNumEdit *field = preview.NumEdit1;
    field->setValue(999999);
    preview.AdrockComboBox1->setFocus();
    QCOMPARE(field->formattedText(), u"999.999");

    // The painted text and the edited one fit the field's contents at its bold 10-point font.
    QVERIFY(field->font().bold());
    QCOMPARE(field->font().pointSize(), 10);
    QStyleOptionFrame frame;
    frame.initFrom(field);
    frame.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, field);
    const QRect contents
        = field->style()->subElementRect(QStyle::SE_LineEditContents, &frame, field);
    // A line edit keeps 2 pixels on each side of its text, and the caret takes one more.
    const int room = contents.width() - 4;
    QVERIFY2(field->fontMetrics().horizontalAdvance(u"999.999"_qs) <= room,
             qPrintable(QStringLiteral("room for %1 pixels").arg(room)));
    QVERIFY(field->fontMetrics().horizontalAdvance(u"999999"_qs) + 1 <= room);

    // Nothing overlaps: the arrows, the field, the arrows after it, then the zoom panel.
    QCOMPARE(field->geometry().topLeft(), QPoint(61, 19));
    QCOMPARE(field->height(), 24);
    QVERIFY(preview.SpeedButton4->geometry().right() < field->geometry().left());
    QVERIFY(field->geometry().right() < preview.SpeedButton5->geometry().left());
    QVERIFY(preview.SpeedButton5->geometry().right() < preview.SpeedButton6->geometry().left());
    QVERIFY(preview.SpeedButton6->geometry().right() < preview.Panel2->width());
    QVERIFY(preview.Panel2->geometry().right() < preview.Panel3->geometry().left());
    QVERIFY(preview.Panel3->geometry().right() < preview.Panel4->width());
}

void tst_Preview::fieldsAndMenu()
{
    TF_Preview &preview = *m_preview;
    QCOMPARE(preview.windowTitle(), u"Visualização");
    QCOMPARE(preview.size(), QSize(979, 692));
    QCOMPARE(preview.ToolBar1->height(), 55);
    QCOMPARE(preview.Panel1->height(), 15);
    QCOMPARE(preview.L_Status->text(), u"...");
    QVERIFY(preview.L_Status->font().bold());

    QCOMPARE(preview.NumEdit1->Alignment(), Qt::AlignHCenter);
    QCOMPARE(preview.NumEdit1->Decimals(), 0);
    QVERIFY(preview.NumEdit1->ShowSeparator());
    QVERIFY(preview.NumEdit1->font().bold());
    QCOMPARE(preview.NumEdit1->font().pointSize(), 10);
    // The page field comes first in tab order, the zoom list next.
    auto nextTabStop = [](QWidget *from) {
        QWidget *next = from->nextInFocusChain();
        while (!(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        return next;
    };
    QCOMPARE(nextTabStop(&preview), preview.NumEdit1);
    QCOMPARE(nextTabStop(preview.NumEdit1), preview.AdrockComboBox1);

    QComboBox *zoom = preview.AdrockComboBox1;
    QCOMPARE(zoom->width(), 124);
    QCOMPARE(zoom->toolTip(), u"Zoom");
    QVERIFY(!zoom->isEditable());
    QStringList items;
    for (int i = 0; i < zoom->count(); ++i)
        items.append(zoom->itemText(i));
    QCOMPARE(items,
             QStringList({ "Largura da Página",
                           "Página Inteira",
                           "Tamanho Normal",
                           "10%",
                           "25%",
                           "50%",
                           "75%",
                           "100%",
                           "150%" }));

    QStringList menu;
    for (const QAction *item : preview.PopupMenu1->actions())
        menu.append(item->objectName() + ' ' + item->text() + ' '
                    + item->shortcut().toString(QKeySequence::PortableText));
    QCOMPARE(menu,
             QStringList({ "Imprime1 Imprime Ctrl+P",
                           "N1  ",
                           "Irparapgina1 Ir para página ... Ctrl+G",
                           "Zoom1 Zoom Ctrl+Z",
                           "N3  ",
                           "Sair1 Sair Esc" }));
    // The shortcuts work with the menu closed.
    QVERIFY(preview.actions().contains(preview.Sair1));
}

void tst_Preview::openingGeneratesOnceAndZoomDoesNot_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<PageViewer::ZoomSetting>("setting");
    QTest::addColumn<int>("percentage"); // of the page at 96 dpi; 0 for the fitting settings
    QTest::newRow("page width fills the view's width less the dead space")
        << "Largura da Página" << PageViewer::ZoomSetting::PageWidth << 0;
    QTest::newRow("whole page fits the page in the view")
        << "Página Inteira" << PageViewer::ZoomSetting::WholePage << 0;
    QTest::newRow("normal size is 100%")
        << "Tamanho Normal" << PageViewer::ZoomSetting::Percentage << 100;
    QTest::newRow("10% shrinks the page") << "10%" << PageViewer::ZoomSetting::Percentage << 10;
    QTest::newRow("75% shrinks it less") << "75%" << PageViewer::ZoomSetting::Percentage << 75;
    QTest::newRow("150% enlarges it") << "150%" << PageViewer::ZoomSetting::Percentage << 150;
}

void tst_Preview::openingGeneratesOnceAndZoomDoesNot()
{
    QFETCH(QString, item);
    QFETCH(PageViewer::ZoomSetting, setting);
    QFETCH(int, percentage);
    TF_Preview &preview = *m_preview;
    PageViewer *viewer = preview.ppViewer1;
    FakeReport report;
    showPreview(preview, report, [&] {
        QVERIFY(preview.isMaximized());
        QCOMPARE(report.runs, 1);
        QVERIFY(preview.Executed);
        QCOMPARE(QApplication::focusWidget(), preview.NumEdit1);
        QCOMPARE(viewer->pageCount(), A4Pages);
        QCOMPARE(viewer->absolutePageNo(), 1);
        QCOMPARE(preview.L_Status->text(), status(1));
        QCOMPARE(preview.AdrockComboBox1->currentIndex(), 0);
        QCOMPARE(viewer->zoomSetting(), PageViewer::ZoomSetting::PageWidth);

        QComboBox *zoom = preview.AdrockComboBox1;
        zoom->setCurrentIndex(zoom->findText(item));
        Q_EMIT zoom->activated(zoom->currentIndex()); // as the user's choice
        QCOMPARE(report.runs, 1);
        QCOMPARE(viewer->zoomSetting(), setting);
        QCOMPARE(QApplication::focusWidget(), preview.NumEdit1);

        const QRect page = viewer->pageRect();
        const QSize view = viewer->viewport()->size();
        switch (setting) {
        case PageViewer::ZoomSetting::PageWidth:
            QCOMPARE(page.width(), view.width() - 60);
            QCOMPARE(viewer->horizontalScrollBar()->maximum(), 0);
            break;
        case PageViewer::ZoomSetting::WholePage:
            QVERIFY(page.width() <= view.width() - 60 && page.height() <= view.height() - 60);
            QVERIFY(page.width() == view.width() - 60 || page.height() == view.height() - 60);
            QCOMPARE(viewer->verticalScrollBar()->maximum(), 0);
            QCOMPARE(viewer->horizontalScrollBar()->maximum(), 0);
            QVERIFY(!viewer->verticalScrollBar()->isVisibleTo(viewer));
            break;
        case PageViewer::ZoomSetting::Percentage:
            QCOMPARE(viewer->zoomPercentage(), percentage);
            QCOMPARE(page.width(), qRound(210 / 25.4 * 96 * percentage / 100));
            QCOMPARE(page.height(), qRound(297 / 25.4 * 96 * percentage / 100));
            // The dead space stays around the page when it is scrolled to the far corner.
            viewer->verticalScrollBar()->setValue(viewer->verticalScrollBar()->maximum());
            viewer->horizontalScrollBar()->setValue(viewer->horizontalScrollBar()->maximum());
            QVERIFY(viewer->pageRect().bottom() <= view.height() - 30);
            QVERIFY(viewer->pageRect().right() <= view.width() - 30);
            break;
        }
        QCOMPARE(viewer->absolutePageNo(), 1);
    });
    QCOMPARE(report.runs, 1);
}

void tst_Preview::everyShowingGeneratesAgain()
{
    TF_Preview &preview = *m_preview;
    FakeReport report;
    showPreview(preview, report, [&] { preview.SpeedButton6->click(); });
    report.pages = 3;
    showPreview(preview, report, [&] {
        QCOMPARE(report.runs, 2);
        QCOMPARE(preview.ppViewer1->pageCount(), 3);
        QCOMPARE(preview.NumEdit1->Value(), 1.0);
        QCOMPARE(preview.L_Status->text(), status(1, 3));
    });
    QCOMPARE(report.runs, 2);
}

void tst_Preview::firstPageShowsWhileTheRunGoesOn()
{
    TF_Preview &preview = *m_preview;
    PageViewer *viewer = preview.ppViewer1;
    FakeReport report;
    report.pages = 300;
    const int lookAt = 150;
    bool looked = false;
    report.afterPage = [&](int page) {
        if (page != lookAt)
            return;
        looked = true;
        QVERIFY(!preview.Executed);
        QCOMPARE(viewer->pageCount(), lookAt);
        QCOMPARE(viewer->absolutePageNo(), 1);
        QCOMPARE(preview.NumEdit1->Value(), 1.0);
        // The run still tells its progress: it has reported the page before this one.
        QCOMPARE(preview.L_Status->text(), QString("Páginas geradas: %1").arg(lookAt - 1));
        const QRect shown = viewer->pageRect();
        QVERIFY(!shown.isEmpty());
        // Painted now: the page's paper where the view around it is dark.
        const QImage view = viewer->viewport()->grab().toImage();
        QCOMPARE(view.pixel(shown.topLeft() + QPoint(1, 1)),
                 viewer->palette().color(QPalette::Base).rgb());
        QCOMPARE(view.pixel(shown.topLeft() - QPoint(5, 5)),
                 viewer->palette().color(QPalette::Dark).rgb());
    };
    showPreview(preview, report, [&] {
        QVERIFY(looked);
        QCOMPARE(report.runs, 1);
        QCOMPARE(viewer->pageCount(), 300);
        QCOMPARE(viewer->absolutePageNo(), 1);
        QCOMPARE(preview.L_Status->text(), status(1, 300));
    });
}

void tst_Preview::keyboardPaging_data()
{
    QTest::addColumn<QString>("zoom");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("startAt"); // vertical, then optionally horizontal
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("expectedPage");
    QTest::addColumn<QString>("vertical");
    QTest::addColumn<QString>("horizontal");

    const Qt::KeyboardModifiers none;
    const QString width = "Largura da Página";
    QTest::newRow("Page Down within a page scrolls ten lines")
        << width << 3 << "top" << int(Qt::Key_PageDown) << none << 3 << "10 lines"
        << "left";
    QTest::newRow("Page Down at the bottom of a page shows the next one from its top")
        << width << 3 << "bottom" << int(Qt::Key_PageDown) << none << 4 << "top"
        << "left";
    QTest::newRow("Page Down at the bottom of the last page stays there at the top")
        << width << 12 << "bottom" << int(Qt::Key_PageDown) << none << 12 << "top"
        << "left";
    QTest::newRow("Page Up within a page scrolls ten lines up")
        << width << 3 << "bottom" << int(Qt::Key_PageUp) << none << 3 << "bottom - 10 lines"
        << "left";
    QTest::newRow("Page Up at the top of a page shows the previous one at its bottom")
        << width << 3 << "top" << int(Qt::Key_PageUp) << none << 2 << "bottom"
        << "left";
    QTest::newRow("Page Up at the top of the first page stays there at its bottom")
        << width << 1 << "top" << int(Qt::Key_PageUp) << none << 1 << "bottom"
        << "left";
    QTest::newRow("Home alone scrolls to the top of the page")
        << width << 7 << "bottom" << int(Qt::Key_Home) << none << 7 << "top"
        << "left";
    QTest::newRow("End alone scrolls to the bottom of the page")
        << width << 7 << "top" << int(Qt::Key_End) << none << 7 << "bottom"
        << "left";
    QTest::newRow("Ctrl+Home shows the first page")
        << width << 7 << "bottom" << int(Qt::Key_Home) << Qt::KeyboardModifiers(Qt::ControlModifier)
        << 1 << "top"
        << "left";
    QTest::newRow("Ctrl+End shows the last page")
        << width << 7 << "top" << int(Qt::Key_End) << Qt::KeyboardModifiers(Qt::ControlModifier)
        << 12 << "top"
        << "left";
    QTest::newRow("Ctrl+Shift+Home scrolls instead of paging")
        << width << 7 << "bottom" << int(Qt::Key_Home)
        << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier) << 7 << "top"
        << "left";
    QTest::newRow("Ctrl+Alt+End scrolls instead of paging")
        << width << 7 << "top" << int(Qt::Key_End)
        << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier) << 7 << "bottom"
        << "left";
    QTest::newRow("Down scrolls one line")
        << width << 7 << "top" << int(Qt::Key_Down) << none << 7 << "1 line"
        << "left";
    QTest::newRow("Up scrolls one line up")
        << width << 7 << "bottom" << int(Qt::Key_Up) << none << 7 << "bottom - 1 line"
        << "left";
    QTest::newRow("Right scrolls one line sideways")
        << "150%" << 7 << "top left" << int(Qt::Key_Right) << none << 7 << "top"
        << "1 line";
    QTest::newRow("Left scrolls one line back sideways")
        << "150%" << 7 << "top right" << int(Qt::Key_Left) << none << 7 << "top"
        << "right - 1 line";
}

void tst_Preview::keyboardPaging()
{
    QFETCH(QString, zoom);
    QFETCH(int, page);
    QFETCH(QString, startAt);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, expectedPage);
    QFETCH(QString, vertical);
    QFETCH(QString, horizontal);
    TF_Preview &preview = *m_preview;
    PageViewer *viewer = preview.ppViewer1;
    QScrollBar *verticalBar = viewer->verticalScrollBar();
    QScrollBar *horizontalBar = viewer->horizontalScrollBar();
    FakeReport report;
    showPreview(preview, report, [&] {
        QComboBox *list = preview.AdrockComboBox1;
        list->setCurrentIndex(list->findText(zoom));
        Q_EMIT list->activated(list->currentIndex());
        viewer->gotoPage(page);
        // Room for the moves to be told apart.
        QVERIFY(verticalBar->maximum() > 10 * verticalBar->singleStep());
        if (horizontal != "left")
            QVERIFY(horizontalBar->maximum() > horizontalBar->singleStep());
        verticalBar->setValue(startAt.startsWith("bottom") ? verticalBar->maximum() : 0);
        horizontalBar->setValue(startAt.endsWith("right") ? horizontalBar->maximum() : 0);
        QCOMPARE(QApplication::focusWidget(), preview.NumEdit1);
        const QString before = preview.NumEdit1->text();

        QTest::keyClick(preview.NumEdit1, Qt::Key(key), modifiers);
        QCOMPARE(viewer->absolutePageNo(), expectedPage);
        QCOMPARE(preview.NumEdit1->Value(), double(expectedPage));
        QCOMPARE(preview.L_Status->text(), status(expectedPage));
        QCOMPARE(verticalBar->value(), position(vertical, verticalBar));
        QCOMPARE(horizontalBar->value(), position(horizontal, horizontalBar));
        QCOMPARE(QApplication::focusWidget(), preview.NumEdit1);
        // The paging keys do not reach the field's own editing.
        if (expectedPage == page)
            QCOMPARE(preview.NumEdit1->text(), before);
    });
    QCOMPARE(report.runs, 1);
}

void tst_Preview::typedPageNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expectedPage");
    QTest::addColumn<bool>("focusStays");
    QTest::newRow("typing 5 and Enter shows page 5 and keeps the focus")
        << "5" << int(Qt::Key_Return) << 5 << true;
    QTest::newRow("the keypad's Enter does the same") << "8" << int(Qt::Key_Enter) << 8 << true;
    QTest::newRow("typing 7 and leaving the field with Tab shows page 7")
        << "7" << int(Qt::Key_Tab) << 7 << false;
    QTest::newRow("a number past the end shows the last page")
        << "99" << int(Qt::Key_Return) << 12 << true;
    QTest::newRow("zero shows the first page") << "0" << int(Qt::Key_Return) << 1 << true;
}

void tst_Preview::typedPageNumber()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, expectedPage);
    QFETCH(bool, focusStays);
    TF_Preview &preview = *m_preview;
    FakeReport report;
    showPreview(preview, report, [&] {
        QCOMPARE(QApplication::focusWidget(), preview.NumEdit1);
        // The page shown is selected, so typing replaces it.
        QCOMPARE(preview.NumEdit1->selectedText(), u"1");
        QTest::keyClicks(preview.NumEdit1, typed);
        QTest::keyClick(preview.NumEdit1, Qt::Key(key));
        QCOMPARE(preview.ppViewer1->absolutePageNo(), expectedPage);
        QCOMPARE(preview.NumEdit1->Value(), double(expectedPage));
        QCOMPARE(preview.L_Status->text(), status(expectedPage));
        QCOMPARE(QApplication::focusWidget() == preview.NumEdit1, focusStays);
        if (focusStays) // ready for the next number
            QCOMPARE(preview.NumEdit1->selectedText(), QString::number(expectedPage));
    });
}

void tst_Preview::pagingButtons_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("expectedPage");
    QTest::newRow("first page") << 5 << "SpeedButton3" << 1;
    QTest::newRow("previous page") << 5 << "SpeedButton4" << 4;
    QTest::newRow("next page") << 5 << "SpeedButton5" << 6;
    QTest::newRow("last page") << 5 << "SpeedButton6" << 12;
    QTest::newRow("previous page on the first page stays there") << 1 << "SpeedButton4" << 1;
    QTest::newRow("next page on the last page stays there") << 12 << "SpeedButton5" << 12;
}

void tst_Preview::pagingButtons()
{
    QFETCH(int, page);
    QFETCH(QString, button);
    QFETCH(int, expectedPage);
    TF_Preview &preview = *m_preview;
    FakeReport report;
    showPreview(preview, report, [&] {
        preview.ppViewer1->gotoPage(page);
        QCOMPARE(preview.NumEdit1->Value(), double(page));
        QTest::mouseClick(preview.findChild<QToolButton *>(button), Qt::LeftButton);
        QCOMPARE(preview.ppViewer1->absolutePageNo(), expectedPage);
        QCOMPARE(preview.NumEdit1->Value(), double(expectedPage));
        QCOMPARE(preview.NumEdit1->formattedText(), QString::number(expectedPage));
        QCOMPARE(preview.L_Status->text(), status(expectedPage));
        QCOMPARE(QApplication::focusWidget(), preview.NumEdit1);
    });
}

void tst_Preview::menuShortcuts_data()
{
    QTest::addColumn<QString>("from"); // the control with the focus
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("focus"); // afterwards; "closed" for a closed window
    QTest::addColumn<int>("prints");
    const auto control = Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Esc closes the window")
        << "NumEdit1" << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << "closed" << 0;
    QTest::newRow("Esc closes it from the zoom list too")
        << "AdrockComboBox1" << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << "closed" << 0;
    QTest::newRow("Ctrl+P prints") << "NumEdit1" << int(Qt::Key_P) << control << "NumEdit1" << 1;
    QTest::newRow("Ctrl+G goes to the page field")
        << "AdrockComboBox1" << int(Qt::Key_G) << control << "NumEdit1" << 0;
    QTest::newRow("Ctrl+Z goes to the zoom list, not undoing in the page field")
        << "NumEdit1" << int(Qt::Key_Z) << control << "AdrockComboBox1" << 0;
}

void tst_Preview::menuShortcuts()
{
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, focus);
    TF_Preview &preview = *m_preview;
    FakeReport report;
    const int result = showPreview(preview, report, [&] {
        auto *start = preview.findChild<QWidget *>(from);
        start->setFocus();
        QCOMPARE(QApplication::focusWidget(), start);
        QTest::keyClick(start, Qt::Key(key), modifiers);
        if (focus == "closed") {
            QVERIFY(!preview.isVisible());
        } else {
            QVERIFY(preview.isVisible());
            QCOMPARE(QApplication::focusWidget(), preview.findChild<QWidget *>(focus));
        }
        QCOMPARE(preview.ppViewer1->absolutePageNo(), 1);
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QTEST(report.prints, "prints");
    // A whole report is printed from the pages it made.
    QCOMPARE(report.printedWhole, report.prints > 0);
    QCOMPARE(report.runs, 1);
}

void tst_Preview::cancellingStopsTheGeneration_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("closes");
    QTest::newRow("the Cancel button stops the run, the pages made stay") << "Cancel" << false;
    // The box takes the key and the close request while it is up: they are the preview's.
    QTest::newRow("Esc in the progress box stops it and closes the preview") << "Esc" << true;
    QTest::newRow("a close request on the progress box closes the preview") << "closeBox" << true;
    QTest::newRow("Esc in the preview itself closes it too") << "EscInPreview" << true;
    QTest::newRow("closing the preview stops it, and the preview closes afterwards")
        << "close" << true;
}

void tst_Preview::cancellingStopsTheGeneration()
{
    QFETCH(QString, action);
    ProgressDialog::setShowDelay(0);
    TF_Preview &preview = *m_preview;
    FakeReport report;
    QString boxText;
    bool boxShown = false;
    // Looks at the preview once the run is over and closes it if it is still open; what is
    // still queued for it when the test ends goes with it.
    QObject watcher;
    bool closedByItself = true;
    auto lookAndClose = [&] {
        QTimer::singleShot(0, &watcher, [&] {
            QTimer::singleShot(0, &watcher, [&] {
                closedByItself = false;
                // Printing a part of the report must not pass for printing the whole.
                if (preview.isVisible())
                    preview.B_Imprime->click();
                // A preview hidden under its own modal loop would keep the loop waiting.
                if (!preview.isVisible())
                    preview.show();
                preview.done(QDialog::Rejected);
            });
        });
    };
    bool acted = false;
    report.afterPage = [&](int page) {
        if (page != 3 || std::exchange(acted, true))
            return;
        ProgressDialog *box = ProgressDialog::current();
        if (!box) {
            lookAndClose();
            QFAIL("no progress box");
        }
        QObject::connect(box, &QObject::destroyed, &watcher, lookAndClose);
        boxShown = box->isVisible();
        boxText = box->label()->text();
        if (action == "Cancel")
            QTest::mouseClick(box->cancelButton(), Qt::LeftButton);
        else if (action == "Esc")
            QTest::keyClick(box, Qt::Key_Escape);
        else if (action == "closeBox")
            box->close();
        else if (action == "EscInPreview") {
            // The user went back to the preview, which has the keyboard again.
            QApplication::setActiveWindow(&preview);
            preview.NumEdit1->setFocus();
            QTest::keyClick(preview.NumEdit1, Qt::Key_Escape);
        } else
            preview.close();
        QVERIFY(preview.isVisible());
    };
    QCOMPARE(preview.Execute(report.source()), int(QDialog::Rejected));

    QVERIFY(boxShown);
    QCOMPARE(boxText, u"Páginas geradas: 2");
    QCOMPARE(report.runs, 1);
    QVERIFY(!report.lastRunComplete);
    QVERIFY(preview.Executed);
    QCOMPARE(preview.ppViewer1->pageCount(), 3);
    QCOMPARE(preview.ppViewer1->absolutePageNo(), 1);
    QCOMPARE(preview.L_Status->text(), status(1, 3) + " (geração cancelada)");
    QFETCH(bool, closes);
    QCOMPARE(closedByItself, closes);
    QCOMPARE(report.prints, closes ? 0 : 1);
    QVERIFY(!report.printedWhole);
}

void tst_Preview::generationFailureReachesTheErrorHandler()
{
    TF_Preview &preview = *m_preview;
    FakeReport report;
    report.failure = "Falha na consulta";
    showPreview(preview, report, [&] {
        QCOMPARE(m_errors, QStringList { "Falha na consulta" });
        QVERIFY(preview.isVisible());
        QVERIFY(!preview.Executed);
        QCOMPARE(preview.ppViewer1->pageCount(), 0);
        QCOMPARE(preview.ppViewer1->absolutePageNo(), 0);
        QCOMPARE(preview.L_Status->text(), u"O relatório não foi gerado.");
        // Paging without pages does nothing.
        QTest::keyClick(preview.NumEdit1, Qt::Key_PageDown);
        preview.SpeedButton6->click();
        QCOMPARE(preview.ppViewer1->absolutePageNo(), 0);
    });
    QCOMPARE(report.runs, 1);
    QCOMPARE(m_errors.size(), 1);
}

QTEST_MAIN(tst_Preview)
#include "tst_preview.moc"

/*
 * Checks the page-breaking rules of the engine on plain numbers and hand-made commands, without a
 * report or a database. The rules cover when a band or group moves to the next page, where a band
 * too tall for its page is cut, which commands each part of it receives and which groups a new row
 * breaks. Each test is a pair: the function ending in _data fills a table, and Qt Test then runs
 * its partner once per row, fetching the columns by name. The helpers in the unnamed namespace
 * build commands from short values and turn results back into short strings. The tests share no
 * state.
 */
#include "engine/pagerules.h"

#include <QLineF>
#include <QTest>

using namespace koral;

namespace {

// Text lines of a band, each from its top to its bottom.
QList<PageCommand> texts(const QList<QPointF> &spans)
{
    QList<PageCommand> commands;
    // A QPointF serves here as a plain pair: x is the top and y the bottom, so { 5, 10 } becomes a
    // text 5 high whose top is at 5.
    for (const QPointF &span : spans)
        commands.append(
            TextCommand { QRectF(0, span.x(), 40, span.y() - span.x()), QStringLiteral("texto") });
    return commands;
}

// One drawing command from a short description: "text", "line" or "box", from top to bottom.
PageCommand command(const QString &kind, double top, double bottom)
{
    if (kind == u"text")
        return TextCommand { QRectF(0, top, 40, bottom - top), QStringLiteral("texto") };
    // The line is vertical, so equal top and bottom leave a single point, which the slice rows use
    // as a rule lying at that height.
    if (kind == u"line")
        return LineCommand { QPointF(5, top), QPointF(5, bottom) };
    // An unknown kind also ends up here, as a box.
    return RectCommand { QRectF(0, top, 40, bottom - top) };
}

// Where a command lies, as "top-bottom".
QString extent(const PageCommand &command)
{
    double top = 0, bottom = 0;
    if (const auto *text = std::get_if<TextCommand>(&command)) {
        top = text->rect.top();
        bottom = text->rect.bottom();
    } else if (const auto *line = std::get_if<LineCommand>(&command)) {
        // A line may be given from either end, so the smaller y is its top whatever its direction.
        top = std::min(line->from.y(), line->to.y());
        bottom = std::max(line->from.y(), line->to.y());
    } else if (const auto *box = std::get_if<RectCommand>(&command)) {
        top = box->rect.top();
        bottom = box->rect.bottom();
    }
    // Whole doubles print without decimals, so 10.0 gives "10" and the tables can hold strings
    // such as "0-10".
    return QStringLiteral("%1-%2").arg(top).arg(bottom);
}

} // namespace

class tst_PageRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsNextPage_data();
    void startsNextPage();
    void measureGroupFirst_data();
    void measureGroupFirst();
    void bandCut_data();
    void bandCut();
    void bandSlice_data();
    void bandSlice();
    void groupBreakLevel_data();
    void groupBreakLevel();
};

void tst_PageRules::startsNextPage_data()
{
    // Rows stream their values in the order of these columns, and Qt Test checks each value's
    // type: 20.0 has to keep its decimal, since an int does not go into a double column.
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("next");
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("height");
    QTest::addColumn<bool>("moves");

    // A body from 20 to 80 mm.
    QTest::newRow("a document crossing the cut moves whole to the next page")
        << 20.0 << 75.0 << 80.0 << 10.0 << true;
    QTest::newRow("a document that fits in what is left prints here")
        << 20.0 << 60.0 << 80.0 << 10.0 << false;
    // 70 + 10 is exactly 80: reaching the cut is not crossing it.
    QTest::newRow("a document ending exactly on the cut fits")
        << 20.0 << 70.0 << 80.0 << 10.0 << false;
    // 0.1 + 0.2 + 0.7 is a hair over 1 in doubles: band heights that add up to the body must fit.
    QTest::newRow("heights that reach the cut but for rounding still fit")
        << 0.0 << 0.1 + 0.2 << 1.0 << 0.7 << false;
    // This sets the upper limit for any tolerance: 70 + 10.001 passes the cut by 0.001 mm and must
    // count as an overflow.
    QTest::newRow("a document a thousandth of a millimetre too tall moves")
        << 20.0 << 70.0 << 80.0 << 10.001 << true;
    // Here next equals top, so the page is still empty. Moving would find the same 60 mm again,
    // and the 100 mm band would never get placed.
    QTest::newRow("a band taller than a whole page stays on an empty page, to break there")
        << 20.0 << 20.0 << 80.0 << 100.0 << false;
    QTest::newRow("a band taller than a whole page leaves a page that holds something")
        << 20.0 << 30.0 << 80.0 << 100.0 << true;
    // A group kept together is measured with its footer: the rows fit, the footer does not.
    QTest::newRow("a group whose footer would cross the cut moves with its last detail")
        << 20.0 << 50.0 << 80.0 << 30.0 + 0.265 << true;
    // With next already on the cut, 80 + 0 still does not cross it.
    QTest::newRow("a group of empty bands takes no room and stays")
        << 20.0 << 80.0 << 80.0 << 0.0 << false;
}

void tst_PageRules::startsNextPage()
{
    QFETCH(double, top);
    QFETCH(double, next);
    QFETCH(double, bottom);
    QFETCH(double, height);
    QFETCH(bool, moves);
    // The koral:: prefix is required: inside the class the plain name finds the test slot first,
    // which hides the engine's function. The other tests named after their function need it too.
    QCOMPARE(koral::startsNextPage(PageBody { top, next, bottom }, height), moves);
}

void tst_PageRules::measureGroupFirst_data()
{
    QTest::addColumn<bool>("keepTogether");
    QTest::addColumn<double>("next");
    QTest::addColumn<bool>("measured");

    // A body from 20 to 80 mm.
    QTest::newRow("a loose group is never measured ahead: it breaks where the page ends")
        << false << 50.0 << false;
    QTest::newRow("a group kept together on a page that holds something is measured")
        << true << 50.0 << true;
    // The position 20 is the top of the body, so measuring could only suggest a move to a page
    // with the same 60 mm.
    QTest::newRow("a group kept together at the top of the body is not: no page has more room")
        << true << 20.0 << false;
}

void tst_PageRules::measureGroupFirst()
{
    QFETCH(bool, keepTogether);
    QFETCH(double, next);
    QFETCH(bool, measured);
    QCOMPARE(koral::measureGroupFirst(keepTogether, PageBody { 20, next, 80 }), measured);
}

void tst_PageRules::bandCut_data()
{
    QTest::addColumn<QList<QPointF>>("lines"); // text lines, top to bottom
    // done is how much of the band is already printed and room is what the page still offers, so
    // the page ends at done + room. The cut is counted from the top of the band, not from done.
    QTest::addColumn<double>("done");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("room");
    QTest::addColumn<double>("cut");

    const QList<QPointF> fiveMm { { 0, 5 }, { 5, 10 }, { 10, 15 }, { 15, 20 }, { 20, 25 } };
    QTest::newRow("a band that fits ends at its own bottom")
        << fiveMm << 0.0 << 25.0 << 40.0 << 25.0;
    QTest::newRow("a band that fits exactly ends at its own bottom")
        << fiveMm << 0.0 << 25.0 << 25.0 << 25.0;
    // The page ends at 10, where one line stops and the next starts; touching a line's edge does
    // not raise the cut.
    QTest::newRow("a band taller than the room is cut where the page ends, between two lines")
        << fiveMm << 0.0 << 25.0 << 10.0 << 10.0;
    QTest::newRow("a cut through a text line rises to the line's top, so it prints whole below")
        << fiveMm << 0.0 << 25.0 << 12.0 << 10.0;
    // 10 + 15 reaches 25, the band's whole height, so this part is the last.
    QTest::newRow("the rest of a band cut before ends at its bottom when it fits")
        << fiveMm << 10.0 << 25.0 << 15.0 << 25.0;
    // The page ends at 10 + 12 = 22, inside the line from 20 to 25, so the cut rises to 20.
    QTest::newRow("the rest of a band cut before is cut again above the line the page ends in")
        << fiveMm << 10.0 << 25.0 << 12.0 << 20.0;
    // 12 lies in the line from 11 to 16 and rises to 11, which is still inside the line from 8 to
    // 13. Stopping there would slice that second line.
    QTest::newRow("a cut raised into another line rises above that one too")
        << QList<QPointF> { { 11, 16 }, { 8, 13 } } << 0.0 << 20.0 << 12.0 << 8.0;
    // Raising this cut to the line's top would give 0, the same as done: an empty part and no
    // progress. The line is therefore cut at 30.
    QTest::newRow("a line taller than the page that starts the part is cut where the page ends")
        << QList<QPointF> { { 0, 60 } } << 0.0 << 60.0 << 30.0 << 30.0;
    QTest::newRow("a band without text is cut where the page ends")
        << QList<QPointF>() << 0.0 << 100.0 << 55.5 << 55.5;
}

void tst_PageRules::bandCut()
{
    QFETCH(QList<QPointF>, lines);
    QFETCH(double, done);
    QFETCH(double, height);
    QFETCH(double, room);
    QFETCH(double, cut);
    QList<PageCommand> commands = texts(lines);
    // A frame down the whole band and a box around it never move the cut.
    commands.append(LineCommand { QPointF(0, 0), QPointF(0, height) });
    commands.append(RectCommand { QRectF(0, 0, 50, height) });
    // QCOMPARE compares doubles with a relative tolerance, which suits these rows because none
    // expects a cut of 0.
    QCOMPARE(koral::bandCut(commands, done, height, room), cut);
}

void tst_PageRules::bandSlice_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("bottom");
    // from and to bound the part in the band's own coordinates, while printed counts from the top
    // of the part: a text from 12 to 17 in the part from 10 to 20 prints at 2-7.
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<QString>("printed"); // where it prints in the part; empty: not in it

    QTest::newRow("a text goes with the part its top is in, moved up with the part")
        << "text" << 12.0 << 17.0 << 10.0 << 20.0 << "2-7";
    // For the top of a text the end of the part is exclusive, so a text starting at 20 is not
    // printed on both sides of the cut.
    QTest::newRow("a text whose top is on the cut starts the next part")
        << "text" << 20.0 << 25.0 << 10.0 << 20.0 << "";
    QTest::newRow("a text that began in the part before printed there")
        << "text" << 8.0 << 13.0 << 10.0 << 20.0 << "";
    QTest::newRow("a frame line down the band is clipped to each part")
        << "line" << 0.0 << 30.0 << 10.0 << 20.0 << "0-10";
    // Clipping alone would leave a stub of no length at the bottom of this part, so a line that
    // merely touches the cut from below is left out.
    QTest::newRow("a line that starts on the cut goes down from it in the next part")
        << "line" << 20.0 << 30.0 << 10.0 << 20.0 << "";
    // A line with no height of its own is kept, unlike the stub above. At 20 it prints at 10-10 in
    // this part and at 0-0 in the one that follows, so both pages get their edge.
    QTest::newRow("a rule lying on the cut closes the part above it")
        << "line" << 20.0 << 20.0 << 10.0 << 20.0 << "10-10";
    QTest::newRow("a rule lying on the cut opens the part below it too")
        << "line" << 20.0 << 20.0 << 20.0 << 30.0 << "0-0";
    QTest::newRow("a box across the cut is clipped to the part")
        << "box" << 5.0 << 25.0 << 10.0 << 20.0 << "0-10";
    QTest::newRow("a box that starts on the cut is the next part's")
        << "box" << 20.0 << 25.0 << 10.0 << 20.0 << "";
    QTest::newRow("a box that ended above the part is not in it")
        << "box" << 0.0 << 5.0 << 10.0 << 20.0 << "";
}

void tst_PageRules::bandSlice()
{
    QFETCH(QString, kind);
    QFETCH(double, top);
    QFETCH(double, bottom);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(QString, printed);
    const QList<PageCommand> slice = koral::bandSlice({ command(kind, top, bottom) }, from, to);
    // An empty slice becomes an empty string, the value the table uses for a command that is not
    // in the part.
    QCOMPARE(slice.isEmpty() ? QString() : extent(slice.value(0)), printed);
    // The comparison looks at the first command only; this catches a slice that returns the same
    // command twice.
    QVERIFY(slice.size() <= 1);
}

void tst_PageRules::groupBreakLevel_data()
{
    QTest::addColumn<QList<int>>("columns"); // the break column of each group, outermost first
    QTest::addColumn<QVariantList>("previous");
    QTest::addColumn<QVariantList>("row");
    // With two groups, 0 means both break, 1 the inner one only and 2 neither. Without groups, 0
    // already means that nothing breaks.
    QTest::addColumn<int>("level");

    // Rows of the book: company, document, CFOP; the groups break on company, then document.
    const QList<int> book { 0, 1 };
    // The level is where groups start breaking: the number of groups when none does.
    QTest::newRow("a report without groups never breaks")
        << QList<int>() << QVariantList { "A", 1 } << QVariantList { "B", 2 } << 0;
    // Only the third column differs, 1102 against 2102, and no group reads it.
    QTest::newRow("another line of the same document breaks no group")
        << book << QVariantList { "A", 1, 1102 } << QVariantList { "A", 1, 2102 } << 2;
    QTest::newRow("a new document of the same company breaks the document group only")
        << book << QVariantList { "A", 1, 1102 } << QVariantList { "A", 2, 1102 } << 1;
    // The outermost difference decides: company differs at level 0, so the equal document number
    // below it no longer counts.
    QTest::newRow("a new company breaks both groups, even with the same document number")
        << book << QVariantList { "A", 1, 1102 } << QVariantList { "B", 1, 1102 } << 0;
    QTest::newRow("an empty value after an empty value is the same group")
        << book << QVariantList { QVariant(), 1 } << QVariantList { QVariant(), 1 } << 2;
    QTest::newRow("an empty value after a filled one starts a new group")
        << book << QVariantList { "A", 1 } << QVariantList { QVariant(), 1 } << 0;
    // The first group reads column 2, where "A" equals "A"; the second reads column 0, where "x"
    // meets "y", hence level 1. Comparing in row order would give 0.
    QTest::newRow("the groups read their own columns, in the groups' order, not the row's")
        << QList<int> { 2, 0 } << QVariantList { "x", 1, "A" } << QVariantList { "y", 1, "A" } << 1;
}

void tst_PageRules::groupBreakLevel()
{
    QFETCH(QList<int>, columns);
    QFETCH(QVariantList, previous);
    QFETCH(QVariantList, row);
    QFETCH(int, level);
    QCOMPARE(koral::groupBreakLevel(columns, previous, row), level);
}

// The class with Q_OBJECT lives in this source file, so its moc output has to be included here,
// after the class.
QTEST_MAIN(tst_PageRules)
#include "tst_pagerules.moc"

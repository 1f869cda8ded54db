// The opening and closing terms of a volume of the book: what they state, the establishment and
// the signatures, the date in Portuguese, long values kept whole inside the frame, and contents
// that would make a false term refused.

#include "base/error.h"
#include "book/bookterms.h"
#include "engine/fonts.h"

#include <QRegularExpression>
#include <QTest>

#include <functional>

using namespace koral;

using Change = std::function<void(TermContent &)>;
// Rows carry their change to the term as a function, and Qt Test keeps row values in QVariant,
// which needs the function type known as a metatype.
Q_DECLARE_METATYPE(Change)

namespace {

// The opening term of the first volume, 300 pages, of a company that pays IPI.
TermContent ordinary()
{
    // A complete and consistent content, so that a row changes only what it is about and a refusal
    // can be traced to that change. The registrations are bare digits here; the masks the tests
    // expect, such as 98.765.432/0001-98 for 98765432000198, are put on by the code under test.
    TermContent c;
    c.kind = TermContent::Kind::Opening;
    c.paysIpi = true;
    c.book = 1;
    // The count has to agree with the numbering: 300 - 1 + 1 = 300. A row that moves firstPage or
    // lastPage must keep pageCount in step, or the term is refused.
    c.pageCount = 300;
    c.firstPage = 1;
    c.lastPage = 300;
    c.companyName = "Zeta Metais Ltda";
    c.taxId = "98765432000198";
    c.stateRegistration = "110.042.490.114";
    c.address = "Rua das Indústrias, 1500, Galpão 3 – Distrito Industrial";
    c.city = "São Paulo";
    c.state = "SP";
    c.postalCode = "01310100";
    c.nire = "35212345678";
    c.nireDate = QDate(2010, 3, 10);
    c.place = "São Paulo";
    c.signedOn = QDate(2026, 12, 15);
    c.responsibleName = "Ana Beatriz Souza";
    c.responsibleCpf = "29367442610";
    c.accountantName = "Carlos Eduardo Lima";
    c.accountantCrc = "1SP123456/O-7";
    return c;
}

TermContent changed(const Change &change)
{
    // Each call starts from a new ordinary content, so what one row changes cannot reach another.
    TermContent content = ordinary();
    // An empty Change stands for the ordinary term itself. Calling an empty std::function would
    // throw std::bad_function_call.
    if (change)
        change(content);
    return content;
}

// Words separated by blanks until the text is that long.
QString longText(const QString &start, int length)
{
    // Numbering the words makes a lost or repeated one show up when the page is compared with the
    // value. A start longer than the length is not extended, only cut.
    QString text = start;
    for (int i = 1; text.size() < length; ++i)
        text += QStringLiteral(" Palavra%1").arg(i);
    // The cut may fall inside a word, and a blank left at the end is dropped. From "Rua", 15
    // characters give "Rua Palavra1 Pa", while 13 give "Rua Palavra1", one short of the length
    // asked for.
    return text.left(length).trimmed();
}

// Where a text's letters are: its measured width placed by its alignment in its box, one line of
// its font down from the box's top.
QRectF inkOf(const TextCommand &text)
{
    // The width comes from the font and not from the box, so a text too wide for its box sticks
    // out of it here. In a box from 10 to 110, a text 40 wide starts at 10 when aligned left, at
    // 70 when aligned right and at 40 when centred.
    const double width = TextMeasure::width(text.font, text.text);
    double left = text.rect.left();
    if (text.alignment & Qt::AlignRight)
        left = text.rect.right() - width;
    else if (text.alignment & Qt::AlignHCenter)
        left = text.rect.center().x() - width / 2;
    // The height is that of a single line from the top of the box, whatever the box's own height
    // is; drawingFaults() finds a box too low for its line by this.
    return QRectF(left, text.rect.top(), width, TextMeasure::lineHeight(text.font));
}

QString describe(const TextCommand &text)
{
    // Three decimals show faults that are only just larger than the tolerance of 0.02 in
    // drawingFaults().
    return QStringLiteral("'%1' (%2 pt) in [%3, %4] x [%5, %6]")
        .arg(text.text)
        .arg(text.font.pointSize)
        .arg(text.rect.left(), 0, 'f', 3)
        .arg(text.rect.right(), 0, 'f', 3)
        .arg(text.rect.top(), 0, 'f', 3)
        .arg(text.rect.bottom(), 0, 'f', 3);
}

// What is wrong with the page as drawn: a text wider or taller than its box (a device cuts it
// there), a text outside the frame, two texts over each other.
QStringList drawingFaults(const Page &page)
{
    // Slack for rounding in the measured widths and positions, so that texts which merely touch an
    // edge or each other are not reported.
    constexpr double Tolerance = 0.02;
    QList<const TextCommand *> texts;
    QRectF frame;
    for (const PageCommand &command : page.commands) {
        // Empty texts leave no letters and are passed over. Each rectangle replaces the one
        // before, so the frame is the last rectangle drawn on the page; a second rectangle added
        // to the term after it would be taken for the frame.
        if (const auto *text = std::get_if<TextCommand>(&command); text && !text->text.isEmpty())
            texts.append(text);
        else if (const auto *rect = std::get_if<RectCommand>(&command))
            frame = rect->rect;
    }
    QStringList faults;
    // The frame stays a default, empty rectangle when the page draws none. The checks below still
    // run, so their faults are listed as well.
    if (frame.isEmpty())
        faults.append(QStringLiteral("no frame"));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const TextCommand &text = *texts.at(i);
        const QRectF ink = inkOf(text);
        // The top needs no check, because inkOf() places the letters at the top of the box. Both
        // sides do: a text too wide overflows on the right when aligned left, on the left when
        // aligned right, and on both sides when centred.
        if (ink.left() < text.rect.left() - Tolerance || ink.right() > text.rect.right() + Tolerance
            || ink.bottom() > text.rect.bottom() + Tolerance)
            faults.append(QStringLiteral("cut by its box: ") + describe(text));
        if (!frame.adjusted(-Tolerance, -Tolerance, Tolerance, Tolerance).contains(ink))
            faults.append(QStringLiteral("outside the frame: ") + describe(text));
        // Starting after i compares each pair once and no text with itself.
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            const QRectF common = ink.intersected(inkOf(*texts.at(j)));
            // Both sides of the common area must exceed the tolerance. Two lines one under the
            // other may share 30 of width, but with 0.01 of height in common they only touch and
            // are no fault.
            if (common.width() > Tolerance && common.height() > Tolerance)
                faults.append(QStringLiteral("over one another: ") + describe(text) + u" and "
                              + describe(*texts.at(j)));
        }
    }
    return faults;
}

// Finds the first text that equals the wanted one in full, or null when there is none. The pointer
// leads into the page's own commands, so the page has to outlive it.
const TextCommand *textNamed(const Page &page, const QString &wanted)
{
    for (const PageCommand &command : page.commands) {
        if (const auto *text = std::get_if<TextCommand>(&command); text && text->text == wanted)
            return text;
    }
    return nullptr;
}

// The page of the term, checked to be a single A4 portrait page.
Page onlyPage(const TermContent &content)
{
    const QList<Page> pages = termPages(content);
    // QCOMPARE leaves the calling function with a plain return, which a function that returns a
    // Page cannot do. qFatal() ends the whole test program instead, so the tests after this one do
    // not run either.
    if (pages.size() != 1)
        qFatal("the term made %d pages", int(pages.size()));
    return pages.first();
}

} // namespace

// Checks the terms from three sides: the sentences and captions as text, the places where they are
// drawn, and the messages of the refusals. Qt Test runs each slot once for each row of the slot
// with the same name and "_data". Rows hold a Change, which changed() applies to ordinary(); the
// slot then lays the result out through onlyPage() or, for refusals, through buildTermReport().
class tst_BookTerms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statesTheVolume_data();
    void statesTheVolume();
    void identifiesTheEstablishmentAndSignatories();
    void signingDateInPortuguese_data();
    void signingDateInPortuguese();
    void longValuesStayWholeInTheirBoxes_data();
    void longValuesStayWholeInTheirBoxes();
    void refusesContentOfNoTrueTerm_data();
    void refusesContentOfNoTrueTerm();
};

void tst_BookTerms::statesTheVolume_data()
{
    // The change is applied to the ordinary term; the other columns are what must come out of it.
    // Title and outline are compared by column name with QTEST, so renaming a column means
    // changing the slot too.
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("outline");
    QTest::addColumn<QString>("taxIdCaption");
    QTest::addColumn<QString>("taxId");

    // Book and page numbers are padded to three digits, 1 to 001, while the count of pages is not
    // padded.
    QTest::newRow("an opening term states the pages the volume will hold, numbered as the page "
                  "header numbers them")
        << Change() << "TERMO DE ABERTURA"
        << "Contém este livro 300 folhas, numeradas tipograficamente de 001 a 300, que servirá "
           "para o lançamento das operações próprias do estabelecimento abaixo identificado, e "
           "que se destina ao Registro de Entradas – Modelo P1 nº 001."
        << "Termo de Abertura – Livro 001"
        << "CNPJ:"
        << "98.765.432/0001-98";
    // Between the two kinds only the title, the outline and the two verbs differ: "servirá"
    // becomes "serviu" and "se destina" becomes "se destinou".
    QTest::newRow("a closing term states the same in the past: the volume served")
        << Change([](TermContent &c) { c.kind = TermContent::Kind::Closing; })
        << "TERMO DE ENCERRAMENTO"
        << "Contém este livro 300 folhas, numeradas tipograficamente de 001 a 300, que serviu "
           "para o lançamento das operações próprias do estabelecimento abaixo identificado, e "
           "que se destinou ao Registro de Entradas – Modelo P1 nº 001."
        << "Termo de Encerramento – Livro 001"
        << "CNPJ:"
        << "98.765.432/0001-98";
    // Only the model's name depends on paysIpi; the rest of the sentence stays the same.
    QTest::newRow("a company that pays no IPI keeps the model P1/A")
        << Change([](TermContent &c) { c.paysIpi = false; }) << "TERMO DE ABERTURA"
        << "Contém este livro 300 folhas, numeradas tipograficamente de 001 a 300, que servirá "
           "para o lançamento das operações próprias do estabelecimento abaixo identificado, e "
           "que se destina ao Registro de Entradas – Modelo P1/A nº 001."
        << "Termo de Abertura – Livro 001"
        << "CNPJ:"
        << "98.765.432/0001-98";
    // Typed with its punctuation and blanks, as a host may keep it.
    QTest::newRow("eleven digits are a person's CPF, printed with the CPF mask")
        << Change([](TermContent &c) { c.taxId = " 293.674.426-10 "; }) << "TERMO DE ABERTURA"
        << "Contém este livro 300 folhas, numeradas tipograficamente de 001 a 300, que servirá "
           "para o lançamento das operações próprias do estabelecimento abaixo identificado, e "
           "que se destina ao Registro de Entradas – Modelo P1 nº 001."
        << "Termo de Abertura – Livro 001"
        << "CPF:"
        << "293.674.426-10";
    // The singular needs a wording of its own, with one number in place of a range. The range
    // still has to agree with the count: from 2 to 2 is one page.
    QTest::newRow("a volume of one page says one page, by its number")
        << Change([](TermContent &c) {
               c.kind = TermContent::Kind::Closing;
               c.book = 4;
               c.pageCount = 1;
               c.firstPage = c.lastPage = 2;
           })
        << "TERMO DE ENCERRAMENTO"
        << "Contém este livro 1 folha, numerada tipograficamente com o nº 002, que serviu para o "
           "lançamento das operações próprias do estabelecimento abaixo identificado, e que se "
           "destinou ao Registro de Entradas – Modelo P1 nº 004."
        << "Termo de Encerramento – Livro 004"
        << "CNPJ:"
        << "98.765.432/0001-98";
    // Three digits are a minimum and not a limit: 2 becomes 002, and 1001 becomes 1.001. The count
    // fits the range, as 1001 - 2 + 1 = 1000.
    QTest::newRow("a thousand pages take the thousands separator in the count and the numbers")
        << Change([](TermContent &c) {
               c.book = 12;
               c.pageCount = 1000;
               c.firstPage = 2;
               c.lastPage = 1001;
           })
        << "TERMO DE ABERTURA"
        << "Contém este livro 1.000 folhas, numeradas tipograficamente de 002 a 1.001, que "
           "servirá para o lançamento das operações próprias do estabelecimento abaixo "
           "identificado, e que se destina ao Registro de Entradas – Modelo P1 nº 012."
        << "Termo de Abertura – Livro 012"
        << "CNPJ:"
        << "98.765.432/0001-98";
}

void tst_BookTerms::statesTheVolume()
{
    QFETCH(Change, change);
    QFETCH(QString, statement);
    QFETCH(QString, taxIdCaption);
    QFETCH(QString, taxId);
    const TermContent content = changed(change);
    // The statement is compared alone first, so that a wrong sentence is told apart from a
    // sentence lost in laying out the page.
    QCOMPARE(termStatement(content), statement);
    QTEST(termOutline(content), "outline");

    const Page page = onlyPage(content);
    QCOMPARE(page.sizeMm, QSizeF(210, 297));
    // The outline is compared twice, as the function gives it and as the page carries it, so that
    // the two cannot drift apart.
    QTEST(page.outline, "outline");
    const QStringList texts = page.texts();
    QTEST(texts.first(), "title");
    // The paragraph wraps onto lines that read as the statement again.
    QVERIFY2(texts.join(u' ').contains(statement), qPrintable(texts.join(u'|')));
    // Both are looked up as whole texts: caption and value are separate commands, and a value
    // without its mask would not be found.
    const TextCommand *caption = textNamed(page, taxIdCaption);
    const TextCommand *value = textNamed(page, taxId);
    QVERIFY2(caption && value, qPrintable(texts.join(u'|')));
    // The same top puts caption and value on one row. The next check uses the caption's letters
    // and not its box, so that it fails when the letters would run into the value.
    QCOMPARE(caption->rect.top(), value->rect.top());
    QVERIFY(inkOf(*caption).right() < value->rect.left());
    // The caption of the other kind of registration must not stand beside the establishment's own.
    // For a company with a CNPJ, "CPF:" begins one text, the responsible person's; for a person
    // with a CPF, "CNPJ:" begins none.
    const QString otherCaption = taxIdCaption == u"CPF:" ? "CNPJ:" : "CPF:";
    // The responsible person's CPF is the only other registration the page names.
    QCOMPARE(texts.filter(QRegularExpression("^" + otherCaption)).size(),
             otherCaption == u"CPF:" ? 1 : 0);
}

void tst_BookTerms::identifiesTheEstablishmentAndSignatories()
{
    // The ordinary values are stored raw, so this test also covers how they are written: the
    // postal code 01310100 as 01310-100, and the NIRE together with its date.
    const Page page = onlyPage(ordinary());
    const QStringList texts = page.texts();
    // In reading order: each caption before its value, the place and date, then each signatory
    // under a line of their own.
    const QStringList expected {
        "Estabelecimento:",
        "Zeta Metais Ltda",
        "Endereço:",
        "Rua das Indústrias, 1500, Galpão 3 – Distrito Industrial",
        "Município/UF:",
        "São Paulo/SP",
        "CEP:",
        "01310-100",
        "CNPJ:",
        "98.765.432/0001-98",
        "Inscrição Estadual:",
        "110.042.490.114",
        "NIRE:",
        "35212345678, de 10/03/2010",
        "São Paulo, 15 de dezembro de 2026.",
        "Ana Beatriz Souza",
        "CPF: 293.674.426-10",
        "Responsável pelo estabelecimento",
        "Carlos Eduardo Lima",
        "CRC: 1SP123456/O-7",
        "Contabilista",
    };
    // Each search starts after the previous find, which proves the order. Other texts may stand in
    // between, so the title and the lines of the statement need not be listed.
    qsizetype from = 0;
    for (const QString &text : expected) {
        const qsizetype at = texts.indexOf(text, from);
        QVERIFY2(at >= 0, qPrintable(text + " missing or out of order in " + texts.join(u'|')));
        from = at + 1;
    }
    // Two signature lines side by side, above the names.
    QList<const LineCommand *> lines;
    for (const PageCommand &command : page.commands) {
        if (const auto *line = std::get_if<LineCommand>(&command))
            lines.append(line);
    }
    // A line command added to the term for another purpose, such as a separator, would break this
    // count and the checks by index below.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0)->from.y(), lines.at(1)->from.y());
    // The lines are taken in the order they are drawn: the responsible person's on the left, then
    // the accountant's on the right, with a space between.
    QVERIFY(lines.at(0)->to.x() < lines.at(1)->from.x());
    QVERIFY(lines.at(0)->from.y() < textNamed(page, "Ana Beatriz Souza")->rect.top());
    QVERIFY(lines.at(1)->from.x() <= textNamed(page, "Carlos Eduardo Lima")->rect.left());
}

void tst_BookTerms::signingDateInPortuguese_data()
{
    // The written form holds neither the place nor the full stop; the slot adds both to compare
    // the line on the page.
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("written");

    QTest::newRow("a day of December") << QDate(2026, 12, 15) << "15 de dezembro de 2026";
    QTest::newRow("the first of a month is written as an ordinal, and March keeps its cedilla")
        << QDate(2027, 3, 1) << "1º de março de 2027";
    QTest::newRow("the last day of January") << QDate(2027, 1, 31) << "31 de janeiro de 2027";
}

void tst_BookTerms::signingDateInPortuguese()
{
    QFETCH(QDate, date);
    QFETCH(QString, written);
    // The function is checked alone and then through the page, where the date follows the place.
    QCOMPARE(longDate(date), written);
    const Page page = onlyPage(changed([date](TermContent &c) { c.signedOn = date; }));
    // The list is searched for an equal text and not for a part of one, so the place, the date and
    // the full stop have to be drawn as one text.
    QVERIFY2(page.texts().contains("São Paulo, " + written + "."),
             qPrintable(page.texts().join(u'|')));
}

void tst_BookTerms::longValuesStayWholeInTheirBoxes_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("whole"); // values that must read whole on the page

    QTest::newRow("an ordinary term") << Change() << QStringList { "Zeta Metais Ltda" };
    // The long values are captured by copy: the changes run in the test slot, after this function
    // has returned and its variables are gone.
    const QString name = longText("Companhia Brasileira de Distribuição", 120);
    QTest::newRow("a company name of 120 characters wraps under its caption")
        << Change([name](TermContent &c) { c.companyName = name; }) << QStringList { name };
    const QString address = longText("Avenida", 250);
    QTest::newRow("an address of 250 characters takes a smaller font and more lines")
        << Change([address](TermContent &c) { c.address = address; }) << QStringList { address };
    const QString responsible = longText("Maria", 90);
    const QString accountant = longText("João", 90);
    // Both names grow at once, because the two signatories stand side by side and could run into
    // each other as well as into the lines below them.
    QTest::newRow("long signatory names wrap under their own lines") << Change([=](TermContent &c) {
        c.responsibleName = responsible;
        c.accountantName = accountant;
        c.accountantCrc = "1SP123456789012345/O-7";
    }) << QStringList { responsible, accountant, "CRC: 1SP123456789012345/O-7" };
    const QString place = longText("São José", 80);
    QTest::newRow("a long place name wraps with the date") << Change([place](TermContent &c) {
        // The same long name goes into the address data and into the date line, so both places
        // have to hold it.
        c.place = place;
        c.city = place;
    }) << QStringList { place + ", 15 de dezembro de 2026." };
    QTest::newRow("the widest numbers: a volume and pages in the hundreds of thousands")
        << Change([](TermContent &c) {
               // The first page stays 1 from the ordinary term, so 999,999 pages up to number
               // 999,999 still agree.
               c.book = 999'999;
               c.pageCount = 999'999;
               c.lastPage = 999'999;
               c.stateRegistration = "999.999.999.999.9999";
           })
        << QStringList { "999.999.999.999.9999" };
}

void tst_BookTerms::longValuesStayWholeInTheirBoxes()
{
    QFETCH(Change, change);
    QFETCH(QStringList, whole);
    const TermContent content = changed(change);
    const Page page = onlyPage(content);
    const QStringList faults = drawingFaults(page);
    // The faults are gathered and shown together, so one failure tells about the whole page and
    // not just the first bad text.
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    // Wrapped lines are joined again with one blank each. A value broken between words reads
    // whole, while one shortened, or split inside a word, does not.
    const QString all = page.texts().join(u' ');
    QVERIFY(all.contains(termStatement(content)));
    // std::as_const keeps the loop from detaching, and so copying, the implicitly shared list.
    for (const QString &value : std::as_const(whole))
        QVERIFY2(all.contains(value), qPrintable(value + " is not printed whole in " + all));
}

void tst_BookTerms::refusesContentOfNoTrueTerm_data()
{
    // The message is the full text of the error. Its beginning names the term and the book, so a
    // change of kind or number in a row changes the beginning too.
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("message");

    const QString opening = "Termo de Abertura do livro 001: ";
    // From 1 to 300 there are 300 pages, and the count says 299.
    QTest::newRow("a page count that disagrees with the numbering")
        << Change([](TermContent &c) { c.pageCount = 299; })
        << opening + "o número de folhas (299) não corresponde à numeração de 001 a 300.";
    // The count, left at 300, does not fit this range either. The expected message shows that the
    // range is judged before the count.
    QTest::newRow("a last page before the first") << Change([](TermContent &c) {
        c.firstPage = 10;
        c.lastPage = 9;
    }) << opening + "a numeração das folhas (de 10 a 9) é inválida.";
    QTest::newRow("a volume numbered zero") << Change([](TermContent &c) {
        c.kind = TermContent::Kind::Closing;
        c.book = 0;
    }) << "Termo de Encerramento do livro 000: o número do livro (0) deve ser maior que zero.";
    // Twelve digits lie between the 11 of a CPF and the 14 of a CNPJ. The message quotes the value
    // as it was typed.
    QTest::newRow("twelve digits are neither a CNPJ nor a CPF")
        << Change([](TermContent &c) { c.taxId = "123456789012"; })
        << opening + "o CNPJ ou CPF do estabelecimento ('123456789012') deve ter 14 ou 11 dígitos.";
    // The value has eleven characters but only ten digits, so a check of the length alone would
    // let it through.
    QTest::newRow("a responsible person's CPF with a letter")
        << Change([](TermContent &c) { c.responsibleCpf = "2936744261X"; })
        << opening + "o CPF do responsável ('2936744261X') deve ter 11 dígitos.";
    // A default QDate is null and therefore invalid, which is why one message serves for a date
    // not given and for a wrong one.
    QTest::newRow("no signing date")
        << Change([](TermContent &c) { c.signedOn = QDate(); })
        << opening + "a data de assinatura não foi informada ou é inválida.";
    // The address of 250 characters above still fits on the page; this one must end in a refusal
    // and not in a cut text or a second page.
    QTest::newRow("an address too long for any page")
        << Change([](TermContent &c) { c.address = longText("Rua", 6000); })
        << opening
               + "os dados do estabelecimento e dos signatários são longos demais para caber na "
                 "página do termo.";
}

void tst_BookTerms::refusesContentOfNoTrueTerm()
{
    QFETCH(Change, change);
    QFETCH(QString, message);
    try {
        // The refusal has to come from building the report. If the call returns, QFAIL ends the
        // row as failed.
        buildTermReport(changed(change));
        QFAIL("the term was built");
    } catch (const Error &error) {
        QCOMPARE(error.message(), message);
    }
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
QTEST_MAIN(tst_BookTerms)
#include "tst_bookterms.moc"

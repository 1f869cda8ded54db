/*
 * Composes the opening and closing terms of an entries book, each as a report laid out on an A4
 * page. buildTermReport first has check refuse a content whose numbers disagree or whose data is
 * incomplete, then has buildTerm place the wording and signature lines in one band; termPages runs
 * that report through the engine and returns its pages. The layout works downward, each block
 * starting where the measured text above it ended, and is then shifted as a whole. Lengths are in
 * millimetres and font sizes in points.
 */
#include "bookterms.h"

#include "base/dates.h"
#include "base/editmask.h"
#include "base/error.h"
#include "base/formatfloat.h"
#include "booknumbering.h"
#include "engine/bandbuilder.h"
#include "engine/fonts.h"
#include "engine/generator.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace koral {

namespace {

// A4 portrait; the frame is the body of the page inside its margins.
constexpr double PageMargin = 15;
// 210 - 30 = 180 wide and 297 - 30 = 267 high. buildTermReport sets the same margins on the
// report, so the frame and the page body stay the same size.
constexpr double FrameWidth = 210 - 2 * PageMargin;
constexpr double FrameHeight = 297 - 2 * PageMargin;
constexpr double Inset = 12;
constexpr double ContentLeft = Inset;
// 180 - 24 = 156 for the text, of which the captions take 40 and the values the remaining 116,
// starting at 12 + 40 = 52.
constexpr double ContentWidth = FrameWidth - 2 * Inset;
constexpr double CaptionWidth = 40;
constexpr double ValueLeft = ContentLeft + CaptionWidth;
constexpr double ValueWidth = ContentWidth - CaptionWidth;
// Two blocks of 70 fit side by side in the 156 of the content, with 16 between them; a width above
// 78 would make them overlap.
constexpr double SignatureWidth = 70;

// Positions from the frame's top, before the text is moved down into the page.
constexpr double TitleTop = Inset;
// This and CodeBottom lie inside the 12 of the inset, where the shifted text never comes, so both
// lines must stay small enough to fit there.
constexpr double SheetTop = 4; // the sheet's number, in the frame above the title
constexpr double CodeBottom = 4; // the official run's code, in the frame below the signatures
constexpr double StatementTop = TitleTop + 20;
constexpr double GapBeforeEstablishment = 12;
constexpr double RowGap = 1.5;
constexpr double GapBeforeDate = 14;
// The height left for signing by hand, between the date and the signature lines.
constexpr double GapBeforeSignatures = 28;
constexpr double GapUnderSignatureLine = 1.5;
// The share of the frame's free height left above the text.
constexpr double RoomAbove = 0.4;

// A value wraps at its own size onto up to three lines; a longer one steps down half a point at a
// time, to 7 points, and then takes the lines it needs.
constexpr int UsualLines = 3;
constexpr double SmallestPoints = 7;

// In these masks the 0 after the first semicolon says that the punctuation is not part of the
// text, so they take bare digits: 11222333000181 becomes 11.222.333/0001-81. masked() strips the
// text first for that reason.
const QString CnpjMask = QStringLiteral("99.999.999/9999-99;0;_");
const QString CpfMask = QStringLiteral("999.999.999-99;0;_");
const QString PostalCodeMask = QStringLiteral("99999-999;0;_");

// Indexed by the month less one, so the order matters. Spelled out here, the names do not depend
// on the system's language.
constexpr const char16_t *MonthNames[] = {
    u"janeiro", u"fevereiro", u"março",    u"abril",   u"maio",     u"junho",
    u"julho",   u"agosto",    u"setembro", u"outubro", u"novembro", u"dezembro",
};

QString termName(TermContent::Kind kind)
{
    return kind == TermContent::Kind::Opening ? QStringLiteral("Termo de Abertura")
                                              : QStringLiteral("Termo de Encerramento");
}

// The page count of a statement: a quantity, thousands separated.
QString quantity(int number)
{
    return FormatFloat(QStringLiteral(",0"), number);
}

// Page numbers as the page header prints them: "001", "1.234".
QString numbered(int number)
{
    return BookNumbering::formatted(number);
}

// Book numbers as the page header prints them: "001", "1234".
QString bookNumber(int number)
{
    return BookNumbering::formatted(number);
}

// The digits of a registration typed with or without its punctuation; nullopt when it holds
// anything else.
std::optional<QString> digitsOf(const QString &text)
{
    // An empty text gives empty digits, not nullopt, so callers test the length too.
    // "11.222.333/0001-81" gives 14 digits; a single letter makes the whole text nullopt.
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit())
            digits.append(c);
        else if (!QStringView(u"./- ").contains(c))
            return std::nullopt;
    }
    return digits;
}

// Tells a CPF (11 digits) from a CNPJ (14) by length alone; check() has already limited the tax id
// to these two when the rows are built.
bool isPerson(const QString &taxId)
{
    const std::optional<QString> digits = digitsOf(taxId.trimmed());
    return digits && digits->size() == 11;
}

// Refuses a content that would print a false or incomplete term, naming what is wrong.
void check(const TermContent &content)
{
    const QString prefix = termName(content.kind) + QStringLiteral(" do livro ")
                           + bookNumber(content.book) + QStringLiteral(": ");
    // Always throws, so the first problem found is the one reported, and each later test may count
    // on the earlier ones having passed.
    const auto refuse = [&prefix](const QString &what) {
        throw Error(prefix + what);
    };
    if (content.book < 1)
        refuse(QStringLiteral("o número do livro (%1) deve ser maior que zero.").arg(content.book));
    if (content.pageCount < 1)
        refuse(QStringLiteral("o número de folhas (%1) deve ser maior que zero.")
                   .arg(content.pageCount));
    if (content.firstPage < 1 || content.lastPage < content.firstPage)
        refuse(QStringLiteral("a numeração das folhas (de %1 a %2) é inválida.")
                   .arg(content.firstPage)
                   .arg(content.lastPage));
    // The numbering includes both ends: sheets 101 to 150 are 50, so a count of 49 is refused.
    if (qint64(content.lastPage) - content.firstPage + 1 != content.pageCount)
        refuse(QStringLiteral("o número de folhas (%1) não corresponde à numeração de %2 a %3.")
                   .arg(quantity(content.pageCount),
                        numbered(content.firstPage),
                        numbered(content.lastPage)));
    // The terms are sheets of the book themselves: the opening term is its first and the closing
    // term its last. With sheets 1 to 50, a closing term numbered 49 is refused. A sheet of 0
    // means the term carries no number, and is let through.
    const int ownSheet
        = content.kind == TermContent::Kind::Opening ? content.firstPage : content.lastPage;
    if (content.sheet != 0 && content.sheet != ownSheet)
        refuse(QStringLiteral("o termo seria a folha %1, mas é a folha %2 do livro.")
                   .arg(numbered(content.sheet), numbered(ownSheet)));
    if (content.companyName.trimmed().isEmpty())
        refuse(QStringLiteral("o nome do estabelecimento está vazio."));
    // Typed punctuation is accepted; what counts is the number of digits, which later picks the
    // caption and the mask.
    const std::optional<QString> taxId = digitsOf(content.taxId.trimmed());
    if (!taxId || (taxId->size() != 14 && taxId->size() != 11))
        refuse(QStringLiteral("o CNPJ ou CPF do estabelecimento ('%1') deve ter 14 ou 11 dígitos.")
                   .arg(content.taxId));
    // The postal code may be blank, and its row then prints without a value. Once given it must
    // have the 8 digits its mask needs. The responsible person's CPF is treated likewise, with 11.
    if (!content.postalCode.trimmed().isEmpty()) {
        const std::optional<QString> postal = digitsOf(content.postalCode.trimmed());
        if (!postal || postal->size() != 8)
            refuse(QStringLiteral("o CEP do estabelecimento ('%1') deve ter 8 dígitos.")
                       .arg(content.postalCode));
    }
    if (!content.responsibleCpf.trimmed().isEmpty()) {
        const std::optional<QString> cpf = digitsOf(content.responsibleCpf.trimmed());
        if (!cpf || cpf->size() != 11)
            refuse(QStringLiteral("o CPF do responsável ('%1') deve ter 11 dígitos.")
                       .arg(content.responsibleCpf));
    }
    // longDate answers an invalid date with an empty text, which would leave the place and date
    // line without its date.
    if (!content.signedOn.isValid())
        refuse(QStringLiteral("a data de assinatura não foi informada ou é inválida."));
}

QString masked(const QString &mask, const QString &text)
{
    // A blank text, or one with anything but digits and punctuation, gives an empty string, so the
    // paper never shows a mask with no number in it.
    const std::optional<QString> digits = digitsOf(text.trimmed());
    return digits && !digits->isEmpty() ? FormatMaskText(mask, *digits) : QString();
}

// Wraps a text to a width: at the font's size when it takes no more than the usual lines, else at
// the largest smaller size where it does, or at the smallest size on as many lines as it needs.
// Answers the lines and sets the font they print with.
QStringList wrapped(FontSpec &font, const QString &text, double width)
{
    // Line breaks and runs of spaces in the data become single spaces, so the number of lines
    // depends on the words and the width alone.
    const QString simple = text.simplified();
    FontSpec tried = font;
    for (;;) {
        const QStringList lines = TextMeasure::wrap(tried, simple, width);
        // At 10 points, a text that needs four lines is tried at 9.5, then 9, and so on until
        // three lines hold it. At 7 it is accepted whatever it needs, which also ends the loop.
        // The small tolerance keeps the comparison of doubles from missing that last size.
        if (lines.size() <= UsualLines || tried.pointSize <= SmallestPoints + 1e-9) {
            font = tried;
            return lines;
        }
        tried.pointSize -= 0.5;
    }
}

// Adds a text wrapped to its box, a label a line; answers the bottom of its last line.
double addWrapped(Band &band,
                  double left,
                  double top,
                  double width,
                  const QString &text,
                  FontSpec font,
                  Qt::Alignment alignment = Qt::AlignLeft)
{
    // wrapped() may shrink the font, here this function's own copy, so the line height has to be
    // taken after it; taken before, it would belong to the larger size.
    const QStringList lines = wrapped(font, text, width);
    const double lineHeight = TextMeasure::lineHeight(font);
    double y = top;
    for (const QString &line : lines) {
        // An empty line adds no label but still takes its height.
        if (!line.isEmpty())
            band.add<Label>(QString(), QRectF(left, y, width, lineHeight), line, font, alignment);
        y += lineHeight;
    }
    return y;
}

// The establishment as the term identifies it, a caption and a value a row.
QList<std::pair<QString, QString>> establishmentRows(const TermContent &content)
{
    const QString city = content.city.simplified();
    const QString state = content.state.simplified();
    // The slash is put in only between two values: "Campinas" and "SP" give "Campinas/SP", while
    // one alone prints as it is.
    const QString cityAndState
        = city.isEmpty() || state.isEmpty() ? QString(city + state) : QString(city + u'/' + state);
    const bool person = isPerson(content.taxId);
    QString nire = content.nire.simplified();
    // The date only qualifies a NIRE, so without the number it is left out.
    if (!nire.isEmpty() && content.nireDate.isValid())
        nire += QStringLiteral(", de ") + DateToStr(content.nireDate);
    // A row with an empty value is kept, so its caption still prints and the rows stand in the
    // same order on each term.
    return {
        { QStringLiteral("Estabelecimento:"), content.companyName },
        { QStringLiteral("Endereço:"), content.address },
        { QStringLiteral("Município/UF:"), cityAndState },
        { QStringLiteral("CEP:"), masked(PostalCodeMask, content.postalCode) },
        { person ? QStringLiteral("CPF:") : QStringLiteral("CNPJ:"),
          masked(person ? CpfMask : CnpjMask, content.taxId) },
        { QStringLiteral("Inscrição Estadual:"), content.stateRegistration },
        { QStringLiteral("NIRE:"), nire },
    };
}

// One block under a signature line, printed from top to bottom in the order of the fields. The
// identification holds its caption too, such as "CRC:" before the number.
struct Signatory
{
    QString name;
    QString identification;
    QString role;
};

// Places everything from the frame's top, with y as the running position, and moves the text down
// once its full height is known. The sheet number and the verification code are added after that
// move, because they belong to the frame's edges; added earlier, they would shift with the text.
void buildTerm(Band &band, const TermContent &content)
{
    // The pointer is kept so that the final shift can leave the frame where it is.
    const Shape *frame
        = band.add<Shape>(QStringLiteral("frame"), QRectF(0, 0, FrameWidth, FrameHeight));
    const FontSpec titleFont = arial(16, true);
    band.add<Label>(QStringLiteral("title"),
                    QRectF(0, TitleTop, FrameWidth, TextMeasure::lineHeight(titleFont)),
                    termName(content.kind).toUpper(),
                    titleFont,
                    Qt::AlignHCenter);

    const FontSpec statementFont = arial(12);
    // The memo starts with the height of a single line, so what its text really takes is worked
    // out separately below.
    auto *statement = band.add<Memo>(
        QStringLiteral("statement"),
        QRectF(ContentLeft, StatementTop, ContentWidth, TextMeasure::lineHeight(statementFont)),
        QString(),
        statementFont);
    statement->text = termStatement(content);
    // Must measure with the memo's own font and width; otherwise the rows below would start too
    // high and overlap the statement, or leave a gap. Unlike the values, the statement is not
    // shrunk.
    double y = StatementTop
               + double(TextMeasure::wrap(statementFont, statement->text, ContentWidth).size())
                     * TextMeasure::lineHeight(statementFont);

    y += GapBeforeEstablishment;
    const FontSpec captionFont = arial(10, true);
    const FontSpec valueFont = arial(10);
    for (const auto &[caption, value] : establishmentRows(content)) {
        band.add<Label>(QString(),
                        QRectF(ContentLeft, y, CaptionWidth, TextMeasure::lineHeight(captionFont)),
                        caption,
                        captionFont);
        const double bottom = addWrapped(band, ValueLeft, y, ValueWidth, value, valueFont);
        // The row is at least as high as its caption, so an empty value, or one in a smaller font,
        // does not let the next row run into it.
        y = std::max(bottom, y + TextMeasure::lineHeight(captionFont)) + RowGap;
    }

    y += GapBeforeDate;
    y = addWrapped(band,
                   ContentLeft,
                   y,
                   ContentWidth,
                   content.place.simplified() + QStringLiteral(", ") + longDate(content.signedOn)
                       + u'.',
                   statementFont,
                   Qt::AlignHCenter);

    y += GapBeforeSignatures;
    // A missing CPF or CRC leaves its caption standing alone in the signature block.
    const QString responsibleCpf = masked(CpfMask, content.responsibleCpf);
    const QString crc = content.accountantCrc.simplified();
    const Signatory signatories[] = {
        { content.responsibleName,
          QStringLiteral("CPF:")
              + (responsibleCpf.isEmpty() ? QString() : QString(u' ' + responsibleCpf)),
          QStringLiteral("Responsável pelo estabelecimento") },
        { content.accountantName,
          QStringLiteral("CRC:") + (crc.isEmpty() ? QString() : QString(u' ' + crc)),
          QStringLiteral("Contabilista") },
    };
    const FontSpec signatureFont = arial(9);
    double bottom = y;
    // The first block stands at the content's left edge, at 12; the end of the loop moves the
    // second to its right edge, 12 + 156 - 70 = 98. The loop is written for two signatories: a
    // third would print over the second.
    double left = ContentLeft;
    for (const Signatory &signatory : signatories) {
        addHorizontal(band, left, y, SignatureWidth);
        double below = y + GapUnderSignatureLine;
        // Each text starts where the one before it ended, so a name that wraps pushes the lines
        // under it down.
        for (const QString &text : { signatory.name, signatory.identification, signatory.role })
            below = addWrapped(
                band, left, below, SignatureWidth, text, signatureFont, Qt::AlignHCenter);
        // The two blocks may differ in height, and the taller one decides where the text ends.
        bottom = std::max(bottom, below);
        left = ContentLeft + ContentWidth - SignatureWidth;
    }

    // The text must end above the lower inset, at 267 - 12 = 255. Ending at 205 leaves a room of
    // 50, of which 50 × 0.4 = 20 go above the text and 30 below. A negative room means it does not
    // fit, and the term is refused rather than printed past the frame.
    const double room = FrameHeight - Inset - bottom;
    if (room < 0)
        throw Error(termName(content.kind) + QStringLiteral(" do livro ") + bookNumber(content.book)
                    + QStringLiteral(": os dados do estabelecimento e dos signatários são longos "
                                     "demais para caber na página do termo."));
    // The text stands a little above the middle of the frame, whatever its length.
    for (const auto &component : band.components) {
        // All the other components move by the same amount, which keeps the distances measured
        // above.
        if (component.get() != frame)
            component->geometry.translate(0, room * RoomAbove);
    }

    // The term is a sheet of its volume: its number at the top, as the book's pages carry theirs.
    const FontSpec sheetFont = arial(10, true);
    // A sheet of 0 prints no number; any other was matched by check() with the term's place in the
    // book.
    if (content.sheet > 0)
        band.add<Label>(
            QStringLiteral("sheet"),
            QRectF(ContentLeft, SheetTop, ContentWidth, TextMeasure::lineHeight(sheetFont)),
            QStringLiteral("Livro: %1   Folha: %2")
                .arg(bookNumber(content.book), numbered(content.sheet)),
            sheetFont,
            Qt::AlignRight);
    // An official run's closing term names its record, so that the paper can be checked too.
    if (!content.verificationCode.isEmpty()) {
        // Whether this line prints depends on the code alone, not on the kind of term. It is
        // placed upward from the frame's lower edge, by its own height plus 4.
        const FontSpec codeFont = arial(8);
        band.add<Label>(QStringLiteral("verification"),
                        QRectF(ContentLeft,
                               FrameHeight - CodeBottom - TextMeasure::lineHeight(codeFont),
                               ContentWidth,
                               TextMeasure::lineHeight(codeFont)),
                        QStringLiteral("Emissão oficial nº %1 – código de verificação %2")
                            .arg(QString::number(content.officialRun), content.verificationCode),
                        codeFont,
                        Qt::AlignHCenter);
    }
}

// Keeps the pages the engine makes.
class PageList : public PageSink
{
public:
    // Takes each page over by moving it, and keeps them in the order the engine makes them.
    void addPage(Page page) override { pages.append(std::move(page)); }
    bool wantsRecords() const override { return false; }
    QList<Page> pages;
};

} // namespace

// The text continues the sentence in termStatement, which adds "nº" and the book's number after
// it.
QString entriesBookName(bool paysIpi)
{
    return paysIpi ? QStringLiteral("Registro de Entradas – Modelo P1")
                   : QStringLiteral("Registro de Entradas – Modelo P1/A");
}

QString longDate(const QDate &date)
{
    // Has to return before the month is used: an invalid date has month 0, which would index
    // before the start of MonthNames.
    if (!date.isValid())
        return QString();
    // Dates in Portuguese write the first day of the month as an ordinal.
    const QString day = date.day() == 1 ? QStringLiteral("1º") : QString::number(date.day());
    // The first of March 2026 gives "1º de março de 2026", the second "2 de março de 2026".
    return day + QStringLiteral(" de ") + QString::fromUtf16(MonthNames[date.month() - 1])
           + QStringLiteral(" de ") + QString::number(date.year());
}

// Both terms share one sentence: the opening term speaks of what the book will serve for, the
// closing term of what it served for. Just the varying parts are chosen here, and they must agree
// with each other in tense and number.
QString termStatement(const TermContent &content)
{
    const bool opening = content.kind == TermContent::Kind::Opening;
    // A single sheet needs the singular and one number in place of a range.
    const QString pages = content.pageCount == 1
                              ? QStringLiteral("1 folha, numerada tipograficamente com o nº %1")
                                    .arg(numbered(content.firstPage))
                              : QStringLiteral("%1 folhas, numeradas tipograficamente de %2 a %3")
                                    .arg(quantity(content.pageCount),
                                         numbered(content.firstPage),
                                         numbered(content.lastPage));
    // The period appears on a closing term alone, and only when both of its dates are valid. It
    // brings its own leading comma, which is why %5 and %6 stand together in the sentence with no
    // space.
    const QString period
        = !opening && content.periodFirst.isValid() && content.periodLast.isValid()
              ? QStringLiteral(", com a escrituração do período de %1 a %2")
                    .arg(DateToStr(content.periodFirst), DateToStr(content.periodLast))
              : QString();
    return QStringLiteral("Contém este livro %1, que %2 para o lançamento das operações próprias "
                          "do estabelecimento abaixo identificado, e que se %3 ao %4 nº %5%6.")
        .arg(pages,
             opening ? QStringLiteral("servirá") : QStringLiteral("serviu"),
             opening ? QStringLiteral("destina") : QStringLiteral("destinou"),
             entriesBookName(content.paysIpi),
             bookNumber(content.book),
             period);
}

// Serves both as the page's entry in the outline and as the start of the document's title.
QString termOutline(const TermContent &content)
{
    return termName(content.kind) + QStringLiteral(" – Livro ") + bookNumber(content.book);
}

std::unique_ptr<Report> buildTermReport(const TermContent &content)
{
    // Runs before anything is built, so the layout can rely on a valid date, a tax id of 11 or 14
    // digits and page numbers that agree.
    check(content);
    auto report = std::make_unique<Report>(content.kind == TermContent::Kind::Opening
                                               ? QStringLiteral("termoAbertura")
                                               : QStringLiteral("termoEncerramento"));
    report->pageSize = QSizeF(210, 297);
    report->leftMargin = report->rightMargin = PageMargin;
    report->topMargin = report->bottomMargin = PageMargin;
    const QString outline = termOutline(content);
    report->documentTitle = outline + QStringLiteral(" – ") + content.companyName.simplified();
    // Holds its own copy of the text, because the report outlives this function and asks for the
    // outline later.
    report->pageOutline = [outline] {
        return outline;
    };
    // The band is as high as the page body, 297 - 2 × 15 = 267, and the frame drawn in it fills
    // it.
    Band *body = report->addBand(
        &Report::detail, QStringLiteral("termBody"), Band::Kind::Detail, FrameHeight);
    buildTerm(*body, content);
    return report;
}

// Throws what buildTermReport throws, before any page is made. The report is held here until the
// engine has finished with it.
QList<Page> termPages(const TermContent &content)
{
    const std::unique_ptr<Report> report = buildTermReport(content);
    PageList list;
    generateReport(*report, list);
    return list.pages;
}

} // namespace koral

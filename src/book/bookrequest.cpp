/*
 * Screens a book request on its plain values alone, so a run can turn it down before it opens a
 * query or writes its lists. The checks go from period to book number, first page and the two code
 * lists, and the first failure returns at once with its message and the control to focus.
 */
#include "bookrequest.h"

#include <QRegularExpression>

namespace koral {

namespace {

// A list of codes takes one whole number per line; blank lines are skipped.
std::optional<CheckFailure> checkCodes(const QString &memo, const QString &name, BookField field)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    const QStringList lines = memo.split(lineBreak);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString code = lines.at(i).trimmed();
        bool whole = false;
        // Only the success flag matters; a number beyond int's range, such as 3000000000, fails
        // like text does.
        code.toInt(&whole);
        if (code.isEmpty() || whole)
            continue;
        // A line too long to read is shown by its start.
        const QString shown = code.size() > 40 ? code.left(40) + QStringLiteral("…") : code;
        // The three texts go in with one arg() call, so a "%1" typed in the memo is shown as it
        // stands.
        return CheckFailure { QStringLiteral("%1, linha %2: \"%3\" não é um código válido. "
                                             "Informe um código numérico por linha.")
                                  .arg(name, QString::number(i + 1), shown),
                              field,
                              int(i + 1) };
    }
    return std::nullopt;
}

} // namespace

std::optional<CheckFailure> checkRequest(const BookRequest &request)
{
    if (!request.dataInicial.isValid())
        return CheckFailure { QStringLiteral("Data inicial deve ser informada."),
                              BookField::DataInicial };
    if (!request.dataFinal.isValid())
        return CheckFailure { QStringLiteral("Data final deve ser informada."),
                              BookField::DataFinal };
    // Equal dates pass, as a one-day period.
    if (request.dataFinal < request.dataInicial)
        return CheckFailure { QStringLiteral("Data inicial deve ser menor ou igual a data final."),
                              BookField::DataInicial };
    if (request.livroText.trimmed().isEmpty())
        return CheckFailure { QStringLiteral("Número do livro deve ser informado."),
                              BookField::NumLivro };
    // Written as a negation so that NaN, which compares false, is refused too.
    if (!(request.livro > 0))
        return CheckFailure { QStringLiteral("Número do Livro deve ser maior que 0."),
                              BookField::NumLivro };
    if (request.folhaText.trimmed().isEmpty())
        return CheckFailure { QStringLiteral("Número da folha deve ser informado."),
                              BookField::NumFolha };
    // The first printed page of a book is page 2 at the lowest: page 1 is its opening term.
    if (!(request.folha > 1))
        return CheckFailure { QStringLiteral("Número da folha deve ser maior que 1."),
                              BookField::NumFolha };
    if (auto failure = checkCodes(request.memoCfop, QStringLiteral("CFOP"), BookField::Cfop))
        return failure;
    return checkCodes(request.memoCategorias, QStringLiteral("Categoria"), BookField::Categorias);
}

} // namespace koral

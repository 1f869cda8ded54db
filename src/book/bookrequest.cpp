#include "bookrequest.h"

namespace koral {

std::optional<CheckFailure> checkRequest(const BookRequest &request)
{
    if (!request.dataInicial.isValid())
        return CheckFailure { QStringLiteral("Data inicial deve ser informada."),
                              BookField::DataInicial };
    if (!request.dataFinal.isValid())
        return CheckFailure { QStringLiteral("Data final deve ser informada."),
                              BookField::DataFinal };
    if (request.dataFinal < request.dataInicial)
        return CheckFailure { QStringLiteral("Data inicial deve ser menor ou igual a data final."),
                              BookField::DataInicial };
    if (request.livroText.trimmed().isEmpty())
        return CheckFailure { QStringLiteral("Número do livro deve ser informado."),
                              BookField::NumLivro };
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
    return std::nullopt;
}

} // namespace koral

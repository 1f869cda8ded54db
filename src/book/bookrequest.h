#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace koral {

// What a run of the entries book is asked for: the window's controls, or the command line's
// options, as plain values.
struct BookRequest
{
    // The company-list entry chosen: its key and the codes of its group, separated by commas.
    QString codigoEmpresa;
    QString empresasAgrupadas;
    // An empty editor gives an invalid date.
    QDate dataInicial;
    QDate dataFinal;
    // The typed texts decide "empty"; the values decide the range checks.
    QString livroText;
    double livro = 0;
    QString folhaText;
    double folha = 0;
    QString memoCfop;
    QString memoCategorias;
    QString uf;
    bool resumoUf = false;
    bool resumoCfop = false;
    bool substituicaoTributaria = false;
};

// The control a failed check sends the user back to.
enum class BookField { DataInicial, DataFinal, NumLivro, NumFolha, Cfop, Categorias, Empresa };

struct CheckFailure
{
    QString message;
    BookField focus;
    // In a list of codes, the line at fault, from 1; 0 elsewhere.
    int line = 0;

    bool operator==(const CheckFailure &) const = default;
};

// The checks that need no database, in the order the user is told about them; only the first
// failing one is answered.
std::optional<CheckFailure> checkRequest(const BookRequest &request);

} // namespace koral

#pragma once

#include <QString>

namespace koral {

// The printable forms the host's server functions give, shared by the SQLite functions and
// matched by the PL/pgSQL ones.

// 14 digits print as a CNPJ ("12.345.678/0001-95"), 11 as a CPF ("123.456.789-09"); anything
// else comes back unchanged.
QString formataCnpj(const QString &digits);

// A state registration in its state's own layout (SP, MG, RJ, PR, SC, RS, BA, GO). Texts with
// letters ("ISENTO", an SP rural producer's "P-..."), other states and unexpected lengths come
// back unchanged; a null stays null. The person type does not change the layout.
QString formataRgInscricao(const QString &registration,
                           const QString &personType,
                           const QString &uf);

// SQL LIKE with "%" and "_", case-sensitive as on the host's server.
bool sqlLike(QStringView text, QStringView pattern);

} // namespace koral

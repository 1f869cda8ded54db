#pragma once

#include "base/taggedvalue.h"

#include <QDateTime>
#include <QString>

namespace koral {

// One-off reads and the filter lists of KORAL.CLAUSULA_IN. Each routine runs its statements on a
// temporary query on "Data_Base", released also on failure; database errors go on to the caller.

// The company's name in upper case; "<Todas>" for 0 or less, without touching the database;
// "" when there is no such company.
QString NomeEmpresa(double codigo_empresa);

// The column of the first row whose key column equals the value, or null. Table, column and key
// column must be plain or schema-qualified names, and the extra condition fixed text of the
// program: they are part of the statement. The value is bound with its own type.
TaggedValue BuscaCampo(const QString &tabela,
                       const QString &campo,
                       const QString &campoChave,
                       const QString &condicao,
                       const TaggedValue &valor);

// The column of the configuration table's first row, or null when the table is empty.
TaggedValue ValorConfiguracao(const QString &campo);

// The current company of the database session; 0 when none is set.
qint32 EmpresaAtual();

// The server's date and time.
QDateTime DataHoraServidor();

void LimpaClausulaIn(int chave);
// Adds a value to list chave: numbers go to NUMERO, dates to DATA, texts to CARACTER; any other
// type fails with "Tipo de dado inválido!" before anything runs.
void GravaClausulaIn(int chave, const TaggedValue &valor);

// The host's session rows as "KEY=value" lines (CR LF after each), in n_value order; the rows
// are deleted once read.
QString LeParametrosSessao();

} // namespace koral

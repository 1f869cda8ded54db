/*
 * Declares an invoice record of plain fields and a list of pointers to such records; the list does
 * not delete the records it points to.
 */
#pragma once

#include "services/remotable.h"

#include <QList>
#include <QString>

namespace koral {

// Types of the addressed-invoices service (WS_MDE): plain fields, always written.
class NFeStruct : public TRemotable
{
public:
    std::span<const PropertyDescription> properties() const override;

    QString chave;
    QString situacao;
    QString serie;
    QString dtautorizacao;
    QString dtemissao;
    QString dtcancelamento;
    QString docdestinatario;
    QString nomedestinatario;
    QString cnpj;
    // The numbers start at 0, so a record left unfilled still has defined values to write.
    int nnf = 0;
    int codnf = 0;
    QString xmldestinatario;
    int eventos = 0;
    QString email;
};

using NFeStructArray = QList<NFeStruct *>;

} // namespace koral

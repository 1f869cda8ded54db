#pragma once

#include "services/remotable.h"

#include <QList>
#include <QString>

namespace koral {

// Types of the postal-code service (WS_CEP): plain fields, always written.
class CepStruct : public TRemotable
{
public:
    std::span<const PropertyDescription> properties() const override;

    QString cod_munic;
    QString cep;
    QString endereco;
    QString uf;
    QString nome_munic;
    QString bairro;
};

using CepStructArray = QList<CepStruct *>;

} // namespace koral

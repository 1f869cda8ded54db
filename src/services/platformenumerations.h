#pragma once

#include <QStringView>

#include <span>

namespace koral {

// The transport platform's enumerations whose values are known: those its operations take as
// parameters. The identifiers are the XML values, in the schema's order, so an enumerator's
// underlying value is its position among them. WSCTe and WSMDFe both declare
// TipoDocumentoRetorno; here one type serves both units.

// Which documents a query returns along with its results.
enum class TipoDocumentoRetorno { Nenhum, PDF, XML, Todos };

// Whether a CT-e endorsement is final or provisional.
enum class FormaAverbacaoCTE { Definitiva, Provisoria };

// The state of a cargo manifest (MDF-e).
enum class StatusMDFe {
    Todos,
    EmDigitacao,
    Pendente,
    Enviado,
    Autorizado,
    EmEncerramento,
    Encerrado,
    EmCancelamento,
    Cancelado,
    Rejeicao,
    EmitidoContingencia,
    AguardandoCompraValePedagio,
    EventoInclusaoMotoristaEnviado,
};

// The XML values of an enumeration by its declared name, in order; empty when they are not known.
std::span<const QStringView> enumerationValues(QStringView declaredName);

QStringView xmlValue(TipoDocumentoRetorno value);
QStringView xmlValue(FormaAverbacaoCTE value);
QStringView xmlValue(StatusMDFe value);

} // namespace koral

#include "services/invregistry.h"

#include "services/serviceaddresses.h"

#include <algorithm>

namespace koral {

namespace {

using M = PassingMode;
using K = ParameterKind;

// The operations of each interface, as the services declare them. Parameters are passed by value
// unless marked Var (in and out) or Out.

constexpr ServiceParameter providerAS_ApplyUpdates[] = {
    { u"ProviderName", u"WideString", M::Value, K::Text },
    { u"Delta", u"Variant", M::Value, K::Plain },
    { u"MaxErrors", u"Integer", M::Value, K::Plain },
    { u"OwnerData", u"Variant", M::Var, K::Plain },
    { u"ErrorCount", u"Integer", M::Out, K::Plain },
};
constexpr ServiceParameter providerAS_GetRecords[] = {
    { u"ProviderName", u"WideString", M::Value, K::Text },
    { u"Count", u"Integer", M::Value, K::Plain },
    { u"Options", u"Integer", M::Value, K::Plain },
    { u"CommandText", u"WideString", M::Value, K::Text },
    { u"Params", u"Variant", M::Var, K::Plain },
    { u"OwnerData", u"Variant", M::Var, K::Plain },
    { u"RecsOut", u"Integer", M::Out, K::Plain },
};
constexpr ServiceParameter providerAS_DataRequest[] = {
    { u"ProviderName", u"WideString", M::Value, K::Text },
    { u"Data", u"Variant", M::Value, K::Plain },
};
constexpr ServiceParameter providerAS_GetParams[] = {
    { u"ProviderName", u"WideString", M::Value, K::Text },
    { u"OwnerData", u"Variant", M::Var, K::Plain },
};
constexpr ServiceParameter providerAS_RowRequest[] = {
    { u"ProviderName", u"WideString", M::Value, K::Text },
    { u"Row", u"Variant", M::Value, K::Plain },
    { u"RequestType", u"Integer", M::Value, K::Plain },
    { u"OwnerData", u"Variant", M::Var, K::Plain },
};
constexpr ServiceParameter providerAS_Execute[] = {
    { u"ProviderName", u"WideString", M::Value, K::Text },
    { u"CommandText", u"WideString", M::Value, K::Text },
    { u"Params", u"Variant", M::Var, K::Plain },
    { u"OwnerData", u"Variant", M::Var, K::Plain },
};
constexpr ServiceParameter cepConsultaCep[] = {
    { u"pHashAut", u"WideString", M::Value, K::Text },
    { u"cep", u"WideString", M::Value, K::Text },
    { u"pInfo", u"WideString", M::Value, K::Text },
};
constexpr ServiceParameter cepConsultaEndereco[] = {
    { u"pHashAut", u"WideString", M::Value, K::Text },
    { u"endereco", u"WideString", M::Value, K::Text },
    { u"bairro", u"WideString", M::Value, K::Text },
    { u"nome_munic", u"WideString", M::Value, K::Text },
    { u"uf", u"WideString", M::Value, K::Text },
    { u"limit", u"Integer", M::Value, K::Plain },
    { u"pInfo", u"WideString", M::Value, K::Text },
};
constexpr ServiceOperation cepOperations[] = {
    { u"AS_ApplyUpdates", providerAS_ApplyUpdates, u"Variant" },
    { u"AS_GetRecords", providerAS_GetRecords, u"Variant" },
    { u"AS_DataRequest", providerAS_DataRequest, u"Variant" },
    { u"AS_GetProviderNames", {}, u"Variant" },
    { u"AS_GetParams", providerAS_GetParams, u"Variant" },
    { u"AS_RowRequest", providerAS_RowRequest, u"Variant" },
    { u"AS_Execute", providerAS_Execute, {} },
    { u"ConsultaCep", cepConsultaCep, u"CepStructArray" },
    { u"ConsultaEndereco", cepConsultaEndereco, u"CepStructArray" },
};

constexpr ServiceParameter sdmXmlArmazenado[] = {
    { u"grupo", u"WideString", M::Value, K::Text },
    { u"chave", u"WideString", M::Value, K::Text },
};
constexpr ServiceParameter sdmConsultaNotasDestinadas[] = {
    { u"grupo", u"WideString", M::Value, K::Text },
    { u"cnpj", u"WideString", M::Value, K::Text },
    { u"datainicial", u"WideString", M::Value, K::Text },
    { u"datafinal", u"WideString", M::Value, K::Text },
    { u"limit", u"Integer", M::Value, K::Plain },
    { u"customwhere", u"WideString", M::Value, K::Text },
};
constexpr ServiceOperation sdmOperations[] = {
    { u"AS_ApplyUpdates", providerAS_ApplyUpdates, u"Variant" },
    { u"AS_GetRecords", providerAS_GetRecords, u"Variant" },
    { u"AS_DataRequest", providerAS_DataRequest, u"Variant" },
    { u"AS_GetProviderNames", {}, u"Variant" },
    { u"AS_GetParams", providerAS_GetParams, u"Variant" },
    { u"AS_RowRequest", providerAS_RowRequest, u"Variant" },
    { u"AS_Execute", providerAS_Execute, {} },
    { u"XmlArmazenado", sdmXmlArmazenado, u"Byte" },
    { u"ConsultaNotasDestinadas", sdmConsultaNotasDestinadas, u"NFeStructArray" },
};

constexpr ServiceParameter siviraSgrImportarProgramacao[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"CNPJUnidade", u"string", M::Value, K::Text },
    { u"IdUnidade", u"Integer", M::Value, K::Plain },
    { u"programacao", u"programacao", M::Value, K::Structure },
};
constexpr ServiceParameter siviraSgrAdicionarProgramacao[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"CNPJUnidade", u"string", M::Value, K::Text },
    { u"IdUnidade", u"Integer", M::Value, K::Plain },
    { u"programacao", u"programacao", M::Value, K::Structure },
};
constexpr ServiceParameter siviraSgrCancelaProgramacao[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"CNPJUnidade", u"string", M::Value, K::Text },
    { u"IdUnidade", u"Integer", M::Value, K::Plain },
    { u"cdProgramacao", u"string", M::Value, K::Text },
    { u"cdMotivoCancelaProg", u"string", M::Value, K::Text },
    { u"dsDetalhamentoCancela", u"string", M::Value, K::Text },
    { u"dsEmail", u"string", M::Value, K::Text },
};
constexpr ServiceParameter siviraSgrEditarProgramacao[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"CNPJUnidade", u"string", M::Value, K::Text },
    { u"IdUnidade", u"Integer", M::Value, K::Plain },
    { u"programacao", u"programacao", M::Value, K::Structure },
};
constexpr ServiceParameter siviraSgrRetornaReservasCliente[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"CNPJUnidade", u"string", M::Value, K::Text },
    { u"IdUnidade", u"Integer", M::Value, K::Plain },
    { u"dtInicial", u"TXSDateTime", M::Value, K::Plain },
    { u"dtFinal", u"TXSDateTime", M::Value, K::Plain },
};
constexpr ServiceParameter siviraAutenticar[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
};
constexpr ServiceParameter siviraImportarViagem[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"Viagem", u"Viagem", M::Value, K::Structure },
};
constexpr ServiceParameter siviraImportarVendedor[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"Vendedor", u"Pessoa", M::Value, K::Structure },
};
constexpr ServiceParameter siviraImportarGerente[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"Gerente", u"Pessoa", M::Value, K::Structure },
};
constexpr ServiceParameter siviraImportarSupervisor[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"Supervisor", u"Pessoa", M::Value, K::Structure },
};
constexpr ServiceParameter siviraImportarPromotor[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"Promotor", u"Pessoa", M::Value, K::Structure },
};
constexpr ServiceParameter siviraImportarMotorista[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"Motorista", u"Motorista", M::Value, K::Structure },
};
constexpr ServiceParameter siviraGravarLog[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"Texto", u"string", M::Value, K::Text },
    { u"Arquivo", u"string", M::Value, K::Text },
};
constexpr ServiceParameter siviraImportarCliente[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"Cliente", u"Cliente", M::Value, K::Structure },
};
constexpr ServiceParameter siviraImportarTransportadora[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"Transportadora", u"Transportadora", M::Value, K::Structure },
};
constexpr ServiceParameter siviraImportarProduto[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"Produto", u"Produto", M::Value, K::Structure },
};
constexpr ServiceParameter siviraRetornarViagemDevolucao[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"CNPJEmissor", u"string", M::Value, K::Text },
    { u"viagemFechadas", u"Boolean", M::Value, K::Plain },
    { u"viagensCanceladas", u"Boolean", M::Value, K::Plain },
    { u"periodoHoras", u"Integer", M::Value, K::Plain },
};
constexpr ServiceParameter siviraCancelarViagem[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"IdViagem", u"Integer", M::Value, K::Plain },
    { u"Identificador", u"string", M::Value, K::Text },
    { u"Cnpj", u"string", M::Value, K::Text },
    { u"Anomalia", u"string", M::Value, K::Text },
};
constexpr ServiceParameter siviraConsultaIndicadores[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"IdUnidade", u"Integer", M::Value, K::Plain },
    { u"TipoRetorno", u"string", M::Value, K::Text },
    { u"CNPJTransportadora", u"string", M::Value, K::Text },
    { u"InicioPeriodo", u"TXSDateTime", M::Value, K::Plain },
    { u"FimPeriodo", u"TXSDateTime", M::Value, K::Plain },
};
constexpr ServiceParameter siviraImportarRoteiroViagem[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"Roteiro", u"RoteiroViagem", M::Value, K::Structure },
};
constexpr ServiceParameter siviraRetornarAnomalias[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"CNPJEmissor", u"string", M::Value, K::Text },
    { u"viagemFechadas", u"Boolean", M::Value, K::Plain },
    { u"viagensCanceladas", u"Boolean", M::Value, K::Plain },
    { u"periodoHoras", u"Integer", M::Value, K::Plain },
};
constexpr ServiceParameter siviraRetornarNFsEntregues[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"CNPJEmissor", u"string", M::Value, K::Text },
    { u"viagemFechadas", u"Boolean", M::Value, K::Plain },
    { u"periodoHoras", u"Integer", M::Value, K::Plain },
};
constexpr ServiceParameter siviraRetornarStatusVeiculo[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"Placa", u"string", M::Value, K::Text },
};
constexpr ServiceParameter siviraConsultarPlacaDisponivel[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"Placa", u"string", M::Value, K::Text },
};
constexpr ServiceParameter siviraImportarViagemFaturada[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"Viagem", u"Viagem", M::Value, K::Structure },
};
constexpr ServiceParameter siviraImportarViagemPlanejada[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"ViagemPlanejada", u"ViagemPlanejada", M::Value, K::Structure },
};
constexpr ServiceParameter siviraCancelarViagemPlanejada[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"IdViagem", u"Integer", M::Value, K::Plain },
    { u"Identificador", u"string", M::Value, K::Text },
    { u"Anomalia", u"string", M::Value, K::Text },
};
constexpr ServiceOperation siviraSoapOperations[] = {
    { u"sgrImportarProgramacao", siviraSgrImportarProgramacao, u"sgrAdicionarProgramacaoResult" },
    { u"sgrAdicionarProgramacao", siviraSgrAdicionarProgramacao, u"sgrAdicionarProgramacaoResult" },
    { u"sgrCancelaProgramacao", siviraSgrCancelaProgramacao, u"sgrCancelaProgramacaoResult2" },
    { u"sgrEditarProgramacao", siviraSgrEditarProgramacao, u"sgrEditarProgramacaoResult" },
    { u"sgrRetornaReservasCliente",
      siviraSgrRetornaReservasCliente,
      u"sgrRetornaReservasClienteResult2" },
    { u"Autenticar", siviraAutenticar, u"Retorno2" },
    { u"ImportarViagem", siviraImportarViagem, u"Retorno2" },
    { u"ImportarVendedor", siviraImportarVendedor, u"Retorno2" },
    { u"ImportarGerente", siviraImportarGerente, u"Retorno2" },
    { u"ImportarSupervisor", siviraImportarSupervisor, u"Retorno2" },
    { u"ImportarPromotor", siviraImportarPromotor, u"Retorno2" },
    { u"ImportarMotorista", siviraImportarMotorista, u"Retorno2" },
    { u"GravarLog", siviraGravarLog, {} },
    { u"ImportarCliente", siviraImportarCliente, u"Retorno2" },
    { u"ImportarTransportadora", siviraImportarTransportadora, u"Retorno2" },
    { u"ImportarProduto", siviraImportarProduto, u"Retorno2" },
    { u"RetornarViagemDevolucao", siviraRetornarViagemDevolucao, u"ArrayOfRetornoDevolucao2" },
    { u"CancelarViagem", siviraCancelarViagem, u"Retorno2" },
    { u"ConsultaIndicadores", siviraConsultaIndicadores, u"ArrayOfIndicadores" },
    { u"ImportarRoteiroViagem", siviraImportarRoteiroViagem, u"Retorno2" },
    { u"RetornarAnomalias", siviraRetornarAnomalias, u"ArrayOfAnomalia2" },
    { u"RetornarNFsEntregues", siviraRetornarNFsEntregues, u"ArrayOfNotaEntregue2" },
    { u"RetornarStatusVeiculo", siviraRetornarStatusVeiculo, u"StatusVeiculo2" },
    { u"ConsultarPlacaDisponivel", siviraConsultarPlacaDisponivel, u"StatusVeiculo2" },
    { u"ImportarViagemFaturada", siviraImportarViagemFaturada, u"Retorno2" },
    { u"ImportarViagemPlanejada", siviraImportarViagemPlanejada, u"Retorno2" },
    { u"CancelarViagemPlanejada", siviraCancelarViagemPlanejada, u"Retorno2" },
};

constexpr ServiceParameter siviraHttpSgrCancelaProgramacao[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"CNPJUnidade", u"string", M::Value, K::Text },
    { u"IdUnidade", u"string", M::Value, K::Text },
    { u"cdProgramacao", u"string", M::Value, K::Text },
    { u"cdMotivoCancelaProg", u"string", M::Value, K::Text },
    { u"dsDetalhamentoCancela", u"string", M::Value, K::Text },
    { u"dsEmail", u"string", M::Value, K::Text },
};
constexpr ServiceParameter siviraHttpSgrRetornaReservasCliente[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"CNPJUnidade", u"string", M::Value, K::Text },
    { u"IdUnidade", u"string", M::Value, K::Text },
    { u"dtInicial", u"string", M::Value, K::Text },
    { u"dtFinal", u"string", M::Value, K::Text },
};
constexpr ServiceParameter siviraHttpAutenticar[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
};
constexpr ServiceParameter siviraHttpGravarLog[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"Texto", u"string", M::Value, K::Text },
    { u"Arquivo", u"string", M::Value, K::Text },
};
constexpr ServiceParameter siviraHttpRetornarViagemDevolucao[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"CNPJEmissor", u"string", M::Value, K::Text },
    { u"viagemFechadas", u"string", M::Value, K::Text },
    { u"viagensCanceladas", u"string", M::Value, K::Text },
    { u"periodoHoras", u"string", M::Value, K::Text },
};
constexpr ServiceParameter siviraHttpCancelarViagem[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"IdViagem", u"string", M::Value, K::Text },
    { u"Identificador", u"string", M::Value, K::Text },
    { u"Cnpj", u"string", M::Value, K::Text },
    { u"Anomalia", u"string", M::Value, K::Text },
};
constexpr ServiceParameter siviraHttpRetornarAnomalias[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"CNPJEmissor", u"string", M::Value, K::Text },
    { u"viagemFechadas", u"string", M::Value, K::Text },
    { u"viagensCanceladas", u"string", M::Value, K::Text },
    { u"periodoHoras", u"string", M::Value, K::Text },
};
constexpr ServiceParameter siviraHttpRetornarNFsEntregues[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"CNPJEmissor", u"string", M::Value, K::Text },
    { u"viagemFechadas", u"string", M::Value, K::Text },
    { u"periodoHoras", u"string", M::Value, K::Text },
};
constexpr ServiceParameter siviraHttpRetornarStatusVeiculo[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"Placa", u"string", M::Value, K::Text },
};
constexpr ServiceParameter siviraHttpConsultarPlacaDisponivel[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"Placa", u"string", M::Value, K::Text },
};
constexpr ServiceParameter siviraHttpCancelarViagemPlanejada[] = {
    { u"Login", u"string", M::Value, K::Text },
    { u"Senha", u"string", M::Value, K::Text },
    { u"IdViagem", u"string", M::Value, K::Text },
    { u"Identificador", u"string", M::Value, K::Text },
    { u"Anomalia", u"string", M::Value, K::Text },
};
constexpr ServiceOperation siviraHttpOperations[] = {
    { u"sgrCancelaProgramacao", siviraHttpSgrCancelaProgramacao, u"sgrCancelaProgramacaoResult" },
    { u"sgrRetornaReservasCliente",
      siviraHttpSgrRetornaReservasCliente,
      u"sgrRetornaReservasClienteResult" },
    { u"Autenticar", siviraHttpAutenticar, u"Retorno" },
    { u"GravarLog", siviraHttpGravarLog, {} },
    { u"RetornarViagemDevolucao", siviraHttpRetornarViagemDevolucao, u"ArrayOfRetornoDevolucao" },
    { u"CancelarViagem", siviraHttpCancelarViagem, u"Retorno" },
    { u"RetornarAnomalias", siviraHttpRetornarAnomalias, u"ArrayOfAnomalia" },
    { u"RetornarNFsEntregues", siviraHttpRetornarNFsEntregues, u"ArrayOfNotaEntregue" },
    { u"RetornarStatusVeiculo", siviraHttpRetornarStatusVeiculo, u"StatusVeiculo" },
    { u"ConsultarPlacaDisponivel", siviraHttpConsultarPlacaDisponivel, u"StatusVeiculo" },
    { u"CancelarViagemPlanejada", siviraHttpCancelarViagemPlanejada, u"Retorno" },
};

constexpr ServiceParameter leitorXml[] = {
    { u"xml", u"WideString", M::Value, K::Text },
    { u"codigoEmpresa", u"WideString", M::Value, K::Text },
    { u"senha", u"WideString", M::Value, K::Text },
};
constexpr ServiceOperation leitorCarnesOperations[] = {
    { u"xml", leitorXml, u"WideString" },
};

constexpr ServiceParameter invoiceCareObterDadosNFe[] = {
    { u"userName", u"WideString", M::Value, K::Text },
    { u"Password", u"WideString", M::Value, K::Text },
    { u"chaveNFe", u"WideString", M::Value, K::Text },
};
constexpr ServiceParameter invoiceCareObterListagemNFe[] = {
    { u"userName", u"WideString", M::Value, K::Text },
    { u"Password", u"WideString", M::Value, K::Text },
    { u"tipoNfe", u"Integer", M::Value, K::Plain },
    { u"PeriodoMesAno", u"WideString", M::Value, K::Text },
};
constexpr ServiceOperation invoiceCareOperations[] = {
    { u"ObterDadosNFe", invoiceCareObterDadosNFe, u"ObterDadosNFeResult" },
    { u"ObterListagemNFe", invoiceCareObterListagemNFe, u"ObterListagemNFeResult" },
};

constexpr ServiceParameter visilogGetRotas[] = {
    { u"SeacAut", u"string", M::Value, K::Text }, { u"Lote", u"string", M::Value, K::Text },
    { u"status", u"string", M::Value, K::Text },  { u"codRota", u"string", M::Value, K::Text },
    { u"date", u"string", M::Value, K::Text },
};
constexpr ServiceParameter visilogDeletePedidosLote[] = {
    { u"SeacAut", u"string", M::Value, K::Text },
    { u"Lote", u"string", M::Value, K::Text },
    { u"Justificativa", u"string", M::Value, K::Text },
};
constexpr ServiceParameter visilogGetRotasPer[] = {
    { u"SeacAut", u"string", M::Value, K::Text }, { u"Lote", u"string", M::Value, K::Text },
    { u"status", u"string", M::Value, K::Text },  { u"codRota", u"string", M::Value, K::Text },
    { u"dateI", u"string", M::Value, K::Text },   { u"dateF", u"string", M::Value, K::Text },
};
constexpr ServiceOperation visilogOperations[] = {
    { u"getRotas", visilogGetRotas, u"string" },
    { u"deletePedidosLote", visilogDeletePedidosLote, u"string" },
    { u"getRotasPer", visilogGetRotasPer, u"string" },
};

constexpr ServiceParameter transacionalExecute[] = {
    { u"arg0", u"requestTO", M::Value, K::Structure },
};
constexpr ServiceOperation transacionalOperations[] = {
    { u"execute", transacionalExecute, u"responseTO" },
};

constexpr ServiceParameter atmAverbaCTe[] = {
    { u"usuario", u"WideString", M::Value, K::Text },
    { u"senha", u"WideString", M::Value, K::Text },
    { u"codatm", u"WideString", M::Value, K::Text },
    { u"xmlCTe", u"WideString", M::Value, K::Text },
};
constexpr ServiceParameter atmAverbaCTe20[] = {
    { u"usuario", u"WideString", M::Value, K::Text },
    { u"senha", u"WideString", M::Value, K::Text },
    { u"codatm", u"WideString", M::Value, K::Text },
    { u"xmlCTe", u"WideString", M::Value, K::Text },
};
constexpr ServiceParameter atmAverbaNFe[] = {
    { u"usuario", u"WideString", M::Value, K::Text },
    { u"senha", u"WideString", M::Value, K::Text },
    { u"codatm", u"WideString", M::Value, K::Text },
    { u"xmlNFe", u"WideString", M::Value, K::Text },
};
constexpr ServiceParameter atmAverbaNFe20[] = {
    { u"usuario", u"WideString", M::Value, K::Text },
    { u"senha", u"WideString", M::Value, K::Text },
    { u"codatm", u"WideString", M::Value, K::Text },
    { u"xmlNFe", u"WideString", M::Value, K::Text },
};
constexpr ServiceParameter atmAverbaATM[] = {
    { u"usuario", u"WideString", M::Value, K::Text },
    { u"senha", u"WideString", M::Value, K::Text },
    { u"codatm", u"WideString", M::Value, K::Text },
    { u"Serie", u"WideString", M::Value, K::Text },
    { u"Numero", u"WideString", M::Value, K::Text },
    { u"UFOrigem", u"WideString", M::Value, K::Text },
    { u"UFDestino", u"WideString", M::Value, K::Text },
    { u"Urbano", u"WideString", M::Value, K::Text },
    { u"TipoMercadoria", u"WideString", M::Value, K::Text },
    { u"ValorMercadoria", u"WideString", M::Value, K::Text },
    { u"Placa", u"WideString", M::Value, K::Text },
    { u"CodigoLiberacao", u"WideString", M::Value, K::Text },
    { u"CPFMotorista", u"WideString", M::Value, K::Text },
    { u"CNPJEmissor", u"WideString", M::Value, K::Text },
    { u"OCD", u"WideString", M::Value, K::Text },
    { u"IC", u"WideString", M::Value, K::Text },
    { u"RI", u"WideString", M::Value, K::Text },
    { u"TranspProprio", u"WideString", M::Value, K::Text },
    { u"DataEmissao", u"WideString", M::Value, K::Text },
    { u"TipoDocto", u"WideString", M::Value, K::Text },
    { u"TipoTransporte", u"WideString", M::Value, K::Text },
    { u"TipoMovimento", u"WideString", M::Value, K::Text },
    { u"TaxaRCFDC", u"WideString", M::Value, K::Text },
    { u"PercursoComplementar", u"WideString", M::Value, K::Text },
    { u"PercursoComplementarTransporte", u"WideString", M::Value, K::Text },
    { u"PercursoComplementarUFOrigem", u"WideString", M::Value, K::Text },
    { u"PercursoComplementarUFDestino", u"WideString", M::Value, K::Text },
    { u"RGMotorista", u"WideString", M::Value, K::Text },
    { u"Ramo", u"WideString", M::Value, K::Text },
    { u"Filial", u"WideString", M::Value, K::Text },
    { u"Rastreado", u"WideString", M::Value, K::Text },
    { u"Escolta", u"WideString", M::Value, K::Text },
    { u"Observacoes", u"WideString", M::Value, K::Text },
    { u"ValorContainner", u"WideString", M::Value, K::Text },
    { u"ValorAcessorios", u"WideString", M::Value, K::Text },
    { u"MeiosProprios", u"WideString", M::Value, K::Text },
    { u"DataEmbarque", u"WideString", M::Value, K::Text },
    { u"ValorFrete", u"WideString", M::Value, K::Text },
    { u"ValorDespesas", u"WideString", M::Value, K::Text },
    { u"ValorImpostos", u"WideString", M::Value, K::Text },
    { u"ValorLucrosEsperados", u"WideString", M::Value, K::Text },
    { u"ValorAvarias", u"WideString", M::Value, K::Text },
    { u"CodigoDaMercadoria", u"WideString", M::Value, K::Text },
    { u"HoraEmbarque", u"WideString", M::Value, K::Text },
    { u"CEPOrigem", u"WideString", M::Value, K::Text },
    { u"CEPDestino", u"WideString", M::Value, K::Text },
    { u"CNPJDDR", u"WideString", M::Value, K::Text },
    { u"MercadoriaNova", u"WideString", M::Value, K::Text },
    { u"TipoDeViagem", u"WideString", M::Value, K::Text },
};
constexpr ServiceParameter atmListaErros[] = {
    { u"usuario", u"WideString", M::Value, K::Text },
    { u"senha", u"WideString", M::Value, K::Text },
    { u"codatm", u"WideString", M::Value, K::Text },
};
constexpr ServiceParameter atmAddBackMail[] = {
    { u"usuario", u"WideString", M::Value, K::Text },
    { u"senha", u"WideString", M::Value, K::Text },
    { u"codatm", u"WideString", M::Value, K::Text },
    { u"aplicacao", u"WideString", M::Value, K::Text },
    { u"assunto", u"WideString", M::Value, K::Text },
    { u"remetentes", u"WideString", M::Value, K::Text },
    { u"destinatarios", u"WideString", M::Value, K::Text },
    { u"corpo", u"WideString", M::Value, K::Text },
    { u"chave", u"WideString", M::Value, K::Text },
    { u"chaveresp", u"WideString", M::Value, K::Text },
};
constexpr ServiceOperation atmOperations[] = {
    { u"averbaCTe", atmAverbaCTe, u"WideString" },
    { u"averbaCTe20", atmAverbaCTe20, u"WideString" },
    { u"averbaNFe", atmAverbaNFe, u"WideString" },
    { u"averbaNFe20", atmAverbaNFe20, u"WideString" },
    { u"averbaATM", atmAverbaATM, u"WideString" },
    { u"listaErros", atmListaErros, u"WideString" },
    { u"AddBackMail", atmAddBackMail, u"WideString" },
};

constexpr ServiceParameter copiaRecuperarCopia[] = {
    { u"parametroCopia", u"ParametrosCopia", M::Value, K::Structure },
};
constexpr ServiceOperation copiaOperations[] = {
    { u"ListarTemplatesDisponiveis", {}, u"string" },
    { u"RecuperarCopia", copiaRecuperarCopia, u"string" },
};

constexpr ServiceParameter nfeBuscarNotasFiscaisVinculadas[] = {
    { u"protocoloCarga", u"Integer", M::Value, K::Plain },
    { u"protocoloPedido", u"Integer", M::Value, K::Plain },
    { u"chaveCTe", u"string", M::Value, K::Text },
    { u"inicio", u"Integer", M::Value, K::Plain },
    { u"limite", u"Integer", M::Value, K::Plain },
};
constexpr ServiceParameter nfeEnviarStreamImagemCanhoto[] = {
    { u"imagem", u"StreamBody", M::Value, K::Stream },
};
constexpr ServiceParameter nfeEnviarImagemCanhotoLeituraOCR[] = {
    { u"usuario", u"Integer", M::Value, K::Plain },
    { u"tokenImagem", u"string", M::Value, K::Text },
};
constexpr ServiceParameter nfeEnviarImagemCanhoto[] = {
    { u"latitude", u"string", M::Value, K::Text },
    { u"longitude", u"string", M::Value, K::Text },
    { u"usuario", u"Integer", M::Value, K::Plain },
    { u"canhoto", u"Integer", M::Value, K::Plain },
    { u"tokenImagem", u"string", M::Value, K::Text },
    { u"dataEntregaNotaCliente", u"TXSDateTime", M::Value, K::Plain },
    { u"chaveNFe", u"string", M::Value, K::Text },
    { u"numeroNota", u"Integer", M::Value, K::Plain },
    { u"serieNota", u"Integer", M::Value, K::Plain },
    { u"cnpjCpfEmissor", u"string", M::Value, K::Text },
};
constexpr ServiceParameter nfeBuscarCargasAguardandoNotasFiscais[] = {
    { u"inicio", u"Integer", M::Value, K::Plain },
    { u"limite", u"Integer", M::Value, K::Plain },
    { u"codigoTipoOperacao", u"string", M::Value, K::Text },
};
constexpr ServiceParameter nfeConfirmarRecebimentoCargaAguardandoNotasFiscais[] = {
    { u"protocolo", u"Protocolos4", M::Value, K::Structure },
};
constexpr ServiceParameter nfeEnviarArquivoXMLNFe[] = {
    { u"arquivo", u"StreamBody", M::Value, K::Stream },
};
constexpr ServiceParameter nfeIntegrarNotasFiscais[] = {
    { u"protocolo", u"Protocolos4", M::Value, K::Structure },
    { u"TokensXMLNotasFiscais", u"ArrayOfTokenNF", M::Value, K::Array, u"TokenNF" },
};
constexpr ServiceParameter nfeIntegrarNotasFiscaisComAverbacaoeValePedagio[] = {
    { u"protocolo", u"Protocolos4", M::Value, K::Structure },
    { u"TokensXMLNotasFiscais", u"ArrayOfTokenNF", M::Value, K::Array, u"TokenNF" },
    { u"Averbacao", u"Averbacao2", M::Value, K::Structure },
    { u"ValePedagio", u"ValePedagio2", M::Value, K::Structure },
};
constexpr ServiceParameter nfeIntegrarNotaFiscal[] = {
    { u"tokenXML", u"TokenNF2", M::Value, K::Structure },
};
constexpr ServiceParameter nfeInformarCancelamentoNotaFiscal[] = {
    { u"protocoloNFe", u"Integer", M::Value, K::Plain },
};
constexpr ServiceParameter nfeIntegrarNotaFiscalPorPedido[] = {
    { u"Pedido", u"Pedido2", M::Value, K::Structure },
    { u"TokenXMLNotaFiscal", u"TokenNF2", M::Value, K::Structure },
};
constexpr ServiceParameter nfeSolicitarNotasFiscais[] = {
    { u"protocoloCarga", u"Integer", M::Value, K::Plain },
};
constexpr ServiceParameter nfeBuscarCanhotosAvulsos[] = {
    { u"protocoloIntegracaoCarga", u"Integer", M::Value, K::Plain },
    { u"inicio", u"Integer", M::Value, K::Plain },
    { u"limite", u"Integer", M::Value, K::Plain },
};
constexpr ServiceParameter nfeBuscarNotasFiscaisComRecebimentoConfirmadoNoDestinatario[] = {
    { u"inicio", u"Integer", M::Value, K::Plain },
    { u"limite", u"Integer", M::Value, K::Plain },
};
constexpr ServiceParameter nfeConfirmarRecebimentoNotaFiscalComRecebimentoConfirmadoNoDestinatario[]
    = {
          { u"protocoloNFe", u"Integer", M::Value, K::Plain },
      };
constexpr ServiceParameter nfeExcluirNotaFiscalPorChave[] = {
    { u"protocolo", u"Protocolos4", M::Value, K::Structure },
    { u"chaveNFe", u"string", M::Value, K::Text },
};
constexpr ServiceParameter nfeExcluirNotaFiscal[] = {
    { u"protocolo", u"Protocolos4", M::Value, K::Structure },
    { u"protocoloNotaFiscal", u"Integer", M::Value, K::Plain },
};
constexpr ServiceParameter nfeRemoverNotaFiscal[] = {
    { u"notaFiscal", u"NotaFiscal3", M::Value, K::Structure },
};
constexpr ServiceParameter nfeInformarNotasFiscaisPorNumeroControle[] = {
    { u"notasFiscais", u"ArrayOfNotaFiscal", M::Value, K::Array, u"NotaFiscal" },
    { u"NumeroControle", u"string", M::Value, K::Text },
};
constexpr ServiceParameter nfeInformarDadosContabeisNotaFiscal[] = {
    { u"notasFiscais", u"ArrayOfNotaFiscal", M::Value, K::Array, u"NotaFiscal" },
};
constexpr ServiceParameter nfeIntegrarDadosNotasFiscais[] = {
    { u"protocolo", u"Protocolos4", M::Value, K::Structure },
    { u"notasFiscais", u"ArrayOfNotaFiscal", M::Value, K::Array, u"NotaFiscal" },
};
constexpr ServiceParameter nfeEnviarStreamImagemOcorrencia[] = {
    { u"imagem", u"StreamBody", M::Value, K::Stream },
};
constexpr ServiceParameter nfeEnviarDigitalizacaoCanhoto[] = {
    { u"canhotoIntegracao", u"Canhoto2", M::Value, K::Structure },
};
constexpr ServiceParameter nfeEnviarImagemOcorrencia[] = {
    { u"usuario", u"Integer", M::Value, K::Plain },
    { u"ocorrencia", u"Integer", M::Value, K::Plain },
    { u"tokenImagem", u"string", M::Value, K::Text },
};
constexpr ServiceParameter nfeBuscarCanhotosNotasFiscaisDigitalizados[] = {
    { u"inicio", u"Integer", M::Value, K::Plain },
    { u"limite", u"Integer", M::Value, K::Plain },
};
constexpr ServiceParameter nfeConfirmarIntegracaoDigitalizacaoCanhotoNotasFiscais[] = {
    { u"protocolo", u"Integer", M::Value, K::Plain },
};
constexpr ServiceParameter nfeBuscarCanhoto[] = {
    { u"protocolo", u"Integer", M::Value, K::Plain },
};
constexpr ServiceParameter nfeBuscarCanhotoPorChaveNFe[] = {
    { u"chaveNFe", u"string", M::Value, K::Text },
};
constexpr ServiceParameter nfeSolicitarCancelamentoDoPedido[] = {
    { u"protocoloIntegracaoPedido", u"Integer", M::Value, K::Plain },
    { u"motivoDoCancelamento", u"string", M::Value, K::Text },
};
constexpr ServiceParameter nfeEnvioNFeColeta[] = {
    { u"numeroOS", u"string", M::Value, K::Text },
    { u"numeroContainer", u"string", M::Value, K::Text },
    { u"taraContainer", u"TXSDecimal", M::Value, K::Plain },
    { u"listaLacres", u"ArrayOfstring", M::Value, K::Array, u"string" },
    { u"listaChaves", u"ArrayOfstring", M::Value, K::Array, u"string" },
};
constexpr ServiceParameter nfeBuscarNotasPorNumeroCarga[] = {
    { u"numerosCarga", u"ArrayOfstring", M::Value, K::Array, u"string" },
    { u"dataCriacaoCargaInicial", u"string", M::Value, K::Text },
    { u"dataCriacaoCargaFinal", u"string", M::Value, K::Text },
    { u"codigoIntegracaoFilial", u"string", M::Value, K::Text },
    { u"destinatario", u"string", M::Value, K::Text },
    { u"codigoTipoOperacao", u"string", M::Value, K::Text },
};
constexpr ServiceParameter nfeEnviarXMLNotaFiscal[] = {
    { u"arquivo", u"StreamBody", M::Value, K::Stream },
};
constexpr ServiceParameter nfeVincularNotaFiscal[] = {
    { u"protocolo", u"Protocolos4", M::Value, K::Structure },
    { u"listaNotasFiscaisChaves",
      u"ArrayOfNotaFiscalChave",
      M::Value,
      K::Array,
      u"NotaFiscalChave" },
};
constexpr ServiceOperation nfeOperations[] = {
    { u"BuscarNotasFiscaisVinculadas",
      nfeBuscarNotasFiscaisVinculadas,
      u"RetornoOfPaginacaoOfNotaFiscal6G1AQy_Sx51p1vPsU2" },
    { u"EnviarStreamImagemCanhoto", nfeEnviarStreamImagemCanhoto, u"RetornoOfstring2" },
    { u"EnviarImagemCanhotoLeituraOCR", nfeEnviarImagemCanhotoLeituraOCR, u"RetornoOfboolean2" },
    { u"EnviarImagemCanhoto", nfeEnviarImagemCanhoto, u"RetornoOfboolean2" },
    { u"BuscarCargasAguardandoNotasFiscais",
      nfeBuscarCargasAguardandoNotasFiscais,
      u"RetornoOfPaginacaoOfProtocolosVQbIXuKl51p1vPsU2" },
    { u"ConfirmarRecebimentoCargaAguardandoNotasFiscais",
      nfeConfirmarRecebimentoCargaAguardandoNotasFiscais,
      u"RetornoOfboolean2" },
    { u"EnviarArquivoXMLNFe", nfeEnviarArquivoXMLNFe, u"RetornoOfstring2" },
    { u"IntegrarNotasFiscais", nfeIntegrarNotasFiscais, u"RetornoOfboolean2" },
    { u"IntegrarNotasFiscaisComAverbacaoeValePedagio",
      nfeIntegrarNotasFiscaisComAverbacaoeValePedagio,
      u"RetornoOfboolean2" },
    { u"IntegrarNotaFiscal", nfeIntegrarNotaFiscal, u"RetornoOfint2" },
    { u"InformarCancelamentoNotaFiscal", nfeInformarCancelamentoNotaFiscal, u"RetornoOfboolean2" },
    { u"IntegrarNotaFiscalPorPedido", nfeIntegrarNotaFiscalPorPedido, u"RetornoOfboolean2" },
    { u"SolicitarNotasFiscais", nfeSolicitarNotasFiscais, u"RetornoOfboolean2" },
    { u"BuscarCanhotosAvulsos",
      nfeBuscarCanhotosAvulsos,
      u"RetornoOfPaginacaoOfCanhotoAvulso6G1AQy_Sx51p1vPsU2" },
    { u"BuscarNotasFiscaisComRecebimentoConfirmadoNoDestinatario",
      nfeBuscarNotasFiscaisComRecebimentoConfirmadoNoDestinatario,
      u"RetornoOfPaginacaoOfNotaFiscal6G1AQy_Sx51p1vPsU2" },
    { u"ConfirmarRecebimentoNotaFiscalComRecebimentoConfirmadoNoDestinatario",
      nfeConfirmarRecebimentoNotaFiscalComRecebimentoConfirmadoNoDestinatario,
      u"RetornoOfboolean2" },
    { u"ExcluirNotaFiscalPorChave", nfeExcluirNotaFiscalPorChave, u"RetornoOfboolean2" },
    { u"ExcluirNotaFiscal", nfeExcluirNotaFiscal, u"RetornoOfboolean2" },
    { u"RemoverNotaFiscal", nfeRemoverNotaFiscal, u"RetornoOfboolean2" },
    { u"InformarNotasFiscaisPorNumeroControle",
      nfeInformarNotasFiscaisPorNumeroControle,
      u"RetornoOfboolean2" },
    { u"InformarDadosContabeisNotaFiscal",
      nfeInformarDadosContabeisNotaFiscal,
      u"RetornoOfboolean2" },
    { u"IntegrarDadosNotasFiscais", nfeIntegrarDadosNotasFiscais, u"RetornoOfboolean2" },
    { u"EnviarStreamImagemOcorrencia", nfeEnviarStreamImagemOcorrencia, u"RetornoOfstring2" },
    { u"EnviarDigitalizacaoCanhoto", nfeEnviarDigitalizacaoCanhoto, u"RetornoOfboolean2" },
    { u"EnviarImagemOcorrencia", nfeEnviarImagemOcorrencia, u"RetornoOfboolean2" },
    { u"BuscarCanhotosNotasFiscaisDigitalizados",
      nfeBuscarCanhotosNotasFiscaisDigitalizados,
      u"RetornoOfPaginacaoOfCanhoto6G1AQy_Sx51p1vPsU2" },
    { u"ConfirmarIntegracaoDigitalizacaoCanhotoNotasFiscais",
      nfeConfirmarIntegracaoDigitalizacaoCanhotoNotasFiscais,
      u"RetornoOfboolean2" },
    { u"BuscarCanhoto", nfeBuscarCanhoto, u"RetornoOfCanhotoNotaFiscal6G1AQy_Sx2" },
    { u"BuscarCanhotoPorChaveNFe",
      nfeBuscarCanhotoPorChaveNFe,
      u"RetornoOfCanhotoNotaFiscal6G1AQy_Sx2" },
    { u"SolicitarCancelamentoDoPedido",
      nfeSolicitarCancelamentoDoPedido,
      u"RetornoOfRetornoSolicitacaoCancelamentoTRAZTvlX2" },
    { u"EnvioNFeColeta", nfeEnvioNFeColeta, u"RetornoOfboolean2" },
    { u"BuscarNotasPorNumeroCarga",
      nfeBuscarNotasPorNumeroCarga,
      u"RetornoOfPaginacaoOfDadosNotaFiscalgj5B5PAD51p1vPsU2" },
    { u"EnviarXMLNotaFiscal", nfeEnviarXMLNotaFiscal, u"RetornoOfstring2" },
    { u"VincularNotaFiscal", nfeVincularNotaFiscal, u"RetornoOfboolean2" },
};

constexpr ServiceParameter mdfeBuscarMDFes[] = {
    { u"protocoloIntegracaoCarga", u"Integer", M::Value, K::Plain },
    { u"tipoDocumentoRetorno", u"TipoDocumentoRetorno", M::Value, K::Enumeration },
    { u"inicio", u"Integer", M::Value, K::Plain },
    { u"limite", u"Integer", M::Value, K::Plain },
};
constexpr ServiceParameter mdfeBuscarMDFesPorCarga[] = {
    { u"protocoloIntegracaoCarga", u"Integer", M::Value, K::Plain },
    { u"tipoDocumentoRetorno", u"TipoDocumentoRetorno", M::Value, K::Enumeration },
    { u"inicio", u"Integer", M::Value, K::Plain },
    { u"limite", u"Integer", M::Value, K::Plain },
};
constexpr ServiceParameter mdfeBuscarMDFesPorPeriodo[] = {
    { u"dataInicial", u"string", M::Value, K::Text },
    { u"dataFinal", u"string", M::Value, K::Text },
    { u"tipoDocumentoRetorno", u"TipoDocumentoRetorno", M::Value, K::Enumeration },
    { u"inicio", u"Integer", M::Value, K::Plain },
    { u"limite", u"Integer", M::Value, K::Plain },
};
constexpr ServiceParameter mdfeBuscarMDFePorProtocolo[] = {
    { u"protocoloMDFe", u"Integer", M::Value, K::Plain },
    { u"tipoDocumentoRetorno", u"TipoDocumentoRetorno", M::Value, K::Enumeration },
};
constexpr ServiceParameter mdfeSolicitarEncerramentoMDFePorChaveCTe[] = {
    { u"chaveCTe", u"string", M::Value, K::Text },
};
constexpr ServiceParameter mdfeEnviarArquivoXMLMDFe[] = {
    { u"arquivo", u"StreamBody", M::Value, K::Stream },
};
constexpr ServiceParameter mdfeConsultaStatusMDFePorChaveCTe[] = {
    { u"chaveCTe", u"string", M::Value, K::Text },
};
constexpr ServiceParameter mdfeSolicitarEmissaoMDFe[] = {
    { u"mdfeManual", u"MDFeManual2", M::Value, K::Structure },
};
constexpr ServiceParameter mdfeBuscarMDFesPorMDFeManual[] = {
    { u"protocoloIntegracaoMDFeManual", u"Integer", M::Value, K::Plain },
    { u"tipoDocumentoRetorno", u"TipoDocumentoRetorno", M::Value, K::Enumeration },
    { u"inicio", u"Integer", M::Value, K::Plain },
    { u"limite", u"Integer", M::Value, K::Plain },
};
constexpr ServiceParameter mdfeEnviarMDFeAquaviario[] = {
    { u"mdfeAquaviario", u"MDFeAquaviario2", M::Value, K::Structure },
};
constexpr ServiceParameter mdfeAtualizarSituacaoMDFeAquaviario[] = {
    { u"chaveMDFe", u"string", M::Value, K::Text },
    { u"statusMDFe", u"StatusMDFe", M::Value, K::Enumeration },
    { u"protocolo", u"string", M::Value, K::Text },
    { u"dataEvento", u"TXSDateTime", M::Value, K::Plain },
    { u"mensagemRetornoSefaz", u"string", M::Value, K::Text },
    { u"motivo", u"string", M::Value, K::Text },
};
constexpr ServiceOperation mdfeOperations[] = {
    { u"BuscarMDFes", mdfeBuscarMDFes, u"RetornoOfPaginacaoOfMDFeUBGeyIFJ51p1vPsU2" },
    { u"BuscarMDFesPorCarga",
      mdfeBuscarMDFesPorCarga,
      u"RetornoOfPaginacaoOfMDFeUBGeyIFJ51p1vPsU2" },
    { u"BuscarMDFesPorPeriodo",
      mdfeBuscarMDFesPorPeriodo,
      u"RetornoOfPaginacaoOfMDFeUBGeyIFJ51p1vPsU2" },
    { u"BuscarMDFePorProtocolo", mdfeBuscarMDFePorProtocolo, u"RetornoOfMDFeUBGeyIFJ2" },
    { u"SolicitarEncerramentoMDFePorChaveCTe",
      mdfeSolicitarEncerramentoMDFePorChaveCTe,
      u"RetornoOfboolean2" },
    { u"EnviarArquivoXMLMDFe", mdfeEnviarArquivoXMLMDFe, u"RetornoOfstring2" },
    { u"ConsultaStatusMDFePorChaveCTe",
      mdfeConsultaStatusMDFePorChaveCTe,
      u"RetornoOfStatusMDFeCgwIm_SdB2" },
    { u"SolicitarEmissaoMDFe", mdfeSolicitarEmissaoMDFe, u"RetornoOfProtocoloMDFeManualUBGeyIFJ2" },
    { u"BuscarMDFesPorMDFeManual",
      mdfeBuscarMDFesPorMDFeManual,
      u"RetornoOfPaginacaoOfMDFeUBGeyIFJ51p1vPsU2" },
    { u"EnviarMDFeAquaviario", mdfeEnviarMDFeAquaviario, u"RetornoOfboolean2" },
    { u"AtualizarSituacaoMDFeAquaviario",
      mdfeAtualizarSituacaoMDFeAquaviario,
      u"RetornoOfboolean2" },
};

// The pick-up load's operation takes a Carregamento4 of the pick-up namespace; the description
// gives neither the parameter's name nor the operation's other parameters or result.
constexpr ServiceParameter cargasGerarEncaixeRetira[] = {
    { {}, u"Carregamento4", M::Value, K::Structure, {}, pickUpLoadDotNetNamespace },
};
constexpr ServiceOperation cargasOperations[] = {
    { u"GerarEncaixeRetira", cargasGerarEncaixeRetira, {}, false },
    { u"AtualizarPLPeObejtoPostalCorreios", {}, {}, false },
    { u"RecebimentoBooking", {}, {}, false },
    { u"SolicitarPreCalculoCarga", {}, {}, false },
    { u"InformarRotaCarga", {}, {}, false },
    { u"IntegrarValePedagioCarga", {}, {}, false },
    { u"InformarDadosTransporteCarga", {}, {}, false },
    { u"InformarEmbarqueContainer", {}, {}, false },
    { u"GerarCarregamento", {}, {}, false },
    { u"AjustarDatasPedido", {}, {}, false },
    { u"CallbackIntegracaoBooking", {}, {}, false },
    { u"SalvarDocumentoTransporte", {}, {}, false },
    { u"AdicionarCargaCompleta", {}, {}, false },
    { u"EnviarCancelamentoCarga", {}, {}, false },
    { u"EnviarCargaDocumentos", {}, {}, false },
    { u"ConfirmarFrete", {}, {}, false },
    { u"InformarSeparacaoMercadoria", {}, {}, false },
    { u"SalvarNavioViagemDirecao", {}, {}, false },
    { u"AlterarQuantidadeContainerBooking", {}, {}, false },
    { u"BuscarCargasPorTransportador", {}, {}, false },
    { u"BuscarCargasPorTransportadorV2", {}, {}, false },
    { u"ConfirmarIntegracaoCargaTransportador", {}, {}, false },
    { u"EncerrarCarga", {}, {}, false },
    { u"BuscaTiposDeOperacao", {}, {}, false },
    { u"BuscarModelosVeiculares", {}, {}, false },
    { u"BuscarTiposDeCargaEmbarcador", {}, {}, false },
    { u"ConsultarCargaAtivaPorNumero", {}, {}, false },
    { u"AtualizarPedido", {}, {}, false },
    { u"AdicionarCarga", {}, {}, false },
    { u"AdicionarAgrupamentoDeCargas", {}, {}, false },
    { u"AgruparCargas", {}, {}, false },
    { u"AtualizarCarga", {}, {}, false },
    { u"AtualizarValorFrete", {}, {}, false },
    { u"AtualizarStatusPreCarga", {}, {}, false },
    { u"AtualizarRolagemCarga", {}, {}, false },
    { u"BuscarCarga", {}, {}, false },
    { u"BuscarCargasAgrupadasAguardandoIntegracao", {}, {}, false },
    { u"ConfirmarIntegracaoCargasAgrupadas", {}, {}, false },
    { u"BuscarSituacaoCarga", {}, {}, false },
    { u"BuscarDocumentacao", {}, {}, false },
    { u"BuscarDocumentacoesPendentesIntegracao", {}, {}, false },
    { u"BuscarCargasPendentesIntegracao", {}, {}, false },
    { u"BuscarCargasRedespachoPendenteIntegracao", {}, {}, false },
    { u"AdicionarPedido", {}, {}, false },
    { u"TransferirPedidoEntreCargas", {}, {}, false },
    { u"RemoverPedido", {}, {}, false },
    { u"ConfirmarIntegracaoCarga", {}, {}, false },
    { u"FecharCarga", {}, {}, false },
    { u"AverbarCarga", {}, {}, false },
    { u"BloquearCancelamentoCarga", {}, {}, false },
    { u"InformarSinitroAvariaCarga", {}, {}, false },
    { u"BuscarCargasAguardandoConfirmacaoCancelamento", {}, {}, false },
    { u"ConfirmarRecebimentoCancelamentoCarga", {}, {}, false },
    { u"SolicitarCancelamentoDaCarga", {}, {}, false },
    { u"SolicitarCancelamentoDosDocumentosDaCarga", {}, {}, false },
    { u"SolicitarCancelamentoDoPedido", {}, {}, false },
    { u"ConsultarDetalhesCancelamentoDaCarga", {}, {}, false },
    { u"ConsultarDetalhesCancelamentoDocumentosDaCarga", {}, {}, false },
    { u"ConsultarRateioFreteProdutos", {}, {}, false },
    { u"BuscarCargaPorCodigosIntegracao", {}, {}, false },
    { u"BuscarResumoCargaPorCodigosIntegracao", {}, {}, false },
    { u"BuscarCarregamentoEmMontagemPendenteIntegracao", {}, {}, false },
    { u"BuscarCarregamentosPendentesIntegracao", {}, {}, false },
    { u"BuscarPreCarga", {}, {}, false },
    { u"ConfirmarIntegracaoCarregamento", {}, {}, false },
    { u"ConfirmarIntegracaoCarregamentoEmMontagem", {}, {}, false },
    { u"VincularCargas", {}, {}, false },
    { u"BloquearCargaFilaCarregamento", {}, {}, false },
    { u"LiberarCargaFilaCarregamento", {}, {}, false },
    { u"LiberarEmissaoSemNFe", {}, {}, false },
    { u"SolicitarEnvioEmailDocumentosDaCarga", {}, {}, false },
    { u"ConfirmarImpressaoCarga", {}, {}, false },
    { u"ConfirmarIntegracaoCargaComCanhotosDigitalizados", {}, {}, false },
    { u"AlterarNumeroCarga", {}, {}, false },
    { u"RemoverOutrosNumerosCarga", {}, {}, false },
    { u"ConsultarCargaPedido", {}, {}, false },
    { u"InformarInicioViagemCarga", {}, {}, false },
    { u"BuscarCargasCanceladasPorTransportador", {}, {}, false },
    { u"ConfirmarIntegracaoCancelamentoTransportador", {}, {}, false },
    { u"BuscarDiarioBordo", {}, {}, false },
    { u"AlterarPedido", {}, {}, false },
    { u"AtualizarModeloVeicularCarga", {}, {}, false },
    { u"BuscarReciboValePedagio", {}, {}, false },
    { u"BuscarListaReciboValePedagio", {}, {}, false },
    { u"BuscarDocumentoCIOT", {}, {}, false },
    { u"ConsultarAlteracoesPedidosFinalizadas", {}, {}, false },
    { u"BuscarCargasComCanhotosDigitalizados", {}, {}, false },
    { u"CriarFaixaTemperatura", {}, {}, false },
    { u"AtualizarFaixaTemperatura", {}, {}, false },
    { u"BuscarEDINotfisCargas", {}, {}, false },
    { u"BuscarAgrupamentoCarga", {}, {}, false },
    { u"ConfirmarConsultaAlteracoesPedidosFinalizadas", {}, {}, false },
    { u"BuscarCargaPedidoDestinado", {}, {}, false },
    { u"BuscarDetalhesValePedagio", {}, {}, false },
    { u"ConfirmarIntegracaoCargaPedidoDestinado", {}, {}, false },
    { u"DisponibilizarCargaPedidosDestinadoParaSeparacao", {}, {}, false },
    { u"BuscarCargaPorTransportador", {}, {}, false },
    { u"SalvarProduto", {}, {}, false },
    { u"IniciarViagem", {}, {}, false },
    { u"FinalizarViagem", {}, {}, false },
    { u"AtualizarPrevisaoEntrega", {}, {}, false },
};

// Only this parameter of BuscarCTes is known, from its element information.
constexpr ServiceParameter cteBuscarCTes[] = {
    { u"tipoDocumentoRetorno", u"TipoDocumentoRetorno", M::Value, K::Enumeration },
};
constexpr ServiceOperation cteOperations[] = {
    { u"BuscarAverbacaoCTes", {}, {}, false },
    { u"BuscarCTes", cteBuscarCTes, {}, false },
    { u"BuscarCTesTk", {}, {}, false },
    { u"BuscarCTesPorCarga", {}, {}, false },
    { u"BuscarCTesPorOcorrencia", {}, {}, false },
    { u"BuscarCTesPorBoleto", {}, {}, false },
    { u"BuscarCTesPorPeriodo", {}, {}, false },
    { u"BuscarCTesPorPeriodoTk", {}, {}, false },
    { u"BuscarCTesComplementaresAguardandoIntegracao", {}, {}, false },
    { u"ConfirmarIntegracaoCTeComplementar", {}, {}, false },
    { u"GerarCCe", {}, {}, false },
    { u"EnviarCCe", {}, {}, false },
    { u"ConfirmarRecebimentoCancelamentoCTeComplementar", {}, {}, false },
    { u"BuscarCTePorProtocolo", {}, {}, false },
    { u"InformarPrevisaoPagamentoCTe", {}, {}, false },
    { u"ConfirmarPagamentoCTe", {}, {}, false },
    { u"BuscarProtocoloCTesCanceladosAguardandoConfirmacaoConsulta", {}, {}, false },
    { u"BuscarTitulosPorPeriodo", {}, {}, false },
    { u"BuscarCTeCanceladoPorProtocolo", {}, {}, false },
    { u"ConfirmarConsultaCTeCancelado", {}, {}, false },
    { u"BuscarOutrosDocsPorPeriodo", {}, {}, false },
    { u"BuscarFaturaCTes", {}, {}, false },
    { u"QuitarTituloCTe", {}, {}, false },
    { u"BuscarFaturasCTePorProtocolo", {}, {}, false },
    { u"BuscarNotaFiscal", {}, {}, false },
    { u"BuscarCTesFaturadosPendenteDeIntegracao", {}, {}, false },
    { u"ConfirmarIntegracaoCTeFaturado", {}, {}, false },
    { u"VerificarSituacaoCTe", {}, {}, false },
    { u"EnviarArquivoXMLCTe", {}, {}, false },
    { u"AnularCTe", {}, {}, false },
    { u"IntegrarDadosCTesAnteriores", {}, {}, false },
    { u"IntegrarCTesAnteriores", {}, {}, false },
    { u"ReemitirCTesRejeitados", {}, {}, false },
    { u"RetornarIntegracaoPagamento", {}, {}, false },
    { u"BuscarCTePorChave", {}, {}, false },
    { u"EnviarCTeAnterior", {}, {}, false },
    { u"EnviarDadosAverbacao", {}, {}, false },
    { u"BuscarDadosAverbacao", {}, {}, false },
    { u"SalvarDadosDoMercante", {}, {}, false },
    { u"IntegrarDadosCTeAnteriores", {}, {}, false },
    { u"RealizarAnulacaoGerencial", {}, {}, false },
    { u"EnviarCTe", {}, {}, false },
};

constexpr SoapHeaderClass copiaHeaders[] = {
    { u"SoapLogin", u"SoapLogin", dotNetDefaultNamespace, true, false },
};

constexpr QStringView utf8 = u"utf-8";

// In the order in which the describing units start.
constexpr ServiceInterface serviceInterfaces[] = {
    { u"ISDMCep",
      u"WS_CEP",
      u"urn:U_SDM-ISDMCep",
      ActionRule::Template,
      u"urn:U_SDM-ISDMCep#%operationName%",
      BindingStyle::RpcEncoded,
      utf8,
      ElementInfoRule::None,
      cepOperations,
      {} },
    { u"SiviraFullWebServiceSoap",
      u"WSIntegracaoRavex",
      ServiceAddresses::deliveryTracking,
      ActionRule::NamespaceSlashOperation,
      {},
      BindingStyle::DocumentLiteral,
      utf8,
      ElementInfoRule::None,
      siviraSoapOperations,
      {} },
    { u"SiviraFullWebServiceHttpGet",
      u"WSIntegracaoRavex",
      ServiceAddresses::deliveryTracking,
      ActionRule::None,
      {},
      BindingStyle::RpcEncoded,
      utf8,
      ElementInfoRule::None,
      siviraHttpOperations,
      {} },
    { u"SiviraFullWebServiceHttpPost",
      u"WSIntegracaoRavex",
      ServiceAddresses::deliveryTracking,
      ActionRule::None,
      {},
      BindingStyle::RpcEncoded,
      utf8,
      ElementInfoRule::None,
      siviraHttpOperations,
      {} },
    { u"LeitorCarnesWS",
      u"WSIntegracaoSafeTrace",
      ServiceAddresses::meatTraceability,
      ActionRule::None,
      {},
      BindingStyle::DocumentLiteral,
      u"UTF-8",
      ElementInfoRule::None,
      leitorCarnesOperations,
      {} },
    { u"ICargas",
      u"WSCargas",
      dotNetDefaultNamespace,
      ActionRule::NamespaceInterfaceSlashOperation,
      {},
      BindingStyle::DocumentLiteral,
      utf8,
      ElementInfoRule::TransportPlatform,
      cargasOperations,
      {} },
    { u"INFe",
      u"WSNFe",
      dotNetDefaultNamespace,
      ActionRule::NamespaceInterfaceSlashOperation,
      {},
      BindingStyle::DocumentLiteral,
      utf8,
      ElementInfoRule::TransportPlatform,
      nfeOperations,
      {} },
    { u"ICTe",
      u"WSCTe",
      dotNetDefaultNamespace,
      ActionRule::NamespaceInterfaceSlashOperation,
      {},
      BindingStyle::DocumentLiteral,
      utf8,
      ElementInfoRule::TransportPlatform,
      cteOperations,
      {} },
    { u"IMDFe",
      u"WSMDFe",
      dotNetDefaultNamespace,
      ActionRule::NamespaceInterfaceSlashOperation,
      {},
      BindingStyle::DocumentLiteral,
      utf8,
      ElementInfoRule::TransportPlatform,
      mdfeOperations,
      {} },
    { u"InvoiceCareServicesSoap",
      u"InvoiceCareServices1",
      dotNetDefaultNamespace,
      ActionRule::NamespaceOperation,
      {},
      BindingStyle::DocumentLiteral,
      utf8,
      ElementInfoRule::None,
      invoiceCareOperations,
      {} },
    { u"ISDM",
      u"WS_MDE",
      u"urn:U_SDM-ISDM",
      ActionRule::Template,
      u"urn:U_SDM-ISDM#%operationName%",
      BindingStyle::RpcEncoded,
      utf8,
      ElementInfoRule::None,
      sdmOperations,
      {} },
    { u"VisiLog_Rotas_PRO_WSSoap",
      u"U_RoterizacaoVisilogWS",
      dotNetDefaultNamespace,
      ActionRule::NamespaceOperation,
      {},
      BindingStyle::DocumentLiteral,
      utf8,
      ElementInfoRule::None,
      visilogOperations,
      {} },
    { u"WSTransacional",
      u"WS_PamCard",
      ServiceAddresses::freightPayment,
      ActionRule::None,
      {},
      BindingStyle::DocumentLiteral,
      {},
      ElementInfoRule::FreightPayment,
      transacionalOperations,
      {} },
    { u"ATMWebSvrPortType",
      u"U_AverbacaoSeguroATM",
      u"urn:ATMWebSvr",
      ActionRule::Template,
      u"urn:ATMWebSvr#%operationName%",
      BindingStyle::RpcEncoded,
      u"ISO-8859-1",
      ElementInfoRule::None,
      atmOperations,
      {} },
    { u"WsCopiaSoap",
      u"U_WSIntegracaoCTF",
      dotNetDefaultNamespace,
      ActionRule::NamespaceOperation,
      {},
      BindingStyle::DocumentLiteral,
      utf8,
      ElementInfoRule::None,
      copiaOperations,
      copiaHeaders },
};

constexpr QStringView operationNamePlaceholder = u"%operationName%";

// The .NET namespace of the transport platform's own service, which qualifies every result.
constexpr QStringView platformServiceNamespace = u"SGT.WebService";

ElementInfo transportPlatformParameterInfo(const ServiceParameter &parameter)
{
    ElementInfo info;
    switch (parameter.kind) {
    case ParameterKind::Plain:
        break;
    case ParameterKind::Text:
        info.flags = ElementNillable;
        break;
    case ParameterKind::Structure:
        info.flags = ElementNillable;
        if (!parameter.dotNetNamespace.isEmpty())
            info.namespaceUri = InvRegistry::dataContractNamespace(parameter.dotNetNamespace);
        break;
    case ParameterKind::Array:
        info.flags = ElementNillable;
        info.itemName = parameter.itemName.toString();
        if (parameter.itemName == u"int" || parameter.itemName == u"string")
            info.namespaceUri = serializationArraysNamespace.toString();
        else if (!parameter.dotNetNamespace.isEmpty())
            info.namespaceUri = InvRegistry::dataContractNamespace(parameter.dotNetNamespace);
        break;
    case ParameterKind::Enumeration:
        break;
    case ParameterKind::Stream:
        info.namespaceUri = wcfMessageNamespace.toString();
        break;
    }
    return info;
}

} // namespace

std::span<const ServiceInterface> InvRegistry::interfaces()
{
    return serviceInterfaces;
}

const ServiceInterface *InvRegistry::findInterface(QStringView name)
{
    const auto found = std::find_if(std::begin(serviceInterfaces),
                                    std::end(serviceInterfaces),
                                    [name](const ServiceInterface &i) { return i.name == name; });
    return found == std::end(serviceInterfaces) ? nullptr : found;
}

const ServiceOperation *InvRegistry::findOperation(const ServiceInterface &interface,
                                                   QStringView operation)
{
    const auto found
        = std::find_if(interface.operations.begin(),
                       interface.operations.end(),
                       [operation](const ServiceOperation &o) { return o.name == operation; });
    return found == interface.operations.end() ? nullptr : &*found;
}

QString InvRegistry::soapActionTemplate(const ServiceInterface &interface)
{
    switch (interface.actionRule) {
    case ActionRule::None:
        return {};
    case ActionRule::Template:
        return interface.actionTemplate.toString();
    case ActionRule::NamespaceSlashOperation:
        return interface.namespaceUri + u'/' + operationNamePlaceholder;
    case ActionRule::NamespaceInterfaceSlashOperation:
        return interface.namespaceUri + interface.name + u'/' + operationNamePlaceholder;
    case ActionRule::NamespaceOperation:
        return interface.namespaceUri + operationNamePlaceholder;
    }
    return {};
}

QString InvRegistry::soapAction(QStringView interface, QStringView operation)
{
    const ServiceInterface *described = findInterface(interface);
    if (!described || !findOperation(*described, operation))
        return {};
    return soapActionTemplate(*described)
        .replace(operationNamePlaceholder.toString(), operation.toString());
}

std::optional<OperationInfo> InvRegistry::operationInfo(QStringView interface,
                                                        QStringView operation)
{
    const ServiceInterface *described = findInterface(interface);
    if (!described || !findOperation(*described, operation))
        return std::nullopt;
    switch (described->elementInfo) {
    case ElementInfoRule::None:
        return std::nullopt;
    case ElementInfoRule::TransportPlatform:
        return OperationInfo { operation + u"Result", ElementOptional | ElementNillable };
    case ElementInfoRule::FreightPayment:
        return OperationInfo { QStringLiteral("return"), ElementOptional | ElementUnqualified };
    }
    return std::nullopt;
}

std::optional<ElementInfo> InvRegistry::parameterInfo(QStringView interface,
                                                      QStringView operation,
                                                      QStringView parameter)
{
    const ServiceInterface *described = findInterface(interface);
    if (!described || described->elementInfo == ElementInfoRule::None)
        return std::nullopt;
    const ServiceOperation *op = findOperation(*described, operation);
    if (!op)
        return std::nullopt;

    const std::optional<OperationInfo> result = operationInfo(interface, operation);
    if (result && result->resultName == parameter) {
        if (described->elementInfo == ElementInfoRule::FreightPayment)
            return ElementInfo { {}, QStringLiteral("fields"), ElementUnqualified };
        return ElementInfo { dataContractNamespace(platformServiceNamespace), {}, ElementNillable };
    }

    const auto found
        = std::find_if(op->parameters.begin(),
                       op->parameters.end(),
                       [parameter](const ServiceParameter &p) { return p.name == parameter; });
    if (found == op->parameters.end())
        return std::nullopt;
    if (described->elementInfo == ElementInfoRule::FreightPayment)
        return ElementInfo { {}, {}, ElementUnqualified };
    // Integers, Booleans, decimals and date-times register nothing of their own.
    if (found->kind == ParameterKind::Plain)
        return std::nullopt;
    return transportPlatformParameterInfo(*found);
}

QString InvRegistry::dataContractNamespace(QStringView dotNetNamespace)
{
    return dataContractNamespaceBase + dotNetNamespace;
}

} // namespace koral

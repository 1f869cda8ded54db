/*
 * Pins down a registry that describes SOAP and HTTP service interfaces: their order, binding
 * style, namespace, encoding, action strings, operations, signatures and serialization details.
 * The expected values are written out by hand, so a changed registry entry shows up as a failed
 * row. Tests of a whole interface go through findInterface and then read its fields or call
 * findOperation, while soapAction, operationInfo and parameterInfo are asked by name and must also
 * answer for names that do not match. The tests only read the registry and do not depend on each
 * other's order.
 */
#include "services/invregistry.h"
#include "services/serviceaddresses.h"

#include <QSet>
#include <QTest>

using namespace koral;

// Lets addColumn and QFETCH carry the enum through Qt's metatype system. The macro specializes a
// Qt template, so it has to stand outside any namespace and before the first use of the type as a
// column.
Q_DECLARE_METATYPE(koral::PassingMode)

namespace {

// Ends in a slash, so a row can build an expected action by plain appending: this text plus
// INFe/IntegrarNotaFiscal is the complete action.
const QString dotNet = QStringLiteral("http://tempuri.org/");

// Keeps the registry's order and any duplicates, since the caller compares the whole list and not
// a set.
QStringList interfaceNames()
{
    QStringList names;
    for (const ServiceInterface &i : InvRegistry::interfaces())
        names << i.name.toString();
    return names;
}

} // namespace

// Qt Test calls the private slots in the order they are declared. A slot whose name ends in _data
// is not a test of its own: it fills the table, and the slot of the same name without the suffix
// then runs once for each row.
class tst_InvRegistry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fifteenInterfacesInTheOrderTheUnitsStart();
    void style_data();
    void style();
    void tenInterfacesAreDocumentLiteral();
    void namespaceAndEncoding_data();
    void namespaceAndEncoding();
    void soapAction_data();
    void soapAction();
    void operationCount_data();
    void operationCount();
    void transportPlatformHas188Operations();
    void operationNamesAreUniqueWithinAnInterface();
    void operationNames_data();
    void operationNames();
    void signature_data();
    void signature();
    void passingMode_data();
    void passingMode();
    void operationInfo_data();
    void operationInfo();
    void parameterInfo_data();
    void parameterInfo();
    void onlyTheCopyServiceHasAHeader();
};

// Comparing the complete list catches a missing, added, repeated or moved interface at once. A new
// interface therefore has to be entered here at the position where the registry lists it.
void tst_InvRegistry::fifteenInterfacesInTheOrderTheUnitsStart()
{
    const QStringList expected {
        "ISDMCep",
        "SiviraFullWebServiceSoap",
        "SiviraFullWebServiceHttpGet",
        "SiviraFullWebServiceHttpPost",
        "LeitorCarnesWS",
        "ICargas",
        "INFe",
        "ICTe",
        "IMDFe",
        "InvoiceCareServicesSoap",
        "ISDM",
        "VisiLog_Rotas_PRO_WSSoap",
        "WSTransacional",
        "ATMWebSvrPortType",
        "WsCopiaSoap",
    };
    QCOMPARE(interfaceNames(), expected);
}

// Has a row for each of the fifteen interfaces, ten of them true and five false, which agrees with
// the count checked in tenInterfacesAreDocumentLiteral. Adding an interface means adding a row
// here and perhaps changing that count.
void tst_InvRegistry::style_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<bool>("documentLiteral");

    QTest::newRow("the postal-code provider is RPC with SOAP encoding") << "ISDMCep" << false;
    QTest::newRow("the tracking service's SOAP form is document/literal")
        << "SiviraFullWebServiceSoap" << true;
    // The two HTTP forms share the tracking service with the SOAP form above but not its style, so
    // the style has to be held for each interface and not for each service.
    QTest::newRow("its HTTP GET form keeps the default RPC style")
        << "SiviraFullWebServiceHttpGet" << false;
    QTest::newRow("its HTTP POST form keeps the default RPC style")
        << "SiviraFullWebServiceHttpPost" << false;
    QTest::newRow("the meat-traceability service is document/literal") << "LeitorCarnesWS" << true;
    QTest::newRow("the loads interface is document/literal") << "ICargas" << true;
    QTest::newRow("the invoices interface is document/literal") << "INFe" << true;
    QTest::newRow("the transport documents interface is document/literal") << "ICTe" << true;
    QTest::newRow("the manifests interface is document/literal") << "IMDFe" << true;
    QTest::newRow("the invoice-care service is document/literal")
        << "InvoiceCareServicesSoap" << true;
    QTest::newRow("the addressed invoices provider is RPC with SOAP encoding") << "ISDM" << false;
    QTest::newRow("the routing service is document/literal") << "VisiLog_Rotas_PRO_WSSoap" << true;
    QTest::newRow("the freight-payment service is document/literal") << "WSTransacional" << true;
    QTest::newRow("the insurance endorsement service is RPC with SOAP encoding")
        << "ATMWebSvrPortType" << false;
    QTest::newRow("the copy service is document/literal") << "WsCopiaSoap" << true;
}

void tst_InvRegistry::style()
{
    QFETCH(QString, interface);
    QFETCH(bool, documentLiteral);

    const ServiceInterface *described = InvRegistry::findInterface(interface);
    // QVERIFY leaves the test function when the lookup gives null, so the next line can use the
    // pointer. The same guard stands before every use of a looked-up interface or operation in
    // these tests.
    QVERIFY(described);
    // Reduces the style to a yes or no before comparing: any style other than DocumentLiteral
    // counts as false, so a false row does not tell which other style is set.
    QCOMPARE(described->style == BindingStyle::DocumentLiteral, documentLiteral);
}

// Complements the rows of style(), which look at interfaces one by one: an extra document/literal
// interface without a row there would still change this count.
void tst_InvRegistry::tenInterfacesAreDocumentLiteral()
{
    // Held in one variable so that begin and end below belong to the same range, whatever kind of
    // object interfaces() returns.
    const auto all = InvRegistry::interfaces();
    QCOMPARE(std::count_if(all.begin(),
                           all.end(),
                           [](const ServiceInterface &i) {
                               return i.style == BindingStyle::DocumentLiteral;
                           }),
             10);
}

// Holds one row for each distinct pattern and leaves out interfaces that follow one already
// listed: ICargas is the only one of the four transport platform interfaces here.
void tst_InvRegistry::namespaceAndEncoding_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("namespaceUri");
    QTest::addColumn<QString>("encoding");

    // Where a service's address is also its namespace, the expected value is read from
    // ServiceAddresses and not repeated as text. If the address constant changes, the registry's
    // namespace must follow it or these rows fail.
    const QString tracking = ServiceAddresses::deliveryTracking.toString();
    QTest::newRow("the postal-code provider has its own URN") << "ISDMCep"
                                                              << "urn:U_SDM-ISDMCep"
                                                              << "utf-8";
    QTest::newRow("the addressed invoices provider has its own URN") << "ISDM"
                                                                     << "urn:U_SDM-ISDM"
                                                                     << "utf-8";
    QTest::newRow("the tracking service's address is its namespace")
        << "SiviraFullWebServiceSoap" << tracking << "utf-8";
    QTest::newRow("the HTTP GET form shares the tracking service's namespace")
        << "SiviraFullWebServiceHttpGet" << tracking << "utf-8";
    // The comparison is case-sensitive, so UTF-8 here and utf-8 elsewhere are different values,
    // and making them uniform in the registry would fail this row.
    QTest::newRow("the meat-traceability service names its encoding in capitals")
        << "LeitorCarnesWS" << ServiceAddresses::meatTraceability.toString() << "UTF-8";
    QTest::newRow("the transport platform uses the .NET default namespace")
        << "ICargas" << dotNet << "utf-8";
    // No encoding is expected as an empty string. Comparing QString values does not tell a null
    // string from an empty one, so the registry may hold either.
    QTest::newRow("the freight-payment service names no encoding")
        << "WSTransacional" << ServiceAddresses::freightPayment.toString() << QString();
    QTest::newRow("the insurance endorsement service is in Latin-1") << "ATMWebSvrPortType"
                                                                     << "urn:ATMWebSvr"
                                                                     << "ISO-8859-1";
    QTest::newRow("the copy service uses the .NET default namespace")
        << "WsCopiaSoap" << dotNet << "utf-8";
}

void tst_InvRegistry::namespaceAndEncoding()
{
    QFETCH(QString, interface);
    QFETCH(QString, namespaceUri);
    QFETCH(QString, encoding);

    const ServiceInterface *described = InvRegistry::findInterface(interface);
    QVERIFY(described);
    QCOMPARE(described->namespaceUri.toString(), namespaceUri);
    QCOMPARE(described->encoding.toString(), encoding);
}

// Covers the ways an action is formed: namespace, interface and operation; namespace and
// operation; a URN with the operation after a hash sign; and no action at all. Which one applies
// depends on the interface, so a new service needs a row for its own form.
void tst_InvRegistry::soapAction_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("action");

    const QString tracking = ServiceAddresses::deliveryTracking.toString();
    // The interface name is part of the action for the four transport platform interfaces. The
    // operation alone would not be enough to tell them apart: SolicitarCancelamentoDoPedido, for
    // one, is declared by both ICargas and INFe.
    QTest::newRow("an invoice is sent to the .NET namespace, the interface and the operation")
        << "INFe"
        << "IntegrarNotaFiscal" << dotNet + "INFe/IntegrarNotaFiscal";
    QTest::newRow("a load is added the same way under its own interface")
        << "ICargas"
        << "AdicionarCarga" << dotNet + "ICargas/AdicionarCarga";
    QTest::newRow("a transport document query names the CT-e interface")
        << "ICTe"
        << "BuscarCTes" << dotNet + "ICTe/BuscarCTes";
    QTest::newRow("a manifest query names the MDF-e interface")
        << "IMDFe"
        << "BuscarMDFes" << dotNet + "IMDFe/BuscarMDFes";
    // Same namespace as the platform interfaces but without the interface name in between, so the
    // form cannot be worked out from the namespace alone.
    QTest::newRow("the invoice-care service appends the operation to the namespace")
        << "InvoiceCareServicesSoap"
        << "ObterDadosNFe" << dotNet + "ObterDadosNFe";
    QTest::newRow("the routing service appends the operation to the namespace")
        << "VisiLog_Rotas_PRO_WSSoap"
        << "getRotas" << dotNet + "getRotas";
    QTest::newRow("the copy service appends the operation to the namespace")
        << "WsCopiaSoap"
        << "RecuperarCopia" << dotNet + "RecuperarCopia";
    // The slash is written in the row because it is not taken from the address constant, unlike
    // dotNet, which brings its own. An address that ended in a slash would make the expected text
    // contain two.
    QTest::newRow("the tracking service's SOAP form adds a slash after its address")
        << "SiviraFullWebServiceSoap"
        << "Autenticar" << tracking + "/Autenticar";
    // The operation name takes the place of a placeholder in the registered template, so
    // ConsultaCep under this URN gives urn:U_SDM-ISDMCep#ConsultaCep. A placeholder left unfilled
    // would fail the comparison.
    QTest::newRow("the postal-code provider fills the template's placeholder")
        << "ISDMCep"
        << "ConsultaCep"
        << "urn:U_SDM-ISDMCep#ConsultaCep";
    QTest::newRow("the provider operations of the addressed invoices service use its URN")
        << "ISDM"
        << "AS_GetRecords"
        << "urn:U_SDM-ISDM#AS_GetRecords";
    QTest::newRow("the insurance endorsement service fills its template")
        << "ATMWebSvrPortType"
        << "averbaCTe"
        << "urn:ATMWebSvr#averbaCTe";
    // An empty result is the answer for an interface that sends no action, even though the
    // operation exists. The caller cannot tell this from the unknown names in the last two rows,
    // which also give an empty string.
    QTest::newRow("the HTTP GET form takes no action header") << "SiviraFullWebServiceHttpGet"
                                                              << "Autenticar" << QString();
    QTest::newRow("the HTTP POST form takes no action header") << "SiviraFullWebServiceHttpPost"
                                                               << "Autenticar" << QString();
    QTest::newRow("the meat-traceability service takes no action header") << "LeitorCarnesWS"
                                                                          << "xml" << QString();
    QTest::newRow("the freight-payment service takes no action header") << "WSTransacional"
                                                                        << "execute" << QString();
    // AdicionarCarga is declared by ICargas. The lookup must stay within the interface that was
    // asked for; forming the action from the bare name would wrongly give a text here.
    QTest::newRow("an operation another interface declares has no action here")
        << "INFe"
        << "AdicionarCarga" << QString();
    // Neither name leads to an entry, so soapAction has to cope with a failed interface lookup and
    // return an empty string.
    QTest::newRow("an unknown interface has no action") << "IUnknown"
                                                        << "execute" << QString();
}

void tst_InvRegistry::soapAction()
{
    QFETCH(QString, interface);
    QFETCH(QString, operation);
    QFETCH(QString, action);

    QCOMPARE(InvRegistry::soapAction(interface, operation), action);
}

// The numbers are written out separately from the name lists in operationNames_data, so an
// accidental change there and in the registry together is still noticed. The HTTP POST form is
// checked by its count only, as it has no list of names.
void tst_InvRegistry::operationCount_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<int>("count");

    QTest::newRow("the loads interface declares 101 operations") << "ICargas" << 101;
    QTest::newRow("the transport documents interface declares 42 operations") << "ICTe" << 42;
    // The two provider-based services share seven operations whose names start with AS_, and each
    // adds two of its own: 7 + 2 = 9.
    QTest::newRow("the postal-code service has the seven provider operations and two lookups")
        << "ISDMCep" << 9;
    QTest::newRow("the addressed invoices service has the seven provider operations and two more")
        << "ISDM" << 9;
    QTest::newRow("the HTTP GET form carries eleven operations")
        << "SiviraFullWebServiceHttpGet" << 11;
    QTest::newRow("the HTTP POST form carries the same eleven")
        << "SiviraFullWebServiceHttpPost" << 11;
    QTest::newRow("the meat-traceability service has one operation") << "LeitorCarnesWS" << 1;
    QTest::newRow("the freight-payment service has one generic operation") << "WSTransacional" << 1;
}

void tst_InvRegistry::operationCount()
{
    QFETCH(QString, interface);
    QFETCH(int, count);

    const ServiceInterface *described = InvRegistry::findInterface(interface);
    QVERIFY(described);
    // Cast to int because QCOMPARE wants both sides to have the same type and the column is an
    // int.
    QCOMPARE(int(described->operations.size()), count);
}

// The total is 101 for ICargas, 34 for INFe, 42 for ICTe and 11 for IMDFe, together 188. Only
// ICargas and ICTe have rows in operationCount_data; the other two are covered by this sum and by
// their name lists.
void tst_InvRegistry::transportPlatformHas188Operations()
{
    qsizetype total = 0;
    for (const char *name : { "ICargas", "INFe", "ICTe", "IMDFe" }) {
        const ServiceInterface *described = InvRegistry::findInterface(QString::fromLatin1(name));
        QVERIFY(described);
        total += described->operations.size();
    }
    QCOMPARE(total, 188);
}

// An operation is looked up by its name within an interface, so a repeated name would leave one of
// the two entries out of reach. The same name in two different interfaces is allowed and does
// occur.
void tst_InvRegistry::operationNamesAreUniqueWithinAnInterface()
{
    for (const ServiceInterface &i : InvRegistry::interfaces()) {
        // Declared inside the loop so that it starts empty for each interface; one set for all of
        // them would reject SolicitarCancelamentoDoPedido, which ICargas and INFe share.
        QSet<QString> seen;
        for (const ServiceOperation &o : i.operations) {
            // Tested before the insert below, because afterwards the name would always be found.
            // The message gives interface and operation, since a loop has no row name to show
            // where it failed.
            QVERIFY2(!seen.contains(o.name.toString()),
                     qPrintable(i.name.toString() + u' ' + o.name.toString()));
            seen.insert(o.name.toString());
        }
    }
}

// Each list is one string of names separated by single blanks, pasted together from adjacent
// literals. Every literal except the last must end in a blank: without it, the last name of one
// line and the first of the next would join into one. A doubled blank would also fail, because
// split keeps empty parts. Names are compared letter by letter, so an unusual spelling has to stay
// as the registry has it.
void tst_InvRegistry::operationNames_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("names");

    // The operations as the services list them, in their order: a misspelled or misplaced
    // operation is seen here, where no rule could tell it.
    QTest::newRow("the loads interface, in the order of its list")
        << "ICargas"
        << QString::fromLatin1(
               "GerarEncaixeRetira AtualizarPLPeObejtoPostalCorreios RecebimentoBooking "
               "SolicitarPreCalculoCarga InformarRotaCarga IntegrarValePedagioCarga "
               "InformarDadosTransporteCarga InformarEmbarqueContainer GerarCarregamento "
               "AjustarDatasPedido CallbackIntegracaoBooking SalvarDocumentoTransporte "
               "AdicionarCargaCompleta EnviarCancelamentoCarga EnviarCargaDocumentos "
               "ConfirmarFrete InformarSeparacaoMercadoria SalvarNavioViagemDirecao "
               "AlterarQuantidadeContainerBooking BuscarCargasPorTransportador "
               "BuscarCargasPorTransportadorV2 ConfirmarIntegracaoCargaTransportador "
               "EncerrarCarga BuscaTiposDeOperacao BuscarModelosVeiculares "
               "BuscarTiposDeCargaEmbarcador ConsultarCargaAtivaPorNumero AtualizarPedido "
               "AdicionarCarga AdicionarAgrupamentoDeCargas AgruparCargas AtualizarCarga "
               "AtualizarValorFrete AtualizarStatusPreCarga AtualizarRolagemCarga BuscarCarga "
               "BuscarCargasAgrupadasAguardandoIntegracao ConfirmarIntegracaoCargasAgrupadas "
               "BuscarSituacaoCarga BuscarDocumentacao BuscarDocumentacoesPendentesIntegracao "
               "BuscarCargasPendentesIntegracao BuscarCargasRedespachoPendenteIntegracao "
               "AdicionarPedido TransferirPedidoEntreCargas RemoverPedido "
               "ConfirmarIntegracaoCarga FecharCarga AverbarCarga BloquearCancelamentoCarga "
               "InformarSinitroAvariaCarga BuscarCargasAguardandoConfirmacaoCancelamento "
               "ConfirmarRecebimentoCancelamentoCarga SolicitarCancelamentoDaCarga "
               "SolicitarCancelamentoDosDocumentosDaCarga SolicitarCancelamentoDoPedido "
               "ConsultarDetalhesCancelamentoDaCarga "
               "ConsultarDetalhesCancelamentoDocumentosDaCarga ConsultarRateioFreteProdutos "
               "BuscarCargaPorCodigosIntegracao BuscarResumoCargaPorCodigosIntegracao "
               "BuscarCarregamentoEmMontagemPendenteIntegracao "
               "BuscarCarregamentosPendentesIntegracao BuscarPreCarga "
               "ConfirmarIntegracaoCarregamento ConfirmarIntegracaoCarregamentoEmMontagem "
               "VincularCargas BloquearCargaFilaCarregamento LiberarCargaFilaCarregamento "
               "LiberarEmissaoSemNFe SolicitarEnvioEmailDocumentosDaCarga "
               "ConfirmarImpressaoCarga ConfirmarIntegracaoCargaComCanhotosDigitalizados "
               "AlterarNumeroCarga RemoverOutrosNumerosCarga ConsultarCargaPedido "
               "InformarInicioViagemCarga BuscarCargasCanceladasPorTransportador "
               "ConfirmarIntegracaoCancelamentoTransportador BuscarDiarioBordo AlterarPedido "
               "AtualizarModeloVeicularCarga BuscarReciboValePedagio "
               "BuscarListaReciboValePedagio BuscarDocumentoCIOT "
               "ConsultarAlteracoesPedidosFinalizadas BuscarCargasComCanhotosDigitalizados "
               "CriarFaixaTemperatura AtualizarFaixaTemperatura BuscarEDINotfisCargas "
               "BuscarAgrupamentoCarga ConfirmarConsultaAlteracoesPedidosFinalizadas "
               "BuscarCargaPedidoDestinado BuscarDetalhesValePedagio "
               "ConfirmarIntegracaoCargaPedidoDestinado "
               "DisponibilizarCargaPedidosDestinadoParaSeparacao BuscarCargaPorTransportador "
               "SalvarProduto IniciarViagem FinalizarViagem AtualizarPrevisaoEntrega");
    // IntegrarDadosCTesAnteriores and IntegrarDadosCTeAnteriores differ by one letter and are two
    // separate operations, so neither may be dropped as a repeat. With both, the list has the 42
    // names that operationCount_data expects.
    QTest::newRow("the transport documents interface")
        << "ICTe"
        << QString::fromLatin1(
               "BuscarAverbacaoCTes BuscarCTes BuscarCTesTk BuscarCTesPorCarga "
               "BuscarCTesPorOcorrencia BuscarCTesPorBoleto BuscarCTesPorPeriodo "
               "BuscarCTesPorPeriodoTk BuscarCTesComplementaresAguardandoIntegracao "
               "ConfirmarIntegracaoCTeComplementar GerarCCe EnviarCCe "
               "ConfirmarRecebimentoCancelamentoCTeComplementar BuscarCTePorProtocolo "
               "InformarPrevisaoPagamentoCTe ConfirmarPagamentoCTe "
               "BuscarProtocoloCTesCanceladosAguardandoConfirmacaoConsulta "
               "BuscarTitulosPorPeriodo BuscarCTeCanceladoPorProtocolo "
               "ConfirmarConsultaCTeCancelado BuscarOutrosDocsPorPeriodo BuscarFaturaCTes "
               "QuitarTituloCTe BuscarFaturasCTePorProtocolo BuscarNotaFiscal "
               "BuscarCTesFaturadosPendenteDeIntegracao ConfirmarIntegracaoCTeFaturado "
               "VerificarSituacaoCTe EnviarArquivoXMLCTe AnularCTe IntegrarDadosCTesAnteriores "
               "IntegrarCTesAnteriores ReemitirCTesRejeitados RetornarIntegracaoPagamento "
               "BuscarCTePorChave EnviarCTeAnterior EnviarDadosAverbacao BuscarDadosAverbacao "
               "SalvarDadosDoMercante IntegrarDadosCTeAnteriores RealizarAnulacaoGerencial "
               "EnviarCTe");
    QTest::newRow("the invoices interface")
        << "INFe"
        << QString::fromLatin1(
               "BuscarNotasFiscaisVinculadas EnviarStreamImagemCanhoto "
               "EnviarImagemCanhotoLeituraOCR EnviarImagemCanhoto "
               "BuscarCargasAguardandoNotasFiscais "
               "ConfirmarRecebimentoCargaAguardandoNotasFiscais EnviarArquivoXMLNFe "
               "IntegrarNotasFiscais IntegrarNotasFiscaisComAverbacaoeValePedagio "
               "IntegrarNotaFiscal InformarCancelamentoNotaFiscal IntegrarNotaFiscalPorPedido "
               "SolicitarNotasFiscais BuscarCanhotosAvulsos "
               "BuscarNotasFiscaisComRecebimentoConfirmadoNoDestinatario "
               "ConfirmarRecebimentoNotaFiscalComRecebimentoConfirmadoNoDestinatario "
               "ExcluirNotaFiscalPorChave ExcluirNotaFiscal RemoverNotaFiscal "
               "InformarNotasFiscaisPorNumeroControle InformarDadosContabeisNotaFiscal "
               "IntegrarDadosNotasFiscais EnviarStreamImagemOcorrencia "
               "EnviarDigitalizacaoCanhoto EnviarImagemOcorrencia "
               "BuscarCanhotosNotasFiscaisDigitalizados "
               "ConfirmarIntegracaoDigitalizacaoCanhotoNotasFiscais BuscarCanhoto "
               "BuscarCanhotoPorChaveNFe SolicitarCancelamentoDoPedido EnvioNFeColeta "
               "BuscarNotasPorNumeroCarga EnviarXMLNotaFiscal VincularNotaFiscal");
    QTest::newRow("the manifests interface")
        << "IMDFe"
        << QString::fromLatin1(
               "BuscarMDFes BuscarMDFesPorCarga BuscarMDFesPorPeriodo BuscarMDFePorProtocolo "
               "SolicitarEncerramentoMDFePorChaveCTe EnviarArquivoXMLMDFe "
               "ConsultaStatusMDFePorChaveCTe SolicitarEmissaoMDFe BuscarMDFesPorMDFeManual "
               "EnviarMDFeAquaviario AtualizarSituacaoMDFeAquaviario");
    // The seven AS_ operations come first and in the same order as in the ISDM row below; each
    // service's own operations follow them.
    QTest::newRow("the postal-code service: the provider operations, then its lookups")
        << "ISDMCep"
        << QString::fromLatin1(
               "AS_ApplyUpdates AS_GetRecords AS_DataRequest AS_GetProviderNames AS_GetParams "
               "AS_RowRequest AS_Execute ConsultaCep ConsultaEndereco");
    QTest::newRow("the addressed invoices service: the provider operations, then its own")
        << "ISDM"
        << QString::fromLatin1(
               "AS_ApplyUpdates AS_GetRecords AS_DataRequest AS_GetProviderNames AS_GetParams "
               "AS_RowRequest AS_Execute XmlArmazenado ConsultaNotasDestinadas");
    QTest::newRow("the tracking service, SOAP form")
        << "SiviraFullWebServiceSoap"
        << QString::fromLatin1(
               "sgrImportarProgramacao sgrAdicionarProgramacao sgrCancelaProgramacao "
               "sgrEditarProgramacao sgrRetornaReservasCliente Autenticar ImportarViagem "
               "ImportarVendedor ImportarGerente ImportarSupervisor ImportarPromotor "
               "ImportarMotorista GravarLog ImportarCliente ImportarTransportadora "
               "ImportarProduto RetornarViagemDevolucao CancelarViagem ConsultaIndicadores "
               "ImportarRoteiroViagem RetornarAnomalias RetornarNFsEntregues "
               "RetornarStatusVeiculo ConsultarPlacaDisponivel ImportarViagemFaturada "
               "ImportarViagemPlanejada CancelarViagemPlanejada");
    // These eleven are a subset of the SOAP form's 27 operations and keep the same relative order,
    // although the operations in between are absent.
    QTest::newRow("the tracking service, HTTP GET form")
        << "SiviraFullWebServiceHttpGet"
        << QString::fromLatin1(
               "sgrCancelaProgramacao sgrRetornaReservasCliente Autenticar GravarLog "
               "RetornarViagemDevolucao CancelarViagem RetornarAnomalias RetornarNFsEntregues "
               "RetornarStatusVeiculo ConsultarPlacaDisponivel CancelarViagemPlanejada");
}

void tst_InvRegistry::operationNames()
{
    QFETCH(QString, interface);
    QFETCH(QString, names);

    const ServiceInterface *described = InvRegistry::findInterface(interface);
    QVERIFY(described);
    // Collected in registry order and compared as a list, so both the position and the number of
    // names count. QCOMPARE reports the first index that differs, which leads straight to the
    // misplaced operation.
    QStringList registered;
    for (const ServiceOperation &o : described->operations)
        registered << o.name.toString();
    QCOMPARE(registered, names.split(u' '));
}

// A row gives the parameter names in declared order and the name of the result type. An empty
// result type means that the operation returns nothing, and an empty list means that it takes no
// parameters.
void tst_InvRegistry::signature_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<QString>("result");

    QTest::newRow("the provider's parameter names are declared in order")
        << "ISDMCep"
        << "AS_ApplyUpdates"
        << QStringList { "ProviderName", "Delta", "MaxErrors", "OwnerData", "ErrorCount" }
        << "Variant";
    QTest::newRow("running a provider command returns nothing")
        << "ISDM"
        << "AS_Execute" << QStringList { "ProviderName", "CommandText", "Params", "OwnerData" }
        << QString();
    // Both kinds of emptiness appear separately in these rows: this operation has no parameters
    // but does have a result, while AS_Execute above has parameters and no result.
    QTest::newRow("listing the provider names takes no parameters")
        << "ISDM"
        << "AS_GetProviderNames" << QStringList {} << "Variant";
    QTest::newRow("the postal-code lookup returns an array of postal-code structures")
        << "ISDMCep"
        << "ConsultaCep" << QStringList { "pHashAut", "cep", "pInfo" } << "CepStructArray";
    QTest::newRow("an invoice with endorsement and toll voucher takes four structures")
        << "INFe"
        << "IntegrarNotasFiscaisComAverbacaoeValePedagio"
        << QStringList { "protocolo", "TokensXMLNotasFiscais", "Averbacao", "ValePedagio" }
        << "RetornoOfboolean2";
    // The list is compared in order, so two parameters changing places fails the row even though
    // the set of names stays the same.
    QTest::newRow("the manifest status update takes six parameters")
        << "IMDFe"
        << "AtualizarSituacaoMDFeAquaviario"
        << QStringList { "chaveMDFe",  "statusMDFe",           "protocolo",
                         "dataEvento", "mensagemRetornoSefaz", "motivo" }
        << "RetornoOfboolean2";
    QTest::newRow("the HTTP forms pass the unit identifier as text")
        << "SiviraFullWebServiceHttpGet"
        << "CancelarViagemPlanejada"
        << QStringList { "Login", "Senha", "IdViagem", "Identificador", "Anomalia" } << "Retorno";
    QTest::newRow("writing the tracking log returns nothing")
        << "SiviraFullWebServiceSoap"
        << "GravarLog" << QStringList { "Login", "Senha", "Texto", "Arquivo" } << QString();
    // The registered parameter name is arg0, and parameterInfo_data looks up the same name.
    // Renaming it in the registry breaks both tests.
    QTest::newRow("the freight payment passes one request and gets the fields back")
        << "WSTransacional"
        << "execute" << QStringList { "arg0" } << "responseTO";
    QTest::newRow("listing the copy templates takes no parameters")
        << "WsCopiaSoap"
        << "ListarTemplatesDisponiveis" << QStringList {} << "string";
}

void tst_InvRegistry::signature()
{
    QFETCH(QString, interface);
    QFETCH(QString, operation);
    QFETCH(QStringList, parameters);
    QFETCH(QString, result);

    const ServiceInterface *described = InvRegistry::findInterface(interface);
    QVERIFY(described);
    // findOperation takes the interface by reference and returns a pointer that may be null, so
    // the interface is checked before this call and the operation after it.
    const ServiceOperation *op = InvRegistry::findOperation(*described, operation);
    QVERIFY(op);
    // An operation with an empty parameter list and no result type looks much the same as one
    // whose signature was not recorded. Checking the flag first keeps an empty list from passing
    // by accident.
    QVERIFY(op->signatureDescribed);
    // Only the names are gathered here. Passing modes have their own test, and parameter types are
    // not compared.
    QStringList names;
    for (const ServiceParameter &p : op->parameters)
        names << p.name.toString();
    QCOMPARE(names, parameters);
    QCOMPARE(op->resultType.toString(), result);
}

// Covers the three modes with parameters of the provider operations: Var goes in and out, Out only
// comes back, and Value only goes in. The mode belongs to the parameter within its operation, as
// AS_GetRecords shows by using all three.
void tst_InvRegistry::passingMode_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<PassingMode>("mode");

    QTest::newRow("the owner data of an update goes in and out") << "ISDMCep"
                                                                 << "AS_ApplyUpdates"
                                                                 << "OwnerData" << PassingMode::Var;
    QTest::newRow("the error count of an update only comes back")
        << "ISDMCep"
        << "AS_ApplyUpdates"
        << "ErrorCount" << PassingMode::Out;
    QTest::newRow("the records sent back are only an output") << "ISDM"
                                                              << "AS_GetRecords"
                                                              << "RecsOut" << PassingMode::Out;
    QTest::newRow("the query parameters of a record request go in and out")
        << "ISDM"
        << "AS_GetRecords"
        << "Params" << PassingMode::Var;
    QTest::newRow("the provider name is passed by value") << "ISDM"
                                                          << "AS_GetRecords"
                                                          << "ProviderName" << PassingMode::Value;
}

void tst_InvRegistry::passingMode()
{
    QFETCH(QString, interface);
    QFETCH(QString, operation);
    QFETCH(QString, parameter);
    QFETCH(PassingMode, mode);

    const ServiceInterface *described = InvRegistry::findInterface(interface);
    QVERIFY(described);
    const ServiceOperation *op = InvRegistry::findOperation(*described, operation);
    QVERIFY(op);
    // Finds the parameter by name and not by position, so a changed order is left for signature()
    // to report and does not disturb this test.
    const auto found = std::find_if(op->parameters.begin(),
                                    op->parameters.end(),
                                    [&](const ServiceParameter &p) { return p.name == parameter; });
    // Must come before the next line: reading the mode through an end iterator is undefined
    // behaviour.
    QVERIFY(found != op->parameters.end());
    QCOMPARE(found->mode, mode);
}

// Read with their names, the rows show how the flags add up. In parameterInfo_data a nillable
// element has 4 and an unqualified one 8; here optional adds 1. So optional and nillable is 1 + 4
// = 5, and optional and unqualified is 1 + 8 = 9. Rows that expect no registration carry an empty
// name and 0 only to fill the columns.
void tst_InvRegistry::operationInfo_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QString>("resultName");
    QTest::addColumn<int>("flags");

    QTest::newRow("a load operation's result is named after the operation, optional and nillable")
        << "ICargas"
        << "AdicionarCarga" << true << "AdicionarCargaResult" << 5;
    QTest::newRow("so is a transport document query's")
        << "ICTe"
        << "BuscarCTes" << true << "BuscarCTesResult" << 5;
    QTest::newRow("so is an invoice operation's")
        << "INFe"
        << "IntegrarNotaFiscal" << true << "IntegrarNotaFiscalResult" << 5;
    QTest::newRow("so is a manifest operation's")
        << "IMDFe"
        << "EnviarArquivoXMLMDFe" << true << "EnviarArquivoXMLMDFeResult" << 5;
    QTest::newRow("the freight payment's result is an optional unqualified return")
        << "WSTransacional"
        << "execute" << true << "return" << 9;
    // AS_GetRecords is a declared operation with a signature, yet it has no entry here. Missing
    // information therefore does not mean that the operation is unknown.
    QTest::newRow("the RPC services register no per-operation information")
        << "ISDM"
        << "AS_GetRecords" << false << QString() << 0;
    QTest::newRow("nor does the copy service") << "WsCopiaSoap"
                                               << "RecuperarCopia" << false << QString() << 0;
    // AdicionarCarga has information under ICargas, as the first row shows, but must not be found
    // through ICTe.
    QTest::newRow("an operation the interface does not declare has none")
        << "ICTe"
        << "AdicionarCarga" << false << QString() << 0;
}

void tst_InvRegistry::operationInfo()
{
    QFETCH(QString, interface);
    QFETCH(QString, operation);
    QFETCH(bool, registered);
    QFETCH(QString, resultName);
    QFETCH(int, flags);

    const std::optional<OperationInfo> info = InvRegistry::operationInfo(interface, operation);
    // Presence is compared first, in both directions: a missing entry fails a registered row, and
    // an unexpected entry fails an unregistered one. After this line an empty optional is the
    // expected outcome, so the return below ends the row as passed.
    QCOMPARE(info.has_value(), registered);
    if (!info)
        return;
    QCOMPARE(info->resultName, resultName);
    QCOMPARE(info->flags, flags);
}

// Three outcomes need to be kept apart: an entry with flags, an entry with flags 0, and no entry
// at all. The enumeration and file stream rows expect an entry with 0, while integers, dates and
// decimals expect none.
void tst_InvRegistry::parameterInfo_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("namespaceUri");
    QTest::addColumn<QString>("itemName");

    const QString contracts = QStringLiteral("http://schemas.datacontract.org/2004/07/");
    const QString arrays
        = QStringLiteral("http://schemas.microsoft.com/2003/10/Serialization/Arrays");
    // The result is looked up like a parameter, under the result name that operationInfo gives for
    // the operation, here BuscarCTesResult. Its flags are 4 here and 5 there, because the optional
    // part is recorded only with the operation.
    QTest::newRow("the result element is nillable in the platform service's own namespace")
        << "ICTe"
        << "BuscarCTes"
        << "BuscarCTesResult" << true << 4 << contracts + "SGT.WebService" << QString();
    // Registered with flags 0 and no namespace, so the entry itself is what this row checks;
    // returning no entry would fail it.
    QTest::newRow("an enumeration parameter is not nillable")
        << "ICTe"
        << "BuscarCTes"
        << "tipoDocumentoRetorno" << true << 0 << QString() << QString();
    QTest::newRow("nor is the same enumeration in a manifest query")
        << "IMDFe"
        << "BuscarMDFes"
        << "tipoDocumentoRetorno" << true << 0 << QString() << QString();
    QTest::newRow("nor the manifest status") << "IMDFe"
                                             << "AtualizarSituacaoMDFeAquaviario"
                                             << "statusMDFe" << true << 0 << QString() << QString();
    QTest::newRow("a file stream is not nillable and lives in the WCF message namespace")
        << "INFe"
        << "EnviarArquivoXMLNFe"
        << "arquivo" << true << 0 << "http://schemas.microsoft.com/Message" << QString();
    QTest::newRow("a text parameter is nillable without a namespace")
        << "INFe"
        << "BuscarCanhotoPorChaveNFe"
        << "chaveNFe" << true << 4 << QString() << QString();
    // For an array the item name says what each element inside is called. A plain string item also
    // needs the arrays namespace, unlike the arrays of the service's own types in the next two
    // rows, which expect an empty one.
    QTest::newRow("an array of strings is qualified with the serialization arrays namespace")
        << "INFe"
        << "EnvioNFeColeta"
        << "listaLacres" << true << 4 << arrays << "string";
    QTest::newRow("an array of invoice tokens names its items after the token type")
        << "INFe"
        << "IntegrarNotasFiscais"
        << "TokensXMLNotasFiscais" << true << 4 << QString() << "TokenNF";
    QTest::newRow("an array of invoices names its items after the invoice type")
        << "INFe"
        << "InformarDadosContabeisNotaFiscal"
        << "notasFiscais" << true << 4 << QString() << "NotaFiscal";
    // No entry is expected although the operation declares this parameter, so a caller has to
    // treat an empty answer as nothing special to apply, not as an error.
    QTest::newRow("an integer parameter carries no information")
        << "INFe"
        << "BuscarNotasFiscaisVinculadas"
        << "protocoloCarga" << false << 0 << QString() << QString();
    QTest::newRow("a date-time parameter carries no information")
        << "INFe"
        << "EnviarImagemCanhoto"
        << "dataEntregaNotaCliente" << false << 0 << QString() << QString();
    QTest::newRow("a decimal parameter carries no information")
        << "INFe"
        << "EnvioNFeColeta"
        << "taraContainer" << false << 0 << QString() << QString();
    QTest::newRow("the freight payment's request is unqualified")
        << "WSTransacional"
        << "execute"
        << "arg0" << true << 8 << QString() << QString();
    // The element called return holds 8, whereas operationInfo_data expects 9 for the same result:
    // 8 + 1 for optional. Its items are named fields, so the array items do not take the name of
    // the result type.
    QTest::newRow("the freight payment's result is unqualified with items named fields")
        << "WSTransacional"
        << "execute"
        << "return" << true << 8 << QString() << "fields";
    QTest::newRow("an RPC service registers no parameter information")
        << "ISDMCep"
        << "ConsultaCep"
        << "cep" << false << 0 << QString() << QString();
    // The name chaveNFe has an entry under BuscarCanhotoPorChaveNFe, so this row proves that the
    // lookup depends on the operation as well as on the interface.
    QTest::newRow("a parameter the operation does not declare has none")
        << "INFe"
        << "IntegrarNotaFiscal"
        << "chaveNFe" << false << 0 << QString() << QString();
}

void tst_InvRegistry::parameterInfo()
{
    QFETCH(QString, interface);
    QFETCH(QString, operation);
    QFETCH(QString, parameter);
    QFETCH(bool, registered);
    QFETCH(int, flags);
    QFETCH(QString, namespaceUri);
    QFETCH(QString, itemName);

    const std::optional<ElementInfo> info
        = InvRegistry::parameterInfo(interface, operation, parameter);
    // An expected absence ends the row at the return below, so the flags, namespace and item name
    // are compared only when there is an entry to read.
    QCOMPARE(info.has_value(), registered);
    if (!info)
        return;
    QCOMPARE(info->flags, flags);
    QCOMPARE(info->namespaceUri, namespaceUri);
    QCOMPARE(info->itemName, itemName);
}

// The loop shows that no other interface has a header, and the rest checks the single one in
// detail. A service that gains a header has to be left out of the loop and given checks of its
// own.
void tst_InvRegistry::onlyTheCopyServiceHasAHeader()
{
    for (const ServiceInterface &i : InvRegistry::interfaces()) {
        if (i.name == u"WsCopiaSoap")
            continue;
        // The failure message carries the interface name, because a loop in a test without rows
        // gives no other hint.
        QVERIFY2(i.headers.empty(), qPrintable(i.name.toString()));
    }
    const ServiceInterface *copy = InvRegistry::findInterface(u"WsCopiaSoap");
    QVERIFY(copy);
    // Comes before front() because calling that on an empty list is undefined behaviour. The
    // expected value is written as std::size_t so that both sides of QCOMPARE have one type.
    QCOMPARE(copy->headers.size(), std::size_t(1));
    const SoapHeaderClass &login = copy->headers.front();
    QCOMPARE(login.className.toString(), QStringLiteral("SoapLogin"));
    QCOMPARE(login.headerName.toString(), QStringLiteral("SoapLogin"));
    QCOMPARE(login.namespaceUri.toString(), dotNet);
    // The header applies to each operation of the interface, but it is not marked as required: the
    // two settings are independent, and both are fixed here.
    QVERIFY(login.allOperations);
    QVERIFY(!login.required);
}

// Creates a main function with a QCoreApplication, so no display is needed. The moc output is
// included after it because the Q_OBJECT class is declared in a source file, and its meta-object
// code must be compiled where that class is visible.
QTEST_GUILESS_MAIN(tst_InvRegistry)
#include "tst_invregistry.moc"

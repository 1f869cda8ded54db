#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace koral {

// Well-known namespaces of the .NET and WCF services.
inline constexpr QStringView dotNetDefaultNamespace = u"http://tempuri.org/";
inline constexpr QStringView dataContractNamespaceBase
    = u"http://schemas.datacontract.org/2004/07/";
inline constexpr QStringView serializationArraysNamespace
    = u"http://schemas.microsoft.com/2003/10/Serialization/Arrays";
inline constexpr QStringView wcfMessageNamespace = u"http://schemas.microsoft.com/Message";
// The .NET namespace of the transport platform's pick-up loads (Carregamento4 and its operation).
inline constexpr QStringView pickUpLoadDotNetNamespace
    = u"Dominio.ObjetosDeValor.WebService.Carregamento.EncaixeRetira";

// Element flags of the SOAP runtime, as bit values.
enum ElementFlag : int {
    ElementOptional = 1,
    ElementUnbounded = 2,
    ElementNillable = 4,
    ElementUnqualified = 8,
    ElementAttribute = 16,
    ElementText = 32,
    ElementReference = 128,
};

enum class BindingStyle { RpcEncoded, DocumentLiteral };

enum class PassingMode { Value, Var, Out };

// What a parameter's type is, as far as its element information goes.
enum class ParameterKind {
    Plain, // integers, Booleans, bytes, Variants, decimals and date-times: no information
    Text,
    Structure,
    Array,
    Enumeration,
    Stream,
};

struct ServiceParameter
{
    QStringView name; // empty when the description names only the parameter's type
    QStringView type;
    PassingMode mode = PassingMode::Value;
    ParameterKind kind = ParameterKind::Plain;
    // Arrays: the name of the item elements.
    QStringView itemName = {};
    // Structures and arrays of structures: the .NET namespace of the (item) type, when known.
    QStringView dotNetNamespace = {};
};

struct ServiceOperation
{
    QStringView name;
    // The parameters in order. Complete only when signatureDescribed is set; otherwise it holds
    // just the parameters whose element information is known.
    std::span<const ServiceParameter> parameters;
    QStringView resultType; // empty: no result, or not described
    bool signatureDescribed = true;
};

// How the SOAP action of an operation is made.
enum class ActionRule {
    None,
    Template, // the interface's action text, "%operationName%" standing for the operation
    NamespaceSlashOperation, // namespace, "/" and the operation
    NamespaceInterfaceSlashOperation, // namespace, interface name, "/" and the operation
    NamespaceOperation, // namespace and the operation (the namespace ends with a slash)
};

// Which per-operation and per-parameter information an interface registers.
enum class ElementInfoRule {
    None, // element names are the declared names; no flags
    TransportPlatform,
    FreightPayment,
};

struct SoapHeaderClass
{
    QStringView className;
    QStringView headerName;
    QStringView namespaceUri;
    bool allOperations = true;
    bool required = false;
};

struct ServiceInterface
{
    QStringView name;
    QStringView unit;
    QStringView namespaceUri;
    ActionRule actionRule = ActionRule::None;
    QStringView actionTemplate; // only for ActionRule::Template
    BindingStyle style = BindingStyle::RpcEncoded;
    QStringView encoding; // empty: none named
    ElementInfoRule elementInfo = ElementInfoRule::None;
    std::span<const ServiceOperation> operations;
    std::span<const SoapHeaderClass> headers;
};

// Per-operation information: the external name of the result element and the operation's flags.
struct OperationInfo
{
    QString resultName;
    int flags = 0;
};

// Per-parameter (or result element) information.
struct ElementInfo
{
    QString namespaceUri;
    QString itemName;
    int flags = 0;
};

// The descriptions of the outside services' interfaces, held as constant tables.
class InvRegistry
{
public:
    InvRegistry() = delete;

    // In the order in which the describing units start.
    static std::span<const ServiceInterface> interfaces();
    static const ServiceInterface *findInterface(QStringView name);
    static const ServiceOperation *findOperation(const ServiceInterface &interface,
                                                 QStringView operation);

    // The action template with "%operationName%" for the operation; empty when there is none.
    static QString soapActionTemplate(const ServiceInterface &interface);
    // The action of an operation; empty when the interface takes no action header or the
    // interface or operation is not registered.
    static QString soapAction(QStringView interface, QStringView operation);

    static std::optional<OperationInfo> operationInfo(QStringView interface, QStringView operation);
    // The information registered for a parameter or for the result element (by its external
    // name); nothing when the interface registers none for it.
    static std::optional<ElementInfo> parameterInfo(QStringView interface,
                                                    QStringView operation,
                                                    QStringView parameter);

    static QString dataContractNamespace(QStringView dotNetNamespace);
};

} // namespace koral

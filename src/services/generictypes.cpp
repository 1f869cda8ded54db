#include "services/generictypes.h"

#include "services/invregistry.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace koral {

namespace {

constexpr QStringView resultPrefix = u"RetornoOf";
constexpr QStringView pagePrefix = u"PaginacaoOf";
constexpr QStringView arrayPrefix = u"ArrayOf";

constexpr int optional = ElementOptional;
constexpr int optionalNillable = ElementOptional | ElementNillable;

// The built-in types a generic type can carry: their XML name, kind and runtime type.
struct BuiltIn
{
    QStringView xmlName;
    CarriedKind kind;
    QStringView runtimeType;
};
constexpr BuiltIn builtIns[] = {
    { u"boolean", CarriedKind::Boolean, u"Boolean" },
    { u"int", CarriedKind::Integer, u"Integer" },
    { u"string", CarriedKind::Text, u"string" },
};

const BuiltIn *builtIn(QStringView xmlName)
{
    const auto found = std::find_if(std::begin(builtIns),
                                    std::end(builtIns),
                                    [xmlName](const BuiltIn &b) { return b.xmlName == xmlName; });
    return found == std::end(builtIns) ? nullptr : found;
}

// The types of a unit registered under an XML name, of one kind.
std::vector<const RemotableType *> registered(QStringView unit,
                                              QStringView xmlName,
                                              RemotableKind kind)
{
    std::vector<const RemotableType *> found;
    for (const RemotableType &t : RemClassRegistry::types()) {
        const QStringView name = t.xmlName.isEmpty() ? t.declaredName : t.xmlName;
        if (t.unit == unit && t.kind == kind && name == xmlName)
            found.push_back(&t);
    }
    return found;
}

// The declared name of the only candidate; empty when there are several.
QString onlyOne(const std::vector<const RemotableType *> &candidates)
{
    return candidates.size() == 1 ? candidates.front()->declaredName.toString() : QString();
}

// What a carried XML name stands for in a unit, and the declared type when it is the only one.
std::pair<CarriedKind, QString> resolve(QStringView unit, QStringView carriedName)
{
    if (const BuiltIn *b = builtIn(carriedName))
        return { b->kind, b->runtimeType.toString() };
    if (carriedName.startsWith(pagePrefix)) {
        const auto pages = registered(unit, carriedName, RemotableKind::StructureClass);
        return { pages.empty() ? CarriedKind::Unregistered : CarriedKind::Page, onlyOne(pages) };
    }
    if (carriedName.startsWith(arrayPrefix)) {
        const auto arrays = registered(unit, carriedName, RemotableKind::Array);
        return { arrays.empty() ? CarriedKind::Unregistered : CarriedKind::Array, onlyOne(arrays) };
    }
    if (const auto enumerations = registered(unit, carriedName, RemotableKind::Enumeration);
        !enumerations.empty())
        return { CarriedKind::Enumeration, onlyOne(enumerations) };
    const auto structures = registered(unit, carriedName, RemotableKind::StructureClass);
    return { structures.empty() ? CarriedKind::Unregistered : CarriedKind::Structure,
             onlyOne(structures) };
}

GenericType describe(const RemotableType &type, const GenericTypes::Name &name)
{
    GenericType generic;
    generic.type = &type;
    generic.form = name.form;
    generic.carriedName = name.carriedName;
    std::tie(generic.carriedKind, generic.carriedType) = resolve(type.unit, name.carriedName);
    if (name.form == GenericForm::Result) {
        generic.properties
            = GenericTypes::properties(name.form, generic.carriedKind, generic.carriedType);
        return generic;
    }
    // A page's items are an array of the carried type.
    const QString arrayName = arrayPrefix + name.carriedName;
    const auto arrays = registered(type.unit, arrayName, RemotableKind::Array);
    generic.properties
        = GenericTypes::properties(name.form,
                                   arrays.empty() ? CarriedKind::Unregistered : CarriedKind::Array,
                                   onlyOne(arrays));
    return generic;
}

std::vector<GenericType> describeAll()
{
    std::vector<GenericType> all;
    for (const RemotableType &t : RemClassRegistry::types()) {
        if (t.kind != RemotableKind::StructureClass)
            continue;
        if (const std::optional<GenericTypes::Name> name
            = GenericTypes::parseName(RemClassRegistry::xmlName(t)))
            all.push_back(describe(t, *name));
    }
    return all;
}

} // namespace

std::span<const GenericType> GenericTypes::all()
{
    static const std::vector<GenericType> described = describeAll();
    return described;
}

const GenericType *GenericTypes::find(QStringView unit, QStringView declaredName)
{
    const std::span<const GenericType> described = all();
    const auto found = std::find_if(described.begin(), described.end(), [&](const GenericType &g) {
        return g.type->unit == unit && g.type->declaredName == declaredName;
    });
    return found == described.end() ? nullptr : &*found;
}

std::optional<GenericTypes::Name> GenericTypes::parseName(QStringView xmlName)
{
    GenericForm form;
    QStringView rest;
    if (xmlName.startsWith(resultPrefix)) {
        form = GenericForm::Result;
        rest = xmlName.mid(resultPrefix.size());
    } else if (xmlName.startsWith(pagePrefix)) {
        form = GenericForm::Page;
        rest = xmlName.mid(pagePrefix.size());
    } else {
        return std::nullopt;
    }
    if (builtIn(rest))
        return Name { form, rest.toString() };
    const QString carried = withoutHash(rest);
    if (carried.isEmpty())
        return std::nullopt;
    return Name { form, carried };
}

QString GenericTypes::withoutHash(QStringView name)
{
    constexpr int hashCharacters = 8;
    qsizetype end = name.size();
    for (int i = 0; i < hashCharacters; ++i) {
        if (end >= 2 && name[end - 2] == u'_' && (name[end - 1] == u'S' || name[end - 1] == u'P'))
            end -= 2;
        else if (end >= 1)
            end -= 1;
        else
            return {};
    }
    return name.first(end).toString();
}

QList<GenericProperty> GenericTypes::properties(GenericForm form,
                                                CarriedKind carriedKind,
                                                const QString &propertyType)
{
    if (form == GenericForm::Page) {
        return {
            { QStringLiteral("Itens"), propertyType, optionalNillable },
            { QStringLiteral("NumeroTotalDeRegistro"), QStringLiteral("Integer"), optional },
        };
    }
    // Values that cannot be nil are optional only; text and objects may also be nil.
    const bool valueType = carriedKind == CarriedKind::Boolean
                           || carriedKind == CarriedKind::Integer
                           || carriedKind == CarriedKind::Enumeration;
    return {
        { QStringLiteral("CodigoMensagem"), QStringLiteral("Integer"), optional },
        { QStringLiteral("DataRetorno"), QStringLiteral("string"), optionalNillable },
        { QStringLiteral("Mensagem"), QStringLiteral("string"), optionalNillable },
        { QStringLiteral("Objeto"), propertyType, valueType ? optional : optionalNillable },
        { QStringLiteral("Status"), QStringLiteral("Boolean"), optional },
    };
}

} // namespace koral

#pragma once

#include "services/remclassregistry.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace koral {

// The transport platform's generic types: a result "RetornoOf" and a page "PaginacaoOf", each
// followed by the carried type's name and, unless that is a built-in type, a hash of its
// namespace. Their properties follow from the name alone.
enum class GenericForm { Result, Page };

enum class CarriedKind {
    Boolean,
    Integer,
    Text,
    Structure,
    Array,
    Page,
    Enumeration,
    Unregistered, // the name carries a type its unit does not register
};

struct GenericProperty
{
    QString name;
    QString type; // declared name in the unit or the runtime's type; empty when not determined
    int flags = 0;
};

struct GenericType
{
    const RemotableType *type = nullptr; // the registered type class
    GenericForm form = GenericForm::Result;
    // The XML name of the carried type: "boolean", "Carga", "ArrayOfCarga", "PaginacaoOfMDFe…".
    QString carriedName;
    CarriedKind carriedKind = CarriedKind::Unregistered;
    // The carried type as declared in the unit (or the runtime's type); empty when the unit has
    // several types of that name and the name does not say which.
    QString carriedType;
    QList<GenericProperty> properties;
};

// The generic types of the registry, described by their rule.
class GenericTypes
{
public:
    GenericTypes() = delete;

    // Every type class named "RetornoOf…" or "PaginacaoOf…", in registration order; read from
    // the registry once.
    static std::span<const GenericType> all();
    static const GenericType *find(QStringView unit, QStringView declaredName);

    // The form and the carried type's XML name of a generic type's XML name; nothing when the
    // name is not of a generic type.
    struct Name
    {
        GenericForm form;
        QString carriedName;
    };
    static std::optional<Name> parseName(QStringView xmlName);

    // The name without its trailing namespace hash: eight base64 characters, "/" written "_S"
    // and "+" written "_P". Built-in types carry no hash.
    static QString withoutHash(QStringView name);

    // The properties of a result or a page carrying this kind of type. propertyType is the type
    // of the property that carries it: a result's Objeto (the carried type), a page's Itens (the
    // array of the carried type); empty when not determined.
    static QList<GenericProperty> properties(GenericForm form,
                                             CarriedKind carriedKind,
                                             const QString &propertyType);
};

} // namespace koral

#pragma once

#include <QString>
#include <QStringView>

#include <span>

namespace koral {

enum class RemotableKind {
    StructureClass, // a complex type
    ElementClass, // the same complex type declared as a global element
    Array,
    Enumeration,
    Text,
};

// One registration: a declared type bound to its XML name and namespace.
struct RemotableType
{
    QStringView unit;
    QStringView declaredName;
    QStringView xmlName; // empty: the same as the declared name
    // The namespace URI is the base followed by the name (an empty name for plain URIs).
    QStringView namespaceBase;
    QStringView namespaceName;
    RemotableKind kind = RemotableKind::StructureClass;
    // Arrays: the XML name of the items' type (empty for a byte stream), and the declared type
    // of the items in the unit, or the runtime's type ("Integer", "string", "Byte"); empty when
    // the unit has several types of the items' name and the description does not say which.
    QStringView itemName = {};
    QStringView itemType = {};
};

// The element name of an array property's items.
struct ItemNameRegistration
{
    QStringView unit;
    QStringView className;
    QStringView property;
    QStringView itemName;
};

// The data types of the outside services' messages, held as constant tables.
class RemClassRegistry
{
public:
    RemClassRegistry() = delete;

    // In the order in which the describing units start.
    static std::span<const RemotableType> types();
    static std::span<const ItemNameRegistration> itemNames();

    static QString xmlName(const RemotableType &type);
    static QString namespaceUri(const RemotableType &type);

    // The type (not its element class) with this XML name in this namespace.
    static const RemotableType *findType(QStringView xmlName, QStringView namespaceUri);
    // The element class with this XML name in this namespace.
    static const RemotableType *findElement(QStringView xmlName, QStringView namespaceUri);
    static const RemotableType *findDeclared(QStringView unit, QStringView declaredName);

    // "[ArrayItemName="item"]" for an array property with registered items, else empty.
    static QString externalPropertyName(QStringView unit,
                                        QStringView className,
                                        QStringView property);

    static int count(QStringView unit, RemotableKind kind);
    static int itemNameCount(QStringView unit);
};

} // namespace koral

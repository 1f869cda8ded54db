// The rules the service descriptions follow, checked over every entry of the registries rather
// than entry by entry: names and their numbers, element classes and their types, the generic
// results and pages, arrays and their items, and what each signature names.

#include "services/generictypes.h"
#include "services/invregistry.h"
#include "services/remclassregistry.h"
#include "services/wscargas.h"
#include "services/wscep.h"
#include "services/wsintegracaoctf.h"
#include "services/wsmde.h"
#include "services/wspamcard.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <memory>

using namespace koral;

namespace {

// The runtime's own types and the parameter kinds they may have.
const QHash<QString, ParameterKind> &runtimeTypes()
{
    // The keys also serve as the test for "is this a runtime type": callers ask contains() first
    // and look in the registry only for other names. A runtime type absent from this table would
    // therefore be reported as not registered in its unit.
    static const QHash<QString, ParameterKind> types {
        { QStringLiteral("WideString"), ParameterKind::Text },
        { QStringLiteral("string"), ParameterKind::Text },
        { QStringLiteral("Integer"), ParameterKind::Plain },
        { QStringLiteral("Boolean"), ParameterKind::Plain },
        { QStringLiteral("Byte"), ParameterKind::Plain },
        { QStringLiteral("Variant"), ParameterKind::Plain },
        { QStringLiteral("TXSDateTime"), ParameterKind::Plain },
        { QStringLiteral("TXSDecimal"), ParameterKind::Plain },
    };
    return types;
}

// The XML names of the runtime's types that arrays and generic types carry.
QString runtimeTypeOfXmlName(const QString &xmlName)
{
    // Three names are mapped, and an empty result means "not one of these". Callers rely on that:
    // everyGenericTypeCarriesARegisteredType goes on to the registry when the result is empty.
    if (xmlName == u"int")
        return QStringLiteral("Integer");
    if (xmlName == u"boolean")
        return QStringLiteral("Boolean");
    if (xmlName == u"string")
        return xmlName;
    return {};
}

// Finds entries by XML name, so one call may give several: classes whose declared names differ
// only by their number share it. Callers read an empty list as "not registered" and more than one
// entry as "the name alone does not settle the type". The pointers refer to the elements types()
// hands out and live no longer than those.
QList<const RemotableType *> registered(QStringView unit, QStringView xmlName, RemotableKind kind)
{
    QList<const RemotableType *> found;
    for (const RemotableType &t : RemClassRegistry::types()) {
        if (t.unit == unit && t.kind == kind && RemClassRegistry::xmlName(t) == xmlName)
            found << &t;
    }
    return found;
}

// The number a declared name adds to its XML name: 1 for none, 0 when it is not the XML name
// followed by a number from 2 on.
int numberOf(const RemotableType &type)
{
    // With the XML name MDFe, the declared name MDFe gives 1, MDFe2 gives 2, and MDFe1, MDFe02 or
    // MDFeX give 0. Zero is the error value that numberedNamesMapBackToTheirXmlName looks for.
    const QString xml = RemClassRegistry::xmlName(type);
    const QStringView declared = type.declaredName;
    if (declared == xml)
        return 1;
    if (!declared.startsWith(xml))
        return 0;
    const QStringView suffix = declared.mid(xml.size());
    // The pattern refuses signs and leading zeros, which toInt() would accept, so each number has
    // a single spelling.
    static const QRegularExpression number(QStringLiteral("^[1-9][0-9]*$"));
    if (!number.match(suffix).hasMatch())
        return 0;
    // A number too large for an int makes toInt() return 0, which ends as 0 here too. A suffix of
    // 1 is also refused, because the bare name already stands for 1.
    const int n = suffix.toInt();
    return n >= 2 ? n : 0;
}

// Writes each property as name, type and flags with single spaces, and joins the properties with a
// bar. A property whose type is left unnamed shows as two spaces in a row, as in "Objeto  5", and
// the expected texts in genericTypeProperties_data depend on that.
QString describe(const QList<GenericProperty> &properties)
{
    QStringList parts;
    for (const GenericProperty &p : properties)
        parts << p.name + u' ' + p.type + u' ' + QString::number(p.flags);
    return parts.join(u'|');
}

// Builds the label for failure messages: "Interface.Operation", or "Interface.Operation.what" when
// a parameter name is given. An unnamed parameter gives the shorter form.
QString where(const ServiceInterface &i, const ServiceOperation &o, QStringView what = {})
{
    return i.name + u'.' + o.name + (what.isEmpty() ? QString() : u'.' + what);
}

// The properties of the classes the library writes out in full, by unit and declared name.
std::span<const PropertyDescription> describedProperties(QStringView unit, QStringView className)
{
    // The objects are static because the caller walks the returned span after this function has
    // ended. For any other class the span is empty, so the caller's loop does nothing and its own
    // fallback applies.
    static const requestTO request;
    static const Carregamento4 load;
    if (unit == u"WS_PamCard" && className == u"requestTO")
        return request.properties();
    if (unit == u"WSCargas" && className == u"Carregamento4")
        return load.properties();
    return {};
}

} // namespace

// Checks whole registries by walking them, with Qt Test running each private slot as a test and
// taking its rows from the slot of the same name ending in _data. The class has no members, so the
// tests share nothing and may run singly or in any order. A failed check returns from its slot at
// once, so a run reports just the first entry that breaks a rule; the messages carry unit and name
// to find it.
class tst_RegistryRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void numberedNamesMapBackToTheirXmlName();
    void everyElementClassHasItsTypeClass();
    void platformElementsTakeTheLowerNumbers();
    void genericNames_data();
    void genericNames();
    void genericTypeProperties_data();
    void genericTypeProperties();
    void everyGenericTypeCarriesARegisteredType();
    void everyGenericTypeIsUsed();
    void arraysNameTheirItems();
    void itemNamesHaveTheirArrays();
    void writtenClassesUseRegisteredTypes();
    void signaturesUseRegisteredTypesOfTheirKind();
    void passingModesAgreeWithTheirTypes();
    void aParameterNameKeepsItsTypeAndMode();
    void aParameterNamedLikeAClassHoldsThatClass();
    void credentialsComeFirst_data();
    void credentialsComeFirst();
    void interfacesCarryingTheSameOperationsAgree_data();
    void interfacesCarryingTheSameOperationsAgree();
    void pickUpLoadOperationTakesAPickUpLoad();
};

void tst_RegistryRules::numberedNamesMapBackToTheirXmlName()
{
    // Element classes and type classes draw on one sequence per unit and XML name, so the kind is
    // not part of the key. Gaps in the sequence are not checked, only repeats.
    QHash<QString, QSet<int>> numbers; // unit and XML name: the numbers taken
    for (const RemotableType &t : RemClassRegistry::types()) {
        const QString what = t.unit + u'.' + t.declaredName;
        const int n = numberOf(t);
        // This comes before the number is stored: 0 is no position in the sequence, and two
        // malformed names would otherwise be reported as a clash.
        QVERIFY2(n > 0, qPrintable(what + u" is not its XML name followed by a number from 2"));
        const QString key = t.unit + u'.' + RemClassRegistry::xmlName(t);
        QVERIFY2(!numbers[key].contains(n), qPrintable(what + u" takes a number already taken"));
        numbers[key].insert(n);
    }
}

void tst_RegistryRules::everyElementClassHasItsTypeClass()
{
    // An element class derives from the type of the same XML name and namespace, registered in
    // the same unit; and no class is registered as both.
    for (const RemotableType &element : RemClassRegistry::types()) {
        if (element.kind != RemotableKind::ElementClass)
            continue;
        const QString what = element.unit + u'.' + element.declaredName;
        // The match is by XML name, not declared name, since the element and its type must differ
        // in their numbers within the unit.
        const QList<const RemotableType *> types = registered(
            element.unit, RemClassRegistry::xmlName(element), RemotableKind::StructureClass);
        QVERIFY2(!types.isEmpty(), qPrintable(what + u" has no type class"));
        // One fitting type is enough when several share the XML name. An entry with an empty
        // namespaceBase on either side counts as fitting, so the namespaces are compared only
        // where both are told.
        const bool sameNamespace = std::any_of(types.begin(), types.end(), [&](auto *t) {
            return RemClassRegistry::namespaceUri(*t) == RemClassRegistry::namespaceUri(element)
                   || t->namespaceBase.isEmpty() || element.namespaceBase.isEmpty();
        });
        QVERIFY2(sameNamespace, qPrintable(what + u" has no type class in its namespace"));
    }
    // The hand-written element classes derive from their types.
    const auto load = std::make_unique<Carregamento>();
    // The object is created as a Carregamento, so the cast gives a non-null pointer only if that
    // class derives from Carregamento4.
    QVERIFY(dynamic_cast<Carregamento4 *>(load.get()));
}

void tst_RegistryRules::platformElementsTakeTheLowerNumbers()
{
    // In the transport platform's units every complex type is also a global element, and the
    // element classes are declared first: for each XML name, as many elements as types, every
    // element numbered below every type.
    const QStringList units { QStringLiteral("WSCargas"),
                              QStringLiteral("WSNFe"),
                              QStringLiteral("WSCTe"),
                              QStringLiteral("WSMDFe") };
    // Counts the element classes seen over the four units. Without the total at the end, the test
    // would pass with nothing checked if a unit were renamed or lost its elements.
    int paired = 0;
    for (const QString &unit : units) {
        // A set, because several element classes may share an XML name; each name must be handled
        // once or its pairs would be counted twice. Names are gathered from elements only, so a
        // type that has no element at all is not noticed here.
        QSet<QString> xmlNames;
        for (const RemotableType &t : RemClassRegistry::types()) {
            if (t.unit == unit && t.kind == RemotableKind::ElementClass)
                xmlNames.insert(RemClassRegistry::xmlName(t));
        }
        // The const view keeps the range loop from detaching the Qt container, which would copy
        // it.
        for (const QString &xml : std::as_const(xmlNames)) {
            const QString what = unit + u'.' + xml;
            const auto elements = registered(unit, xml, RemotableKind::ElementClass);
            const auto types = registered(unit, xml, RemotableKind::StructureClass);
            QVERIFY2(elements.size() == types.size(),
                     qPrintable(what + u": elements and types do not pair"));
            // Starting values that any real number replaces. Elements 1 and 2 with types 3 and 4
            // pass, as 2 is below 3; elements 1 and 3 with types 2 and 4 fail, as 3 is not below
            // 2. A malformed type name counts as 0 and fails here, while a malformed element name
            // leaves the highest number as it is and is caught by the numbering test.
            int highestElement = 0;
            int lowestType = INT_MAX;
            for (auto *e : elements)
                highestElement = std::max(highestElement, numberOf(*e));
            for (auto *t : types)
                lowestType = std::min(lowestType, numberOf(*t));
            QVERIFY2(highestElement < lowestType,
                     qPrintable(what + u": an element class is numbered after a type class"));
            paired += int(elements.size());
        }
    }
    // The sum is 487. Only the total is compared, so a change in the number of element classes in
    // these units needs a change here, and a failure does not tell which unit differs.
    QCOMPARE(paired, 234 + 87 + 119 + 47);
}

void tst_RegistryRules::genericNames_data()
{
    QTest::addColumn<QString>("xmlName");
    QTest::addColumn<bool>("generic");
    QTest::addColumn<int>("form");
    QTest::addColumn<QString>("carried");

    // The table carries the form as an int, and genericNames casts the parsed form the same way
    // before comparing.
    const int result = int(GenericForm::Result);
    const int page = int(GenericForm::Page);
    QTest::newRow("a built-in type carries no hash")
        << "RetornoOfboolean" << true << result << "boolean";
    // Past "RetornoOf" stand 13 characters, "CargaVQbIXuKl"; taking off the last 8 leaves "Carga".
    QTest::newRow("a structure's hash is eight characters")
        << "RetornoOfCargaVQbIXuKl" << true << result << "Carga";
    // The hash here takes nine written characters, "CgwIm_SdB", because _S stands for one. Cutting
    // a fixed eight would leave "StatusMDFeC" as the carried name.
    QTest::newRow("a slash of the hash is written _S")
        << "RetornoOfStatusMDFeCgwIm_SdB" << true << result << "StatusMDFe";
    // Again nine written characters, "_S2VakUsz". The escape sits right at the border, so the
    // parser must not leave "_" or "_S" on the end of "CTe".
    QTest::newRow("a hash may start with _S") << "RetornoOfCTe_S2VakUsz" << true << result << "CTe";
    // Two hashes stand one after the other, and only the outer one, "51p1vPsU", is removed. The
    // inner "6G1AQy_Sx" belongs to the page's own XML name, by which everyGenericTypeIsUsed finds
    // the page again.
    QTest::newRow("a page of results keeps the page's own hash")
        << "RetornoOfPaginacaoOfCanhoto6G1AQy_Sx51p1vPsU" << true << result
        << "PaginacaoOfCanhoto6G1AQy_Sx";
    // Being made of built-in items does not make the array a built-in type: "uHEDJ7Dj" is cut off
    // and "ArrayOfstring" remains.
    QTest::newRow("an array of built-in items still has a hash")
        << "RetornoOfArrayOfstringuHEDJ7Dj" << true << result << "ArrayOfstring";
    QTest::newRow("a page") << "PaginacaoOfMDFeUBGeyIFJ" << true << page << "MDFe";
    QTest::newRow("a page of integers") << "PaginacaoOfint" << true << page << "int";
    // In the rows that are not generic, the form and the carried name are fillers; the test
    // returns before it reads them.
    QTest::newRow("a plain class") << "Retorno" << false << result << "";
    // "CTe" is three characters, too few to hold an eight-character hash, and it is not a built-in
    // name that could do without one. The parser must refuse it rather than take it as the carried
    // name.
    QTest::newRow("a name too short for its hash") << "RetornoOfCTe" << false << result << "";
}

void tst_RegistryRules::genericNames()
{
    QFETCH(QString, xmlName);
    QFETCH(bool, generic);
    QFETCH(int, form);
    QFETCH(QString, carried);

    const std::optional<GenericTypes::Name> name = GenericTypes::parseName(xmlName);
    // Whether a name was parsed is settled first, because reading through an empty optional is
    // undefined; the rows expected to be refused end at the return below.
    QCOMPARE(name.has_value(), generic);
    if (!generic)
        return;
    QCOMPARE(int(name->form), form);
    QCOMPARE(name->carriedName, carried);
}

void tst_RegistryRules::genericTypeProperties_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("declaredName");
    QTest::addColumn<QString>("properties");

    // These three properties come before "Objeto" in every result, which puts it at index 3. The
    // tests that read properties.at(3) depend on this order.
    const QString head = QStringLiteral("CodigoMensagem Integer 1|DataRetorno string 5|Mensagem "
                                        "string 5|");
    const QString tail = QStringLiteral("|Status Boolean 1");
    // The plus signs bind before the stream operator, so head, object and tail reach the table as
    // one column.
    QTest::newRow("a Boolean result's object cannot be nil")
        << "WSCargas"
        << "RetornoOfboolean2" << head + u"Objeto Boolean 1" + tail;
    QTest::newRow("an integer result") << "WSNFe"
                                       << "RetornoOfint2" << head + u"Objeto Integer 1" + tail;
    QTest::newRow("a text result's object may be nil")
        << "WSMDFe"
        << "RetornoOfstring2" << head + u"Objeto string 5" + tail;
    QTest::newRow("an enumeration result's object cannot be nil")
        << "WSMDFe"
        << "RetornoOfStatusMDFeCgwIm_SdB2" << head + u"Objeto StatusMDFe 1" + tail;
    // The object is given by declared name, MDFe2, although the XML name inside the generic name
    // is MDFe. The plain MDFe is the element class, which must not be picked.
    QTest::newRow("a structure result carries the unit's only type of that name")
        << "WSMDFe"
        << "RetornoOfMDFeUBGeyIFJ2" << head + u"Objeto MDFe2 5" + tail;
    // Both ends are numbered: the result and the page it carries each take their type class,
    // marked by the final 2.
    QTest::newRow("a result of a page carries the page's type class, not its element")
        << "WSMDFe"
        << "RetornoOfPaginacaoOfMDFeUBGeyIFJ51p1vPsU2"
        << head + u"Objeto PaginacaoOfMDFeUBGeyIFJ2 5" + tail;
    QTest::newRow("a result of an array carries the array")
        << "WSCTe"
        << "RetornoOfArrayOfSituacaoCTepIzbOyUQ2" << head + u"Objeto ArrayOfSituacaoCTe 5" + tail;
    // The type between "Objeto" and "5" is empty, hence the two spaces. The expected text leaves
    // it open instead of choosing one of the two classes.
    QTest::newRow("a structure of two namespaces in the unit is not named")
        << "WSCargas"
        << "RetornoOfCargaVQbIXuKl2" << head + u"Objeto  5" + tail;
    // A page has two properties with "Itens" first, so the tests read a page's items at index 0.
    QTest::newRow("a page's items are the array of its type")
        << "WSNFe"
        << "PaginacaoOfCanhoto6G1AQy_Sx2"
        << "Itens ArrayOfCanhoto 5|NumeroTotalDeRegistro Integer 1";
    QTest::newRow("a page of integers holds the serialization array")
        << "WSCTe"
        << "PaginacaoOfint2"
        << "Itens ArrayOfint 5|NumeroTotalDeRegistro Integer 1";
}

void tst_RegistryRules::genericTypeProperties()
{
    QFETCH(QString, unit);
    QFETCH(QString, declaredName);
    QFETCH(QString, properties);

    // The lookup takes the declared name with its number, not the XML name. The pointer is checked
    // before use, since a name that is not found would otherwise end in a crash instead of a
    // failed row.
    const GenericType *generic = GenericTypes::find(unit, declaredName);
    QVERIFY(generic);
    QCOMPARE(describe(generic->properties), properties);
}

void tst_RegistryRules::everyGenericTypeCarriesARegisteredType()
{
    int results = 0;
    int pages = 0;
    for (const GenericType &g : GenericTypes::all()) {
        const QString unit = g.type->unit.toString();
        const QString what = unit + u'.' + g.type->declaredName;
        // The kind is checked first because the later steps choose where to look by it.
        QVERIFY2(g.carriedKind != CarriedKind::Unregistered,
                 qPrintable(what + u" carries " + g.carriedName + u", not registered"));
        QVERIFY2(!g.carriedName.isEmpty(), qPrintable(what));

        if (g.form == GenericForm::Page) {
            ++pages;
            // The items are the unit's array of the carried type, named after it.
            const auto arrays
                = registered(unit, QString(u"ArrayOf" + g.carriedName), RemotableKind::Array);
            QVERIFY2(!arrays.isEmpty(), qPrintable(what + u" has no array of its items"));
            const GenericProperty &items = g.properties.at(0);
            // An unnamed item type is accepted only when the unit has several arrays of that name,
            // the same rule the results follow below.
            QVERIFY2(!items.type.isEmpty() || arrays.size() > 1, qPrintable(what));
            continue;
        }

        ++results;
        // Index 3 is behind the code, the date and the message; the name is compared next so that
        // a changed order fails here and not in a confusing type mismatch.
        const GenericProperty &object = g.properties.at(3);
        QCOMPARE(object.name, QStringLiteral("Objeto"));
        if (object.type.isEmpty()) {
            // Left unnamed only when the unit has several types of the carried name.
            const RemotableKind kind = g.carriedKind == CarriedKind::Array
                                           ? RemotableKind::Array
                                           : RemotableKind::StructureClass;
            QVERIFY2(registered(unit, g.carriedName, kind).size() > 1,
                     qPrintable(what + u" leaves its object's type unnamed"));
            continue;
        }
        // Runtime types are not looked up in the unit, so they are settled before findDeclared: a
        // carried "int" must give an object of type Integer.
        const QString runtime = runtimeTypeOfXmlName(g.carriedName);
        if (!runtime.isEmpty()) {
            QCOMPARE(object.type, runtime);
            continue;
        }
        const RemotableType *carried = RemClassRegistry::findDeclared(unit, object.type);
        QVERIFY2(carried, qPrintable(what + u": " + object.type));
        // The way back from the declared name: an object of type MDFe2 must have the XML name MDFe
        // that was read out of the generic name.
        QCOMPARE(RemClassRegistry::xmlName(*carried), g.carriedName);
        QVERIFY2(carried->kind != RemotableKind::ElementClass, qPrintable(what));
        if (g.carriedKind == CarriedKind::Page) {
            // A result of a page carries one of the unit's generic pages.
            const GenericType *page = GenericTypes::find(unit, object.type);
            QVERIFY2(page && page->form == GenericForm::Page, qPrintable(what));
        }
    }
    // Fixed totals, 80 generic types together. They keep the loop from passing on an empty or
    // shortened list and must be changed whenever a generic type is added or removed.
    QCOMPARE(results, 59);
    QCOMPARE(pages, 21);
}

void tst_RegistryRules::everyGenericTypeIsUsed()
{
    // The generic types exist because something answers with them: every page is carried by a
    // result of its unit, and where a unit's interfaces describe every operation, every result
    // is the answer of one of them.
    QHash<QString, bool> fullyDescribed; // by unit
    QSet<QString> answers; // unit and result type
    for (const ServiceInterface &i : InvRegistry::interfaces()) {
        // A unit may have several interfaces, so the value found so far is carried on, starting
        // from true. A single operation without a described signature makes the whole unit false,
        // whatever the order of the interfaces.
        bool all = fullyDescribed.value(i.unit.toString(), true);
        for (const ServiceOperation &o : i.operations) {
            all = all && o.signatureDescribed;
            answers.insert(i.unit + u'.' + o.resultType);
        }
        fullyDescribed.insert(i.unit.toString(), all);
    }
    // Gathered in a pass of its own, because a page may be listed before the result that carries
    // it.
    QSet<QString> carriedPages;
    for (const GenericType &g : GenericTypes::all()) {
        if (g.form == GenericForm::Result && g.carriedKind == CarriedKind::Page)
            carriedPages.insert(g.type->unit + u'.' + g.carriedName);
    }
    QSet<QString> units;
    for (const GenericType &g : GenericTypes::all()) {
        const QString unit = g.type->unit.toString();
        const QString what = unit + u'.' + g.type->declaredName;
        if (g.form == GenericForm::Page) {
            // The set holds carried names, which are XML names with the page's hash, so the page
            // is looked up by its XML name and not by its numbered declared name.
            QVERIFY2(carriedPages.contains(unit + u'.' + RemClassRegistry::xmlName(*g.type)),
                     qPrintable(what + u" is carried by no result"));
            continue;
        }
        // A unit with no interfaces is absent from the map and reads as false, so it is skipped as
        // well. Where some signatures are not described, an unused result cannot be told from one
        // whose operation is not yet written down.
        if (!fullyDescribed.value(unit))
            continue;
        units.insert(unit);
        // Here the declared name is the right key, as operations give their result types by
        // declared name.
        QVERIFY2(answers.contains(what), qPrintable(what + u" answers no operation"));
    }
    // Guards against the check above being skipped for every unit. Describing the last open
    // signature of another unit that has generic results will raise this number.
    QCOMPARE(int(units.size()), 2); // the invoices and the manifests
}

void tst_RegistryRules::arraysNameTheirItems()
{
    // This form is tried before the older one, so a name that fits both, such as ArrayOfXArray, is
    // read as an array of XArray.
    static const QRegularExpression arrayOf(QStringLiteral("^ArrayOf(.+)$"));
    static const QRegularExpression olderForm(QStringLiteral("^(.+)Array$"));
    for (const RemotableType &a : RemClassRegistry::types()) {
        if (a.kind != RemotableKind::Array)
            continue;
        const QString what = a.unit + u'.' + a.declaredName;
        const QString xml = RemClassRegistry::xmlName(a);
        const QString item = a.itemName.toString();
        if (const auto m = arrayOf.match(xml); m.hasMatch())
            QVERIFY2(m.captured(1) == item, qPrintable(what + u" holds " + item));
        else if (const auto older = olderForm.match(xml); older.hasMatch())
            QVERIFY2(older.captured(1) == item, qPrintable(what + u" holds " + item));
        else
            QVERIFY2(!a.itemType.isEmpty(), qPrintable(what + u": items not told"));

        // An array named in neither form has already been required to tell its item type, so those
        // reaching this branch have an item name taken from their own name.
        if (a.itemType.isEmpty()) {
            // Left unnamed only when the unit has several types of the items' name.
            QVERIFY2(registered(a.unit, item, RemotableKind::StructureClass).size() > 1,
                     qPrintable(what + u" leaves its items' type unnamed"));
            continue;
        }
        if (runtimeTypes().contains(a.itemType.toString())) {
            // An array of runtime items may give no item name. If it gives one, it must translate
            // to the item type: "int" goes with Integer, and a name outside the small translation
            // table fails.
            QVERIFY2(item.isEmpty() || runtimeTypeOfXmlName(item) == a.itemType, qPrintable(what));
            continue;
        }
        const RemotableType *itemType = RemClassRegistry::findDeclared(a.unit, a.itemType);
        QVERIFY2(itemType, qPrintable(what + u": " + a.itemType));
        // Items must be type classes; an element class of the same XML name would pass the lookup
        // and the name comparison, so the kind is checked separately.
        QVERIFY2(itemType->kind == RemotableKind::StructureClass, qPrintable(what));
        QCOMPARE(RemClassRegistry::xmlName(*itemType), item);
    }
}

void tst_RegistryRules::itemNamesHaveTheirArrays()
{
    // A property that registers its items' element name is an array property: of a class its
    // unit registers, holding an array the unit registers with items of that name.
    for (const ItemNameRegistration &r : RemClassRegistry::itemNames()) {
        const QString what = r.unit + u'.' + r.className + u'.' + r.property;
        const RemotableType *owner = RemClassRegistry::findDeclared(r.unit, r.className);
        QVERIFY2(owner && owner->kind == RemotableKind::StructureClass, qPrintable(what));

        // Filled from whichever source describes the class: the generic types first, then the
        // classes written out in full. It stays empty when neither knows the class or when a
        // generic property leaves its type unnamed.
        QString arrayType;
        if (const GenericType *generic = GenericTypes::find(r.unit, r.className)) {
            // Only one property of a generic type can hold items: the first of a page or the
            // fourth, "Objeto", of a result.
            const GenericProperty &property
                = generic->properties.at(generic->form == GenericForm::Page ? 0 : 3);
            QCOMPARE(property.name, r.property.toString());
            // A page holds an array by its form, but a result does so only if what it carries is
            // one; a result of a plain structure must not register an item name.
            QVERIFY2(generic->form == GenericForm::Page
                         || generic->carriedKind == CarriedKind::Array,
                     qPrintable(what + u" is not an array"));
            arrayType = property.type;
        }
        for (const PropertyDescription &p : describedProperties(r.unit, r.className)) {
            if (p.name == r.property)
                arrayType = p.type.toString();
        }
        if (arrayType.isEmpty()) {
            // Otherwise the array is the one named after its items.
            const auto arrays
                = registered(r.unit, QString(u"ArrayOf" + r.itemName), RemotableKind::Array);
            QVERIFY2(!arrays.isEmpty(), qPrintable(what + u" has no array of " + r.itemName));
            continue;
        }
        const RemotableType *array = RemClassRegistry::findDeclared(r.unit, arrayType);
        QVERIFY2(array && array->kind == RemotableKind::Array, qPrintable(what));
        if (array->itemName.startsWith(u"fieldTO"))
            continue; // the freight payment names its fields' items after the property
        QCOMPARE(array->itemName.toString(), r.itemName.toString());
    }
}

void tst_RegistryRules::writtenClassesUseRegisteredTypes()
{
    // The classes written out in full are registered in their units, and each property's type
    // is the runtime's or one their unit registers; an array property registers its items.
    struct Written
    {
        QString unit;
        QString className;
        // Held through the common base so that classes of different kinds fit in one list. The
        // pointer is shared because building a list from braces copies its elements, which a
        // unique pointer would not allow.
        std::shared_ptr<TRemotable> object;
    };
    const QList<Written> written {
        { QStringLiteral("WS_CEP"), QStringLiteral("CepStruct"), std::make_shared<CepStruct>() },
        { QStringLiteral("WS_MDE"), QStringLiteral("NFeStruct"), std::make_shared<NFeStruct>() },
        { QStringLiteral("WSCargas"),
          QStringLiteral("Carregamento4"),
          std::make_shared<Carregamento4>() },
        { QStringLiteral("WS_PamCard"), QStringLiteral("fieldTO"), std::make_shared<fieldTO>() },
        { QStringLiteral("WS_PamCard"),
          QStringLiteral("requestTO"),
          std::make_shared<requestTO>() },
        { QStringLiteral("U_WSIntegracaoCTF"),
          QStringLiteral("ParametrosCopia"),
          std::make_shared<ParametrosCopia>() },
        { QStringLiteral("U_WSIntegracaoCTF"),
          QStringLiteral("SoapLogin2"),
          std::make_shared<SoapLogin2>() },
    };
    for (const Written &w : written) {
        const RemotableType *registeredClass = RemClassRegistry::findDeclared(w.unit, w.className);
        QVERIFY2(registeredClass && registeredClass->kind == RemotableKind::StructureClass,
                 qPrintable(w.unit + u'.' + w.className));
        for (const PropertyDescription &p : w.object->properties()) {
            const QString what = w.unit + u'.' + w.className + u'.' + p.name;
            // Runtime types are left out first, as findDeclared is asked about the unit's own
            // types only.
            if (runtimeTypes().contains(p.type.toString()))
                continue;
            const RemotableType *type = RemClassRegistry::findDeclared(w.unit, p.type);
            QVERIFY2(type && type->kind != RemotableKind::ElementClass,
                     qPrintable(what + u": " + p.type + u" is not registered"));
            // Without a registered item name the array's items would have no element name of their
            // own to go by for this property, so the registration is required for each array
            // property, by unit, class and property.
            if (type->kind == RemotableKind::Array)
                QVERIFY2(
                    !RemClassRegistry::externalPropertyName(w.unit, w.className, p.name).isEmpty(),
                    qPrintable(what + u" registers no item name"));
        }
    }
}

void tst_RegistryRules::signaturesUseRegisteredTypesOfTheirKind()
{
    // Element classes are left out on purpose of the lookup: a kind not in this table reads as
    // Plain below, so a parameter whose type is an element class cannot pass as a Structure.
    const QHash<RemotableKind, ParameterKind> kindOfType {
        { RemotableKind::StructureClass, ParameterKind::Structure },
        { RemotableKind::Array, ParameterKind::Array },
        { RemotableKind::Enumeration, ParameterKind::Enumeration },
    };
    // Counts parameters and non-empty results alike, so that the last check can tell a real run
    // from one over a nearly empty registry.
    int checked = 0;
    for (const ServiceInterface &i : InvRegistry::interfaces()) {
        for (const ServiceOperation &o : i.operations) {
            for (const ServiceParameter &p : o.parameters) {
                const QString what = where(i, o, p.name) + u' ' + p.type;
                ++checked;
                if (runtimeTypes().contains(p.type.toString())) {
                    QVERIFY2(runtimeTypes().value(p.type.toString()) == p.kind,
                             qPrintable(what + u": kind of a runtime type"));
                    continue;
                }
                const RemotableType *type = RemClassRegistry::findDeclared(i.unit, p.type);
                QVERIFY2(type, qPrintable(what + u": not registered in " + i.unit));
                // The stream type must be registered like the others, but its parameter kind is
                // Stream whatever kind its class has, so it leaves before the general comparison,
                // which knows no such kind.
                if (p.type == u"StreamBody") {
                    QCOMPARE(p.kind, ParameterKind::Stream);
                    continue;
                }
                QVERIFY2(kindOfType.value(type->kind, ParameterKind::Plain) == p.kind,
                         qPrintable(what + u": kind does not match the registered type"));
                // The item name is compared only where the interface has a rule for element
                // information; under ElementInfoRule::None a parameter's item name is not looked
                // at.
                if (p.kind == ParameterKind::Array && i.elementInfo != ElementInfoRule::None)
                    QVERIFY2(p.itemName == type->itemName,
                             qPrintable(what + u": item name is not the array's"));
            }
            if (o.resultType.isEmpty())
                continue;
            const QString what = where(i, o) + u" -> " + o.resultType;
            ++checked;
            // Stricter than the general rule further down: a registered type is not enough, it
            // must be a generic one of the Result form. A page returned directly, without a result
            // around it, fails.
            if (i.elementInfo == ElementInfoRule::TransportPlatform) {
                // The platform answers with its generic results.
                const GenericType *result = GenericTypes::find(i.unit, o.resultType);
                QVERIFY2(result && result->form == GenericForm::Result,
                         qPrintable(what + u": not a generic result of " + i.unit));
                continue;
            }
            if (runtimeTypes().contains(o.resultType.toString()))
                continue;
            const RemotableType *type = RemClassRegistry::findDeclared(i.unit, o.resultType);
            // The HTTP forms of the tracking service answer with element classes.
            QVERIFY2(type && type->kind != RemotableKind::Enumeration,
                     qPrintable(what + u": not a registered type of " + i.unit));
        }
    }
    QVERIFY(checked > 500);
}

void tst_RegistryRules::passingModesAgreeWithTheirTypes()
{
    // Only the remote data provider passes parameters by reference: Variants in and out, and
    // integer counts out.
    for (const ServiceInterface &i : InvRegistry::interfaces()) {
        for (const ServiceOperation &o : i.operations) {
            for (const ServiceParameter &p : o.parameters) {
                const QString what = where(i, o, p.name);
                if (p.mode == PassingMode::Var)
                    QVERIFY2(p.type == u"Variant" && o.name.startsWith(u"AS_"), qPrintable(what));
                if (p.mode == PassingMode::Out)
                    QVERIFY2(p.type == u"Integer" && o.name.startsWith(u"AS_"), qPrintable(what));
            }
            // The provider's by-reference parameters come after those passed by value.
            bool byReference = false;
            for (const ServiceParameter &p : o.parameters) {
                if (p.mode != PassingMode::Value)
                    byReference = true;
                else
                    QVERIFY2(!byReference, qPrintable(where(i, o, p.name)));
            }
        }
    }
}

void tst_RegistryRules::aParameterNameKeepsItsTypeAndMode()
{
    // Within an interface a parameter name means one thing. The platform's invoices interface
    // is the exception it declares: a protocol is an integer or a structure of protocols.
    for (const ServiceInterface &i : InvRegistry::interfaces()) {
        // One map per interface, so the same name may mean different things in two interfaces.
        // Names are compared with their case, which makes "Senha" and "senha" two names.
        QHash<QString, const ServiceParameter *> seen;
        for (const ServiceOperation &o : i.operations) {
            for (const ServiceParameter &p : o.parameters) {
                if (p.name.isEmpty() || (i.name == u"INFe" && p.name == u"protocolo"))
                    continue;
                // An absent name reads as null, which marks its first use. Every later use is
                // compared with that first one, and this is enough to make all of them equal.
                const ServiceParameter *first = seen.value(p.name.toString());
                if (!first) {
                    seen.insert(p.name.toString(), &p);
                    continue;
                }
                const QString what = where(i, o, p.name);
                QVERIFY2(first->type == p.type, qPrintable(what + u": type differs"));
                QVERIFY2(first->mode == p.mode, qPrintable(what + u": passing mode differs"));
                QVERIFY2(first->kind == p.kind, qPrintable(what + u": kind differs"));
            }
        }
    }
}

void tst_RegistryRules::aParameterNamedLikeAClassHoldsThatClass()
{
    // A structure parameter that bears the XML name of a class of its unit holds that class: the
    // driver "Motorista" is a Motorista, the order "Pedido" a type named Pedido. (A text may bear
    // a class's name: a trip is cancelled with the text of its "Anomalia".)
    int checked = 0;
    for (const ServiceInterface &i : InvRegistry::interfaces()) {
        for (const ServiceOperation &o : i.operations) {
            for (const ServiceParameter &p : o.parameters) {
                // Both kinds are searched because a name may be known as a type, as an element or
                // as both. Parameters whose name is no class of the unit are free to hold any
                // structure.
                if (p.kind != ParameterKind::Structure
                    || (registered(i.unit, p.name, RemotableKind::StructureClass).isEmpty()
                        && registered(i.unit, p.name, RemotableKind::ElementClass).isEmpty()))
                    continue;
                const RemotableType *type = RemClassRegistry::findDeclared(i.unit, p.type);
                // The declared type may carry a number, so its XML name is what must equal the
                // parameter's name.
                QVERIFY2(type && RemClassRegistry::xmlName(*type) == p.name,
                         qPrintable(where(i, o, p.name) + u" holds a " + p.type));
                ++checked;
            }
        }
    }
    QVERIFY(checked > 0);
}

void tst_RegistryRules::credentialsComeFirst_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QStringList>("credentials");

    // Spelling and case count: these rows expect "Senha" while the endorsement service expects
    // "senha", and the comparison makes no allowance.
    const QStringList login { QStringLiteral("Login"), QStringLiteral("Senha") };
    QTest::newRow("the tracking service's SOAP form") << "SiviraFullWebServiceSoap" << login;
    QTest::newRow("its HTTP GET form") << "SiviraFullWebServiceHttpGet" << login;
    QTest::newRow("its HTTP POST form") << "SiviraFullWebServiceHttpPost" << login;
    QTest::newRow("the insurance endorsement service") << "ATMWebSvrPortType"
                                                       << QStringList { QStringLiteral("usuario"),
                                                                        QStringLiteral("senha"),
                                                                        QStringLiteral("codatm") };
    QTest::newRow("the invoice-care service")
        << "InvoiceCareServicesSoap"
        << QStringList { QStringLiteral("userName"), QStringLiteral("Password") };
    QTest::newRow("the routing service")
        << "VisiLog_Rotas_PRO_WSSoap"
        << QStringList { QStringLiteral("SeacAut"), QStringLiteral("Lote") };
}

void tst_RegistryRules::credentialsComeFirst()
{
    // Every operation of these services opens with the same credentials, as text.
    QFETCH(QString, interface);
    QFETCH(QStringList, credentials);

    const ServiceInterface *described = InvRegistry::findInterface(interface);
    QVERIFY(described);
    for (const ServiceOperation &o : described->operations) {
        // The count is checked first because the loop below indexes the parameters without a
        // bounds check. Operations may have more parameters; only the opening ones are fixed.
        QVERIFY2(o.parameters.size() >= std::size_t(credentials.size()),
                 qPrintable(where(*described, o)));
        for (qsizetype c = 0; c < credentials.size(); ++c) {
            const ServiceParameter &p = o.parameters[std::size_t(c)];
            QVERIFY2(p.name == credentials.at(c), qPrintable(where(*described, o, p.name)));
            QVERIFY2(p.kind == ParameterKind::Text && p.mode == PassingMode::Value,
                     qPrintable(where(*described, o, p.name)));
        }
    }
}

void tst_RegistryRules::interfacesCarryingTheSameOperationsAgree_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // When false, the types of parameters and results may differ, but names, passing modes, the
    // number of parameters and whether there is a result must still agree.
    QTest::addColumn<bool>("typesToo");
    // The number of operations of the second interface that the first one also has. Operations
    // found in only one of the two are allowed.
    QTest::addColumn<int>("shared");

    QTest::newRow("the two data providers") << "ISDMCep"
                                            << "ISDM" << true << 7;
    QTest::newRow("the tracking service's HTTP forms")
        << "SiviraFullWebServiceHttpGet"
        << "SiviraFullWebServiceHttpPost" << true << 11;
    // The SOAP form types what its HTTP forms send as text.
    QTest::newRow("the tracking service's SOAP and HTTP forms")
        << "SiviraFullWebServiceSoap"
        << "SiviraFullWebServiceHttpGet" << false << 11;
}

void tst_RegistryRules::interfacesCarryingTheSameOperationsAgree()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, typesToo);
    QFETCH(int, shared);

    const ServiceInterface *a = InvRegistry::findInterface(first);
    const ServiceInterface *b = InvRegistry::findInterface(second);
    QVERIFY(a && b);
    int compared = 0;
    for (const ServiceOperation &o : b->operations) {
        // Pairs operations by name, not by position, so the interfaces may list them in different
        // orders.
        const ServiceOperation *other = InvRegistry::findOperation(*a, o.name);
        if (!other)
            continue;
        ++compared;
        // A difference in length ends the test here, which keeps the indexing below within both
        // lists.
        QCOMPARE(other->parameters.size(), o.parameters.size());
        for (std::size_t p = 0; p < o.parameters.size(); ++p) {
            const QString what = where(*b, o, o.parameters[p].name);
            QVERIFY2(other->parameters[p].name == o.parameters[p].name, qPrintable(what));
            QVERIFY2(other->parameters[p].mode == o.parameters[p].mode, qPrintable(what));
            if (typesToo)
                QVERIFY2(other->parameters[p].type == o.parameters[p].type, qPrintable(what));
        }
        // Without types, it is still required that both operations return something or neither
        // does.
        if (typesToo)
            QCOMPARE(other->resultType.toString(), o.resultType.toString());
        else
            QCOMPARE(other->resultType.isEmpty(), o.resultType.isEmpty());
    }
    // An operation renamed on one side is skipped above instead of failing, and shows only as a
    // count that is too low.
    QCOMPARE(compared, shared);
}

void tst_RegistryRules::pickUpLoadOperationTakesAPickUpLoad()
{
    const ServiceInterface *loads = InvRegistry::findInterface(u"ICargas");
    QVERIFY(loads);
    const ServiceOperation *pickUp = InvRegistry::findOperation(*loads, u"GerarEncaixeRetira");
    QVERIFY(pickUp);
    QCOMPARE(pickUp->parameters.size(), std::size_t(1));
    const ServiceParameter &load = pickUp->parameters.front();
    QCOMPARE(load.type.toString(), QStringLiteral("Carregamento4"));
    // The signature is marked as not described even though it has a parameter. This one mark also
    // keeps the interface's unit out of the check on unused results in everyGenericTypeIsUsed.
    QVERIFY(!pickUp->signatureDescribed);

    // Its element is qualified with the pick-up load's namespace, as the type is registered.
    const std::optional<ElementInfo> info
        = InvRegistry::parameterInfo(u"ICargas", u"GerarEncaixeRetira", load.name);
    QVERIFY(info);
    // Looked up by the declared name with its number, so the namespace compared is that of this
    // very class and not of another load with the same XML name.
    const RemotableType *type = RemClassRegistry::findDeclared(u"WSCargas", load.type);
    QVERIFY(type);
    QCOMPARE(info->namespaceUri, RemClassRegistry::namespaceUri(*type));
    // The flags must equal ElementNillable exactly; a further flag set beside it would fail too.
    QCOMPARE(info->flags, int(ElementNillable));
}

// Supplies main() with a core application and no GUI, so the tests run without a display. The moc
// file is included after it because the class with Q_OBJECT is defined in this source and not in a
// header.
QTEST_GUILESS_MAIN(tst_RegistryRules)
#include "tst_registryrules.moc"

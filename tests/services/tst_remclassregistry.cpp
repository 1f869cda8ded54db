/*
 * Checks the type registry against tables of expected results: how many types of each kind a unit
 * registers, which declared name an XML name and namespace resolve to, and how arrays, item names
 * and enumerations are described. Other tests build model objects directly and check which
 * elements they would write and which held objects their destructors free. Functions ending in
 * _data fill rows, and QtTest then runs the test of the matching name once per row, where QFETCH
 * reads the columns by name. The ownership tests share one file-wide set of destroyed addresses,
 * which a hook fills while a DestructionWatch is in scope.
 */
#include "services/invregistry.h"
#include "services/platformenumerations.h"
#include "services/remclassregistry.h"
#include "services/serviceaddresses.h"
#include "services/servicedescriptions.h"
#include "services/wscargas.h"
#include "services/wscep.h"
#include "services/wsintegracaoctf.h"
#include "services/wspamcard.h"

#include <QSet>
#include <QTest>

using namespace koral;

namespace {

// Every instance destroyed while a test watches.
QSet<const TRemotable *> &destroyedObjects()
{
    // The static local is created on first use and outlives the single tests, so the hook and the
    // test body reach the same set. It holds bare addresses of objects that are being destroyed:
    // compare them, but do not dereference them.
    static QSet<const TRemotable *> objects;
    return objects;
}

// The hook receives only the object, with no pointer to the running test, so it reports through
// the shared set. A set keeps each address once, which makes its size the number of distinct
// objects.
void recordDestruction(const TRemotable *object)
{
    destroyedObjects().insert(object);
}

// Scope guard around the process-wide destruction hook. Declare it before the objects under test,
// so that it is destroyed after any locals declared later. Use one at a time: a nested watch would
// clear the outer one's records, and its destructor would switch the hook off for both.
class DestructionWatch
{
public:
    DestructionWatch()
    {
        // The set still holds the addresses of the previous watch, and the allocator may hand the
        // same addresses out again. Without clearing, a live object could be taken for a destroyed
        // one.
        destroyedObjects().clear();
        TRemotable::setDestructionHook(recordDestruction);
    }
    // Only the hook is removed. The recorded addresses stay in the set until the next watch
    // starts.
    ~DestructionWatch() { TRemotable::setDestructionHook(nullptr); }
};

// Both lookup tests search this namespace for the same XML name, Carregamento. The different
// answers, Carregamento4 from findType and Carregamento from findElement, therefore come from the
// lookup used and not from its arguments.
const QString encaixeRetira
    = QStringLiteral("http://schemas.datacontract.org/2004/07/"
                     "Dominio.ObjetosDeValor.WebService.Carregamento.EncaixeRetira");

// Besides serving as a search key, this is the one namespace an enumeration may have: the test
// over the 235 declarations compares each of them with it.
const QString platformEnumerations
    = QStringLiteral("http://schemas.datacontract.org/2004/07/"
                     "Dominio.ObjetosDeValor.Embarcador.Enumeradores");

// The only units in which an enumeration may be registered. Their expected counts, 91 + 50 + 62 +
// 32, make up the 235 declarations checked further down, so a change to one unit's enumerations
// changes the total as well.
const QStringList platformUnits { QStringLiteral("WSCargas"),
                                  QStringLiteral("WSNFe"),
                                  QStringLiteral("WSCTe"),
                                  QStringLiteral("WSMDFe") };

} // namespace

// QtTest finds the tests through these private slots and pairs a data function with its test by
// name alone. Rename both together: a test that loses its data function has no columns, and its
// QFETCH calls fail.
class tst_RemClassRegistry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unitsRegisterInTheOrderTheyStart();
    void classCounts_data();
    void classCounts();
    void unitCounts_data();
    void unitCounts();
    void typeByXmlName_data();
    void typeByXmlName();
    void elementClassByXmlName_data();
    void elementClassByXmlName();
    void declaredNamesAreUniqueWithinAUnit();
    void itemNames_data();
    void itemNames();
    void optionalPropertyIsWrittenOnceSet_data();
    void optionalPropertyIsWrittenOnceSet();
    void plainFieldsAreAlwaysWritten();
    void destroyingALoadFreesItsOrdersAndDriver();
    void destroyingALoadFreesEveryHeldObject();
    void replacingAPropertyDoesNotFreeTheOldObject();
    void destroyingARequestFreesItsFields();
    void enumerationCounts_data();
    void enumerationCounts();
    void platformUnitsDeclare235EnumerationsOf106Names();
    void enumerationValues_data();
    void enumerationValues();
    void enumeratorsFollowTheirXmlValues_data();
    void enumeratorsFollowTheirXmlValues();
    void platformParametersHaveRegisteredTypes();
    void arrays_data();
    void arrays();
    void registrationReadsEveryUnitInTheInterfacesOrder();
    void registrationRunsOnce();
};

// Turns the order of units into numbers and requires the numbers of the types not to fall. With
// interfaces of units A, A, B the positions are A = 0 and B = 1; types at 0, 0, 1 pass, while 0,
// 1, 0 fails at the third type.
void tst_RemClassRegistry::unitsRegisterInTheOrderTheyStart()
{
    // Each unit registers its types after its interfaces, so the units of the type registrations
    // come in the order of the interface registrations.
    QStringList unitOrder;
    for (const ServiceInterface &i : InvRegistry::interfaces()) {
        // Keeps the first appearance only, so a unit with several interfaces has a single
        // position.
        if (!unitOrder.contains(i.unit.toString()))
            unitOrder << i.unit.toString();
    }
    // One below the first valid position, so that a first type at position 0 passes the
    // comparison.
    int last = -1;
    for (const RemotableType &t : RemClassRegistry::types()) {
        const int position = unitOrder.indexOf(t.unit.toString());
        // indexOf gives -1 for a unit that has types but no interface. Testing this first makes
        // the failure name the unit instead of reporting a wrong order.
        QVERIFY2(position >= 0, qPrintable(t.unit.toString()));
        // Equal positions are allowed because a unit registers many types in a row.
        QVERIFY2(position >= last, qPrintable(t.declaredName.toString()));
        last = position;
    }
}

// Values are streamed in the order in which the columns are added. In the four platform units both
// counts are equal, as each type there has an element class too; the last two rows cover units
// where the counts differ, 2 against 0 and 3 against 1.
void tst_RemClassRegistry::classCounts_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("structures");
    QTest::addColumn<int>("elements");

    QTest::newRow("the loads unit declares 234 types, each also a global element")
        << "WSCargas" << 234 << 234;
    QTest::newRow("the invoices unit declares 87 types, each also a global element")
        << "WSNFe" << 87 << 87;
    QTest::newRow("the transport documents unit declares 119 types and their elements")
        << "WSCTe" << 119 << 119;
    QTest::newRow("the manifests unit declares 47 types and their elements")
        << "WSMDFe" << 47 << 47;
    QTest::newRow("the freight payment has two classes without elements") << "WS_PamCard" << 2 << 0;
    QTest::newRow("the copy service has three classes and the header's element class")
        << "U_WSIntegracaoCTF" << 3 << 1;
}

void tst_RemClassRegistry::classCounts()
{
    QFETCH(QString, unit);
    QFETCH(int, structures);
    QFETCH(int, elements);

    // A failing QCOMPARE leaves the function at once, so a wrong structure count hides the element
    // count of the same row.
    QCOMPARE(RemClassRegistry::count(unit, RemotableKind::StructureClass), structures);
    QCOMPARE(RemClassRegistry::count(unit, RemotableKind::ElementClass), elements);
}

// One row gives a unit's complete tally, including the kinds it must not have, which stand as 0.
// Some figures also appear in the class and enumeration count tables: the 234 classes and 91
// enumerations of WSCargas, for example, have to be changed in each table that holds them.
void tst_RemClassRegistry::unitCounts_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("structures");
    QTest::addColumn<int>("elements");
    QTest::addColumn<int>("arrays");
    QTest::addColumn<int>("enumerations");
    QTest::addColumn<int>("texts");
    QTest::addColumn<int>("itemNames");

    QTest::newRow("the freight payment has two classes, an array and one item name")
        << "WS_PamCard" << 2 << 0 << 1 << 0 << 0 << 1;
    QTest::newRow("the postal-code service has one structure and its array")
        << "WS_CEP" << 1 << 0 << 1 << 0 << 0 << 0;
    QTest::newRow("the addressed invoices service has one structure and its array")
        << "WS_MDE" << 1 << 0 << 1 << 0 << 0 << 0;
    QTest::newRow("the copy service has three classes and the header's element class")
        << "U_WSIntegracaoCTF" << 3 << 1 << 0 << 0 << 0 << 0;
    QTest::newRow("the invoice-care service has only its two text results")
        << "InvoiceCareServices1" << 0 << 0 << 0 << 0 << 2 << 0;
    // The arrays and item names of these units are those their names determine: the Parts count
    // 16 arrays and 6 item names for the tracking service, and for the platform's units 89 and 117
    // (loads), 30 and 32 (invoices), 49 and 53 (transport documents), 17 and 21 (manifests).
    QTest::newRow("the tracking service: the arrays of its signatures and of its item names")
        << "WSIntegracaoRavex" << 31 << 4 << 13 << 0 << 0 << 6;
    QTest::newRow("the loads unit: its generic results' and pages' arrays and items")
        << "WSCargas" << 234 << 234 << 19 << 91 << 0 << 20;
    QTest::newRow("the invoices unit: its signatures' arrays, its pages' arrays and items")
        << "WSNFe" << 87 << 87 << 9 << 50 << 0 << 5;
    QTest::newRow("the transport documents unit: its generic results' and pages' arrays")
        << "WSCTe" << 119 << 119 << 9 << 62 << 0 << 8;
    QTest::newRow("the manifests unit: its file stream and its page's array")
        << "WSMDFe" << 47 << 47 << 2 << 32 << 0 << 1;
}

void tst_RemClassRegistry::unitCounts()
{
    QFETCH(QString, unit);
    QFETCH(int, structures);
    QFETCH(int, elements);
    QFETCH(int, arrays);
    QFETCH(int, enumerations);
    QFETCH(int, texts);
    QFETCH(int, itemNames);

    QCOMPARE(RemClassRegistry::count(unit, RemotableKind::StructureClass), structures);
    QCOMPARE(RemClassRegistry::count(unit, RemotableKind::ElementClass), elements);
    QCOMPARE(RemClassRegistry::count(unit, RemotableKind::Array), arrays);
    QCOMPARE(RemClassRegistry::count(unit, RemotableKind::Enumeration), enumerations);
    QCOMPARE(RemClassRegistry::count(unit, RemotableKind::Text), texts);
    // Item names belong to properties and are not types of their own, so they are counted by a
    // separate call that takes no kind.
    QCOMPARE(RemClassRegistry::itemNameCount(unit), itemNames);
}

// An empty declared name in the last column means that the search must find nothing. The XML name
// alone is not enough as a key: Carregamento resolves to Carregamento4 in its own namespace and to
// nothing in the other two rows that use it.
void tst_RemClassRegistry::typeByXmlName_data()
{
    QTest::addColumn<QString>("xmlName");
    QTest::addColumn<QString>("namespaceUri");
    QTest::addColumn<QString>("declaredName");

    QTest::newRow("a pick-up load resolves to the numbered type, not its element class")
        << "Carregamento" << encaixeRetira << "Carregamento4";
    QTest::newRow("the copy service's login header type keeps its numbered name")
        << "SoapLogin"
        << "http://tempuri.org/"
        << "SoapLogin2";
    QTest::newRow("the postal-code structure keeps its own name") << "CepStruct"
                                                                  << "urn:ActionWebService"
                                                                  << "CepStruct";
    QTest::newRow("the invoice structure array is found in the provider's namespace")
        << "NFeStructArray"
        << "urn:U_SDM"
        << "NFeStructArray";
    QTest::newRow("the freight payment's response is an array in the service's namespace")
        << "responseTO" << ServiceAddresses::freightPayment.toString() << "responseTO";
    QTest::newRow("an invoice-care text result is registered under its own name")
        << "ObterDadosNFeResult"
        << "http://tempuri.org/"
        << "ObterDadosNFeResult";
    QTest::newRow("the same name in another namespace is not the load")
        << "Carregamento"
        << "http://tempuri.org/" << QString();
    QTest::newRow("the tracking service's result type is the numbered class")
        << "Retorno" << ServiceAddresses::deliveryTracking.toString() << "Retorno2";
    // An empty namespace does not act as a wildcard. The type exists under encaixeRetira, yet a
    // search without a namespace must not return it.
    QTest::newRow("a type whose namespace is not known is not resolved without one")
        << "Carregamento" << QString() << QString();
    QTest::newRow("an order status is an enumeration of the platform's enumerations namespace")
        << "StatusPedidoEmbarcador" << platformEnumerations << "StatusPedidoEmbarcador";
    // UnidadeMedida and UnidadeMedida2 are both declared enumeration names, as the long list
    // further down shows. The lookup takes no unit, so this row settles which of them answers to
    // the shared XML name.
    QTest::newRow("the measure unit enumeration is numbered where a class has its name")
        << "UnidadeMedida" << platformEnumerations << "UnidadeMedida2";
    QTest::newRow("a file stream is an array of the message namespace")
        << "StreamBody" << QString::fromUtf16(u"http://schemas.microsoft.com/Message")
        << "StreamBody";
    QTest::newRow("an array of integers is in the serialization-arrays namespace")
        << "ArrayOfint"
        << QString::fromUtf16(u"http://schemas.microsoft.com/2003/10/Serialization/Arrays")
        << "ArrayOfint";
    QTest::newRow("the postal-code structure is not in the invoice provider's namespace")
        << "CepStruct"
        << "urn:U_SDM" << QString();
}

void tst_RemClassRegistry::typeByXmlName()
{
    QFETCH(QString, xmlName);
    QFETCH(QString, namespaceUri);
    QFETCH(QString, declaredName);

    const RemotableType *found = RemClassRegistry::findType(xmlName, namespaceUri);
    // A miss comes back as null. Turning it into an empty string lets found and missing types go
    // through one comparison, and a failure prints the name that was found.
    QCOMPARE(found ? found->declaredName.toString() : QString(), declaredName);
}

// The first three rows repeat names and namespaces from the type lookup and expect the other class
// of the pair: Carregamento instead of Carregamento4, SoapLogin instead of SoapLogin2, and Retorno
// instead of Retorno2. Mixing up the two kinds in either lookup would make its rows fail.
void tst_RemClassRegistry::elementClassByXmlName_data()
{
    QTest::addColumn<QString>("xmlName");
    QTest::addColumn<QString>("namespaceUri");
    QTest::addColumn<QString>("declaredName");

    QTest::newRow("the load's global element is the plain-named class")
        << "Carregamento" << encaixeRetira << "Carregamento";
    QTest::newRow("the login header's element is the class the copy service sends")
        << "SoapLogin"
        << "http://tempuri.org/"
        << "SoapLogin";
    QTest::newRow("the tracking service's HTTP result element is the plain-named class")
        << "Retorno" << ServiceAddresses::deliveryTracking.toString() << "Retorno";
    // findType does find this structure under the same key. Its unit registers no element classes,
    // so the element search has to return null.
    QTest::newRow("the postal-code structure has no global element")
        << "CepStruct"
        << "urn:ActionWebService" << QString();
}

void tst_RemClassRegistry::elementClassByXmlName()
{
    QFETCH(QString, xmlName);
    QFETCH(QString, namespaceUri);
    QFETCH(QString, declaredName);

    const RemotableType *found = RemClassRegistry::findElement(xmlName, namespaceUri);
    QCOMPARE(found ? found->declaredName.toString() : QString(), declaredName);
}

// findDeclared identifies a type by its unit and declared name, so a repeated pair would make its
// answer ambiguous.
void tst_RemClassRegistry::declaredNamesAreUniqueWithinAUnit()
{
    QSet<QString> seen;
    for (const RemotableType &t : RemClassRegistry::types()) {
        // The unit has to be part of the key because a declared name may recur across units:
        // StreamBody is registered by both WSNFe and WSMDFe.
        const QString key = t.unit + u'.' + t.declaredName;
        // Looks before inserting, since a set silently ignores a second insertion of the same key.
        QVERIFY2(!seen.contains(key), qPrintable(key));
        seen.insert(key);
    }
}

// The expected text is the whole attribute, with its brackets and quotes, and not just the item
// name. An empty text stands for a property that has no entry.
void tst_RemClassRegistry::itemNames_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("externalName");

    QTest::newRow("a load's orders are written as Pedido elements") << "WSCargas"
                                                                    << "Carregamento4"
                                                                    << "Pedidos"
                                                                    << "[ArrayItemName=\"Pedido\"]";
    QTest::newRow("a payment request's fields are written as fields elements")
        << "WS_PamCard"
        << "requestTO"
        << "fields"
        << "[ArrayItemName=\"fields\"]";
    QTest::newRow("a trip plan's deliveries are written as planned deliveries")
        << "WSIntegracaoRavex"
        << "ViagemPlanejada"
        << "Entregas"
        << "[ArrayItemName=\"EntregaPlanejada\"]";
    // The same class and property do have an item name under WSIntegracaoRavex, in the row above.
    // Asking for them under WSCargas shows that the unit takes part in the lookup.
    QTest::newRow("the same property name of another unit's class has no item name")
        << "WSCargas"
        << "ViagemPlanejada"
        << "Entregas" << QString();
    QTest::newRow("a text property has no item name") << "WSCargas"
                                                      << "Carregamento4"
                                                      << "DataHoraEncaixe" << QString();
}

void tst_RemClassRegistry::itemNames()
{
    QFETCH(QString, unit);
    QFETCH(QString, className);
    QFETCH(QString, property);
    QFETCH(QString, externalName);

    QCOMPARE(RemClassRegistry::externalPropertyName(unit, className, property), externalName);
}

// The first and third rows read back the same value, because Qt treats a null and an empty QString
// as equal. Only the specified flag and the list of elements tell a property that was never set
// from one set to an empty text.
void tst_RemClassRegistry::optionalPropertyIsWrittenOnceSet_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("elements");

    QTest::newRow("a property never written is left out") << false << QString() << QStringList {};
    QTest::newRow("a property written with a value goes out")
        << true << "2026-12-15T08:00:00" << QStringList { "DataHoraEncaixe" };
    QTest::newRow("a property written with an empty text still goes out")
        << true << "" << QStringList { "DataHoraEncaixe" };
}

void tst_RemClassRegistry::optionalPropertyIsWrittenOnceSet()
{
    QFETCH(bool, write);
    QFETCH(QString, value);
    QFETCH(QStringList, elements);

    Carregamento4 load;
    if (write)
        load.setDataHoraEncaixe(value);
    // The flag follows the call of the setter and not the content of the text, so it equals the
    // write column even when the value is empty.
    QCOMPARE(load.DataHoraEncaixe_Specified(), write);
    QCOMPARE(load.DataHoraEncaixe(), value);
    // Comparing the whole list also shows that no other property of a new load is written: without
    // the setter call the list is empty.
    QCOMPARE(elementsToWrite(load), elements);
}

// The counterpart of the optional property test: these classes list their elements without a
// setter having been called, and a null text does not remove one.
void tst_RemClassRegistry::plainFieldsAreAlwaysWritten()
{
    CepStruct cep;
    // The order counts in this comparison, not just the names. The parentheses around the list
    // keep the preprocessor from taking the commas inside the braces for further macro arguments.
    QCOMPARE(elementsToWrite(cep),
             (QStringList { "cod_munic", "cep", "endereco", "uf", "nome_munic", "bairro" }));

    ParametrosCopia copy;
    QCOMPARE(elementsToWrite(copy), (QStringList { "Ponteiro", "CodTemplate", "QtdRegistro" }));

    SoapLogin login;
    // Passing a null text explicitly shows that senha stays in the list even when it carries no
    // value.
    login.setSenha(QString());
    QCOMPARE(elementsToWrite(login), QStringList { "senha" });
}

// Setting a property hands the object over to the load, whose destructor then frees it. After the
// delete, the pointers kept here serve only as addresses to compare with the recorded ones.
void tst_RemClassRegistry::destroyingALoadFreesItsOrdersAndDriver()
{
    DestructionWatch watch;
    auto *load = new Carregamento4;
    // The test keeps its own list of the orders because the load can no longer be asked for them
    // once it is deleted.
    const ArrayOfPedido4 orders { new Pedido8, new Pedido8, new Pedido8 };
    auto *driver = new Motorista6;
    load->setPedidos(orders);
    load->setMotorista(driver);

    delete load;

    QSet<const TRemotable *> expected { load, driver };
    for (const Pedido8 *order : orders)
        expected.insert(order);
    // The size is checked first, as it catches an object too many or too few: 1 load + 3 orders +
    // 1 driver = 5. The set comparison below then shows that they are the right ones.
    QCOMPARE(destroyedObjects().size(), 5); // the load itself and the four objects it held
    QCOMPARE(destroyedObjects(), expected);
}

// Covers the plain-named class with seven properties of different classes. Each has to be freed
// separately, so a property left out of the destructor would show up as an address missing from
// the set.
void tst_RemClassRegistry::destroyingALoadFreesEveryHeldObject()
{
    DestructionWatch watch;
    auto *load = new Carregamento;
    auto *filial = new Filial4;
    auto *model = new ModeloVeicular2;
    auto *driver = new Motorista6;
    auto *cargoType = new TipoCargaEmbarcador2;
    auto *operationType = new TipoOperacao2;
    auto *carrier = new Empresa3;
    auto *vehicle = new Veiculo4;
    load->setFilial(filial);
    load->setModeloVeicular(model);
    load->setMotorista(driver);
    load->setTipoCarga(cargoType);
    load->setTipoOperacao(operationType);
    load->setTransportador(carrier);
    load->setVeiculo(vehicle);
    const QList<const TRemotable *> held { filial,        model,   driver, cargoType,
                                           operationType, carrier, vehicle };
    // Has to run while the load still exists. It shows that the seven setters took effect, so the
    // check after the delete concerns objects the load really held.
    QCOMPARE(elementsToWrite(*load),
             (QStringList { "Filial",
                            "ModeloVeicular",
                            "Motorista",
                            "TipoCarga",
                            "TipoOperacao",
                            "Transportador",
                            "Veiculo" }));

    delete load;

    // Only the held objects are looked up; unlike the test before, this one does not limit what
    // else may be destroyed.
    for (const TRemotable *object : held)
        QVERIFY(destroyedObjects().contains(object));
}

// A setter overwrites the pointer and leaves the old object alone. Whoever replaces a property
// takes over the old object and has to delete it.
void tst_RemClassRegistry::replacingAPropertyDoesNotFreeTheOldObject()
{
    DestructionWatch watch;
    auto *first = new Motorista6;
    {
        Carregamento4 load;
        load.setMotorista(first);
        // The second driver needs no variable: the load holds it from here on and frees it at the
        // end of the inner block.
        load.setMotorista(new Motorista6);
        // Checked right after the replacement, while the load is still alive, to rule out that the
        // setter itself frees the old driver.
        QVERIFY(!destroyedObjects().contains(first));
    }
    // The load is gone by now. This second check shows that its destructor did not free the driver
    // it had held earlier.
    QVERIFY(!destroyedObjects().contains(first));
    // No other object holds the first driver any more, so the test has to free it.
    delete first;
}

void tst_RemClassRegistry::destroyingARequestFreesItsFields()
{
    DestructionWatch watch;
    auto *request = new requestTO;
    // responseTO is an array type whose items are pointers to fieldTO. The local list does not
    // free them when it goes out of scope; the request has to.
    const responseTO fields { new fieldTO, new fieldTO };
    request->setFields(fields);

    delete request;

    // Both positions are checked, so freeing only the first item of the array would not pass.
    QVERIFY(destroyedObjects().contains(fields[0]));
    QVERIFY(destroyedObjects().contains(fields[1]));
}

// The four platform rows add up to the total of the next test: 91 + 50 + 62 + 32 = 235. The last
// row makes sure that a unit outside the platform counts none.
void tst_RemClassRegistry::enumerationCounts_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("enumerations");

    QTest::newRow("the loads unit declares 91 enumerations") << "WSCargas" << 91;
    QTest::newRow("the invoices unit declares 50 enumerations") << "WSNFe" << 50;
    QTest::newRow("the transport documents unit declares 62 enumerations") << "WSCTe" << 62;
    QTest::newRow("the manifests unit declares 32 enumerations") << "WSMDFe" << 32;
    QTest::newRow("the delivery-tracking unit declares none") << "WSIntegracaoRavex" << 0;
}

void tst_RemClassRegistry::enumerationCounts()
{
    QFETCH(QString, unit);
    QFETCH(int, enumerations);

    QCOMPARE(RemClassRegistry::count(unit, RemotableKind::Enumeration), enumerations);
}

// Counts declarations and distinct names in one pass. Several units declare the same enumeration,
// so each declaration raises the counter while the set grows only with a new name. UnidadeMedida
// and UnidadeMedida2 count as two names, because the declared name is used and not the XML name.
void tst_RemClassRegistry::platformUnitsDeclare235EnumerationsOf106Names()
{
    // 235 declarations of 106 names, all in the platform's units and its enumerations namespace.
    QSet<QString> names;
    int declarations = 0;
    for (const RemotableType &t : RemClassRegistry::types()) {
        if (t.kind != RemotableKind::Enumeration)
            continue;
        QVERIFY2(platformUnits.contains(t.unit.toString()), qPrintable(t.unit.toString()));
        QCOMPARE(RemClassRegistry::namespaceUri(t), platformEnumerations);
        names.insert(t.declaredName.toString());
        ++declarations;
    }
    QCOMPARE(declarations, 235);
    // The names as the services list them: a name misspelled in every unit is seen here.
    const QStringList listed
        = QString::fromLatin1(
              "AcondicionamentoCarga ClassificacaoNFe DiaSemana DirecaoViagemMultimodal "
              "Escolaridade EstadoCivil FerroviaResponsavel FormaAverbacaoCTE FretePrepaid "
              "IndicadorIE IndicativoColetaEntrega InformacaoManuseio IntegradoraAverbacao "
              "ModalidadePagamentoFrete ModalPropostaMultimodal ModeloNotaFiscal "
              "ModoCompraValePedagioTarget OpcaoSimNao OrgaoEmissorRG PagamentoMaritimo "
              "ParametroRateioFormula RegimeTributario ResponsavelSeguro "
              "RetornoSolicitacaoCancelamento SeguradoraAverbacao SituacaoAlteracaoPedido "
              "SituacaoAverbacaoFechamento SituacaoCancelamentoCarga SituacaoCanhoto SituacaoCarga "
              "SituacaoCTeSefaz SituacaoDigitalizacaoCanhoto SituacaoDocumento SituacaoFatura "
              "SituacaoFilial SituacaoNFeSefaz SituacaoRetornoFreteRota "
              "SituacaoTrackingDocumentacao StatusAverbacaoCTe StatusCCe StatusEXP StatusMDFe "
              "StatusNfe StatusPedidoEmbarcador StatusTitulo TipoAmbiente TipoArea "
              "TipoAverbacaoCTe "
              "TipoCalculoCargaFracionada TipoCampoCCe TipoCancelamentoCarga TipoCanhoto "
              "TipoCarroceria TipoCobrancaMultimodal TipoComercial TipoComponenteFrete "
              "TipoCompraValePedagio TipoContaBanco TipoCTE TipoDocumentoAnulacao "
              "TipoDocumentoAverbacao TipoDocumentoCTe TipoDocumentoRetorno TipoEmbarcacao "
              "TipoEmissaoCTeDocumentos TipoFavorecidoCIOT TipoFilial TipoIMO TipoImpressao "
              "TipoInclusaoPedagioBaseCalculoICMS TipoIntegracao TipoModal TipoModalMDFe "
              "TipoModeloVeicularCarga TipoMotorista TipoNotaFiscalIntegrada "
              "TipoOperacaoNotaFiscal "
              "TipoOutroDocumento TipoPagamento TipoPagamentoCIOT TipoParentesco TipoPedido "
              "TipoPessoa TipoProbe TipoPropostaFeeder TipoPropostaMultimodal "
              "TipoPropriedadeContainer TipoPropriedadeVeiculo TipoProprietarioVeiculo "
              "TipoRateioProdutos TipoRodado TipoSeguro TipoServico TipoServicoCarga "
              "TipoServicoMultimodal TipoTipoSubareaCliente TipoTomador TipoTrackingDocumentacao "
              "TipoTrafego TipoUltimoPontoRoteirizacao TipoVeiculo UnidadeDeMedidaCTeAereo "
              "UnidadeMedida UnidadeMedida2 UsoMaterial Vazio")
              .split(u' ');
    // The size is compared first because a wrong number is easier to read than two differing sets.
    // When adding a name to the list, keep the space at the end of each literal: the pieces are
    // joined before the split, so two names without a space between them would become one.
    QCOMPARE(names.size(), 106);
    QCOMPARE(names, QSet<QString>(listed.begin(), listed.end()));
}

// The order of the values is part of what is expected, since an enumerator's number is used as an
// index into them. The name is enough as a key: the values are looked up without a unit.
void tst_RemClassRegistry::enumerationValues_data()
{
    QTest::addColumn<QString>("declaredName");
    QTest::addColumn<QStringList>("values");

    QTest::newRow("a query returns no document, the PDF, the XML or all of them")
        << "TipoDocumentoRetorno" << QStringList { "Nenhum", "PDF", "XML", "Todos" };
    QTest::newRow("an endorsement is final or provisional")
        << "FormaAverbacaoCTE" << QStringList { "Definitiva", "Provisoria" };
    QTest::newRow("a manifest goes through thirteen states, from any to the driver's inclusion")
        << "StatusMDFe"
        << QStringList { "Todos",
                         "EmDigitacao",
                         "Pendente",
                         "Enviado",
                         "Autorizado",
                         "EmEncerramento",
                         "Encerrado",
                         "EmCancelamento",
                         "Cancelado",
                         "Rejeicao",
                         "EmitidoContingencia",
                         "AguardandoCompraValePedagio",
                         "EventoInclusaoMotoristaEnviado" };
    // TipoVeiculo is one of the 106 registered names, so a registered enumeration may still have
    // no values. Code that indexes into the values has to allow for an empty result.
    QTest::newRow("an enumeration whose values are not known has none")
        << "TipoVeiculo" << QStringList();
}

void tst_RemClassRegistry::enumerationValues()
{
    QFETCH(QString, declaredName);
    QFETCH(QStringList, values);

    QStringList found;
    // The koral:: prefix is needed: inside the class, the plain name would find the test slot
    // enumerationValues, which hides the namespace's function.
    for (const QStringView value : koral::enumerationValues(declaredName))
        found << value.toString();
    QCOMPARE(found, values);
}

// The conversion is done here, where the enumerator's type is known; the test function gets only a
// name and a number and could not call xmlValue itself. As an example, Rejeicao has nine values
// before it in StatusMDFe, so its position is 9, and the last state is at 12.
void tst_RemClassRegistry::enumeratorsFollowTheirXmlValues_data()
{
    QTest::addColumn<QString>("declaredName");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("converted");
    QTest::addColumn<QString>("value");

    QTest::newRow("no document is the first return choice")
        << "TipoDocumentoRetorno" << int(TipoDocumentoRetorno::Nenhum)
        << xmlValue(TipoDocumentoRetorno::Nenhum).toString() << "Nenhum";
    QTest::newRow("all documents is the last return choice")
        << "TipoDocumentoRetorno" << int(TipoDocumentoRetorno::Todos)
        << xmlValue(TipoDocumentoRetorno::Todos).toString() << "Todos";
    QTest::newRow("a provisional endorsement is the second form")
        << "FormaAverbacaoCTE" << int(FormaAverbacaoCTE::Provisoria)
        << xmlValue(FormaAverbacaoCTE::Provisoria).toString() << "Provisoria";
    QTest::newRow("any manifest state comes first")
        << "StatusMDFe" << int(StatusMDFe::Todos) << xmlValue(StatusMDFe::Todos).toString()
        << "Todos";
    QTest::newRow("a manifest rejected by the tax authority comes after a cancelled one")
        << "StatusMDFe" << int(StatusMDFe::Rejeicao) << xmlValue(StatusMDFe::Rejeicao).toString()
        << "Rejeicao";
    QTest::newRow("a driver's inclusion sent is the last manifest state")
        << "StatusMDFe" << int(StatusMDFe::EventoInclusaoMotoristaEnviado)
        << xmlValue(StatusMDFe::EventoInclusaoMotoristaEnviado).toString()
        << "EventoInclusaoMotoristaEnviado";
}

void tst_RemClassRegistry::enumeratorsFollowTheirXmlValues()
{
    // An enumerator's underlying value is its position among the XML values, and it converts to
    // the value at that position.
    QFETCH(QString, declaredName);
    QFETCH(int, position);
    QFETCH(QString, converted);
    QFETCH(QString, value);

    const std::span<const QStringView> values = koral::enumerationValues(declaredName);
    // Indexing a span is not checked, so the range is tested before the access. A name without
    // values gives a size of 0 and fails here.
    QVERIFY(position >= 0 && position < int(values.size()));
    QCOMPARE(values[std::size_t(position)].toString(), value);
    QCOMPARE(converted, value);
}

// Goes through interfaces, operations and parameters and looks up each type in the interface's own
// unit. A type registered only by another unit therefore does not satisfy the check.
void tst_RemClassRegistry::platformParametersHaveRegisteredTypes()
{
    // Every enumeration, array and stream an operation of the platform takes is a type its unit
    // registers, of that kind.
    int checked = 0;
    for (const ServiceInterface &i : InvRegistry::interfaces()) {
        if (i.elementInfo != ElementInfoRule::TransportPlatform)
            continue;
        for (const ServiceOperation &o : i.operations) {
            for (const ServiceParameter &p : o.parameters) {
                // Left without a value here because both branches that go on assign one, and other
                // kinds of parameter skip the rest of the loop. Streams share the array branch
                // since a stream is registered as an array of bytes, as StreamBody is.
                RemotableKind expected;
                if (p.kind == ParameterKind::Enumeration)
                    expected = RemotableKind::Enumeration;
                else if (p.kind == ParameterKind::Array || p.kind == ParameterKind::Stream)
                    expected = RemotableKind::Array;
                else
                    continue;
                const QString what = i.unit + u'.' + p.type;
                const RemotableType *type = RemClassRegistry::findDeclared(i.unit, p.type);
                // Stops at a type that is not registered, before the next line reads its kind
                // through the pointer.
                QVERIFY2(type, qPrintable(what));
                QVERIFY2(type->kind == expected, qPrintable(what));
                ++checked;
            }
        }
    }
    // Without this, the test would pass unnoticed if no interface carried the platform's rule or
    // no parameter had one of the three kinds.
    QVERIFY(checked > 0);
}

// The declared name may carry a number that the XML name lacks: ArrayOfPedido4 is written as
// ArrayOfPedido. An empty namespace or item type in a row is an expected result too and means that
// the registry gives none.
void tst_RemClassRegistry::arrays_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("declaredName");
    QTest::addColumn<QString>("xmlName");
    QTest::addColumn<QString>("namespaceUri");
    QTest::addColumn<QString>("itemType");

    const QString arrays = serializationArraysNamespace.toString();
    QTest::newRow("a load's orders are a numbered array of the last numbered order")
        << "WSCargas"
        << "ArrayOfPedido4"
        << "ArrayOfPedido" << QString() << "Pedido8";
    QTest::newRow("the loads unit's texts are in the serialization-arrays namespace")
        << "WSCargas"
        << "ArrayOfstring"
        << "ArrayOfstring" << arrays << "string";
    QTest::newRow("an invoice's file is a byte stream of the message namespace")
        << "WSNFe"
        << "StreamBody"
        << "StreamBody" << wcfMessageNamespace.toString() << "Byte";
    QTest::newRow("a manifest's file is a byte stream of the message namespace")
        << "WSMDFe"
        << "StreamBody"
        << "StreamBody" << wcfMessageNamespace.toString() << "Byte";
    QTest::newRow("the postal-code results are an array named after their item")
        << "WS_CEP"
        << "CepStructArray"
        << "CepStructArray"
        << "urn:ActionWebService"
        << "CepStruct";
    QTest::newRow("a page of proofs of delivery implies the array of its items")
        << "WSNFe"
        << "ArrayOfCanhoto"
        << "ArrayOfCanhoto" << QString() << "Canhoto2";
    // The only row with an empty item type: the array is registered under its name although the
    // registry holds no type for its items.
    QTest::newRow("a second namespace's protocols take the next number")
        << "WSCargas"
        << "ArrayOfProtocolos2"
        << "ArrayOfProtocolos" << QString() << QString();
    QTest::newRow("a tracked property's items imply their array")
        << "WSIntegracaoRavex"
        << "ArrayOfEntregaPlanejada"
        << "ArrayOfEntregaPlanejada" << ServiceAddresses::deliveryTracking.toString()
        << "EntregaPlanejada";
}

// Looks the array up by unit and declared name, the reverse of the earlier tests, which start from
// the XML name. The null check has to come first because each later line reads through the
// pointer.
void tst_RemClassRegistry::arrays()
{
    QFETCH(QString, unit);
    QFETCH(QString, declaredName);
    QFETCH(QString, xmlName);
    QFETCH(QString, namespaceUri);
    QFETCH(QString, itemType);

    const RemotableType *type = RemClassRegistry::findDeclared(unit, declaredName);
    QVERIFY(type);
    QCOMPARE(type->kind, RemotableKind::Array);
    QCOMPARE(RemClassRegistry::xmlName(*type), xmlName);
    QCOMPARE(RemClassRegistry::namespaceUri(*type), namespaceUri);
    QCOMPARE(type->itemType.toString(), itemType);
}

void tst_RemClassRegistry::registrationReadsEveryUnitInTheInterfacesOrder()
{
    const ServiceRegistration &registration = registerServiceDescriptions();
    // The numbers of interfaces and headers are fixed here and have to be changed when a service
    // is added. The types and item names are compared with the registry's own sizes, so they
    // follow it without a change.
    QCOMPARE(registration.interfaces, 15);
    QCOMPARE(registration.headers, 1);
    QCOMPARE(registration.types, int(RemClassRegistry::types().size()));
    QCOMPARE(registration.itemNames, int(RemClassRegistry::itemNames().size()));
    // Covers the order within the registration itself, while the first test derives the order
    // again from the two registries.
    QVERIFY(registration.typesFollowTheirInterfaces);
}

// Compares addresses and not contents: a second registration with equal counts would look the same
// by value, but it would not be the same object.
void tst_RemClassRegistry::registrationRunsOnce()
{
    const ServiceRegistration *first = &registerServiceDescriptions();
    const ServiceRegistration *again = &registerServiceDescriptions();
    QCOMPARE(again, first);
}

// Generates a main function with a QCoreApplication, so the tests run without a display. The moc
// include below is needed because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_RemClassRegistry)
#include "tst_remclassregistry.moc"

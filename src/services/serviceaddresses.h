#pragma once

#include <QStringView>

namespace koral::ServiceAddresses {

// Deployment data: the outside services' own addresses and namespace URIs. Each customer's
// installation points these at the services it contracted; the values below are placeholder
// examples under the reserved ".invalid" domain and reach nothing. Nothing in the library sends
// a call to them: they only shape the service descriptions.

// The delivery-tracking service: its address is also the namespace of its messages and types.
inline constexpr QStringView deliveryTracking
    = u"http://delivery-tracking.example.invalid/SiviraFullWebService";

// The meat-traceability service's own namespace.
inline constexpr QStringView meatTraceability = u"http://meat-traceability.example.invalid/ws";

// The freight-payment service's own namespace.
inline constexpr QStringView freightPayment = u"http://freight-payment.example.invalid/ws";

} // namespace koral::ServiceAddresses

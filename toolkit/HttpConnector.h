// The HTTP connector: posts each request through the HTTP transport (toolkit/HttpTransport.h)
// and makes the response available. A redirect is never followed: it is the server's answer.
//
// Properties (names compared without regard to case; any other name raises EOleException):
//   EndPointURL               where requests go (http or https only)
//   SoapAction                sent as the SOAPAction header, in quotes (SOAP 1.2: as the
//                             Content-Type's action parameter)
//   SoapVersion               11 (text/xml, SOAPAction) or 12 (application/soap+xml)
//   Timeout                   milliseconds for the whole exchange; 0 waits for ever
//   UseProxy                  false: never a proxy; true: ProxyServer, or when that is empty
//                             the environment's http_proxy / https_proxy / no_proxy
//   ProxyServer, ProxyPort    the proxy (a host, or a URL with a port)
//   ProxyUser, ProxyPassword  credentials for the proxy
//   AuthUser, AuthPassword    credentials for the server (basic or digest, as it asks)
//   SSLClientCertificateName  a PEM file holding the client certificate and its key
//   UseSSL                    true sends to https even when EndPointURL says http
//   MaxResponseSize           bytes a response may have before the call fails (256 MiB)
//
// TLS, NARVO_CA_BUNDLE and the NARVO_TRACE wire trace work as the transport describes.
//
// An answer under an error status (4xx, 5xx) that looks like a SOAP envelope is handed over to
// be read, since faults come that way; every other error status raises.
//
// One transport per connector: the connection stays open across calls until Reset, and the
// transport is configured again only after a property other than SoapAction or SoapVersion
// changed.
#pragma once

#include "toolkit/HttpTransport.h"
#include "toolkit/Toolkit.h"

#include <chrono>
#include <exception>
#include <functional>
#include <string_view>

namespace narvo {

// How an HTTP connector's last exchange went, for a caller that measures calls rather than only
// making them (the tester's load run): the transport's failure kind, the HTTP status and libcurl's
// timings. A processor's exception says that a call failed; this says how, without reading it
// out of a message.
struct THttpExchange {
  http::TFailure Failure = http::TFailure::None;
  long Status = 0; // 0 when no response arrived
  http::TTimings Timings;
  http::TTraffic Traffic;
  // When the request left and the answer was noticed (HttpEngine.h says how an engine takes
  // them); the time between is the service's and the network's, not the caller's.
  std::chrono::steady_clock::time_point Sent, Answered;
};

// EndMessage without waiting: the HTTP connector's exchange runs on Engine's loop Loop and Done
// runs on that loop's thread with nullptr once the answer is in OutputStream, or with the
// exception EndMessage would have raised. Any other connector exchanges here with its own
// EndMessage and calls Done before returning.
void EndMessageAsync(ISoapConnector& Connector, http::THttpEngine& Engine, int Loop,
                     std::function<void(std::exception_ptr)> Done);

// Sets the SoapAction property of the HTTP connector from UTF-8 text, as SetProperty would, without
// the round trip through 16-bit text a Variant takes. False, and nothing set, when Connector is
// not the HTTP connector or the text is not plain ASCII: the caller sets the property instead.
bool SetHttpSoapAction(ISoapConnector& Connector, std::string_view Action);

// The HTTP status of Connector's last exchange; 0 when no answer came, when nothing has been
// exchanged since it was created or reset, or when Connector is not the HTTP connector. The
// same as LastHttpExchange's Status, without reading the exchange's timings and traffic.
long LastHttpStatus(const ISoapConnector& Connector);

// Raises the connector's error for the HTTP status of its last exchange, the answer quoted, for
// an answer that came under an error status and turned out not to be a fault. Does nothing
// when Connector is not the HTTP connector or has no status to tell.
void RaiseHttpStatus(ISoapConnector& Connector);

// The last exchange of Connector. False when Connector is not the HTTP connector or has not
// exchanged anything since it was created or reset.
bool LastHttpExchange(const ISoapConnector& Connector, THttpExchange& Exchange);
// The last exchange of Connector as the wire trace shows it (THttpTransport::WireText): the
// request and the answer, or how it failed; with IndentBodies the XML bodies indented for
// reading. False as for LastHttpExchange.
bool LastHttpWireText(const ISoapConnector& Connector, std::string& Text,
                      bool IndentBodies = false);

} // namespace narvo

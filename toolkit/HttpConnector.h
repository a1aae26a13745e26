// The HTTP connector: posts each request over libcurl and makes the response available.
//
// Properties (names compared without regard to case; any other name raises EOleException):
//   EndPointURL               where requests go (http or https only)
//   SoapAction                sent as the SOAPAction header, in quotes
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
// Certificates are always verified; NARVO_CA_BUNDLE may name a PEM file of trusted
// certificates to use instead of the system's. When NARVO_TRACE names a file, each request and
// response is appended to it, credentials left out.
//
// One libcurl handle per connector: the connection stays open across calls until Reset.
#pragma once

#include "toolkit/Toolkit.h"

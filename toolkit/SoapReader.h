// The response reader. How it finds things in a SOAP 1.1 response:
//
//   <SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">
//     <SOAP-ENV:Body>
//       <m:AddResponse xmlns:m="urn:calc">      <- the response wrapper: the Body's first
//         <Result>3</Result>                       element child that is not a Fault
//         <Remainder>0</Remainder>
//       </m:AddResponse>
//     </SOAP-ENV:Body>
//   </SOAP-ENV:Envelope>
//
// - RPCResult is the wrapper's first element child, whatever its name ("Result" above); the
//   return value comes first in rpc-style responses.
// - RPCParameter(local name, namespace URI) is the wrapper's first element child with that local
//   name, compared with case. An empty namespace URI matches the name in any namespace, since
//   peers qualify their outputs in all sorts of ways; a given URI must match exactly.
// - Either may point elsewhere with href="#id" (SOAP encoding's multi-reference values); the
//   element of the Body carrying that id is returned instead.
// - Fault is the Body's Fault element in the envelope namespace; faultcode, faultstring and
//   detail are its children of those local names, in any namespace.
//
// A SOAP 1.2 envelope reads the same way; its Fault's parts are found as ISoapReader describes.
// The Header, when there is one, is the Envelope's Header element in the envelope's namespace.
//
// Load refuses what is not a well-formed SOAP 1.1 or 1.2 envelope with a Body, and any document
// with a DTD (entities are never expanded); LoadError then tells why.
//
// Nothing the reader does recurses, and its work grows with the response's size alone, not with
// its depth or with the attributes and namespace declarations on an element's ancestors: a
// response nested a million elements deep reads like any other. Namespaces are looked up through
// the document's scopes (toolkit/XmlNs.h).
#pragma once

#include "toolkit/Toolkit.h"

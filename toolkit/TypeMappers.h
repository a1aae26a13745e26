// Type mappers: each reads an element's text into a variant of its kind and writes a variant as
// element content, with SOAP 1.1 section 5 encoding (xsi:type on every value written, arrays as
// SOAP-ENC:Array with SOAP-ENC:arrayType and one "item" element per entry).
//
// The factory hands out a mapper for these toolkit type codes (toolkit/XsdTypes.h):
//   xtcBoolean, xtcFloat, xtcDouble, xtcDecimal, xtcBase64Binary, xtcLong, xtcInt, xtcShort,
//   xtcByte, xtcUnsignedLong, xtcUnsignedInt, xtcUnsignedShort, xtcUnsignedByte, xtcDateTime,
//   xtcDate, xtcTime, xtcText and xtcString (an array value is written, and an element marked
//   as an array is read, as a SOAP-encoded array), xtcAnyType and xtcCustom (the value's own
//   kind, see below). Any other code raises EOleException. An xsi:type or arrayType item type
//   is read by the kind the table in XsdTypes.h gives its name.
//
// What the mappers read:
//   - boolean: "true", "false", "1", "0"; numbers in the XML Schema lexical forms, INF, -INF
//     and NaN included; each integer kind checks its range. Surrounding white space is ignored.
//   - decimal: a currency variant when the value fits exactly (no digit other than 0 past the
//     fourth fraction digit, and within -922337203685477.5808 to 922337203685477.5807), read
//     digit by digit so every such amount is exact; otherwise the nearest double, so no digits
//     are dropped silently. The items of an xsd:decimal array are currencies, read from their
//     text with the digits past the fourth fraction digit rounded half to even (as OLE
//     currency rounds); an item beyond the currency range is an error.
//   - date, time, dateTime (ISO 8601): fractions of a second are kept to the millisecond. A
//     dateTime or time carrying a zone ("Z", "+02:00") is converted to UTC, so
//     "2001-07-04T13:05:09+02:00" reads as 11:05:09; one without a zone is taken as written. A
//     zone on a date is ignored: the date is kept as written. 24:00:00 is the next day's start.
//   - xsi:nil="true" reads as a null variant, whatever the kind.
//   - anyType: by the element's xsi:type when it names a type we know; an array when the element
//     is marked as one; the element's child elements as an IXMLDOMNodeList when it has any;
//     otherwise its text as a string.
//   - arrays inside arrays are read up to 64 levels deep; an element holding deeper ones raises
//     EOleException ("... holds arrays nested more than 64 levels deep ..."), so a response
//     cannot exhaust the stack. Nothing else a mapper reads recurses: text is gathered without
//     recursion however deep the element.
// What the mappers write:
//   - integers as decimal digits; float and double as the shortest text that reads back as the
//     same value (1E20, 0.1, 9.5367431640625E-7, INF, -INF, NaN); decimal in fixed notation.
//   - date "yyyy-mm-dd", time "hh:nn:ss[.zzz]", dateTime "yyyy-mm-ddThh:nn:ss[.zzz]", without a
//     zone: a date-time value carries none, so it is sent as the clock time it holds.
//   - anyType: the variant's own kind with its xsi:type; a DOM node list (or node) as its XML.
//   - a null variant as xsi:nil="true" with no content.
// Bad text or a value that does not fit raises EOleException (E_INVALIDARG) naming the value
// and the type.
#pragma once

#include "toolkit/Toolkit.h"
#include "toolkit/WellKnownUris.h"
#include "toolkit/XsdTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace narvo {

namespace xsdns {
inline constexpr std::u16string_view kXSD = uris::kXsdU16;
inline constexpr std::u16string_view kXSI = uris::kXsiU16;
inline constexpr std::u16string_view kSoapEnc = uris::kSoapEncodingU16;
} // namespace xsdns

// The shortest text that reads back as the same double, in XML Schema form.
std::string XsdDoubleText(double value);
std::string XsdFloatText(float value);

// The mappers' own readings of text, for code that converts values without an element. Bad text
// raises the mappers' EOleException. A date, time or dateTime (kind Date, Time or DateTime) is
// read as the mappers read it: no surrounding white space, a zone converted to UTC.
std::string XsdBase64Text(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> XsdBase64Bytes(std::string_view text);
TDateTime XsdMomentValue(std::string_view text, TXsdKind kind);
// Whether a double read from text is an xsd:float value: every finite double that rounds to a
// finite float (3.4028235E38, the largest float as other stacks write it, does; 3.5E38 does
// not), and INF, -INF and NaN.
bool XsdFitsFloat(double value);

} // namespace narvo

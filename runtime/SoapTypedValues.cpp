// The typed writers and readers of the call parameters, and their type-mapper cache.
#include "runtime/uSoapProcessor.h"

#include "platform/Strings.h"
#include "runtime/SoapElementIO.h"
#include "toolkit/TypeMappers.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <optional>

namespace narvo {

namespace {

// The run time's number text is already locale-independent; the locale's separator is still
// replaced, so text built with a locale-aware formatter can never reach the wire with a comma.
std::string WithDotSeparator(std::string text) {
  // The locale's decimal point is read at each call. A null lconv or null decimal_point counts as
  // ".", which leaves the text as it is. Only the first match is replaced, since a number has one
  // separator; under a "," locale, "1,5" becomes "1.5".
  const std::lconv* lc = std::localeconv();
  const std::string_view sep = lc && lc->decimal_point ? lc->decimal_point : ".";
  if (!sep.empty() && sep != ".") {
    const auto at = text.find(sep);
    if (at != std::string::npos) {
      text.replace(at, sep.size(), ".");
    }
  }
  return text;
}

std::u16string Ascii16(const std::string& text) {
  return Utf8ToUtf16(text);
}

// Only these three kinds are accepted by SoapDateTimeText and SoapTextToDateTime; any other kind
// is refused before any formatting or parsing.
bool IsDateTimeKind(TSoapDataType dataType) {
  return dataType == xsdDate || dataType == xsdTime || dataType == xsdTimeInstant;
}

// The toolkit reports bad text as its mappers do; here it is a conversion error, with the
// mapper's reason.
[[noreturn]] void ConvertError(const EOleException& e) {
  // The prefix is removed only when the message starts with it, so "SoapTypeMapper: bad date"
  // becomes "bad date" and any other message passes unchanged.
  constexpr std::string_view kSource = "SoapTypeMapper: ";
  const std::string& m = e.Message();
  throw EConvertError(m.starts_with(kSource) ? m.substr(kSource.size()) : m);
}

[[noreturn]] void NotAnInteger(const std::string& text) {
  throw EConvertError("'" + text + "' is not a valid integer value");
}

} // namespace

// ---- text of simple values ----

std::string SoapText(int64_t value) {
  return std::to_string(value);
}

std::string SoapText(uint64_t value) {
  return std::to_string(value);
}

std::string SoapText(double value) {
  // Negative zero is a value of its own in XML Schema's float and double ("-0"), which the
  // general format writes as "0".
  if (value == 0 && std::signbit(value)) {
    return "-0";
  }
  return WithDotSeparator(FloatToStrGeneral(value, 18));
}

std::string SoapText(bool value) {
  return value ? "true" : "false";
}

// TextToInt64 gives an empty optional for text it cannot read, and that becomes an EConvertError
// quoting the text.
int64_t SoapTextToInt64(std::string_view text) {
  const auto v = TextToInt64(text);
  if (!v) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  }
  return *v;
}

uint64_t SoapTextToUInt64(std::string_view text) {
  const auto v = TextToUInt64(text);
  if (!v) {
    throw EConvertError("'" + std::string(text) + "' is not a valid unsigned integer value");
  }
  return *v;
}

double SoapTextToDouble(std::string_view text) {
  const auto v = TextToFloat(text);
  if (!v) {
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  }
  return *v;
}

std::string SoapText(Currency value) {
  return WithDotSeparator(CurrencyToStr(value));
}

bool SoapTextToBool(std::string_view text) {
  // White space is trimmed, and "1" or "0" or a case-insensitive "true" or "false" is accepted, so
  // " TRUE\n" reads as true. Anything else, such as "yes", throws and quotes the untrimmed text.
  const std::string_view t = TrimWhite(text);
  if (t == "1" || SameText(std::string(t), "true")) {
    return true;
  }
  if (t == "0" || SameText(std::string(t), "false")) {
    return false;
  }
  throw EConvertError("'" + std::string(text) + "' is not a valid Boolean value");
}

// The range check runs after the full 64-bit read. With min -128 and max 127, "200" reads as 200
// and then throws "'200' is out of range (-128 to 127)".
int64_t SoapTextToInt64(std::string_view text, int64_t min, int64_t max) {
  const int64_t v = SoapTextToInt64(text);
  if (v < min || v > max) {
    throw EConvertError("'" + std::string(text) + "' is out of range (" + std::to_string(min) +
                        " to " + std::to_string(max) + ")");
  }
  return v;
}

// Only an upper bound is taken; the message always shows 0 as the lower one.
uint64_t SoapTextToUInt64(std::string_view text, uint64_t max) {
  const uint64_t v = SoapTextToUInt64(text);
  if (v > max) {
    throw EConvertError("'" + std::string(text) + "' is out of range (0 to " + std::to_string(max) +
                        ")");
  }
  return v;
}

// The text is read as a double first; a value that XsdFitsFloat refuses throws instead of being
// narrowed.
float SoapTextToFloat(std::string_view text) {
  const double v = SoapTextToDouble(text);
  if (!XsdFitsFloat(v)) {
    throw EConvertError("'" + std::string(text) + "' is out of range for a float");
  }
  return static_cast<float>(v);
}

// Exact and Rounded are both accepted, so text with more digits than a currency holds is rounded
// rather than refused. NotANumber breaks out to the final throw.
Currency SoapTextToCurrency(std::string_view text) {
  Currency c;
  switch (ReadCurrencyText(text, c)) {
  case TCurrencyReading::Exact:
  case TCurrencyReading::Rounded: return c;
  case TCurrencyReading::OutOfRange:
    throw EConvertError("'" + std::string(text) + "' is beyond the currency range");
  case TCurrencyReading::NotANumber: break;
  }
  throw EConvertError("'" + std::string(text) + "' is not a valid decimal value");
}

// No fraction of a second and no time zone is written. For example, year 5, month 3 and day 7
// gives "0005-03-07" for xsdDate, and xsdTimeInstant joins date and time with 'T'.
std::string SoapDateTimeText(TDateTime value, TSoapDataType dataType) {
  if (!IsDateTimeKind(dataType)) {
    throw EConvertError(std::string(SoapDataTypeName(dataType)) + " is not a date or time kind");
  }
  const TDateTimeParts p = DecodeDateTime(value);
  char buf[40];
  switch (dataType) {
  case xsdDate: std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.Year, p.Month, p.Day); break;
  case xsdTime: std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.Hour, p.Minute, p.Second); break;
  default:
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                  p.Minute, p.Second);
    break;
  }
  return buf;
}

TDateTime SoapTextToDateTime(std::string_view text, TSoapDataType dataType) {
  if (!IsDateTimeKind(dataType)) {
    throw EConvertError(std::string(SoapDataTypeName(dataType)) + " is not a date or time kind");
  }
  // The kind's mapper, as AsDateTime reads the element's text; it takes the text trimmed.
  const std::optional<TXsdKind> kind = XsdKindOfCode(XSDTypeFromSoapType(dataType));
  try {
    return XsdMomentValue(TrimWhite(text), *kind);
  } catch (const EOleException& e) {
    ConvertError(e);
  }
}

std::string SoapBase64Text(const std::vector<uint8_t>& bytes) {
  return XsdBase64Text(bytes);
}

std::vector<uint8_t> SoapBase64Bytes(std::string_view text) {
  try {
    return XsdBase64Bytes(text);
  } catch (const EOleException& e) {
    ConvertError(e);
  }
}

// ---- the mapper cache ----

std::shared_ptr<ISoapTypeMapper> TSoapParameter::GetTypeMapper(TSoapDataType dataType) {
  // Each parameter caches one mapper and keeps it while the same kind is asked for. Asking for
  // another kind replaces it, so alternating kinds fetch a mapper from the processor each time.
  if (!TypeMapper || TypeMapperKind != dataType) {
    auto mapper = Processor->GetTypeMapper(XSDTypeFromSoapType(dataType), nullptr);
    TypeMapper = std::move(mapper);
    TypeMapperKind = dataType;
  }
  return TypeMapper;
}

// ---- typed writers ----

void TSoapInputParameter::SetAsInteger(int32_t value) {
  // std::to_string gives the same decimal text that SoapText gives for the 64-bit overloads.
  SetAsXML(Ascii16(std::to_string(value)));
}

void TSoapInputParameter::SetAsInteger(int64_t value) {
  SetAsXML(Ascii16(SoapText(value)));
}

void TSoapInputParameter::SetAsInteger(uint64_t value) {
  SetAsXML(Ascii16(SoapText(value)));
}

void TSoapInputParameter::SetAsFloat(double value) {
  SetAsXML(Ascii16(SoapText(value)));
}

void TSoapInputParameter::SetAsCurrency(Currency value) {
  SetAsXML(Ascii16(SoapText(value)));
}

void TSoapInputParameter::SetAsBoolean(bool value) {
  // The text is written directly, matching SoapText(bool).
  SetAsXML(value ? u"true" : u"false");
}

void TSoapInputParameter::SetAsDate(TDateTime value) {
  SetAsDateTimeEx(value, xsdDate);
}

void TSoapInputParameter::SetAsTime(TDateTime value) {
  SetAsDateTimeEx(value, xsdTime);
}

void TSoapInputParameter::SetAsDateTime(TDateTime value) {
  SetAsDateTimeEx(value, xsdTimeInstant);
}

void TSoapInputParameter::SetAsDateTimeEx(TDateTime value, TSoapDataType dataType) {
  const TWriteScope scope(*this);
  // A kind other than date, time or dateTime writes an empty value here instead of throwing as
  // SoapDateTimeText would.
  SetAsXML(IsDateTimeKind(dataType) ? Ascii16(SoapDateTimeText(value, dataType)) : u"");
}

void TSoapInputParameter::SetAsVariantEx(const Variant& value, TSoapDataType dataType) {
  const TWriteScope scope(*this);
  // Kinds with a typed writer are written by it and return; every other kind falls through to the
  // type mapper below.
  switch (dataType) {
  case xsdString: SetAsWideString(value.ToOleStr()); return;
  case xsdFloat:
  case xsdDouble: SetAsFloat(value.ToDouble()); return;
  case xsdDecimal: SetAsCurrency(value.ToCurrency()); return;
  case xsdByte:
  case xsdShort:
  case xsdInteger:
  case xsdUnsignedByte:
  case xsdUnsignedShort: SetAsInteger(value.ToInteger()); return;
  // The 64-bit kinds and unsignedInt hold values a 32-bit integer cannot; they are written
  // from a 64-bit one so such values are sent instead of refused.
  case xsdLong:
  case xsdUnsignedInt: SetAsInteger(value.ToInt64()); return;
  // A varUInt64 variant is written from its own string, so values above the int64 range keep their
  // digits. Any other variant goes through ToInt64.
  case xsdUnsignedLong:
    if (value.VarType() == varUInt64) {
      SetAsXML(Ascii16(value.ToString()));
    } else {
      SetAsInteger(value.ToInt64());
    }
    return;
  default: break;
  }
  // A varString variant is handed to the mapper as an OLE string variant.
  const Variant v = value.VarType() == varString ? Variant(value.ToOleStr()) : value;
  auto mapper = GetTypeMapper(dataType);
  ISoapSerializer& s = StartElement();
  // Under literal use the serializer is wrapped in a TLiteralSerializer. In both branches the
  // element is opened before the write and closed after it.
  if (Processor->CallOptions().Use == TSoapUse::Literal) {
    soapelement::TLiteralSerializer literal(s);
    mapper->write(literal, u"", 4, 0, v);
  } else {
    mapper->write(s, u"", 4, 0, v);
  }
  s.endElement();
}

void TSoapInputParameter::SetAsVariant(const Variant& value) {
  const TWriteScope scope(*this);
  // The kind is chosen from the variant's own type and then written as SetAsVariantEx writes it.
  SetAsVariantEx(value, SoapTypeFromVariant(value));
}

// ---- typed readers ----

int32_t TSoapOutputParameter::AsInteger() const {
  const std::string text = AsString();
  const auto v = TextToInt64(text);
  // The 64-bit read is narrowed only after a range check. "3000000000" reads, but it exceeds
  // INT32_MAX and throws the same message as unreadable text.
  if (!v || *v < INT32_MIN || *v > INT32_MAX) {
    NotAnInteger(text);
  }
  return static_cast<int32_t>(*v);
}

int64_t TSoapOutputParameter::AsInt64() const {
  const std::string text = AsString();
  const auto v = TextToInt64(text);
  if (!v) {
    NotAnInteger(text);
  }
  return *v;
}

bool TSoapOutputParameter::AsBoolean() const {
  // Only a case-insensitive "true" gives true. "1" and any other text give false without throwing,
  // unlike SoapTextToBool.
  return SameText(AsString(), "true");
}

double TSoapOutputParameter::AsFloat() {
  return InternalAsVariant(xsdDouble).ToDouble();
}

Currency TSoapOutputParameter::AsCurrency() {
  const Variant v = InternalAsVariant(xsdDecimal);
  if (v.VarType() == varDouble) {
    // The mapper keeps more digits than a currency holds as a double; converting that double
    // would bend large amounts in their last places, so the text is read again, digit by digit.
    // Past the currency range the text's own conversion refuses it; the double might round
    // back into range.
    return Variant(AsString()).ToCurrency();
  }
  return v.ToCurrency();
}

TDateTime TSoapOutputParameter::AsDateTime(TSoapDataType dataType) {
  return InternalAsVariant(dataType).ToDate();
}

TDateTime TSoapOutputParameter::AsDateTime() {
  // The kind is guessed from the text. A 'T' anywhere means dateTime; at least 10 characters with
  // '-' at indexes 4 and 7 (as in "0005-03-07") means date; anything else is read as a time.
  const std::string text(TrimWhite(AsString()));
  TSoapDataType kind = xsdTime;
  if (text.find('T') != std::string::npos) {
    kind = xsdTimeInstant;
  } else if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
    kind = xsdDate;
  }
  return AsDateTime(kind);
}

Variant TSoapOutputParameter::InternalAsVariant(TSoapDataType dataType) {
  // The parameter is checked by name before its element is read through the cached mapper of the
  // requested kind.
  CheckParameter(Name);
  auto mapper = GetTypeMapper(dataType);
  return mapper->read(Element, u"", 4, 0);
}

} // namespace narvo

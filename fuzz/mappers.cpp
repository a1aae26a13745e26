// Every type mapper's round trip: a value the input describes, written by the mapper into a
// real request, parsed back and read by the same mapper, must come back equal. A value the
// mapper refuses must be refused with our error, never written damaged.
#include "FuzzSupport.h"

#include "platform/Exception.h"
#include "platform/Strings.h"
#include "toolkit/Dom.h"
#include "toolkit/Toolkit.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>

using namespace narvo;

namespace {

// The toolkit's type codes with a mapper (see TypeMappers.h).
constexpr int32_t kCodes[] = {2,  3,  4,  5,  8,  26, 27, 28, 29, 32,
                              33, 34, 35, 37, 40, 41, 1,  46, 47, 12};

std::u16string MakeText(FuzzedDataProvider& in) {
  std::u16string text;
  // Draws a length from 0 to 64, then adds one code point per step until that length is reached or
  // the input runs out, so the text can be shorter than drawn.
  const size_t length = in.ConsumeIntegralInRange<size_t>(0, 64);
  for (size_t i = 0; i < length && in.remaining_bytes() > 0; ++i) {
    char32_t c = in.ConsumeIntegralInRange<char32_t>(0, 0x10FFFF);
    if (in.ConsumeBool()) {
      c %= 0x80; // mostly plain text, markup characters included
    }
    // A surrogate value is moved down into 0xD000 to 0xD7FF, so every character added is a whole
    // code point.
    if (c >= 0xD800 && c <= 0xDFFF) {
      c -= 0x800; // a whole code point; unpaired surrogates are refused before XML is written
    }
    // Code points above the BMP become a surrogate pair: 0x1F600 gives 0xF600 after subtracting
    // 0x10000, then high 0xD800 + 0x3D = 0xD83D and low 0xDC00 + 0x200 = 0xDE00.
    if (c >= 0x10000) {
      text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      text += static_cast<char16_t>(c);
    }
  }
  return text;
}

TDateTime MakeDate(FuzzedDataProvider& in) {
  const int year = in.ConsumeIntegralInRange(1, 9999);
  const int month = in.ConsumeIntegralInRange(1, 12);
  // The day is drawn from 1 up to DaysInMonth for the year and month just drawn.
  return EncodeDate(year, month, in.ConsumeIntegralInRange(1, DaysInMonth(year, month)));
}

TDateTime MakeTime(FuzzedDataProvider& in) {
  // Each part is drawn within its clock range, down to whole milliseconds.
  return EncodeTime(in.ConsumeIntegralInRange(0, 23), in.ConsumeIntegralInRange(0, 59),
                    in.ConsumeIntegralInRange(0, 59), in.ConsumeIntegralInRange(0, 999));
}

// A value of the kind the code stands for; for anyType and custom, of any kind with a mapper.
Variant MakeValue(int32_t code, FuzzedDataProvider& in) {
  switch (code) {
  case 2: return Variant(in.ConsumeBool());
  case 3: return Variant::Single(in.ConsumeFloatingPoint<float>());
  case 4: return Variant(in.ConsumeFloatingPoint<double>());
  case 5: return Variant(Currency::FromScaled(in.ConsumeIntegral<int64_t>()));
  case 8: return Variant::ByteArray(in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 256)));
  case 26: return Variant(in.ConsumeIntegral<int64_t>());
  case 27: return Variant(in.ConsumeIntegral<int32_t>());
  case 28: return Variant::Smallint(in.ConsumeIntegral<int16_t>());
  case 29: return Variant::ShortInt(in.ConsumeIntegral<int8_t>());
  case 32: return Variant::UInt64(in.ConsumeIntegral<uint64_t>());
  case 33: return Variant::LongWord(in.ConsumeIntegral<uint32_t>());
  case 34: return Variant::Word(in.ConsumeIntegral<uint16_t>());
  case 35: return Variant::Byte(in.ConsumeIntegral<uint8_t>());
  case 37: {
    const TDateTime date = MakeDate(in);
    const TDateTime time = MakeTime(in);
    // A negative date moves further from zero by the time, so the fraction still carries the time
    // of day: -2.0 with 0.25 gives -2.25.
    return Variant::Date(date < 0 ? date - time : date + time);
  }
  case 40: return Variant::Date(MakeDate(in));
  case 41: return Variant::Date(MakeTime(in));
  case 1:
  case 46:
    // Codes 1 and 46 give either an array of 0 to 8 strings or a single string.
    if (in.ConsumeBool()) {
      std::vector<Variant> items(in.ConsumeIntegralInRange(0, 8));
      for (Variant& item : items) {
        item = Variant(MakeText(in));
      }
      return Variant::Array(varOleStr, std::move(items));
    }
    return Variant(MakeText(in));
  // Only 47 and 12 reach this branch. Picking either of them again gives Null instead of
  // recursing, so the recursion goes at most one level deep.
  default: {
    const int32_t kind = in.PickValueInArray(kCodes);
    return kind == 47 || kind == 12 ? Variant::Null() : MakeValue(kind, in);
  }
  }
}

// Stricter than ==. Two NaNs count as equal, and +0 and -0 differ by sign bit. Dates match within
// 2e-9 days, about 0.17 ms, which is below MakeTime's 1 ms step.
bool Same(const Variant& a, const Variant& b) {
  if (a.VarType() != b.VarType()) {
    return false;
  }
  switch (a.VarType()) {
  case varSingle:
  case varDouble:
    if (std::isnan(a.ToDouble())) {
      return std::isnan(b.ToDouble());
    }
    return a == b && std::signbit(a.ToDouble()) == std::signbit(b.ToDouble());
  case varDate: return std::abs(a.ToDouble() - b.ToDouble()) < 2e-9;
  default: return a == b;
  }
}

// Gives the kind number, plus the text for scalars. A failed conversion is swallowed, so building
// a failure message never throws.
std::string Show(const Variant& v) {
  std::string text = "kind " + std::to_string(v.VarType());
  try {
    if (!v.IsArray() && !v.IsObject()) {
      text += " \"" + v.ToString() + "\"";
    }
  } catch (const Exception&) {
  }
  return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The factory is built once per process and shared by every run.
  static const auto factory = CreateSoapTypeMapperFactory();
  FuzzedDataProvider in(data, size);
  // One draw picks the code, and both the value and the mapper follow it.
  const int32_t code = in.PickValueInArray(kCodes);
  Variant value;
  try {
    value = MakeValue(code, in);
  } catch (const EConvertError&) {
    return 0; // no such date
  }
  const auto mapper = factory->getMapper(code, nullptr);

  auto stream = std::make_shared<TByteStream>();
  auto serializer = CreateSoapSerializer();
  serializer->Init(Variant::Unknown(stream));
  serializer->startEnvelope(u"", u"STANDARD", u"");
  serializer->startBody(u"");
  serializer->startElement(u"Call", u"http://tempuri.org/message/", u"", u"");
  serializer->startElement(u"v", u"", u"", u"");
  try {
    mapper->write(*serializer, u"", 4, 0, value);
  } catch (const EOleException&) {
    return 0; // a value the kind cannot carry, refused
  }
  serializer->endElement();
  serializer->endElement();
  serializer->endBody();
  serializer->endEnvelope();

  // Built only after a successful write. It opens every failure message below, and the written
  // request is appended after it.
  const std::string context = "type " + std::to_string(code) + ", " + Show(value) + ":\n";
  auto doc = std::make_shared<TDomDocument>();
  fuzz::Check(doc->Doc.load_buffer(stream->Data.data(), stream->Data.size(),
                                   pugi::parse_default | pugi::parse_ws_pcdata_single),
              context + "the request is not well-formed\n" + stream->Data);
  const pugi::xml_node v = doc->Doc.document_element().first_child().first_child().first_child();
  fuzz::Check(std::string_view(v.name()) == "v", context + "no value element\n" + stream->Data);
  Variant back;
  try {
    // Unlike a write refusal, any failure to read back what was written counts as a finding.
    back = mapper->read(std::make_shared<TDomElement>(doc, v), u"", 4, 0);
  } catch (const Exception& e) {
    fuzz::Broken(context + "what was written does not read: " + e.what() + "\n" + stream->Data);
  }
  fuzz::Check(Same(back, value), context + "reads back as " + Show(back) + "\n" + stream->Data);
  return 0;
}

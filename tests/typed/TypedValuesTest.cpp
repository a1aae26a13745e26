// Typed inputs and outputs of a call, against a real HTTP server on loopback: the text each
// writer puts on the wire, what each reader makes of a response, and the mapper cache.
#include "LoopbackServer.h"

#include "runtime/uSoapProcessor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>

using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::LoopbackServer;
using narvo::test::RpcResponse;

namespace {

// A fixed moment, 2001-07-04 13:05:09 with zero milliseconds. The write cases expect its date and
// time text, and the reader test compares the whole-day part of it with what a response parses to.
TDateTime July4() {
  return EncodeDateTime(TDateTimeParts{2001, 7, 4, 13, 5, 9, 0});
}

// One parameter write: a label for failure messages, the setter applied to a fresh input
// parameter, and the text the request body must contain. Element may be only the tail of an
// element, starting at xsi:type, where the attributes before it are not pinned.
struct WriteCase {
  const char* What;
  std::function<void(TSoapInputParameter&)> Write;
  std::string Element; // as it must appear in the request, with the parameter named p
};

// The request body, after writing each case as one parameter named p.
std::string RequestOf(const std::function<void(TSoapCallProcessor&)>& inputs) {
  // The server answers with one canned Echo response, so EndMethod makes a real round trip and the
  // request it sent can be read back. The inputs callback runs between BeginMethod and EndMethod,
  // so every parameter it adds is in that request.
  LoopbackServer server;
  CannedResponse r;
  r.Body = RpcResponse("Echo", "<Result>ok</Result>");
  server.Respond(r);
  TSoapCallProcessor proc(server.Url());
  proc.BeginMethod("Echo", "");
  inputs(proc);
  proc.EndMethod();
  return server.LastRequest().Body;
}

// Shared by the plain test and the comma-locale test, so both expect the same text. 0.1 goes out
// with 18 significant digits, enough to read back the same double, while 2.5 stays short. Very
// large and very small magnitudes use an exponent with an uppercase E, as 2^-20 gives
// 9.5367431640625E-07. Currency counts ten-thousandths: Currency{125000} is 12.5, {30000} is 3
// with no point, and {-1} is -0.0001.
std::vector<WriteCase> NumberCases() {
  return {
      {"float 0.1", [](auto& p) { p.SetAsFloat(0.1); }, "<p>0.100000000000000006</p>"},
      {"float 2.5", [](auto& p) { p.SetAsFloat(2.5); }, "<p>2.5</p>"},
      {"float 1e20", [](auto& p) { p.SetAsFloat(1e20); }, "<p>1E20</p>"},
      {"float 2^-20", [](auto& p) { p.SetAsFloat(std::ldexp(1.0, -20)); },
       "<p>9.5367431640625E-07</p>"},
      {"float -1234.5", [](auto& p) { p.SetAsFloat(-1234.5); }, "<p>-1234.5</p>"},
      {"currency 12.5", [](auto& p) { p.SetAsCurrency(Currency{125000}); }, "<p>12.5</p>"},
      {"currency 3", [](auto& p) { p.SetAsCurrency(Currency{30000}); }, "<p>3</p>"},
      {"currency -0.0001", [](auto& p) { p.SetAsCurrency(Currency{-1}); }, "<p>-0.0001</p>"},
      {"variant double", [](auto& p) { p.SetAsVariant(Variant(0.5)); }, "<p>0.5</p>"},
      {"variant currency", [](auto& p) { p.SetAsVariant(Variant(Currency{1234567})); },
       "<p>123.4567</p>"},
  };
}

// All cases go into one request, each as a parameter named p. Because every element has the same
// name, only the order of the matches ties a found element to its case.
void ExpectWritten(const std::vector<WriteCase>& cases) {
  const std::string body = RequestOf([&](TSoapCallProcessor& proc) {
    for (const auto& c : cases) {
      c.Write(proc.AddInputParam("p"));
    }
  });
  // Each case's element follows the previous one's.
  size_t at = 0;
  for (const auto& c : cases) {
    const size_t found = body.find(c.Element, at);
    if (found == std::string::npos) {
      ADD_FAILURE() << c.What << ": " << c.Element << " not found in order in\n" << body;
      // at stays at the last match, so the cases after a miss are still searched and reported.
      continue;
    }
    at = found + c.Element.size();
  }
}

} // namespace

// Integers keep their full value at both 64-bit ends. The time case adds 0.4 s to d, and that
// fraction does not show in the text, which is written to whole seconds. Some kinds write an empty
// element: a date-time sent as the string kind, an empty variant and a null variant.
TEST(TypedWriters, TextOnTheWire) {
  const TDateTime d = July4();
  ExpectWritten({
      {"integer -5", [](auto& p) { p.SetAsInteger(-5); }, "<p>-5</p>"},
      {"int64 min", [](auto& p) { p.SetAsInteger(std::numeric_limits<int64_t>::min()); },
       "<p>-9223372036854775808</p>"},
      // Every integer type a caller may write compiles and keeps its value.
      {"long long literal", [](auto& p) { p.SetAsInteger(9000000000LL); }, "<p>9000000000</p>"},
      {"unsigned 64-bit max", [](auto& p) { p.SetAsInteger(std::numeric_limits<uint64_t>::max()); },
       "<p>18446744073709551615</p>"},
      {"unsigned long long", [](auto& p) { p.SetAsInteger(18000000000000000000ULL); },
       "<p>18000000000000000000</p>"},
      {"unsigned int", [](auto& p) { p.SetAsInteger(4000000000U); }, "<p>4000000000</p>"},
      {"short", [](auto& p) { p.SetAsInteger(static_cast<short>(-300)); }, "<p>-300</p>"},
      {"size_t", [](auto& p) { p.SetAsInteger(sizeof(int)); }, "<p>4</p>"},
      {"boolean false", [](auto& p) { p.SetAsBoolean(false); }, "<p>false</p>"},
      {"boolean true", [](auto& p) { p.SetAsBoolean(true); }, "<p>true</p>"},
      {"date", [d](auto& p) { p.SetAsDate(d); }, "<p>2001-07-04</p>"},
      {"time", [d](auto& p) { p.SetAsTime(d + 0.4 / 86400); }, "<p>13:05:09</p>"},
      {"date-time", [d](auto& p) { p.SetAsDateTime(d); }, "<p>2001-07-04T13:05:09</p>"},
      {"date-time as string kind", [d](auto& p) { p.SetAsDateTimeEx(d, xsdString); }, "<p></p>"},
      {"text 42 as integer", [](auto& p) { p.SetAsVariantEx(Variant(u"42"), xsdInteger); },
       "<p>42</p>"},
      {"empty variant", [](auto& p) { p.SetAsVariant(Variant()); }, "<p></p>"},
      {"null variant", [](auto& p) { p.SetAsVariant(Variant::Null()); }, "<p></p>"},
      // A Boolean variant is text, not the "true" SetAsBoolean writes.
      {"boolean variant", [](auto& p) { p.SetAsVariant(Variant(true)); }, "<p>True</p>"},
      {"text with markup", [](auto& p) { p.SetAsVariant(Variant("a<b")); }, "<p>a&lt;b</p>"},
      {"byte variant", [](auto& p) { p.SetAsVariant(Variant::Byte(200)); }, "<p>200</p>"},
      {"long beyond 32 bits",
       [](auto& p) { p.SetAsVariantEx(Variant(int64_t{5000000000}), xsdLong); },
       "<p>5000000000</p>"},
      {"unsignedInt beyond 31 bits",
       [](auto& p) { p.SetAsVariantEx(Variant::LongWord(4000000000u), xsdUnsignedInt); },
       "<p>4000000000</p>"},
      {"float kind", [](auto& p) { p.SetAsVariantEx(Variant(u"1.5"), xsdFloat); }, "<p>1.5</p>"},
      // Kinds the runtime cannot express as text go to the toolkit's mappers, typed.
      {"date-time variant", [d](auto& p) { p.SetAsVariant(Variant::Date(d)); },
       "<p xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
       "xsi:type=\"xsd:dateTime\">2001-07-04T13:05:09</p>"},
      {"boolean kind", [](auto& p) { p.SetAsVariantEx(Variant(u"true"), xsdBoolean); },
       "xsi:type=\"xsd:boolean\">true</p>"},
      {"date kind", [d](auto& p) { p.SetAsVariantEx(Variant::Date(d), xsdDate); },
       "xsi:type=\"xsd:date\">2001-07-04</p>"},
      {"byte array",
       [](auto& p) {
         // The three bytes 1, 2, 3 encode to base64 as AQID.
         p.SetAsVariant(Variant::ByteArray({1, 2, 3}));
       },
       "xsi:type=\"xsd:base64Binary\">AQID</p>"},
      {"array of integers",
       [](auto& p) {
         // Two int32 items give arrayType xsd:int[2]: the count in brackets is the number of
         // items, and each item carries its own xsi:type.
         p.SetAsVariant(Variant::Array(varInteger, {Variant(int32_t{1}), Variant(int32_t{2})}));
       },
       "SOAP-ENC:arrayType=\"xsd:int[2]\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
       "xsi:type=\"SOAP-ENC:Array\"><item "
       "xsi:type=\"xsd:int\">1</item><item xsi:type=\"xsd:int\">2</item></p>"},
  });
  // The number cases go in a second request of their own, after the cases above.
  ExpectWritten(NumberCases());
}

TEST(TypedWriters, NumbersAreTheSameUnderACommaLocale) {
  // A null locale argument queries the current locale without changing it. The name is copied
  // because the next setlocale call may overwrite the string it points to.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/setup.sh generates it)";
  }
  // Makes sure the decimal point really is a comma, so the cases below test what the name says.
  ASSERT_STREQ(",", std::localeconv()->decimal_point);
  ExpectWritten(NumberCases());
  // Restores the previous locale, so later tests in the same process are not run under the German
  // one.
  std::setlocale(LC_ALL, saved.c_str());
}

// Every setter below throws while the parameter is being added. EndMethod is never called, so
// nothing reaches the server.
TEST(TypedWriters, ConversionErrorsOfVariants) {
  LoopbackServer server;
  TSoapCallProcessor proc(server.Url());
  proc.BeginMethod("Echo", "");
  // A 32-bit kind given a value outside the 32-bit range.
  EXPECT_THROW(proc.AddInputParam("p").SetAsVariantEx(Variant(int64_t{5000000000}), xsdInteger),
               EVariantOverflowError);
  EXPECT_THROW(proc.AddInputParam("p").SetAsVariantEx(Variant(u"abc"), xsdDouble),
               EVariantTypeCastError);
  EXPECT_THROW(proc.AddInputParam("p").SetAsVariantEx(Variant(u"abc"), xsdDecimal),
               EVariantTypeCastError);
  // A mapper's refusal is the toolkit's error.
  EXPECT_THROW(proc.AddInputParam("p").SetAsVariantEx(Variant(u"abc"), xsdTimeInstant),
               EOleException);
  EXPECT_EQ(0u, server.RequestCount());
}

TEST(TypedReaders, ValuesFromTheResponse) {
  LoopbackServer server;
  CannedResponse r;
  // Each child element is an output parameter read by name below. Some hold text a reader must
  // refuse: "12abc", and "3000000000" read as a 32-bit integer.
  r.Body = RpcResponse("Get", "<Result>-42</Result><big>-9223372036854775808</big>"
                              "<t>TRUE</t><one>1</one><empty/><f> 2.5 </f><inf>-INF</inf>"
                              "<c>12.5</c><d>2001-07-04</d><tm>13:05:09</tm>"
                              "<dt>2001-07-04T13:05:09.5Z</dt><bad>12abc</bad>"
                              "<huge>3000000000</huge>");
  server.Respond(r);
  TSoapCallProcessor proc(server.Url());
  proc.BeginMethod("Get", "");
  proc.EndMethod();
  EXPECT_EQ(-42, proc.GetResult().AsInteger());
  EXPECT_EQ(std::numeric_limits<int64_t>::min(), proc.GetOutputParam("big").AsInt64());
  EXPECT_EQ(3000000000, proc.GetOutputParam("huge").AsInt64());
  // "TRUE" reads as true whatever its case. Yet "1" reads as false, and so does an empty element.
  EXPECT_TRUE(proc.GetOutputParam("t").AsBoolean());
  EXPECT_FALSE(proc.GetOutputParam("one").AsBoolean());
  EXPECT_FALSE(proc.GetOutputParam("empty").AsBoolean());
  // The spaces around 2.5 are tolerated.
  EXPECT_EQ(2.5, proc.GetOutputParam("f").AsFloat());
  EXPECT_EQ(-std::numeric_limits<double>::infinity(), proc.GetOutputParam("inf").AsFloat());
  EXPECT_EQ(Currency{125000}, proc.GetOutputParam("c").AsCurrency());
  const TDateTime d = July4();
  // A date-only text gives the whole day, which is why d is truncated to drop 13:05:09. This holds
  // both with the kind named and by default.
  EXPECT_EQ(std::trunc(d), proc.GetOutputParam("d").AsDateTime(xsdDate));
  EXPECT_EQ(std::trunc(d), proc.GetOutputParam("d").AsDateTime());
  EXPECT_EQ(EncodeTime(13, 5, 9, 0), proc.GetOutputParam("tm").AsDateTime());
  // The .5 s fraction becomes 500 ms, and the trailing Z is accepted.
  EXPECT_EQ(EncodeDateTime(TDateTimeParts{2001, 7, 4, 13, 5, 9, 500}),
            proc.GetOutputParam("dt").AsDateTime());
  // Reading with no kind gives the same value as reading as xsdTimeInstant.
  EXPECT_EQ(proc.GetOutputParam("dt").AsDateTime(xsdTimeInstant),
            proc.GetOutputParam("dt").AsDateTime());

  // The same bad text fails differently by reader. The integer reader raises EConvertError, while
  // the float reader's failure comes from the toolkit as EOleException.
  EXPECT_THROW(proc.GetOutputParam("bad").AsInteger(), EConvertError);
  EXPECT_THROW(proc.GetOutputParam("huge").AsInteger(), EConvertError);
  EXPECT_THROW(proc.GetOutputParam("bad").AsFloat(), EOleException);
  // Date-only text is refused when read as a date-time instant.
  EXPECT_THROW(proc.GetOutputParam("d").AsDateTime(xsdTimeInstant), EOleException);
  EXPECT_THROW(proc.GetOutputParam("missing").AsFloat(), Exception);
  // The mapper reads any kind when asked by name.
  EXPECT_TRUE(proc.GetOutputParam("huge").InternalAsVariant(xsdUnsignedInt) ==
              Variant::LongWord(3000000000u));
}

// An input parameter keeps one mapper, together with its kind. It is replaced only when a
// different mapper kind is asked for.
TEST(MapperCache, OneMapperPerRunOfAKind) {
  LoopbackServer server;
  TSoapCallProcessor proc(server.Url());
  proc.BeginMethod("Echo", "");
  TSoapInputParameter& in = proc.AddInputParam("p");
  in.SetAsVariantEx(Variant(true), xsdBoolean);
  const auto first = in.TypeMapper;
  ASSERT_TRUE(first);
  EXPECT_EQ(xsdBoolean, in.TypeMapperKind);
  // Changing the kind from boolean to timeInstant replaces the cached mapper.
  in.SetAsVariantEx(Variant::Date(1.0), xsdTimeInstant);
  const auto second = in.TypeMapper;
  EXPECT_NE(first, second);
  EXPECT_EQ(xsdTimeInstant, in.TypeMapperKind);
  // Asking for the same kind again reuses the mapper; the value written makes no difference.
  in.SetAsVariantEx(Variant::Date(2.0), xsdTimeInstant);
  EXPECT_EQ(second, in.TypeMapper);
  // Text kinds leave the cache alone.
  in.SetAsVariantEx(Variant(1.5), xsdDouble);
  EXPECT_EQ(second, in.TypeMapper);

  // GetTypeMapper hands out a mapper for the kind asked for. Asking twice for xsdDate gives the
  // same one, and it differs from the one for xsdDouble.
  EXPECT_NE(in.GetTypeMapper(xsdDouble), second);
  const auto date = in.GetTypeMapper(xsdDate);
  EXPECT_EQ(date, in.GetTypeMapper(xsdDate));
  EXPECT_NE(date, in.GetTypeMapper(xsdDouble));
}

// An output parameter caches its own mapper, separately from the input parameter's boolean mapper.
TEST(MapperCache, ReaderKeepsItsOwn) {
  LoopbackServer server;
  CannedResponse r;
  r.Body = RpcResponse("Get", "<Result>1.5</Result>");
  server.Respond(r);
  TSoapCallProcessor proc(server.Url());
  proc.BeginMethod("Get", "");
  proc.AddInputParam("p").SetAsVariantEx(Variant(true), xsdBoolean);
  proc.EndMethod();
  TSoapOutputParameter& out = proc.GetResult();
  // The first AsFloat sets the mapper, and the second AsFloat reuses it.
  out.AsFloat();
  const auto dbl = out.TypeMapper;
  out.AsFloat();
  EXPECT_EQ(dbl, out.TypeMapper);
  // AsCurrency reads through the decimal kind, so it replaces the double mapper.
  out.AsCurrency();
  EXPECT_NE(dbl, out.TypeMapper);
  EXPECT_EQ(xsdDecimal, out.TypeMapperKind);
  // The reader's changes leave the input side's boolean kind untouched.
  EXPECT_EQ(xsdBoolean, proc.AddInputParam("p").TypeMapperKind);
}

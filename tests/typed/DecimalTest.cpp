// Decimal text into currency: read digit by digit, exact across the whole currency range and
// rounded half to even past the fourth fraction digit, by every reader of decimal text.
#include "LoopbackServer.h"
#include "MapperTestUtil.h"

#include "runtime/uSoapProcessor.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace narvo;

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

using R = TCurrencyReading;

struct TDecimalCase {
  const char* Text;
  R Reading;
  int64_t Scaled; // the currency's value times 10,000, for Exact and Rounded
};

const TDecimalCase kCases[] = {
    // Amounts a double cannot hold to the last place.
    {"489822618649858.9636", R::Exact, 4898226186498589636},
    {"-489822618649858.9636", R::Exact, -4898226186498589636},
    {"900000000000000.0001", R::Exact, 9000000000000000001},
    // The ends of the range, and one step past them.
    {"922337203685477.5807", R::Exact, kMax},
    {"-922337203685477.5808", R::Exact, kMin},
    {"922337203685477.5808", R::OutOfRange, 0},
    {"-922337203685477.5809", R::OutOfRange, 0},
    {"99999999999999999999999999", R::OutOfRange, 0},
    // Rounding past the fourth fraction digit: half to even.
    {"922337203685477.58074", R::Rounded, kMax},
    {"922337203685477.58075", R::OutOfRange, 0},  // ...5807 is odd: up, past the end
    {"-922337203685477.58085", R::Rounded, kMin}, // ...5808 is even: stays
    {"0.00005", R::Rounded, 0},
    {"0.00015", R::Rounded, 2},
    {"0.00025", R::Rounded, 2},
    {"0.000250000000000000000001", R::Rounded, 3},
    {"-0.00015", R::Rounded, -2},
    {"123456789012345.67891", R::Rounded, 1234567890123456789},
    {"0.0000999", R::Rounded, 1},
    // Forms that are exact however long.
    {"000000000000000000000000001.5", R::Exact, 15000},
    {"1.5000000000000000000000000", R::Exact, 15000},
    {" +7 ", R::Exact, 70000},
    {".5", R::Exact, 5000},
    {"5.", R::Exact, 50000},
    {"-0", R::Exact, 0},
    // Exponents move the point without a double.
    {"1.23456E2", R::Exact, 1234560},
    {"4898226186498589636e-4", R::Exact, 4898226186498589636},
    {"1e-5", R::Rounded, 0},
    {"0e999999999999999999", R::Exact, 0},
    {"1e19", R::OutOfRange, 0},
    // Not numbers.
    {"", R::NotANumber, 0},
    {".", R::NotANumber, 0},
    {"1.2.3", R::NotANumber, 0},
    {"--1", R::NotANumber, 0},
    {"1e", R::NotANumber, 0},
    {"12,5", R::NotANumber, 0},
    {"INF", R::NotANumber, 0},
    {"0x10", R::NotANumber, 0},
};

// Decimal text as xsd:decimal writes it: no exponent.
bool IsXsdDecimal(const std::string& text) {
  return text.find_first_of("eEIx") == std::string::npos;
}

} // namespace

TEST(DecimalToCurrency, TextReadsDigitByDigit) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Text);
    Currency got{-99};
    EXPECT_EQ(ReadCurrencyText(c.Text, got), c.Reading);
    const Variant text{std::string(c.Text)};
    switch (c.Reading) {
    case R::Exact:
    case R::Rounded:
      EXPECT_EQ(got.Value, c.Scaled);
      EXPECT_EQ(TextToCurrency(c.Text), Currency{c.Scaled});
      EXPECT_EQ(text.ToCurrency().Value, c.Scaled);
      EXPECT_TRUE(text.ChangeType(varCurrency) == Variant(Currency{c.Scaled}));
      break;
    case R::OutOfRange:
      EXPECT_EQ(TextToCurrency(c.Text), std::nullopt);
      EXPECT_THROW(text.ToCurrency(), EVariantOverflowError);
      break;
    case R::NotANumber:
      EXPECT_EQ(TextToCurrency(c.Text), std::nullopt);
      EXPECT_THROW(text.ToCurrency(), EVariantTypeCastError);
      break;
    }
  }
}

TEST(DecimalToCurrency, TheDecimalMapperKeepsEveryDigit) {
  for (const auto& c : kCases) {
    if (!IsXsdDecimal(c.Text) || c.Reading == R::NotANumber) {
      continue;
    }
    SCOPED_TRACE(c.Text);
    const Variant got = test::MapperRead(5, std::string("<v>") + c.Text + "</v>");
    if (c.Reading == R::Exact) {
      EXPECT_TRUE(got == Variant(Currency{c.Scaled})) << VarTypeName(got.VarType());
    } else {
      // Digits a currency would drop: the nearest double, as documented.
      EXPECT_EQ(got.VarType(), varDouble);
    }
  }
  // Items of a decimal array are currencies, each read from its text.
  const Variant items =
      test::MapperRead(47, "<v xmlns:e='http://schemas.xmlsoap.org/soap/encoding/' "
                           "xmlns:s='http://www.w3.org/2001/XMLSchema' e:arrayType='s:decimal[4]'>"
                           "<i>489822618649858.9636</i><i>922337203685477.58074</i><i>0.00015</i>"
                           "<i>-922337203685477.5808</i></v>");
  ASSERT_TRUE(items == Variant::Array(varCurrency, {Variant(Currency{4898226186498589636}),
                                                    Variant(Currency{kMax}), Variant(Currency{2}),
                                                    Variant(Currency{kMin})}))
      << VarTypeName(items.VarType());
  EXPECT_THROW(test::MapperRead(47, "<v xmlns:e='http://schemas.xmlsoap.org/soap/encoding/' "
                                    "xmlns:s='http://www.w3.org/2001/XMLSchema' "
                                    "e:arrayType='s:decimal[1]'><i>922337203685477.5808</i></v>"),
               EOleException);
}

TEST(DecimalToCurrency, AsCurrencyOfAResponseIsExact) {
  std::string outputs;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    outputs += "<c" + std::to_string(i) + ">" + kCases[i].Text + "</c" + std::to_string(i) + ">";
  }
  test::LoopbackServer server;
  test::CannedResponse r;
  r.Body = test::RpcResponse("Get", "<Result>489822618649858.9636</Result>" + outputs);
  server.Respond(r);
  TSoapCallProcessor proc(server.Url());
  proc.BeginMethod("Get", "");
  proc.EndMethod();
  EXPECT_EQ(proc.GetResult().AsCurrency(), Currency{4898226186498589636});
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const TDecimalCase& c = kCases[i];
    if (!IsXsdDecimal(c.Text)) {
      continue;
    }
    SCOPED_TRACE(c.Text);
    TSoapOutputParameter& out = proc.GetOutputParam("c" + std::to_string(i));
    switch (c.Reading) {
    case R::Exact:
    case R::Rounded: EXPECT_EQ(out.AsCurrency().Value, c.Scaled); break;
    case R::OutOfRange: EXPECT_THROW(out.AsCurrency(), EVariantOverflowError); break;
    case R::NotANumber: EXPECT_THROW(out.AsCurrency(), EOleException); break;
    }
  }
}

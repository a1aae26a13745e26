// Numbering an operation's parts for the call: callIndex and parameterOrder from the
// operation's parameterOrder attribute and each part's direction, apart from any document.
#include "toolkit/wsdlreader/CallIndex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace narvo::wsdlreader {
namespace {

// The IsInput values used here for an input part, an output-only part and an in-out part.
constexpr int32_t In = -1, Out = 0, InOut = 1;

// For CallIndex, -1 marks the return value. For ParameterOrder, -1 marks a part the attribute does
// not list.
struct TPartCase {
  const char* Name;
  int32_t IsInput;
  int32_t CallIndex;      // expected
  int32_t ParameterOrder; // expected
};

struct TCase {
  const char* What;
  // std::nullopt means the attribute is absent. An empty string means it is present but lists
  // nothing. The two differ: without the attribute a second output-only part gets a call index,
  // but with an empty list it is another return value.
  std::optional<std::string_view> ParameterOrder;
  std::vector<TPartCase> Parts; // in mapper order: inputs, then output-only parts
};

// In "Ghost A Phantom B", ParameterOrder counts every listed name, so A gets 1 and B gets 3.
// CallIndex counts only the names that match a part, so A gets 0 and B gets 1.
const TCase kCases[] = {
    {"Echo: the listed parts take their places, the unlisted output is the return value",
     "Text Count",
     {{"Text", In, 0, 0}, {"Result", Out, -1, -1}, {"Count", Out, 1, 1}}},
    {"without parameterOrder the first output-only part returns and later ones continue",
     std::nullopt,
     {{"a", In, 0, -1},
      {"b", InOut, 1, -1},
      {"r", Out, -1, -1},
      {"s", Out, 2, -1},
      {"t", Out, 3, -1}}},
    {"names that match no part are skipped, but count for parameterOrder",
     "Ghost A Phantom B",
     {{"A", In, 0, 1}, {"B", In, 1, 3}}},
    {"inputs not listed follow the listed ones in message order",
     "B",
     {{"A", In, 1, -1}, {"B", In, 0, 0}, {"C", InOut, 2, -1}, {"R", Out, -1, -1}}},
    {"positions follow the attribute, not the message", "b a", {{"a", In, 1, 1}, {"b", In, 0, 0}}},
    {"a name listed twice is placed once, at its first place",
     "a b a",
     {{"a", In, 0, 0}, {"b", In, 1, 1}}},
    {"an output-only part that is listed is numbered like an input",
     "r a",
     {{"a", In, 1, 1}, {"r", Out, 0, 0}}},
    {"with parameterOrder every unlisted output-only part is a return value",
     "a",
     {{"a", In, 0, 0}, {"r", Out, -1, -1}, {"s", Out, -1, -1}}},
    {"an empty parameterOrder lists nothing, which is not the same as having none",
     "",
     {{"a", In, 0, -1}, {"r", Out, -1, -1}, {"s", Out, -1, -1}}},
    {"any white space separates the names", "\tb\n  a ", {{"a", In, 1, 1}, {"b", In, 0, 0}}},
};

TEST(CallIndex, NumbersPartsAsDocumented) {
  // One scratch is reused across all cases, so state left by one case would show up in the next.
  TCallIndexScratch scratch; // shared, as one session numbers all its operations with one
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.What);
    std::vector<TCallPart> parts;
    for (const TPartCase& p : c.Parts) {
      // Values left over from elsewhere must not show through.
      parts.push_back({p.Name, p.IsInput, 99, 99});
    }
    NumberCallIndexes(parts, c.ParameterOrder, scratch);
    for (size_t k = 0; k < parts.size(); ++k) {
      SCOPED_TRACE(c.Parts[k].Name);
      EXPECT_EQ(parts[k].CallIndex, c.Parts[k].CallIndex);
      EXPECT_EQ(parts[k].ParameterOrder, c.Parts[k].ParameterOrder);
    }
  }
}

// Long lists are looked up through a hash; one operation's names must not linger into the next.
TEST(CallIndex, LongListsAndReusedScratch) {
  constexpr int kParts = 40;
  std::vector<std::string> names;
  for (int i = 0; i < kParts; ++i) {
    names.push_back("p" + std::to_string(i));
  }
  std::string reversed, forward;
  for (int i = 0; i < kParts; ++i) {
    reversed += names[static_cast<size_t>(kParts - 1 - i)] + " ";
    forward += names[static_cast<size_t>(i)] + " ";
  }
  TCallIndexScratch scratch;
  std::vector<TCallPart> parts;
  for (const std::string& n : names) {
    parts.push_back({n, In});
  }
  // The reversed list puts p39 first, so part i gets kParts-1-i for both numbers: p0 gets 39.
  NumberCallIndexes(parts, reversed, scratch);
  for (int i = 0; i < kParts; ++i) {
    EXPECT_EQ(parts[static_cast<size_t>(i)].CallIndex, kParts - 1 - i) << names[i];
    EXPECT_EQ(parts[static_cast<size_t>(i)].ParameterOrder, kParts - 1 - i) << names[i];
  }
  // The same scratch and parts, numbered again in forward order. Every part must now get its own
  // position, so neither the earlier names nor the earlier numbers may carry over.
  NumberCallIndexes(parts, forward, scratch);
  for (int i = 0; i < kParts; ++i) {
    EXPECT_EQ(parts[static_cast<size_t>(i)].CallIndex, i) << names[i];
    EXPECT_EQ(parts[static_cast<size_t>(i)].ParameterOrder, i) << names[i];
  }
}

} // namespace
} // namespace narvo::wsdlreader

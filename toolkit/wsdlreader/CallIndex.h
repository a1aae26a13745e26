// Numbering an operation's parts as the call sees them: each mapper's callIndex and
// parameterOrder, from the operation's parameterOrder attribute and the parts' directions.
#pragma once

#include "toolkit/wsdlreader/NameIndex.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace narvo::wsdlreader {

// One part of an operation, in mapper order: the input parts in message order, then the
// output parts that are not also inputs.
struct TCallPart {
  std::string_view Name;
  int32_t IsInput = -1;        // -1 input only, 0 output only, 1 both (the mapper's isInput)
  int32_t CallIndex = 0;       // set by NumberCallIndexes
  int32_t ParameterOrder = -1; // set by NumberCallIndexes
};

// Lists kept from one operation to the next, so that numbering many operations allocates
// only while the lists grow.
struct TCallIndexScratch {
  TNameIndex Names, PartNames;
};

// Sets CallIndex and ParameterOrder of every part. parameterOrder is the operation's attribute
// as written, nullopt when the operation has none (an empty attribute is not the same as
// none: it names no part, so every output-only part then gets -1).
void NumberCallIndexes(std::span<TCallPart> parts, std::optional<std::string_view> parameterOrder,
                       TCallIndexScratch& scratch);

} // namespace narvo::wsdlreader

#include "toolkit/wsdlreader/CallIndex.h"

namespace narvo::wsdlreader {

void NumberCallIndexes(std::span<TCallPart> parts, std::optional<std::string_view> parameterOrder,
                       TCallIndexScratch& scratch) {
  if (!parameterOrder) {
    // Inputs and in/out parts in order; the first output-only part is the return value and
    // the later ones are numbered on after the inputs.
    int32_t next = 0;
    bool hasReturn = false;
    for (TCallPart& p : parts) {
      p.ParameterOrder = -1;
      if (p.IsInput != 0) {
        p.CallIndex = next++;
      } else if (!hasReturn) {
        p.CallIndex = -1;
        hasReturn = true;
      } else {
        p.CallIndex = next++;
      }
    }
    return;
  }
  TNameIndex& names = scratch.Names;
  SplitNames(*parameterOrder, names);
  TNameIndex& partNames = scratch.PartNames; // the parts' names in mapper order
  partNames.Clear();
  for (TCallPart& p : parts) {
    partNames.Add(p.Name);
    p.CallIndex = 0; // a second part of a listed name is not placed and keeps this
  }
  // The first part of each name listed takes the next place, once however often the name is
  // listed; every part whose name is listed is then placed, the others follow.
  int32_t next = 0;
  const std::vector<std::string_view>& listedNames = names.Names();
  for (size_t k = 0; k < listedNames.size(); ++k) {
    const int32_t at = partNames.Find(listedNames[k]);
    if (at >= 0 && names.Find(listedNames[k]) == static_cast<int32_t>(k)) {
      parts[static_cast<size_t>(at)].CallIndex = next++;
    }
  }
  for (TCallPart& p : parts) {
    p.ParameterOrder = names.Find(p.Name);
    if (p.ParameterOrder < 0) {
      p.CallIndex = p.IsInput == 0 ? -1 : next++;
    }
  }
}

} // namespace narvo::wsdlreader

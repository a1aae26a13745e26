// One wording for a name a WSDL document lacks, whoever looks it up (the WSDL model component,
// the programs that read the schema view): the name asked for and what there is instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace narvo {

// A document may hold thousands of operations; a message names the first few.
inline constexpr size_t kNotFoundNamesShown = 20;

// `<Kind> "<name>" not found<where>; <owner> has: A, B, C` (or `has no <plural>`), naming at
// most kNotFoundNamesShown items and then "and N more". The name comes from a test file or a
// command line: it is shown on one line, bounded.
std::string NameNotFoundText(std::string_view kind, std::string_view plural, std::string_view name,
                             std::string_view where, std::string_view owner,
                             const std::vector<std::string>& names);

} // namespace narvo

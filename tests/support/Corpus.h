// The public WSDL corpus under tests/fixtures/wsdl/corpus/wsdl: its root documents, the ones a
// user would open. A document directly in the folder is one; a document in a folder of its own
// is the root when it carries the folder's name, and the others there are what it imports.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace narvo::test {

inline std::string CorpusFolder() {
  return std::string(NARVO_FIXTURES) + "/wsdl/corpus/wsdl/";
}

// Full paths, sorted.
inline std::vector<std::string> CorpusDocuments() {
  namespace fs = std::filesystem;
  const fs::path top = fs::path(CorpusFolder()).parent_path();
  std::vector<std::string> documents;
  for (const auto& e : fs::recursive_directory_iterator(top)) {
    const fs::path& p = e.path();
    const bool root = p.parent_path() == top || p.stem() == p.parent_path().filename();
    if (e.is_regular_file() && p.extension() == ".wsdl" && root) {
      documents.push_back(p.string());
    }
  }
  std::sort(documents.begin(), documents.end());
  return documents;
}

} // namespace narvo::test

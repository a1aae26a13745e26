// The snapshot a Load leaves behind: services, ports, operations and parts as plain records
// over one store of text. The enumerator objects read it; nothing in it points into a document.
#pragma once

#include "platform/Variant.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace narvo::wsdlreader {

// The snapshot keeps its text in UTF-8, as the documents hold it, and widens a value to 16 bits
// only when a caller asks for it. The records hold views into this store, which lives as long
// as the snapshot; text that repeats (namespaces, type and message names) is stored once.
// A piece of the snapshot's text: where it lies in the store and how long it is. Half the
// size of a view, which counts with one record per message part.
struct TText {
  uint32_t Pos = 0;
  uint32_t Size = 0;
  bool Empty() const { return Size == 0; }
};

class TTextStore {
public:
  TText Copy(std::string_view s) {
    if (s.empty()) {
      return {};
    }
    if (s.size() > kBlockSize / 8) {
      // A long text gets a block of its own, and as many block numbers as it would fill.
      const size_t first = blocks_.size();
      const size_t numbers = s.size() / kBlockSize + 1;
      if ((first + numbers) * kBlockSize > UINT32_MAX) {
        throw std::bad_alloc();
      }
      blocks_.push_back(std::make_unique<char[]>(s.size()));
      std::memcpy(blocks_.back().get(), s.data(), s.size());
      blocks_.resize(first + numbers);
      used_ = kBlockSize;
      return {static_cast<uint32_t>(first * kBlockSize), static_cast<uint32_t>(s.size())};
    }
    if (kBlockSize - used_ < s.size()) {
      if ((blocks_.size() + 1) * kBlockSize > UINT32_MAX) {
        throw std::bad_alloc();
      }
      blocks_.push_back(std::make_unique<char[]>(kBlockSize));
      used_ = 0;
    }
    std::memcpy(blocks_.back().get() + used_, s.data(), s.size());
    const TText kept{static_cast<uint32_t>((blocks_.size() - 1) * kBlockSize + used_),
                     static_cast<uint32_t>(s.size())};
    used_ += s.size();
    return kept;
  }
  std::string_view operator[](TText t) const {
    if (t.Size == 0) {
      return {};
    }
    return {blocks_[t.Pos / kBlockSize].get() + t.Pos % kBlockSize, t.Size};
  }

private:
  static constexpr size_t kBlockSize = 16 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_; // by block number; empty past a long text
  size_t used_ = kBlockSize; // bytes taken in the last block; full while there is none
};

struct TMapperRec {
  TText ElementName, PartName, ElementType, MessageName, XmlNameSpace, SchemaNamespace;
  int32_t IsInput = 0, CallIndex = 0, ParameterOrder = -1, VariantType = varVariant;
};
struct TOperationRec {
  TText Name, SoapAction, Documentation, ObjectProgId, ObjectMethod, Style, PreferredEncoding;
  int32_t HasHeader = 0;
  std::vector<TMapperRec> Parts;
};
struct TPortRec {
  TText Name, Address, BindStyle, Transport, Documentation;
  int32_t SoapVersion = 11; // 12: a soap12:binding
  std::vector<TOperationRec> Operations;
};
struct TServiceRec {
  TText Name, Documentation;
  std::vector<TPortRec> Ports;
};
struct TModel {
  TTextStore Text;
  std::vector<TServiceRec> Services;
};

} // namespace narvo::wsdlreader

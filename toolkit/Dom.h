// DOM objects over a parsed pugixml document. Each node keeps its document alive, so an element
// handed to a caller stays valid after the reader that produced it is gone. Nothing here
// recurses: text, markup and namespace lookups take the same stack however deep the document.
#pragma once

#include "toolkit/Toolkit.h"
#include "toolkit/XmlNs.h"

#include <pugixml.hpp>

#include <memory>
#include <vector>

namespace narvo {

// A parsed document, not modified after parsing, with its namespace scopes (built when a lookup
// first needs them). Like the other DOM objects, used from one thread at a time.
class TDomDocument {
public:
  pugi::xml_document Doc;
  xmlns::TNamespaceScopes Ns;
};

// All text below a node, as the DOM's text property gives it (UTF-8).
std::string NodeText(pugi::xml_node node);

class TDomElement final : public IXMLDOMElement {
public:
  TDomElement(std::shared_ptr<const TDomDocument> doc, pugi::xml_node node)
      : doc_(std::move(doc)), node_(node) {}
  std::u16string nodeName() const override;
  std::u16string text() const override;
  std::string textUtf8() const override { return NodeText(node_); }
  std::string xml() const override;
  bool getAttribute(std::u16string_view name, std::u16string& value) const override;

  pugi::xml_node Node() const { return node_; }
  const std::shared_ptr<const TDomDocument>& Document() const { return doc_; }

private:
  std::shared_ptr<const TDomDocument> doc_;
  pugi::xml_node node_;
};

class TDomNodeList final : public IXMLDOMNodeList {
public:
  explicit TDomNodeList(std::vector<std::shared_ptr<IXMLDOMNode>> nodes)
      : nodes_(std::move(nodes)) {}
  int32_t length() const override { return static_cast<int32_t>(nodes_.size()); }
  std::shared_ptr<IXMLDOMNode> item(int32_t index) const override;

private:
  std::vector<std::shared_ptr<IXMLDOMNode>> nodes_;
};

// The pugixml node behind a DOM node of ours, or an empty node for a foreign implementation.
pugi::xml_node PugiNodeOf(const IXMLDOMNode& node);

} // namespace narvo

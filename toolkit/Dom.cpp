/*
 * Implements the DOM element and node list over pugixml nodes, converting names, text and
 * attribute values between pugixml's UTF-8 and the interface's UTF-16, and maps a DOM node back to
 * its pugixml node.
 */
#include "toolkit/Dom.h"

#include "platform/Strings.h"

#include <sstream>

namespace narvo {

std::string NodeText(pugi::xml_node node) {
  if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
    return node.value();
  }
  // The common case, an element with one text child, without building a string twice.
  pugi::xml_node first = node.first_child();
  if (first && !first.next_sibling() &&
      (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) {
    return first.value();
  }
  // Otherwise every text and CDATA descendant is appended in document order, so <a>x<b>y</b>z</a>
  // gives "xyz"; comments add nothing.
  std::string out;
  struct Walker : pugi::xml_tree_walker {
    std::string* out;
    bool for_each(pugi::xml_node& n) override {
      if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
        out->append(n.value());
      }
      return true;
    }
  } walker;
  walker.out = &out;
  node.traverse(walker);
  return out;
}

std::string IXMLDOMNode::textUtf8() const {
  return Utf16ToUtf8(text());
}

std::u16string TDomElement::nodeName() const {
  return Utf8ToUtf16(node_.name());
}

std::u16string TDomElement::text() const {
  return Utf8ToUtf16(NodeText(node_));
}

std::string TDomElement::xml() const {
  std::ostringstream out;
  // Raw format adds no indentation or line breaks, so the markup is the node alone.
  node_.print(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

bool TDomElement::getAttribute(std::u16string_view name, std::u16string& value) const {
  const pugi::xml_attribute a = node_.attribute(Utf16ToUtf8(name).c_str());
  // A missing attribute leaves value untouched.
  if (!a) {
    return false;
  }
  value = Utf8ToUtf16(a.value());
  return true;
}

std::shared_ptr<IXMLDOMNode> TDomNodeList::item(int32_t index) const {
  // The negative check comes first, so the cast to size_t cannot wrap -1 into a huge valid-looking
  // index.
  if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) {
    return nullptr;
  }
  return nodes_[static_cast<size_t>(index)];
}

pugi::xml_node PugiNodeOf(const IXMLDOMNode& node) {
  // Only our element type carries a pugixml node.
  if (const auto* e = dynamic_cast<const TDomElement*>(&node)) {
    return e->Node();
  }
  return {};
}

} // namespace narvo

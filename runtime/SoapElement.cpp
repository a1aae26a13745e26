// TSoapElement: writing trees through the toolkit's serializer (the one XML writer), reading
// them from the reader's DOM (namespaces through the document's one resolver), and the text
// conversions of simple values.
#include "runtime/SoapElementIO.h"

#include "platform/Exception.h"
#include "platform/NumberFormat.h"
#include "platform/Strings.h"
#include "toolkit/Dom.h"
#include "toolkit/TypeMappers.h"
#include "toolkit/WellKnownUris.h"

#include <set>
#include <sstream>

namespace narvo {

namespace {

[[noreturn]] void TooDeep() {
  throw EOleException("SoapElement: the element is nested more than " +
                          std::to_string(MaxSoapElementDepth) + " levels deep",
                      hresult::E_INVALIDARG, "SoapElement");
}

} // namespace

// ---- the tree ----

const TSoapElement* TSoapElement::Child(std::string_view LocalName) const {
  for (const TSoapElement& c : Children) {
    if (c.Name == LocalName) {
      return &c;
    }
  }
  return nullptr;
}

std::vector<const TSoapElement*> TSoapElement::ChildrenNamed(std::string_view LocalName) const {
  std::vector<const TSoapElement*> out;
  for (const TSoapElement& c : Children) {
    if (c.Name == LocalName) {
      out.push_back(&c);
    }
  }
  return out;
}

std::string TSoapElement::Xml() const {
  // Written by the request serializer inside a scratch envelope; the element is cut out of it.
  // Nothing outside the element is in scope there but the envelope's own prefix, which the
  // element never uses.
  auto stream = std::make_shared<TByteStream>();
  auto s = CreateSoapSerializer();
  s->Init(Variant::Unknown(stream));
  s->startEnvelope(u"", u"", u"");
  s->startBody(u"");
  const size_t bodyTagEnd = stream->Data.size(); // where the body's start tag is closed
  s->startElement(Utf8ToUtf16(Name), Utf8ToUtf16(Namespace), u"", u"");
  soapelement::WriteContent(*s, *this, true);
  s->endElement();
  return stream->Data.substr(bodyTagEnd + 1);
}

namespace soapelement {

// ---- writing ----

std::u16string TypeValue(ISoapSerializer& s, std::string_view type, unsigned& bound) {
  if (!type.empty() && type.front() == '{') {
    const auto close = type.find('}');
    if (close != std::string_view::npos) {
      const std::u16string p = s.PrefixFor(Utf8ToUtf16(type.substr(1, close - 1)));
      return p + u":" + Utf8ToUtf16(type.substr(close + 1));
    }
  }
  const auto colon = type.find(':');
  const std::string_view prefix = colon == std::string_view::npos ? "" : type.substr(0, colon);
  const std::string_view local = type.substr(colon + 1);
  // The usual prefixes of the two type namespaces are bound here to the prefixes SOAP encoding
  // uses, once on the way down, so a run of items does not declare them again and again.
  if (prefix == "xsd" || prefix == "xs") {
    if (!(bound & kBoundXsd)) {
      s.SoapNamespace(u"xsd", xsdns::kXSD);
      bound |= kBoundXsd;
    }
    return u"xsd:" + Utf8ToUtf16(local);
  }
  if (prefix == "soapenc" || prefix == "SOAP-ENC") {
    if (!(bound & kBoundSoapEnc)) {
      s.SoapNamespace(u"SOAP-ENC", xsdns::kSoapEnc);
      bound |= kBoundSoapEnc;
    }
    return u"SOAP-ENC:" + Utf8ToUtf16(local);
  }
  return Utf8ToUtf16(type);
}

unsigned WriteXsiType(ISoapSerializer& s, std::string_view type, unsigned bound) {
  const std::u16string value = TypeValue(s, type, bound);
  s.SoapAttribute(u"type", xsdns::kXSI, value, u"xsi");
  return bound;
}

void WriteContent(ISoapSerializer& s, const TSoapElement& e, bool encoded, unsigned bound,
                  std::string_view typeOverride, int depth) {
  if (depth >= MaxSoapElementDepth) {
    TooDeep();
  }
  const std::string_view type = typeOverride.empty() ? std::string_view(e.XsiType) : typeOverride;
  if (encoded && !type.empty() && !e.Nil) {
    bound = WriteXsiType(s, type, bound);
  }
  if (e.Nil) {
    s.SoapAttribute(u"nil", xsdns::kXSI, u"true", u"xsi");
    return;
  }
  if (e.Children.empty()) {
    s.writeString(Utf8ToUtf16(e.Text));
    return;
  }
  for (const TSoapElement& c : e.Children) {
    s.startElement(Utf8ToUtf16(c.Name), Utf8ToUtf16(c.Namespace), u"", u"");
    WriteContent(s, c, encoded, bound, {}, depth + 1);
    s.endElement();
  }
}

void TLiteralSerializer::SoapAttribute(std::u16string_view name, std::u16string_view namespaceURI,
                                       std::u16string_view value, std::u16string_view prefix) {
  if ((namespaceURI == xsdns::kXSI && name == u"type") || namespaceURI == xsdns::kSoapEnc) {
    return;
  }
  inner_.SoapAttribute(name, namespaceURI, value, prefix);
}

void TLiteralSerializer::SoapNamespace(std::u16string_view prefix,
                                       std::u16string_view namespaceURI) {
  if (namespaceURI == xsdns::kXSD) {
    return; // declared only for the type names left out
  }
  inner_.SoapNamespace(prefix, namespaceURI);
}

// ---- reading ----

namespace {

struct TDomNode {
  pugi::xml_node Node;
  const TDomElement* Element = nullptr;
};

TDomNode DomOf(const IXMLDOMElement& e) {
  const auto* de = dynamic_cast<const TDomElement*>(&e);
  if (!de || !de->Document()) {
    throw EOleException("SoapElement: the element is not one of the response reader's",
                        hresult::E_INVALIDARG, "SoapElement");
  }
  return TDomNode{de->Node(), de};
}

std::string TypeName(const xmlns::TNamespaceScopes& ns, pugi::xml_node node,
                     std::string_view value) {
  const auto q = ns.ResolveQName(node, value);
  if (!q) {
    return std::string(xmlns::TrimQName(value));
  }
  if (q->NamespaceURI == uris::kXsd) {
    return "xsd:" + std::string(q->LocalName);
  }
  if (q->NamespaceURI == uris::kSoapEncoding) {
    return "soapenc:" + std::string(q->LocalName);
  }
  return "{" + std::string(q->NamespaceURI) + "}" + std::string(q->LocalName);
}

// Name, namespace and xsi attributes; the caller fills content.
void Head(const xmlns::TNamespaceScopes& ns, pugi::xml_node node, TSoapElement& out) {
  out.Name = std::string(xmlns::LocalName(node.name()));
  const auto uri = ns.NamespaceOf(node);
  out.Namespace = uri ? std::string(*uri) : std::string();
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view qname = a.name();
    const std::string_view prefix = xmlns::Prefix(qname);
    if (prefix.empty() || prefix == "xmlns") {
      continue;
    }
    const std::string_view local = xmlns::LocalName(qname);
    if (local != "type" && local != "nil") {
      continue;
    }
    const auto an = ns.Lookup(node, prefix);
    if (!an || *an != uris::kXsi) {
      continue;
    }
    if (local == "type") {
      out.XsiType = TypeName(ns, node, a.value());
    } else {
      const std::string_view v = TrimWhite(a.value());
      out.Nil = v == "true" || v == "1";
    }
  }
}

} // namespace

TSoapElement Tree(const IXMLDOMElement& element) {
  const TDomNode root = DomOf(element);
  const xmlns::TNamespaceScopes& ns = root.Element->Document()->Ns;
  TSoapElement out;
  struct Frame {
    pugi::xml_node Node;
    TSoapElement* Target;
    int Depth;
  };
  std::vector<Frame> stack{{root.Node, &out, 0}};
  while (!stack.empty()) {
    const Frame f = stack.back();
    stack.pop_back();
    if (f.Depth >= MaxSoapElementDepth) {
      TooDeep();
    }
    Head(ns, f.Node, *f.Target);
    size_t children = 0;
    for (pugi::xml_node c = f.Node.first_child(); c; c = c.next_sibling()) {
      children += c.type() == pugi::node_element ? 1 : 0;
    }
    if (children == 0) {
      f.Target->Text = NodeText(f.Node);
      continue;
    }
    // Sized once, so the targets pushed below stay where they are.
    f.Target->Children.resize(children);
    size_t i = 0;
    for (pugi::xml_node c = f.Node.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_element) {
        stack.push_back(Frame{c, &f.Target->Children[i++], f.Depth + 1});
      }
    }
  }
  return out;
}

TOutputName SplitOutputName(std::string_view name) {
  if (!name.empty() && name.front() == '{') {
    const auto close = name.find('}');
    if (close != std::string_view::npos) {
      return TOutputName{std::string(name.substr(close + 1)),
                         std::string(name.substr(1, close - 1))};
    }
  }
  return TOutputName{std::string(name), std::nullopt};
}

std::vector<std::shared_ptr<IXMLDOMElement>> ChildrenNamed(const IXMLDOMElement& parent,
                                                           const TOutputName& name) {
  const TDomNode p = DomOf(parent);
  const auto& doc = p.Element->Document();
  std::vector<std::shared_ptr<IXMLDOMElement>> out;
  for (pugi::xml_node c = p.Node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || xmlns::LocalName(c.name()) != name.Local) {
      continue;
    }
    if (name.Namespace) {
      const auto uri = doc->Ns.NamespaceOf(c);
      if (uri.value_or(std::string_view()) != *name.Namespace) {
        continue;
      }
    }
    out.push_back(std::make_shared<TDomElement>(doc, c));
  }
  return out;
}

std::string ContentXml(const IXMLDOMElement& element) {
  const TDomNode e = DomOf(element);
  const xmlns::TNamespaceScopes& ns = e.Element->Document()->Ns;
  std::ostringstream out;
  for (pugi::xml_node c = e.Node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) {
      c.print(out, "", pugi::format_raw | pugi::format_no_declaration);
      continue;
    }
    // The prefixes the child's subtree uses, in element and attribute names and in xsi:type.
    std::set<std::string> used;
    auto note = [&used](std::string_view qname) {
      const std::string_view p = xmlns::Prefix(qname);
      if (p != "xmlns" && p != "xml" && !(p.empty() && qname == "xmlns")) {
        used.emplace(p);
      }
    };
    std::vector<pugi::xml_node> stack{c};
    while (!stack.empty()) {
      const pugi::xml_node n = stack.back();
      stack.pop_back();
      note(n.name());
      for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view an = a.name();
        if (!xmlns::Prefix(an).empty()) {
          note(an);
          if (xmlns::LocalName(an) == "type") {
            note(xmlns::TrimQName(a.value()));
          }
        }
      }
      for (pugi::xml_node k = n.first_child(); k; k = k.next_sibling()) {
        if (k.type() == pugi::node_element) {
          stack.push_back(k);
        }
      }
    }
    pugi::xml_document scratch;
    pugi::xml_node copy = scratch.append_copy(c);
    for (const std::string& p : used) {
      const std::string attr = p.empty() ? "xmlns" : "xmlns:" + p;
      if (copy.attribute(attr.c_str())) {
        continue;
      }
      const auto uri = ns.Lookup(c, p);
      if (uri && !uri->empty()) {
        copy.append_attribute(attr.c_str()).set_value(std::string(*uri).c_str());
      }
    }
    copy.print(out, "", pugi::format_raw | pugi::format_no_declaration);
  }
  return out.str();
}

} // namespace soapelement

} // namespace narvo

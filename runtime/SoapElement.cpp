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

#include <cstring>
#include <set>
#include <sstream>

namespace narvo {

namespace {

// Both the writer (WriteContent) and the reader (TreeInto's push) call this once the depth reaches
// MaxSoapElementDepth, so an over-deep tree fails the same way in either direction.
[[noreturn]] void TooDeep() {
  throw EOleException("SoapElement: the element is nested more than " +
                          std::to_string(MaxSoapElementDepth) + " levels deep",
                      hresult::E_INVALIDARG, "SoapElement");
}

} // namespace

// ---- the tree ----

const TSoapElement* TSoapElement::Child(std::string_view LocalName) const {
  // The match is on the local name only; the namespace is ignored. The returned pointer points
  // into Children and stays valid only while that vector is not changed.
  for (const TSoapElement& c : Children) {
    if (c.Name == LocalName) {
      return &c;
    }
  }
  return nullptr;
}

// Every match, in the order of Children, under the same local-name-only rule as Child; the vector
// is empty when none match.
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
  // The element is written with encoded use (true at WriteContent), so any XsiType it or its
  // descendants carry is written.
  auto s = CreateSoapSerializer();
  s->Init(Variant::Unknown(stream));
  s->startEnvelope(u"", u"", u"");
  s->startBody(u"");
  // The body's start tag is closed by the first byte written after this point, so the element's
  // own text begins one byte further on, which is why the cut below starts at bodyTagEnd + 1.
  const size_t bodyTagEnd = stream->Data.size(); // where the body's start tag is closed
  s->startElement(Utf8ToUtf16(Name), Utf8ToUtf16(Namespace), u"", u"");
  soapelement::WriteContent(*s, *this, true);
  s->endElement();
  // Nothing is written after the element's end tag (no endBody or endEnvelope), so the cut runs
  // from the element's start tag to the end of the stream.
  return stream->Data.substr(bodyTagEnd + 1);
}

namespace soapelement {

// ---- writing ----

std::u16string TypeValue(ISoapSerializer& s, std::string_view type, unsigned& bound) {
  // The "{uri}local" form is written as the serializer's prefix for uri plus the local name; a "{"
  // with no "}" falls through and is handled like any other name.
  if (!type.empty() && type.front() == '{') {
    const auto close = type.find('}');
    if (close != std::string_view::npos) {
      const std::u16string p = s.PrefixFor(Utf8ToUtf16(type.substr(1, close - 1)));
      return p + u":" + Utf8ToUtf16(type.substr(close + 1));
    }
  }
  // With no colon, colon is npos and colon + 1 wraps to 0, so prefix is "" and local is the whole
  // name. For example, "xs:int" gives prefix "xs" and local "int", and it is written as "xsd:int".
  const auto colon = type.find(':');
  const std::string_view prefix = colon == std::string_view::npos ? "" : type.substr(0, colon);
  const std::string_view local = type.substr(colon + 1);
  // The usual prefixes of the two type namespaces are bound here to the prefixes SOAP encoding
  // uses, once on the way down, so a run of items does not declare them again and again.
  if (prefix == "xsd" || prefix == "xs") {
    // bound comes in by reference, so the caller learns that xsd is now declared on this element
    // and can pass that on to its descendants.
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
  // Unprefixed names, names with any other prefix, and "{" names without "}" are written exactly
  // as given.
  return Utf8ToUtf16(type);
}

unsigned WriteXsiType(ISoapSerializer& s, std::string_view type, unsigned bound) {
  const std::u16string value = TypeValue(s, type, bound);
  s.SoapAttribute(u"type", xsdns::kXSI, value, u"xsi");
  return bound;
}

void WriteContent(ISoapSerializer& s, const TSoapElement& e, bool encoded, unsigned bound,
                  std::string_view typeOverride, int depth) {
  // depth is 0 for the element Xml or a caller starts, so levels 0 to MaxSoapElementDepth - 1 are
  // written; one deeper throws before anything is written for that element.
  if (depth >= MaxSoapElementDepth) {
    TooDeep();
  }
  const std::string_view type = typeOverride.empty() ? std::string_view(e.XsiType) : typeOverride;
  // With literal use, or on a nil element, no xsi:type is written, and bound stays as it came in.
  if (encoded && !type.empty() && !e.Nil) {
    bound = WriteXsiType(s, type, bound);
  }
  // A nil element gets only xsi:nil; its Text and Children are not written even when they are set.
  if (e.Nil) {
    s.SoapAttribute(u"nil", xsdns::kXSI, u"true", u"xsi");
    return;
  }
  if (e.Children.empty()) {
    // A leaf writes its Text through writeString, so an empty Text gives an element with no
    // content.
    s.writeString(Utf8ToUtf16(e.Text));
    return;
  }
  for (const TSoapElement& c : e.Children) {
    s.startElement(Utf8ToUtf16(c.Name), Utf8ToUtf16(c.Namespace), u"", u"");
    // bound is passed by value, so each sibling starts from the parent's declarations. A prefix
    // declared on one sibling is not in scope in the next one, so the next one declares it again.
    WriteContent(s, c, encoded, bound, {}, depth + 1);
    s.endElement();
  }
}

void TLiteralSerializer::SoapAttribute(std::u16string_view name, std::u16string_view namespaceURI,
                                       std::u16string_view value, std::u16string_view prefix) {
  // With literal use, xsi:type and every attribute in the SOAP encoding namespace are dropped;
  // xsi:nil and all other attributes are passed on.
  if ((namespaceURI == xsdns::kXSI && name == u"type") || namespaceURI == xsdns::kSoapEnc) {
    return;
  }
  inner_.SoapAttribute(name, namespaceURI, value, prefix);
}

void TLiteralSerializer::SoapNamespace(std::u16string_view prefix,
                                       std::u16string_view namespaceURI) {
  // Only the XML Schema namespace declaration is dropped here; a declaration of the SOAP encoding
  // namespace still reaches the inner serializer.
  if (namespaceURI == xsdns::kXSD) {
    return; // declared only for the type names left out
  }
  inner_.SoapNamespace(prefix, namespaceURI);
}

// ---- reading ----

namespace {

const TDomElement& DomOf(const IXMLDOMElement& e) {
  // Only the response reader's own element type, attached to a document, can be read, because the
  // namespace scopes and the pugi node come from it. Anything else raises E_INVALIDARG.
  const auto* de = dynamic_cast<const TDomElement*>(&e);
  if (!de || !de->Document()) {
    throw EOleException("SoapElement: the element is not one of the response reader's",
                        hresult::E_INVALIDARG, "SoapElement");
  }
  return *de;
}

bool IsElement(pugi::xml_node n) {
  return n.type() == pugi::node_element;
}

pugi::xml_node FirstElementFrom(pugi::xml_node n) {
  // Text, comments and every other non-element node are skipped; the null node is returned when no
  // element follows.
  while (n && !IsElement(n)) {
    n = n.next_sibling();
  }
  return n;
}

// This maps a read xsi:type value to TSoapElement's forms, so a tree that is read in writes back
// the same type. For example, "q:Person" with q bound to urn:x becomes "{urn:x}Person". A prefix
// that cannot be resolved leaves the trimmed value as written.
std::string TypeName(xmlns::TScopedLookup& ns, pugi::xml_node scope, std::string_view value) {
  value = xmlns::TrimQName(value);
  const auto uri = ns.Lookup(scope, xmlns::Prefix(value));
  if (!uri) {
    return std::string(value);
  }
  const std::string_view local = xmlns::LocalName(value);
  if (*uri == uris::kXsd) {
    return "xsd:" + std::string(local);
  }
  if (*uri == uris::kSoapEncoding) {
    return "soapenc:" + std::string(local);
  }
  return "{" + std::string(*uri) + "}" + std::string(local);
}

bool NilValue(std::string_view value) {
  const std::string_view v = TrimWhite(value);
  // Only "true" or "1" after trimming count as nil; any other value, "TRUE" included, reads as not
  // nil.
  return v == "true" || v == "1";
}

// The xsi attributes of an element whose lookups are answered at scope: each one's value
// passed to take ("type" or "nil"), the last of each counting.
template <class F>
void XsiAttributes(xmlns::TScopedLookup& ns, pugi::xml_node node, pugi::xml_node scope, F take) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    const auto [prefix, local] = xmlns::SplitName(a.name());
    // Unprefixed attributes and xmlns declarations are skipped, and so is any local name other
    // than type or nil, before any namespace lookup is made.
    if (prefix.empty() || prefix == "xmlns" || (local != "type" && local != "nil")) {
      continue;
    }
    // The prefix is resolved at the element's own scope, so a prefix declared on the element
    // itself is found.
    const auto an = ns.Lookup(scope, prefix);
    if (an && *an == uris::kXsi) {
      take(local, std::string_view(a.value()));
    }
  }
}

// Name, namespace, xsi attributes and text of node, whose parent's lookups are answered at
// parentScope; the children are sized but left to the caller. Returns node's scope.
pugi::xml_node Head(xmlns::TScopedLookup& ns, pugi::xml_node node, pugi::xml_node parentScope,
                    TSoapElement& out) {
  // The scope returned here is the one the caller hands on as parentScope for this node's
  // children.
  const pugi::xml_node scope = xmlns::TScopedLookup::ScopeOf(node, parentScope);
  const xmlns::TNameParts name = xmlns::SplitName(node.name());
  out.Name = name.Local;
  // When the lookup finds no URI, Namespace keeps the value it had, which is "" for a new element.
  const auto uri = ns.Lookup(scope, name.Prefix);
  if (uri) {
    out.Namespace = *uri;
  }
  XsiAttributes(ns, node, scope, [&](std::string_view local, std::string_view value) {
    if (local == "type") {
      out.XsiType = TypeName(ns, scope, value);
    } else {
      out.Nil = NilValue(value);
    }
  });
  // A lone text or CDATA child is copied straight into Text, without gathering the text through
  // NodeText.
  const pugi::xml_node first = node.first_child();
  if (first && !first.next_sibling() &&
      (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) {
    out.Text = first.value(); // the common leaf: one piece of text
    return scope;
  }
  // Only element children are counted. When there are any, text mixed in among them is not kept,
  // and Text stays empty.
  size_t children = 0;
  for (pugi::xml_node c = first; c; c = c.next_sibling()) {
    children += IsElement(c) ? 1 : 0;
  }
  if (children == 0) {
    // With no element children but several pieces (text split by a comment, for example), NodeText
    // gathers the text.
    out.Text = NodeText(node);
  } else {
    // Children is sized exactly once, before any frame takes the address of a slot, and it is
    // never resized afterwards.
    out.Children.resize(children);
  }
  return scope;
}

// The tree of root into out (a new element), root's parent's scope being parentScope (root's
// own when unknown). Lookups go through ns, shared by the trees of one walk.
void TreeInto(xmlns::TScopedLookup& ns, pugi::xml_node root, pugi::xml_node parentScope,
              TSoapElement& out) {
  const pugi::xml_node rootScope = Head(ns, root, parentScope, out);
  if (out.Children.empty()) {
    return; // a leaf, read without a stack
  }
  // Head sized the children once, so the targets pushed stay where they are.
  struct Frame {
    pugi::xml_node Node;
    TSoapElement* Target;
    pugi::xml_node ParentScope;
    int Depth;
  };
  // The walk uses an explicit stack instead of recursion. Each frame names the slot it fills, so
  // popping frames in reverse document order still puts each child in its own place.
  std::vector<Frame> stack;
  const auto push = [&stack](pugi::xml_node parent, std::vector<TSoapElement>& targets,
                             pugi::xml_node scope, int depth) {
    // Depth counting: the root's children are pushed at depth 1, and a push at depth
    // MaxSoapElementDepth throws. The root plus 255 levels are read, which matches the writer's
    // limit.
    if (depth >= MaxSoapElementDepth) {
      TooDeep();
    }
    size_t i = 0;
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
      if (IsElement(c)) {
        stack.push_back(Frame{c, &targets[i++], scope, depth});
      }
    }
  };
  push(root, out.Children, rootScope, 1);
  while (!stack.empty()) {
    const Frame f = stack.back();
    stack.pop_back();
    // f.ParentScope is the scope the parent's Head returned, so each lookup starts from the
    // nearest enclosing element.
    const pugi::xml_node scope = Head(ns, f.Node, f.ParentScope, *f.Target);
    if (!f.Target->Children.empty()) {
      push(f.Node, f.Target->Children, scope, f.Depth + 1);
    }
  }
}

TSoapElement TreeOf(xmlns::TScopedLookup& ns, pugi::xml_node root) {
  TSoapElement out;
  // No parent scope is given, so root's lookups start from root's own scope.
  TreeInto(ns, root, {}, out);
  return out;
}

// The element children of parent with that name, in document order.
std::vector<pugi::xml_node> NodesNamed(xmlns::TScopedLookup& ns, pugi::xml_node parent,
                                       const TOutputName& name) {
  std::vector<pugi::xml_node> out;
  // The parent's scope is worked out once and then used as the starting point for each child's
  // scope.
  const pugi::xml_node parentScope = xmlns::TScopedLookup::ScopeOf(parent, {});
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (!IsElement(c)) {
      continue;
    }
    const xmlns::TNameParts n = xmlns::SplitName(c.name());
    // The cheap local-name test runs first; a namespace lookup happens only for elements whose
    // local name matches and only when the name gives a namespace.
    if (n.Local != name.Local) {
      continue;
    }
    if (name.Namespace) {
      const auto uri = ns.Lookup(xmlns::TScopedLookup::ScopeOf(c, parentScope), n.Prefix);
      // An unresolved prefix counts as no namespace, so "{}result" matches an unqualified result
      // element.
      if (uri.value_or(std::string_view()) != *name.Namespace) {
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}
} // namespace

// Views of the parsed answer hold its node and its document.
struct TViewAccess {
  static TSoapElementView Of(const TDomDocument& doc, pugi::xml_node node) {
    // A null node gives the empty view. Otherwise the view stores pugi's internal node pointer and
    // the document, and Node below rebuilds the node from that pointer.
    return node ? TSoapElementView(TSoapElementView::TAt{node.internal_object(), &doc, false})
                : TSoapElementView();
  }
  static pugi::xml_node Node(const TSoapElementView& v) {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(v.Node_)));
  }
  static const TDomDocument& Document(const TSoapElementView& v) {
    return *static_cast<const TDomDocument*>(v.Scope_);
  }
  static const TSoapElement& Element(const TSoapElementView& v) {
    return *static_cast<const TSoapElement*>(v.Node_);
  }
  static TSoapElementView Sibling(const TSoapElement* e, const TSoapElement* end) {
    // Reaching end gives the empty view. Otherwise end is kept in Scope_, so that NextSibling can
    // tell where the sibling array stops.
    return e == end ? TSoapElementView() : TSoapElementView(TSoapElementView::TAt{e, end, true});
  }
  static const TSoapElement* End(const TSoapElementView& v) {
    return static_cast<const TSoapElement*>(v.Scope_);
  }
};

TSoapElement Tree(const IXMLDOMElement& element) {
  const TDomElement& e = DomOf(element);
  // One set of scoped lookups serves the whole tree, so each scope's namespaces are resolved once.
  xmlns::TScopedLookup ns(e.Document()->Ns);
  return TreeOf(ns, e.Node());
}

TSoapElementView ViewOf(const IXMLDOMElement& element) {
  const TDomElement& e = DomOf(element);
  return TViewAccess::Of(*e.Document(), e.Node());
}

TOutputName SplitOutputName(std::string_view name) {
  // "{urn:a}x" gives Local "x" and Namespace "urn:a", and "{}x" gives a Namespace of "". Without a
  // closing "}", the whole text is the local name and no namespace is given.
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
  const TDomElement& p = DomOf(parent);
  xmlns::TScopedLookup ns(p.Document()->Ns);
  std::vector<std::shared_ptr<IXMLDOMElement>> out;
  for (const pugi::xml_node c : NodesNamed(ns, p.Node(), name)) {
    // Each result shares the parent's document, so it stays readable as long as that document
    // lives.
    out.push_back(std::make_shared<TDomElement>(p.Document(), c));
  }
  return out;
}

std::vector<TSoapElement> TreesNamed(const IXMLDOMElement& parent, const TOutputName& name) {
  const TDomElement& p = DomOf(parent);
  xmlns::TScopedLookup ns(p.Document()->Ns);
  const std::vector<pugi::xml_node> nodes = NodesNamed(ns, p.Node(), name);
  // The results are sized first and each tree is filled in place. All trees share ns and the one
  // parent scope computed below.
  std::vector<TSoapElement> out(nodes.size());
  const pugi::xml_node parentScope = xmlns::TScopedLookup::ScopeOf(p.Node(), {});
  for (size_t i = 0; i < nodes.size(); ++i) {
    TreeInto(ns, nodes[i], parentScope, out[i]);
  }
  return out;
}

std::string ContentXml(const IXMLDOMElement& element) {
  const TDomElement& e = DomOf(element);
  const xmlns::TNamespaceScopes& ns = e.Document()->Ns;
  std::ostringstream out;
  for (pugi::xml_node c = e.Node().first_child(); c; c = c.next_sibling()) {
    // Text, comments and CDATA among the detail's children are printed unchanged, with no
    // declarations added.
    if (c.type() != pugi::node_element) {
      c.print(out, "", pugi::format_raw | pugi::format_no_declaration);
      continue;
    }
    // The prefixes the child's subtree uses, in element and attribute names and in xsi:type.
    std::set<std::string> used;
    auto note = [&used](std::string_view qname) {
      const std::string_view p = xmlns::Prefix(qname);
      // The xml and xmlns prefixes need no declaration and are not noted. An unprefixed element
      // name notes "" so that a default namespace in use is carried along.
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
        // Unprefixed attributes belong to no namespace and are not noted. The value of any
        // prefixed attribute whose local name is type is read as a qualified name, so the prefix
        // it uses is also noted.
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
    // The child is copied into a scratch document, so adding declarations leaves the response DOM
    // unchanged.
    pugi::xml_document scratch;
    pugi::xml_node copy = scratch.append_copy(c);
    for (const std::string& p : used) {
      const std::string attr = p.empty() ? "xmlns" : "xmlns:" + p;
      // A prefix the child declares on itself keeps its own declaration.
      if (copy.attribute(attr.c_str())) {
        continue;
      }
      // Each used prefix is resolved at the original child. A prefix bound only deeper in the
      // subtree finds nothing here, and its inner declaration is still printed.
      const auto uri = ns.Lookup(c, p);
      // A prefix that resolves to nothing or to "" gets no declaration, so no xmlns="" is added.
      if (uri && !uri->empty()) {
        copy.append_attribute(attr.c_str()).set_value(std::string(*uri).c_str());
      }
    }
    copy.print(out, "", pugi::format_raw | pugi::format_no_declaration);
  }
  return out.str();
}

} // namespace soapelement

// ---- views ----

using soapelement::TViewAccess;

std::string_view TSoapElementView::Name() const {
  if (Tree_) {
    return TViewAccess::Element(*this).Name;
  }
  // For a node view, the local part of the qualified name is returned in place, without a
  // namespace lookup.
  return xmlns::LocalName(TViewAccess::Node(*this).name());
}

std::string TSoapElementView::Namespace() const {
  if (Tree_) {
    return TViewAccess::Element(*this).Namespace;
  }
  const auto uri = TViewAccess::Document(*this).Ns.NamespaceOf(TViewAccess::Node(*this));
  // When the element is in no namespace, "" is returned, which matches TSoapElement's convention.
  return uri ? std::string(*uri) : std::string();
}

std::string TSoapElementView::XsiType() const {
  if (Tree_) {
    return TViewAccess::Element(*this).XsiType;
  }
  const pugi::xml_node node = TViewAccess::Node(*this);
  xmlns::TScopedLookup ns(TViewAccess::Document(*this).Ns);
  std::string type;
  // The node is passed as both element and scope, because the xsi prefix and the type's prefix are
  // resolved at the element itself.
  soapelement::XsiAttributes(ns, node, node, [&](std::string_view local, std::string_view value) {
    if (local == "type") {
      type = soapelement::TypeName(ns, node, value);
    }
  });
  return type;
}

bool TSoapElementView::Nil() const {
  if (Tree_) {
    return TViewAccess::Element(*this).Nil;
  }
  // Most elements carry no nil attribute at all, and are answered without a namespace lookup.
  const pugi::xml_node node = TViewAccess::Node(*this);
  bool any = false;
  // The first attribute whose name has a colon followed by "nil" ends the scan. An unprefixed nil
  // attribute has no colon and is skipped, just as XsiAttributes skips it.
  for (pugi::xml_attribute a = node.first_attribute(); a && !any; a = a.next_attribute()) {
    const char* colon = std::strchr(a.name(), ':');
    any = colon && std::strcmp(colon + 1, "nil") == 0;
  }
  if (!any) {
    return false;
  }
  xmlns::TScopedLookup ns(TViewAccess::Document(*this).Ns);
  bool nil = false;
  soapelement::XsiAttributes(ns, node, node, [&](std::string_view local, std::string_view value) {
    if (local == "nil") {
      nil = soapelement::NilValue(value);
    }
  });
  return nil;
}

std::string TSoapElementView::Text() const {
  std::string scratch;
  const std::string_view text = Text(scratch);
  // When the text was built in scratch, the pointers match and scratch is moved out. Otherwise the
  // text lies in the document or in the tree and is copied.
  return text.data() == scratch.data() ? std::move(scratch) : std::string(text);
}

std::string_view TSoapElementView::Text(std::string& scratch) const {
  if (Tree_) {
    const TSoapElement& e = TViewAccess::Element(*this);
    // A tree view gives Text only when there are no children, the same as Tree does; an element
    // with children gives an empty view.
    return e.Children.empty() ? std::string_view(e.Text) : std::string_view();
  }
  const pugi::xml_node node = TViewAccess::Node(*this);
  const pugi::xml_node first = node.first_child();
  if (!first) {
    return {};
  }
  // The common case, one piece of text, where it lies.
  if (!first.next_sibling() &&
      (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) {
    // The returned view points into the document, which is why it lasts only as long as the view
    // does.
    return first.value();
  }
  // Only element children count here. Text broken up by a comment has none, so it goes on to
  // NodeText.
  if (HasChildren()) {
    return {};
  }
  scratch = NodeText(node);
  return scratch;
}

bool TSoapElementView::HasChildren() const {
  // This looks for a first element child and does not count children.
  return static_cast<bool>(FirstChild());
}

size_t TSoapElementView::ChildCount() const {
  if (Tree_) {
    return TViewAccess::Element(*this).Children.size();
  }
  size_t n = 0;
  // The count is made by walking all child nodes on each call, counting only elements.
  for (pugi::xml_node c = TViewAccess::Node(*this).first_child(); c; c = c.next_sibling()) {
    n += soapelement::IsElement(c) ? 1 : 0;
  }
  return n;
}

TSoapElementView TSoapElementView::FirstChild() const {
  if (Tree_) {
    const std::vector<TSoapElement>& c = TViewAccess::Element(*this).Children;
    // An element without children gives data() == data() + size(), which is the empty view.
    return TViewAccess::Sibling(c.data(), c.data() + c.size());
  }
  return TViewAccess::Of(TViewAccess::Document(*this),
                         soapelement::FirstElementFrom(TViewAccess::Node(*this).first_child()));
}

TSoapElementView TSoapElementView::NextSibling() const {
  if (Tree_) {
    // A view made by the public constructor has &element + 1 as its end, so a standalone
    // TSoapElement has no next sibling.
    return TViewAccess::Sibling(&TViewAccess::Element(*this) + 1, TViewAccess::End(*this));
  }
  return TViewAccess::Of(TViewAccess::Document(*this),
                         soapelement::FirstElementFrom(TViewAccess::Node(*this).next_sibling()));
}

TSoapElementView TSoapElementView::Child(std::string_view LocalName) const {
  // The match is on local name only, the same as TSoapElement::Child, walking the element children
  // in document order.
  for (TSoapElementView c = FirstChild(); c; c = c.NextSibling()) {
    if (c.Name() == LocalName) {
      return c;
    }
  }
  return {};
}

TSoapElement TSoapElementView::Tree() const {
  if (!Node_) {
    return {};
  }
  if (Tree_) {
    // A tree view returns a copy of the element it views.
    return TViewAccess::Element(*this);
  }
  xmlns::TScopedLookup ns(TViewAccess::Document(*this).Ns);
  // A fresh lookup set is made for each call, and the root's parent scope is unknown, so lookups
  // start from the root's own scope.
  return soapelement::TreeOf(ns, TViewAccess::Node(*this));
}

} // namespace narvo

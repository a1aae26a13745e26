#include "toolkit/XmlNs.h"

#include <algorithm>
#include <cstring>

namespace narvo::xmlns {

namespace {

constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// "xmlns" or "xmlns:..."; the checks stop at the name's end.
bool IsDeclaration(const char* an) {
  return an[0] == 'x' && an[1] == 'm' && an[2] == 'l' && an[3] == 'n' && an[4] == 's' &&
         (an[5] == '\0' || an[5] == ':');
}

// Prefixes bound by XML itself, whatever a document declares.
std::optional<std::string_view> Reserved(std::string_view prefix) {
  if (prefix == "xml") {
    return kXmlNamespace;
  }
  if (prefix == "xmlns") {
    return kXmlnsNamespace;
  }
  return std::nullopt;
}

// Walks up from node through the declarations in scope. Each ancestor and each attribute
// looked at costs one step of budget; nothing (the outer optional) when it runs out first.
std::optional<std::optional<std::string_view>> Walk(pugi::xml_node node, std::string_view prefix,
                                                    size_t& budget) {
  for (pugi::xml_node n = node; n; n = n.parent()) {
    if (budget-- == 0) {
      return std::nullopt;
    }
    if (n.type() != pugi::node_element) {
      continue;
    }
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      if (budget-- == 0) {
        return std::nullopt;
      }
      const char* name = a.name();
      if (!IsDeclaration(name)) {
        continue;
      }
      if (prefix.empty() && name[5] == '\0') {
        return std::optional<std::string_view>(a.value());
      }
      if (!prefix.empty() && name[5] == ':' && prefix == std::string_view(name + 6)) {
        if (*a.value() == '\0') {
          return std::optional<std::string_view>();
        }
        return std::optional<std::string_view>(a.value());
      }
    }
  }
  if (prefix.empty()) {
    return std::optional<std::string_view>(std::string_view{});
  }
  return std::optional<std::string_view>();
}

// For nodes without a place in the parsed text: the walk up, however long.
std::optional<std::string_view> WalkUp(pugi::xml_node node, std::string_view prefix) {
  if (const auto r = Reserved(prefix)) {
    return r;
  }
  size_t unlimited = static_cast<size_t>(-1);
  return *Walk(node, prefix, unlimited);
}

// Lookups that walk further than this build the document's scopes instead.
constexpr size_t kWalkBudget = 256;

pugi::xml_node FirstElement(pugi::xml_node n) {
  while (n && n.type() != pugi::node_element) {
    n = n.next_sibling();
  }
  return n;
}

} // namespace

std::string_view Prefix(std::string_view qname) {
  const auto colon = qname.find(':');
  return colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon);
}

std::string_view LocalName(std::string_view qname) {
  const auto colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

std::string_view TrimQName(std::string_view value) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!value.empty() && space(value.front())) {
    value.remove_prefix(1);
  }
  while (!value.empty() && space(value.back())) {
    value.remove_suffix(1);
  }
  return value;
}

// ---- TNamespaceScopes ----

pugi::xml_node TNamespaceScopes::Build(pugi::xml_node node) {
  return Read(node);
}

pugi::xml_node TNamespaceScopes::Read(pugi::xml_node node) const {
  // Nothing answers from the scopes until they are complete.
  root_ = nullptr;
  few_.clear();
  prefixes_.clear();
  unplaced_ = false;
  const pugi::xml_node document = node.root();
  pugi::xml_node firstUndeclared;

  struct TUndo {
    TPrefix* Prefix;
    TChange Was;
    ptrdiff_t WasOwner;
  };
  std::vector<TUndo> undo;
  struct TFrame {
    pugi::xml_node Node;
    size_t Undo; // undo entries before this element's own
  };
  std::vector<TFrame> path; // from the document element down to the element being read
  std::vector<std::string_view> used;
  // Consecutive names mostly share their prefix: the last one found is asked first.
  std::string_view lastName;
  TPrefix* lastPrefix = nullptr;
  auto find = [&](std::string_view prefix) -> TPrefix* {
    if (lastPrefix && prefix == lastName) {
      return lastPrefix;
    }
    const auto it = prefixes_.find(prefix);
    if (it == prefixes_.end()) {
      return nullptr;
    }
    lastName = it->first;
    lastPrefix = &it->second;
    return lastPrefix;
  };
  auto declared = [&](std::string_view prefix) {
    if (prefix.empty() || Reserved(prefix)) {
      return true;
    }
    const TPrefix* p = find(prefix);
    return p && p->Current.Declared;
  };

  // Places are asked of pugixml only where a scope starts or ends; most elements declare
  // nothing and need none.
  pugi::xml_node lastRead; // the element read last
  const auto placeOf = [&](pugi::xml_node e) {
    const ptrdiff_t at = e.offset_debug();
    if (at < 0) {
      unplaced_ = true;
    }
    return at;
  };
  for (pugi::xml_node n = FirstElement(document.first_child()); n;) {
    lastRead = n;
    ptrdiff_t at = -2; // not asked yet
    path.push_back({n, undo.size()});
    used.clear();
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      const char* an = a.name();
      if (!IsDeclaration(an)) {
        if (const char* colon = std::strchr(an, ':')) {
          used.emplace_back(an, static_cast<size_t>(colon - an));
        }
        continue;
      }
      if (an[5] == ':' && an[6] == '\0') {
        continue; // "xmlns:" declares nothing
      }
      if (at == -2) {
        at = placeOf(n);
      }
      const std::string_view prefix = an[5] == ':' ? std::string_view(an + 6) : std::string_view{};
      TPrefix& p = prefixes_[prefix];
      if (p.Owner == at && at >= 0) {
        continue; // a second declaration of one prefix on one element: the first counts
      }
      undo.push_back({&p, p.Current, p.Owner});
      p.Owner = at;
      p.Current = {static_cast<size_t>(at), a.value(), prefix.empty() || *a.value() != '\0'};
      p.Changes.push_back(p.Current); // elements stay where they are as the map grows
    }
    // The element's prefix and its attributes' prefixes, once all its declarations are in.
    if (!firstUndeclared) {
      const char* name = n.name();
      const char* colon = std::strchr(name, ':');
      bool ok = !colon || declared(std::string_view(name, static_cast<size_t>(colon - name)));
      for (size_t i = 0; ok && i < used.size(); ++i) {
        ok = declared(used[i]);
      }
      if (!ok) {
        firstUndeclared = n;
      }
    }
    // On to the next element in document order. The scopes of the elements left end just
    // after the place of the last element read inside them; the document element's never do.
    pugi::xml_node next = FirstElement(n.first_child());
    while (!next && !path.empty()) {
      const TFrame done = path.back();
      path.pop_back();
      if (undo.size() > done.Undo && !path.empty()) {
        const size_t end = static_cast<size_t>(placeOf(lastRead)) + 1;
        for (size_t i = undo.size(); i > done.Undo; --i) {
          const TUndo& u = undo[i - 1];
          u.Prefix->Current = u.Was;
          u.Prefix->Owner = u.WasOwner;
          u.Prefix->Changes.push_back({end, u.Was.Uri, u.Was.Declared});
        }
      }
      undo.resize(done.Undo);
      next = FirstElement(done.Node.next_sibling());
    }
    n = next;
  }

  // A prefix bound once, on the document element, holds everywhere inside it; looking it up
  // needs no place. A few prefixes are looked through faster than hashed.
  const pugi::xml_node top = FirstElement(document.first_child());
  const ptrdiff_t topPlace = top ? top.offset_debug() : -1;
  few_.clear();
  for (auto& [prefix, p] : prefixes_) {
    p.Whole = p.Changes.size() == 1 && topPlace >= 0 &&
              p.Changes.front().At == static_cast<size_t>(topPlace);
    if (prefixes_.size() <= kFew) {
      few_.emplace_back(prefix, &p);
    }
  }
  std::stable_partition(few_.begin(), few_.end(), [](const auto& f) { return f.first.empty(); });
  root_ = document.internal_object();
  return firstUndeclared;
}

const TNamespaceScopes::TPrefix* TNamespaceScopes::Find(std::string_view prefix) const {
  if (prefixes_.size() <= kFew) {
    // Prefixes are short and mostly differ in length or first letter; the default namespace,
    // asked most, is kept first.
    for (const auto& [name, p] : few_) {
      if (name.size() == prefix.size() &&
          (name.empty() || (name.front() == prefix.front() &&
                            std::memcmp(name.data(), prefix.data(), name.size()) == 0))) {
        return p;
      }
    }
    return nullptr;
  }
  const auto it = prefixes_.find(prefix);
  return it == prefixes_.end() ? nullptr : &it->second;
}

std::optional<std::string_view> TNamespaceScopes::Lookup(pugi::xml_node node,
                                                         std::string_view prefix) const {
  if (!prefix.empty() && prefix.front() == 'x') {
    if (const auto r = Reserved(prefix)) {
      return r;
    }
  }
  if (!root_) {
    size_t budget = kWalkBudget;
    if (const auto found = Walk(node, prefix, budget)) {
      return *found;
    }
    Read(node);
  }
  // A text node is in the scope of its element, wherever it lies after that element's last
  // child element.
  pugi::xml_node_type type = node.type();
  while (node && type != pugi::node_element && type != pugi::node_document) {
    node = node.parent();
    type = node.type();
  }
  const TPrefix* p = Find(prefix);
  const TChange* change = nullptr;
  if (p && p->Whole && type == pugi::node_element && !unplaced_) {
    change = &p->Changes.front();
  } else {
    const ptrdiff_t at = node.offset_debug();
    if (unplaced_ || at < 0) {
      return WalkUp(node, prefix);
    }
    if (p) {
      const auto after =
          std::upper_bound(p->Changes.begin(), p->Changes.end(), static_cast<size_t>(at),
                           [](size_t place, const TChange& c) { return place < c.At; });
      if (after != p->Changes.begin()) {
        change = &*(after - 1);
      }
    }
  }
  if (change && change->Declared) {
    return change->Uri;
  }
  if (prefix.empty()) {
    return std::string_view{};
  }
  return std::nullopt;
}

std::optional<std::string_view> TNamespaceScopes::NamespaceOf(pugi::xml_node element) const {
  return Lookup(element, Prefix(element.name()));
}

bool TNamespaceScopes::IsNamed(pugi::xml_node element, std::string_view namespaceURI,
                               std::string_view localName) const {
  // Asked of most elements a reader looks at, so it works on the name as it lies.
  if (element.type() != pugi::node_element) {
    return false;
  }
  const char* name = element.name();
  const char* colon = std::strchr(name, ':');
  const char* local = colon ? colon + 1 : name;
  if (std::strncmp(local, localName.data(), localName.size()) != 0 ||
      local[localName.size()] != '\0') {
    return false;
  }
  const auto ns = Lookup(element, colon ? std::string_view(name, static_cast<size_t>(colon - name))
                                        : std::string_view{});
  return ns && *ns == namespaceURI;
}

std::optional<TNamespaceScopes::TQName>
TNamespaceScopes::ResolveQName(pugi::xml_node node, std::string_view value) const {
  value = TrimQName(value);
  const auto ns = Lookup(node, Prefix(value));
  if (!ns) {
    return std::nullopt;
  }
  return TQName{*ns, LocalName(value)};
}

bool TNamespaceScopes::SingleScope() const {
  if (!root_ || unplaced_) {
    return false;
  }
  return std::all_of(prefixes_.begin(), prefixes_.end(),
                     [](const auto& named) { return named.second.Whole; });
}

pugi::xml_node TNamespaceScopes::Child(pugi::xml_node parent, std::string_view namespaceURI,
                                       std::string_view localName) const {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (IsNamed(c, namespaceURI, localName)) {
      return c;
    }
  }
  return {};
}

// ---- TScopedLookup ----

pugi::xml_node TScopedLookup::ScopeOf(pugi::xml_node element, pugi::xml_node parentScope) {
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    if (IsDeclaration(a.name())) {
      return element;
    }
  }
  return parentScope ? parentScope : element;
}

std::optional<std::string_view> TScopedLookup::Lookup(pugi::xml_node scope,
                                                      std::string_view prefix) {
  pugi::xml_node_struct* const at = scope.internal_object();
  for (const TAnswer& a : answers_) {
    if (a.Scope == at && a.Prefix == prefix) {
      return a.Uri;
    }
  }
  const auto uri = scopes_.Lookup(scope, prefix);
  answers_[next_] = TAnswer{at, prefix, uri};
  next_ = (next_ + 1) % answers_.size();
  return uri;
}

} // namespace narvo::xmlns

// Loading the documents: fetching and parsing each one, and following wsdl:import,
// xsd:import and xsd:include depth first without a call level per import.
#include "toolkit/HttpTransport.h"
#include "toolkit/wsdlreader/Session.h"

#include <algorithm>

namespace narvo::wsdlreader {

// Every read failure leaves through here as an exception, so callers never see a return. The
// message passes through http::ScrubCredentials first, because messages often carry a location.
void Fail(int32_t code, const std::string& message) {
  throw EOleException(http::ScrubCredentials(message), code, kSource);
}

namespace {

size_t LineOf(const std::string& buffer, ptrdiff_t offset) {
  if (offset < 0) {
    return 0;
  }
  const auto end =
      buffer.begin() + std::min<ptrdiff_t>(offset, static_cast<ptrdiff_t>(buffer.size()));
  return static_cast<size_t>(std::count(buffer.begin(), end, '\n')) + 1;
}

} // namespace

// The order is fixed: ReadDefinitions loads and indexes every document before any service is
// built, so a service may refer to messages, bindings and types from any document.
std::shared_ptr<TModel> TReadSession::Read(std::string_view wsdl, std::string_view wsml) {
  TDoc* root = LoadDoc(wsdlfetch::RootLocation(wsdl));
  const pugi::xml_node defs = root->Xml.document_element();
  if (!root->IsNamed(defs, kWsdlNS, "definitions")) {
    Fail(wsdlerror::kNotWsdl,
         root->Location.Text + " is not a WSDL 1.1 document (its root is <" + defs.name() + ">)");
  }
  ReadDefinitions(root);
  model_ = std::make_shared<TModel>();
  // Records, when present, is refilled from scratch on each Read.
  if (Records) {
    Records->Services.clear();
    Records->Unbound.clear();
    Records->UnboundRecs.clear();
  }
  listSoap12_ = ListSoap12Ports();
  // Services come in the order their documents were started, and in element order within a
  // document.
  for (const TDoc* d : definitionsOrder_) {
    for (pugi::xml_node s : d->Xml.document_element().children()) {
      if (d->IsNamed(s, kWsdlNS, "service")) {
        TResolvedService* resolved = nullptr;
        if (Records) {
          resolved = &Records->Services.emplace_back();
          // Set before push_back, so it equals the index the service is about to take.
          resolved->ModelService = model_->Services.size();
        }
        model_->Services.push_back(BuildService(s, d, resolved));
      }
    }
  }
  if (Records) {
    RecordUnboundBindings();
  }
  if (!wsml.empty()) {
    ApplyWsml(*model_, wsml);
  }
  // Moving out leaves model_ empty for the next Read.
  return std::move(model_);
}

// Documents are cached by location text, so a document imported twice is fetched and parsed once,
// and both imports get the same TDoc.
TDoc* TReadSession::LoadDoc(const TLocation& loc) {
  const auto known = docs_.find(loc.Text);
  if (known != docs_.end()) {
    return known->second;
  }
  if (static_cast<int32_t>(docs_.size()) >= opt_.MaxDocuments) {
    Fail(wsdlerror::kTooLarge, "Too many documents: more than " +
                                   std::to_string(opt_.MaxDocuments) + " (reading " + loc.Text +
                                   ")");
  }
  wsdlfetch::TFetchLimits limits;
  // The per-document limit shrinks as documents accumulate. With MaxDocumentSize 1000,
  // MaxTotalSize 3000 and 2500 already read, this fetch may take at most 500.
  limits.MaxSize = std::min(opt_.MaxDocumentSize, opt_.MaxTotalSize - total_);
  limits.TimeoutMs = opt_.TimeoutMs;
  std::string effective;
  auto doc = std::make_unique<TDoc>();
  try {
    doc->Buffer = wsdlfetch::Fetch(loc, limits, effective);
  } catch (const wsdlfetch::TFetchError& e) {
    Fail(e.Code, e.Message);
  }
  total_ += doc->Buffer.size();
  doc->Location = loc;
  // For a remote fetch, the location Fetch reports in effective replaces the requested one. Later
  // relative imports then resolve against it through ImportLocation.
  if (loc.Remote) {
    doc->Location.Text = effective;
  }
  // parse_doctype keeps a DOCTYPE as a node in the tree, which the loop below needs in order to
  // find and refuse it.
  const unsigned flags = pugi::parse_default | pugi::parse_doctype;
  // In-place parsing leaves the tree pointing into Buffer, so the buffer must live as long as Xml.
  // Both belong to the same TDoc.
  const pugi::xml_parse_result res =
      doc->Xml.load_buffer_inplace(doc->Buffer.data(), doc->Buffer.size(), flags);
  if (!res) {
    Fail(wsdlerror::kMalformed, loc.Text + " is not well-formed XML: " + res.description() +
                                    " (line " + std::to_string(LineOf(doc->Buffer, res.offset)) +
                                    ")");
  }
  for (pugi::xml_node n : doc->Xml.children()) {
    if (n.type() == pugi::node_doctype) {
      Fail(wsdlerror::kMalformed,
           loc.Text + " contains a document type declaration (DOCTYPE); DTDs are refused");
    }
  }
  const pugi::xml_node bad = doc->Scoped();
  // A non-empty node from Scoped is reported as the place of an undeclared prefix, with its line
  // taken from its offset.
  if (bad) {
    Fail(wsdlerror::kMalformed, loc.Text + " uses a namespace prefix that is not declared, at <" +
                                    bad.name() + "> (line " +
                                    std::to_string(LineOf(doc->Buffer, bad.offset_debug())) + ")");
  }
  TDoc* raw = doc.get();
  // Registered under both the requested and the effective location, so an import naming either one
  // finds this document. owned_ keeps the document alive for the session.
  docs_.emplace(loc.Text, raw);
  if (doc->Location.Text != loc.Text) {
    docs_.emplace(doc->Location.Text, raw);
  }
  owned_.push_back(std::move(doc));
  return raw;
}

TQName TReadSession::QNameValue(pugi::xml_node n, const char* attr, const char* v, const TDoc* in,
                                const TDoc* named) {
  // The prefix is resolved in the scope of in, while named only supplies the document named in the
  // error.
  auto q = in->ResolveQName(n, v);
  if (!q) {
    Fail(wsdlerror::kReference, named->Location.Text + ": the prefix of \"" + v + "\" in <" +
                                    n.name() + " " + attr + "> is not declared");
  }
  return *q;
}

TQName TReadSession::QNameAttr(pugi::xml_node n, const char* attr, const TDoc* d) {
  return QNameValue(n, attr, n.attribute(attr).value(), d, d);
}

std::optional<TLocation> TReadSession::ImportLocation(const TDoc* from, std::string_view ref,
                                                      bool schema) {
  // An absolute remote reference from a local document obeys RemoteImports. Under SkipSchemas a
  // schema import gets no location, and any other setting but Fetch fails. A remote document may
  // import remotely. A call with schema false therefore never returns nullopt.
  if (wsdlfetch::IsAbsoluteRemote(ref) && !from->Location.Remote) {
    if (opt_.RemoteImports == TRemoteImports::SkipSchemas && schema) {
      return std::nullopt;
    }
    if (opt_.RemoteImports != TRemoteImports::Fetch) {
      Fail(wsdlerror::kImport, from->Location.Text + " imports " + std::string(ref) +
                                   ", and remote imports are not fetched");
    }
  }
  try {
    return wsdlfetch::Resolve(from->Location, ref);
  } catch (const wsdlfetch::TFetchError& e) {
    Fail(e.Code, e.Message);
  }
}

TDoc* TReadSession::LoadImport(const TDoc* from, const TLocation& loc) {
  try {
    return LoadDoc(loc);
  } catch (const EOleException& e) {
    // A failure while loading an import is rethrown with the importing document named and the
    // error code kept.
    Fail(e.ErrorCode, "Cannot resolve an import of " + from->Location.Text + ": " + e.Message());
  }
}

// Reads depth first with an explicit stack. Each entry is a cursor over the children of one
// definitions or schema element, and an import pushes a new entry on top, so nested imports cost
// no call depth.
void TReadSession::ReadDefinitions(TDoc* root) {
  reading_.clear();
  StartDefinitions(root);
  while (!reading_.empty()) {
    TReading& top = reading_.back();
    const pugi::xml_node c = top.Next;
    if (!c) {
      // A finished definitions entry leaves InProgress and becomes Done. Schema entries change no
      // flags, since a schema document is marked Done when it is started.
      if (!top.Schema) {
        top.Doc->InProgress = false;
        top.Doc->Done = true;
      }
      reading_.pop_back();
      continue;
    }
    // Advanced before the child is handled, so once the entries pushed by the child are finished,
    // this entry resumes at the next sibling.
    top.Next = c.next_sibling();
    if (c.type() != pugi::node_element) {
      continue;
    }
    // A copy: reading the child may start another document, which moves the list.
    const TReading at = top;
    if (at.Schema) {
      SchemaChild(c, at);
    } else {
      DefinitionsChild(c, at);
    }
  }
}

void TReadSession::StartDefinitions(TDoc* d) {
  // InProgress stays set until this entry is popped. That is what lets an import of a document
  // still being read be reported as a cycle.
  d->InProgress = true;
  definitionsOrder_.push_back(d);
  const pugi::xml_node defs = d->Xml.document_element();
  reading_.push_back({d, defs.first_child(), false, defs.attribute("targetNamespace").value(), {}});
}

void TReadSession::StartSchema(pugi::xml_node schema, TDoc* d,
                               std::optional<std::string_view> tnsOverride) {
  const std::string_view tns =
      tnsOverride ? *tnsOverride : std::string_view(schema.attribute("targetNamespace").value());
  // tnsOverride wins over the schema's own targetNamespace. The entry records the namespace of the
  // schema element itself as its XsdNS.
  reading_.push_back({d, schema.first_child(), true, tns, d->NamespaceOf(schema).value_or("")});
}

void TReadSession::DefinitionsChild(pugi::xml_node c, const TReading& at) {
  TDoc* d = at.Doc;
  const auto ns = d->NamespaceOf(c);
  // A child for which NamespaceOf gives no namespace is skipped.
  if (!ns) {
    return;
  }
  const std::string_view local = xmlns::LocalName(c.name());
  if (*ns != kWsdlNS) {
    if (local == "Policy" && IsPolicyNS(*ns)) {
      // Indexed once, for the bindings and ports that refer to it by URI="#id" or its Name.
      for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view an = xmlns::LocalName(a.name());
        // An attribute counts if its local name is Id with any prefix, or its whole name is Name,
        // and its value is not empty.
        if ((an == "Id" || std::string_view(a.name()) == "Name") && *a.value()) {
          policies_.emplace(a.value(), TDef{c, d});
        }
      }
    }
    return;
  }
  const std::string_view name = c.attribute("name").value();
  if (local == "import") {
    const std::string_view ref = c.attribute("location").value();
    if (ref.empty()) {
      return; // a namespace declared elsewhere in the same set of documents
    }
    const auto loc = ImportLocation(d, ref, false);
    // loc is always set here, because ImportLocation returns nullopt only for schema imports.
    TDoc* target = LoadImport(d, *loc);
    if (target->InProgress) {
      Fail(wsdlerror::kImport, "Import cycle: " + d->Location.Text + " imports " +
                                   target->Location.Text + ", which imports it in turn");
    }
    if (target->Done) {
      return;
    }
    const pugi::xml_node r = target->Xml.document_element();
    if (target->IsNamed(r, kWsdlNS, "definitions")) {
      StartDefinitions(target);
    } else if (IsXsdNS(target->NamespaceOf(r).value_or("")) &&
               xmlns::LocalName(r.name()) == "schema") {
      // Marked Done before it is read, so a second wsdl:import of the same schema returns at the
      // Done check instead of reading it again.
      target->Done = true;
      StartSchema(r, target, std::nullopt);
    } else {
      Fail(wsdlerror::kNotWsdl, target->Location.Text + " (imported by " + d->Location.Text +
                                    ") is neither WSDL nor XML Schema");
    }
  } else if (local == "types") {
    // Each schema is read whole, its imports included, before the next one: pushed last to
    // first, the first is read first.
    const size_t first = reading_.size();
    for (pugi::xml_node s : c.children()) {
      if (s.type() == pugi::node_element && xmlns::LocalName(s.name()) == "schema" &&
          IsXsdNS(d->NamespaceOf(s).value_or(""))) {
        StartSchema(s, d, std::nullopt);
      }
    }
    // Schemas A, B and C are pushed as A, B, C and reversed to C, B, A, which leaves A at the
    // back, where it is read next.
    std::reverse(reading_.begin() + static_cast<ptrdiff_t>(first), reading_.end());
  } else if (local == "message") {
    // Definitions are indexed under at.Tns, the targetNamespace of the definitions element being
    // read.
    messages_.Add(at.Tns, name, TDef{c, d});
  } else if (local == "portType") {
    portTypes_.Add(at.Tns, name, TDef{c, d});
  } else if (local == "binding") {
    // bindingOrder_ grows only when Add returns true, and so lists bindings in reading order.
    if (bindings_.Add(at.Tns, name, TDef{c, d})) {
      bindingOrder_.push_back(TDef{c, d});
    }
  }
}

void TReadSession::SchemaChild(pugi::xml_node c, const TReading& at) {
  TDoc* d = at.Doc;
  const std::string_view local = xmlns::LocalName(c.name());
  const std::string_view name = c.attribute("name").value();
  if (local == "element") {
    // Each declaration keeps the schema's XsdNS, which is later reported as a part's schema
    // namespace.
    elements_.Add(at.Tns, name, TDecl{c, d, at.XsdNS});
  } else if (local == "complexType" || local == "simpleType") {
    types_.Add(at.Tns, name, TDecl{c, d, at.XsdNS});
  } else if (local == "import" || local == "include" || local == "redefine") {
    // redefine is handled like include, so it may take the includer's namespace.
    const bool include = local != "import";
    const std::string_view ref = c.attribute("schemaLocation").value();
    // An import or include without schemaLocation, or an import of a built-in namespace, loads
    // nothing.
    if (ref.empty() || (!include && IsBuiltInNS(c.attribute("namespace").value()))) {
      return;
    }
    const auto loc = ImportLocation(d, ref, !include);
    // No location here means a remote schema import skipped under SkipSchemas.
    if (!loc) {
      return;
    }
    TDoc* target = LoadImport(d, *loc);
    const pugi::xml_node r = target->Xml.document_element();
    if (xmlns::LocalName(r.name()) != "schema" || !IsXsdNS(target->NamespaceOf(r).value_or(""))) {
      Fail(wsdlerror::kNotWsdl, target->Location.Text + " (imported by " + d->Location.Text +
                                    ") is not an XML Schema document");
    }
    // An included schema without a namespace of its own takes the includer's.
    std::optional<std::string_view> over;
    if (include && r.attribute("targetNamespace").empty()) {
      over = at.Tns;
    }
    // Schemas may import each other in circles; each is read once (per namespace).
    if (!schemasRead_.insert(Key(target->Location.Text, over ? *over : "\x01")).second) {
      return;
    }
    StartSchema(r, target, over);
  }
}

} // namespace narvo::wsdlreader

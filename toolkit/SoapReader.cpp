/*
 * Reads one SOAP response. Load parses the stream's bytes with pugixml, refuses a document with a
 * DTD, takes the SOAP version from the root element's namespace, and keeps the Body, Fault, Header
 * and response wrapper as nodes of a document it shares. The accessors then turn those nodes into
 * TDomElement objects, each holding the same document. Load must succeed first: before that, or
 * after a failed Load, doc_ is empty, so Wrap gives nullptr for every element.
 */
#include "toolkit/SoapReader.h"

#include "platform/Strings.h"
#include "toolkit/Dom.h"
#include "toolkit/WellKnownUris.h"
#include "toolkit/XmlNs.h"

#include <cstring>

namespace narvo {

namespace {

// Skips text, comments and processing instructions. A null parent has no children, so the result
// is a null node.
pugi::xml_node FirstElement(pugi::xml_node parent) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) {
      return c;
    }
  }
  return {};
}

// Compares only the part after any prefix, so the child matches in any namespace. A null parent
// gives a null node, which lets calls be chained, as in faultcode, without checks between them.
pugi::xml_node ChildByLocalName(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && xmlns::LocalName(c.name()) == local) {
      return c;
    }
  }
  return {};
}

class TSoapReader final : public ISoapReader {
public:
  bool Load(const Variant& source, std::u16string_view) override {
    // Clears everything from the earlier document first, so a failed Load leaves no stale nodes
    // behind.
    doc_.reset();
    body_ = wrapper_ = fault_ = header_ = pugi::xml_node();
    version_ = 11;
    error_.clear();
    // A source that is not a TByteStream is a caller error and throws; only a bad document makes
    // Load return false.
    auto stream = std::dynamic_pointer_cast<TByteStream>(source.ObjectRef());
    if (!stream) {
      throw EOleException("SoapReader: Load needs a stream to read from", hresult::E_INVALIDARG,
                          "SoapReader");
    }
    auto doc = std::make_shared<TDomDocument>();
    // Keep text made only of white space where it is an element's whole content: a parameter
    // whose value is " " must read back as " ".
    const unsigned options =
        pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
    const pugi::xml_parse_result res = doc->Doc.load_buffer(
        stream->Data.data(), stream->Data.size(), options, pugi::encoding_auto);
    if (!res) {
      error_ = std::string("the response is not well-formed XML (") + res.description() +
               " at offset " + std::to_string(res.offset) + ")";
      return false;
    }
    // parse_doctype keeps the doctype as a node so that it can be seen here and refused. Only the
    // document's top-level children are scanned.
    for (pugi::xml_node n = doc->Doc.first_child(); n; n = n.next_sibling()) {
      if (n.type() == pugi::node_doctype) {
        error_ = "the response carries a DTD, which is not allowed in a SOAP message";
        return false;
      }
    }
    const pugi::xml_node envelope = doc->Doc.document_element();
    std::string_view ns = uris::kSoapEnvelope;
    // SOAP 1.2 is tried first; a 1.1 root keeps the default version_ of 11.
    if (doc->Ns.IsNamed(envelope, uris::kSoap12Envelope, "Envelope")) {
      ns = uris::kSoap12Envelope;
      version_ = 12;
    } else if (!doc->Ns.IsNamed(envelope, uris::kSoapEnvelope, "Envelope")) {
      error_ = std::string("the response is not a SOAP envelope (its root element is <") +
               envelope.name() + ">)";
      return false;
    }
    const pugi::xml_node body = doc->Ns.Child(envelope, ns, "Body");
    if (!body) {
      error_ = "the SOAP envelope has no Body";
      return false;
    }
    fault_ = doc->Ns.Child(body, ns, "Fault");
    header_ = doc->Ns.Child(envelope, ns, "Header");
    // doc_ is set only once every check has passed, so the stored nodes always belong to the
    // document that is kept.
    doc_ = std::move(doc);
    body_ = body;
    // When the Body holds only a Fault, wrapper_ stays null, and RPCResult and RPCParameter then
    // give nullptr.
    for (pugi::xml_node c = body.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_element && c != fault_) {
        wrapper_ = c;
        break;
      }
    }
    return true;
  }

  std::string LoadError() const override { return error_; }

  std::shared_ptr<IXMLDOMElement> Fault() const override { return Wrap(fault_); }
  // In SOAP 1.2 the code sits at Code/Value; in 1.1 it is the faultcode child.
  std::shared_ptr<IXMLDOMElement> faultcode() const override {
    if (version_ == 12) {
      return Wrap(ChildByLocalName(ChildByLocalName(fault_, "Code"), "Value"));
    }
    return Wrap(ChildByLocalName(fault_, "faultcode"));
  }
  std::shared_ptr<IXMLDOMElement> faultstring() const override {
    if (version_ == 12) {
      return Wrap(ReasonText());
    }
    return Wrap(ChildByLocalName(fault_, "faultstring"));
  }
  std::shared_ptr<IXMLDOMElement> detail() const override {
    return Wrap(ChildByLocalName(fault_, version_ == 12 ? "Detail" : "detail"));
  }
  std::vector<std::shared_ptr<IXMLDOMElement>> faultsubcodes() const override {
    std::vector<std::shared_ptr<IXMLDOMElement>> out;
    if (version_ != 12) {
      return out;
    }
    // A chain as long as the document makes it, walked without recursion.
    for (pugi::xml_node sub = ChildByLocalName(ChildByLocalName(fault_, "Code"), "Subcode"); sub;
         sub = ChildByLocalName(sub, "Subcode")) {
      if (auto value = Wrap(ChildByLocalName(sub, "Value"))) {
        out.push_back(std::move(value));
      }
    }
    return out;
  }
  std::shared_ptr<IXMLDOMElement> faultnode() const override {
    // SOAP 1.1 faults have no Node part.
    return version_ == 12 ? Wrap(ChildByLocalName(fault_, "Node")) : nullptr;
  }
  std::shared_ptr<IXMLDOMElement> faultrole() const override {
    return Wrap(ChildByLocalName(fault_, version_ == 12 ? "Role" : "faultactor"));
  }
  std::shared_ptr<IXMLDOMElement> Header() const override { return Wrap(header_); }
  int32_t SoapVersion() const override { return version_; }

  std::shared_ptr<IXMLDOMElement> RPCResult() const override {
    return Wrap(Deref(FirstElement(wrapper_)));
  }

  std::shared_ptr<IXMLDOMElement> RPCParameter(std::u16string_view localName,
                                               std::u16string_view namespaceURI) const override {
    if (!wrapper_) {
      return nullptr;
    }
    const std::string local = Utf16ToUtf8(localName);
    const std::string ns = Utf16ToUtf8(namespaceURI);
    for (pugi::xml_node c = wrapper_.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element || xmlns::LocalName(c.name()) != local) {
        continue;
      }
      // An empty URI accepts any namespace. When a URI is given, a child whose namespace cannot be
      // resolved does not match.
      if (!ns.empty()) {
        const auto cns = doc_->Ns.NamespaceOf(c);
        if (!cns || *cns != ns) {
          continue;
        }
      }
      return Wrap(Deref(c));
    }
    return nullptr;
  }

  std::shared_ptr<IXMLDOMElement> BodyElement() const override { return Wrap(body_); }
  std::shared_ptr<IXMLDOMElement> ResponseElement() const override { return Wrap(wrapper_); }

private:
  // The Reason's Text in English ("en", "en-GB", ...) where there are several, else the first.
  pugi::xml_node ReasonText() const {
    const pugi::xml_node reason = ChildByLocalName(fault_, "Reason");
    pugi::xml_node first;
    for (pugi::xml_node c = reason.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element || xmlns::LocalName(c.name()) != "Text") {
        continue;
      }
      // "en", "EN" and "en-GB" match. "eng" fails on its third character and "fr" on its first.
      // Only the attribute written exactly as xml:lang is read.
      const std::string_view lang = c.attribute("xml:lang").value();
      if (lang.size() >= 2 && (lang[0] == 'e' || lang[0] == 'E') &&
          (lang[1] == 'n' || lang[1] == 'N') && (lang.size() == 2 || lang[2] == '-')) {
        return c;
      }
      if (!first) {
        first = c;
      }
    }
    return first;
  }

  // The element holds doc_, so it keeps the document alive after the reader is gone.
  std::shared_ptr<IXMLDOMElement> Wrap(pugi::xml_node node) const {
    if (!node || !doc_) {
      return nullptr;
    }
    return std::make_shared<TDomElement>(doc_, node);
  }

  pugi::xml_node Deref(pugi::xml_node node) const {
    if (!node) {
      return node;
    }
    // A missing href reads as an empty value, so the node is returned unchanged.
    const char* href = node.attribute("href").value();
    if (href[0] != '#') {
      return node;
    }
    // For href="#v1" the id sought is "v1": the Body's subtree is searched first, then the whole
    // Envelope.
    const char* id = href + 1;
    pugi::xml_node target = body_.find_node([id](pugi::xml_node n) {
      return n.type() == pugi::node_element && std::strcmp(n.attribute("id").value(), id) == 0;
    });
    if (!target) {
      // Some peers put multi-reference values beside the Body.
      target = body_.parent().find_node([id](pugi::xml_node n) {
        return n.type() == pugi::node_element && std::strcmp(n.attribute("id").value(), id) == 0;
      });
    }
    // An id that matches nothing leaves the referring element itself.
    return target ? target : node;
  }

  // The node handles below are valid only while doc_ holds their document.
  std::shared_ptr<const TDomDocument> doc_;
  pugi::xml_node body_, wrapper_, fault_, header_;
  int32_t version_ = 11;
  std::string error_;
};

} // namespace

std::shared_ptr<ISoapReader> CreateSoapReader() {
  return std::make_shared<TSoapReader>();
}

} // namespace narvo

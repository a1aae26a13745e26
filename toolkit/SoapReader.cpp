#include "toolkit/SoapReader.h"

#include "platform/Strings.h"
#include "toolkit/Dom.h"
#include "toolkit/XmlNs.h"

#include <cstring>

namespace narvo {

namespace {

constexpr std::string_view kEnvelopeNS = "http://schemas.xmlsoap.org/soap/envelope/";

pugi::xml_node FirstElement(pugi::xml_node parent) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) {
      return c;
    }
  }
  return {};
}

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
    doc_.reset();
    body_ = wrapper_ = fault_ = pugi::xml_node();
    error_.clear();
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
    for (pugi::xml_node n = doc->Doc.first_child(); n; n = n.next_sibling()) {
      if (n.type() == pugi::node_doctype) {
        error_ = "the response carries a DTD, which is not allowed in a SOAP message";
        return false;
      }
    }
    const pugi::xml_node envelope = doc->Doc.document_element();
    if (!doc->Ns.IsNamed(envelope, kEnvelopeNS, "Envelope")) {
      error_ = std::string("the response is not a SOAP 1.1 envelope (its root element is <") +
               envelope.name() + ">)";
      return false;
    }
    const pugi::xml_node body = doc->Ns.Child(envelope, kEnvelopeNS, "Body");
    if (!body) {
      error_ = "the SOAP envelope has no Body";
      return false;
    }
    fault_ = doc->Ns.Child(body, kEnvelopeNS, "Fault");
    doc_ = std::move(doc);
    body_ = body;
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
  std::shared_ptr<IXMLDOMElement> faultcode() const override {
    return Wrap(ChildByLocalName(fault_, "faultcode"));
  }
  std::shared_ptr<IXMLDOMElement> faultstring() const override {
    return Wrap(ChildByLocalName(fault_, "faultstring"));
  }
  std::shared_ptr<IXMLDOMElement> detail() const override {
    return Wrap(ChildByLocalName(fault_, "detail"));
  }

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
    const char* href = node.attribute("href").value();
    if (href[0] != '#') {
      return node;
    }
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
    return target ? target : node;
  }

  std::shared_ptr<const TDomDocument> doc_;
  pugi::xml_node body_, wrapper_, fault_;
  std::string error_;
};

} // namespace

std::shared_ptr<ISoapReader> CreateSoapReader() {
  return std::make_shared<TSoapReader>();
}

} // namespace narvo

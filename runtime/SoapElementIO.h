// Internal to the runtime: TSoapElement trees written through the toolkit's serializer and read
// from the response reader's DOM, the outputs of a response by name, and a fault's detail as XML.
#pragma once

#include "runtime/SoapElement.h"
#include "toolkit/Toolkit.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace narvo::soapelement {

// The namespaces a writer may bind to fixed prefixes on the way down; bit set = already bound.
enum : unsigned { kBoundXsd = 1, kBoundSoapEnc = 2 };

// Writes e's attributes (xsi:type with encoded use, xsi:nil) and content into the element just
// started with s. typeOverride, when not empty, replaces e.XsiType. bound tells which fixed
// prefixes the enclosing elements already declare.
void WriteContent(ISoapSerializer& s, const TSoapElement& e, bool encoded, unsigned bound = 0,
                  std::string_view typeOverride = {}, int depth = 0);

// Writes the xsi:type attribute for a type name in TSoapElement's forms; returns the prefixes
// bound from then on.
unsigned WriteXsiType(ISoapSerializer& s, std::string_view type, unsigned bound);
// The type name as an attribute value in scope of the element just started (declaring what it
// needs there), and the prefixes bound from then on.
std::u16string TypeValue(ISoapSerializer& s, std::string_view type, unsigned& bound);

// The element as a tree; nothing deeper than MaxSoapElementDepth. Namespaces are looked up once
// per scope, not once per element.
TSoapElement Tree(const IXMLDOMElement& element);
// A view of the element, valid while its document lives.
TSoapElementView ViewOf(const IXMLDOMElement& element);

// "{ns}local" or "local".
struct TOutputName {
  std::string Local;
  std::optional<std::string> Namespace; // given, possibly "" for no namespace
};
TOutputName SplitOutputName(std::string_view name);

// The element children of parent with that name, in document order; without a namespace in the
// name, in any namespace.
std::vector<std::shared_ptr<IXMLDOMElement>> ChildrenNamed(const IXMLDOMElement& parent,
                                                           const TOutputName& name);

// The trees of those children, looked up through one set of scoped lookups.
std::vector<TSoapElement> TreesNamed(const IXMLDOMElement& parent, const TOutputName& name);

// The content of an element (a fault's detail) as XML, each child element carrying the
// declarations of the prefixes it uses from outside itself.
std::string ContentXml(const IXMLDOMElement& element);

// Passes everything to another serializer but the type annotations of SOAP encoding: literal use
// writes values only, so a type mapper's xsi:type, arrayType and schema declaration are left out.
class TLiteralSerializer final : public ISoapSerializer {
public:
  explicit TLiteralSerializer(ISoapSerializer& inner) : inner_(inner) {}
  void reset() override { inner_.reset(); }
  void Init(const Variant& destination) override { inner_.Init(destination); }
  void startEnvelope(std::u16string_view prefix, std::u16string_view encodingStyle,
                     std::u16string_view xmlEncoding) override {
    inner_.startEnvelope(prefix, encodingStyle, xmlEncoding);
  }
  void startBody(std::u16string_view encodingStyle) override { inner_.startBody(encodingStyle); }
  void SetSoapVersion(int32_t version) override { inner_.SetSoapVersion(version); }
  void startHeader() override { inner_.startHeader(); }
  void endHeader() override { inner_.endHeader(); }
  void startElement(std::u16string_view name, std::u16string_view namespaceURI,
                    std::u16string_view encodingStyle, std::u16string_view prefix) override {
    inner_.startElement(name, namespaceURI, encodingStyle, prefix);
  }
  void SoapAttribute(std::u16string_view name, std::u16string_view namespaceURI,
                     std::u16string_view value, std::u16string_view prefix) override;
  void SoapNamespace(std::u16string_view prefix, std::u16string_view namespaceURI) override;
  std::u16string PrefixFor(std::u16string_view namespaceURI) override {
    return inner_.PrefixFor(namespaceURI);
  }
  void writeString(std::u16string_view text) override { inner_.writeString(text); }
  void writeXML(std::u16string_view text) override { inner_.writeXML(text); }
  void endElement() override { inner_.endElement(); }
  void endBody() override { inner_.endBody(); }
  void endEnvelope() override { inner_.endEnvelope(); }

private:
  ISoapSerializer& inner_;
};

} // namespace narvo::soapelement

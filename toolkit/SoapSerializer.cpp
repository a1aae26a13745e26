// The request writer. It streams straight into the destination given to Init: nothing of the
// message is kept here but the open elements and their namespace declarations. A start tag
// stays open until content, a child or its end arrives, so a type mapper can still add
// attributes to the element it has just started.
#include "platform/Strings.h"
#include "toolkit/Toolkit.h"
#include "toolkit/WellKnownUris.h"

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace narvo {

namespace {

[[noreturn]] void Fail(const std::string& text, int32_t code = hresult::E_UNEXPECTED) {
  throw EOleException("SoapSerializer: " + text, code, "SoapSerializer");
}

bool IsNameStart(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0xC0;
}
bool IsNameChar(char32_t c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
}

// An XML name without a colon; element and attribute names from callers must be one, or the
// request would not be well-formed.
bool IsNCName(std::u16string_view name) {
  if (name.empty() || !IsNameStart(name[0])) {
    return false;
  }
  for (char16_t c : name) {
    if (!IsNameChar(c)) {
      return false;
    }
  }
  return true;
}

// What an ASCII character needs written in its place, looked up rather than compared: bit 0 in
// text (control characters and markup), bit 1 in an attribute value (those and '"').
constexpr std::array<unsigned char, 128> kCare = [] {
  std::array<unsigned char, 128> care{};
  for (unsigned c = 0; c < 0x20; ++c) {
    care[c] = 3;
  }
  care['&'] = care['<'] = care['>'] = 3;
  care['"'] = 2;
  return care;
}();

// Appends text as UTF-8, escaping markup; refuses characters XML 1.0 cannot carry at all.
bool NeedsCare(char16_t c, bool attribute) {
  return c >= 0x80 || (kCare[c] & (attribute ? 2 : 1)) != 0;
}

void AppendEscaped(std::string& out, std::u16string_view text, bool attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Copy a run of plain ASCII at once; only the rest is looked at character by character.
    size_t run = i;
    while (run < text.size() && !NeedsCare(text[run], attribute)) {
      ++run;
    }
    if (run > i) {
      const size_t at = out.size();
      out.resize(at + (run - i));
      for (size_t k = i; k < run; ++k) {
        out[at + (k - i)] = static_cast<char>(text[k]);
      }
      i = run;
      if (i == text.size()) {
        break;
      }
    }
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        Fail("text holds an unpaired surrogate", hresult::E_INVALIDARG);
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      Fail("text holds an unpaired surrogate", hresult::E_INVALIDARG);
    }
    switch (c) {
    case '&': out += "&amp;"; continue;
    case '<': out += "&lt;"; continue;
    case '>': out += "&gt;"; continue;
    // A bare CR would be turned into LF by the receiving parser.
    case '\r': out += "&#xD;"; continue;
    case '"':
      if (attribute) {
        out += "&quot;";
        continue;
      }
      break;
    case '\t':
    case '\n':
      if (attribute) {
        out += c == '\t' ? "&#x9;" : "&#xA;";
        continue;
      }
      break;
    default: break;
    }
    if (c < 0x20 && c != '\t' && c != '\n') {
      Fail("text holds the control character U+" + std::to_string(static_cast<unsigned>(c)) +
               ", which XML cannot carry",
           hresult::E_INVALIDARG);
    }
    if (c == 0xFFFE || c == 0xFFFF) {
      Fail("text holds a character XML cannot carry", hresult::E_INVALIDARG);
    }
    AppendUtf8(out, c);
  }
}

// Appends text as UTF-8. ASCII, as names and namespaces nearly always are, is narrowed in one
// pass; anything else is converted, and raises as the conversion does.
void AppendUtf8Text(std::string& out, std::u16string_view text) {
  const size_t at = out.size();
  out.resize(at + text.size());
  char16_t seen = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    seen |= text[k];
    out[at + k] = static_cast<char>(text[k]);
  }
  if (seen >= 0x80) {
    out.resize(at);
    out += Utf16ToUtf8(text);
  }
}

std::string NameUtf8(std::u16string_view name) {
  std::string out;
  AppendUtf8Text(out, name);
  return out;
}

bool NeedsCare(std::string_view text, bool attribute) {
  for (char c : text) {
    if (NeedsCare(static_cast<unsigned char>(c), attribute)) {
      return true;
    }
  }
  return false;
}

// AppendEscaped for UTF-8 text: text with nothing to escape, the usual namespace URI, is copied
// as it is; anything else takes the one escaping path above.
void AppendEscaped(std::string& out, std::string_view text, bool attribute) {
  if (NeedsCare(text, attribute)) {
    AppendEscaped(out, Utf8ToUtf16(text), attribute);
  } else {
    out += text;
  }
}

class TSoapSerializer final : public ISoapSerializer {
public:
  void reset() override {
    stream_.reset();
    open_.clear();
    names_.clear();
    decls_.clear();
    declText_.clear();
    tagOpen_ = false;
    nextPrefix_ = 1;
    envelopePrefix_.clear();
    inBody_ = false;
    inHeader_ = false;
    bodyStarted_ = false;
    version_ = 11;
    envelopeStyle_.clear();
  }

  void SetSoapVersion(int32_t version) override {
    if (version != 11 && version != 12) {
      Fail("SOAP version " + std::to_string(version) + " is not 11 or 12", hresult::E_INVALIDARG);
    }
    if (!open_.empty()) {
      Fail("the SOAP version must be chosen before the envelope starts");
    }
    version_ = version;
  }

  void Init(const Variant& destination) override {
    reset();
    stream_ = std::dynamic_pointer_cast<TByteStream>(destination.ObjectRef());
    if (!stream_) {
      Fail("Init needs a stream to write to", hresult::E_INVALIDARG);
    }
  }

  void startEnvelope(std::u16string_view prefix, std::u16string_view encodingStyle,
                     std::u16string_view xmlEncoding) override {
    Out();
    if (!open_.empty()) {
      Fail("the envelope is already started");
    }
    if (!xmlEncoding.empty() && !SameText(Utf16ToUtf8(xmlEncoding), "UTF-8")) {
      Fail("only UTF-8 requests can be written", hresult::E_INVALIDARG);
    }
    if (version_ == 12) {
      envelopeStyle_ = encodingStyle; // goes on the Body's elements instead
    }
    std::string& out = stream_->Data;
    TEnvelopeStart& memo = envelopeStart_;
    if (memo.Written && memo.Version == version_ && memo.Prefix == prefix &&
        memo.Style == encodingStyle) {
      // Nothing is open before the envelope, so its start leaves the same state every time.
      out += memo.Bytes;
      envelopePrefix_ = memo.EnvelopePrefix;
      names_ = memo.Names;
      declText_ = memo.DeclText;
      open_.push_back(Open{0, 0});
      decls_.push_back(memo.Declaration);
      tagOpen_ = true;
      return;
    }
    const size_t begin = out.size();
    // SOAP 1.2 gets a prefix of its own, so that a trace or a captured request tells the two
    // versions apart at a glance; "env" is the one the SOAP 1.2 documents use throughout.
    envelopePrefix_ = !prefix.empty()  ? NameUtf8(prefix)
                      : version_ == 12 ? std::string("env")
                                       : std::string("SOAP-ENV");
    stream_->Write(R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>)");
    OpenTag(envelopePrefix_, "Envelope");
    Declare(envelopePrefix_, version_ == 12 ? uris::kSoap12Envelope : uris::kSoapEnvelope, false);
    if (version_ != 12) {
      WriteEncodingStyle(encodingStyle);
    }
    memo.Written = true;
    memo.Version = version_;
    memo.Prefix = prefix;
    memo.Style = encodingStyle;
    memo.Bytes.assign(out, begin);
    memo.EnvelopePrefix = envelopePrefix_;
    memo.Names = names_;
    memo.DeclText = declText_;
    memo.Declaration = decls_.back();
  }

  void startHeader() override {
    if (open_.size() != 1 || bodyStarted_ || inHeader_) {
      Fail("the header must follow the envelope's start and come before the body");
    }
    OpenTag(envelopePrefix_, "Header");
    inHeader_ = true;
  }

  void endHeader() override {
    if (open_.size() != 2 || !inHeader_) {
      Fail("the header cannot end while elements are open");
    }
    CloseElement();
    inHeader_ = false;
  }

  void startBody(std::u16string_view encodingStyle) override {
    if (open_.size() != 1 || inBody_ || inHeader_) {
      Fail("the body must follow the envelope's start");
    }
    OpenTag(envelopePrefix_, "Body");
    if (version_ == 12) {
      if (!encodingStyle.empty()) {
        envelopeStyle_ = encodingStyle;
      }
    } else {
      WriteEncodingStyle(encodingStyle);
    }
    inBody_ = true;
    bodyStarted_ = true;
  }

  void startElement(std::u16string_view name, std::u16string_view namespaceURI,
                    std::u16string_view encodingStyle, std::u16string_view prefix) override {
    if (!inBody_ && !inHeader_) {
      Fail("elements can only be written inside the header or the body");
    }
    // The Body's first child, the method of an rpc call, starts the same way on every call:
    // from the same state (the envelope's start, nothing else declared) it writes the same bytes
    // and leaves the same state, so the last such start is copied when everything matches.
    TBodyChildStart& memo = bodyChildStart_;
    const bool first = inBody_ && open_.size() == 2 && decls_.size() == 1 && tagOpen_;
    if (first && memo.Written && memo.Name == name && memo.Namespace == namespaceURI &&
        memo.Style == encodingStyle && memo.Prefix == prefix && memo.NextPrefix == nextPrefix_ &&
        memo.EnvelopeStyle == envelopeStyle_ && memo.NamesBefore == names_ &&
        memo.DeclTextBefore == declText_) {
      stream_->Data += memo.Bytes;
      open_.push_back(Open{names_.size(), decls_.size()});
      names_ += memo.QName;
      if (memo.Declared) {
        decls_.push_back(
            Decl{declText_.size(), memo.Declaration.PrefixSize, memo.Declaration.NamespaceSize});
        declText_ += memo.DeclText;
      }
      nextPrefix_ = memo.NextPrefixAfter;
      tagOpen_ = true;
      return;
    }
    const size_t begin = stream_->Data.size();
    const int nextPrefixBefore = nextPrefix_;
    StartElement(name, namespaceURI, encodingStyle, prefix);
    if (first) {
      memo.Written = true;
      memo.Name = name;
      memo.Namespace = namespaceURI;
      memo.Style = encodingStyle;
      memo.Prefix = prefix;
      memo.NextPrefix = nextPrefixBefore;
      memo.EnvelopeStyle = envelopeStyle_;
      const Open& opened = open_.back();
      memo.NamesBefore.assign(names_, 0, opened.NameStart);
      memo.QName.assign(names_, opened.NameStart);
      memo.Declared = decls_.size() == 2;
      memo.DeclTextBefore.assign(declText_, 0, decls_[0].PrefixSize + decls_[0].NamespaceSize);
      if (memo.Declared) {
        memo.Declaration = decls_[1];
        memo.DeclText.assign(declText_, decls_[1].Start);
      }
      memo.NextPrefixAfter = nextPrefix_;
      memo.Bytes.assign(stream_->Data, begin);
    }
  }

  void StartElement(std::u16string_view name, std::u16string_view namespaceURI,
                    std::u16string_view encodingStyle, std::u16string_view prefix) {
    if (!IsNCName(name)) {
      Fail("\"" + Utf16ToUtf8(name) + "\" is not a valid element name", hresult::E_INVALIDARG);
    }
    if (!prefix.empty() && !IsNCName(prefix)) {
      Fail("\"" + Utf16ToUtf8(prefix) + "\" is not a valid prefix", hresult::E_INVALIDARG);
    }
    if (namespaceURI.empty()) {
      OpenTag({}, name);
    } else {
      namespace_.clear();
      AppendUtf8Text(namespace_, namespaceURI);
      const std::string& ns = namespace_;
      std::string p = NameUtf8(prefix);
      bool declared = false;
      if (p.empty()) {
        if (const auto found = FindPrefix(ns)) {
          p = *found;
          declared = true;
        } else {
          p = NewPrefix();
        }
      } else {
        const auto bound = FindNamespace(p);
        declared = bound && *bound == ns;
      }
      OpenTag(p, name);
      if (!declared) {
        Declare(p, ns);
      }
    }
    if (encodingStyle.empty() && inBody_ && open_.size() == 3) {
      WriteEncodingStyle(envelopeStyle_); // SOAP 1.2: the envelope's style, on the Body's child
    } else {
      WriteEncodingStyle(encodingStyle);
    }
  }

  void SoapAttribute(std::u16string_view name, std::u16string_view namespaceURI,
                     std::u16string_view value, std::u16string_view prefix) override {
    if (!tagOpen_) {
      Fail("attributes must follow the start of an element");
    }
    if (!IsNCName(name)) {
      Fail("\"" + Utf16ToUtf8(name) + "\" is not a valid attribute name", hresult::E_INVALIDARG);
    }
    std::string qualified;
    if (!namespaceURI.empty()) {
      const std::string ns = Utf16ToUtf8(namespaceURI);
      if (prefix.empty()) {
        qualified = PrefixForUtf8(ns);
      } else {
        qualified = Utf16ToUtf8(prefix);
        const auto bound = FindNamespace(qualified);
        if (!bound || *bound != ns) {
          Declare(qualified, ns);
        }
      }
      qualified += ':';
    }
    std::string& out = stream_->Data;
    out += ' ';
    out += qualified;
    AppendUtf8Text(out, name);
    out += "=\"";
    AppendEscaped(out, value, true);
    out += '"';
  }

  void SoapNamespace(std::u16string_view prefix, std::u16string_view namespaceURI) override {
    if (!tagOpen_) {
      Fail("namespace declarations must follow the start of an element");
    }
    if (!IsNCName(prefix)) {
      Fail("\"" + Utf16ToUtf8(prefix) + "\" is not a valid prefix", hresult::E_INVALIDARG);
    }
    Declare(NameUtf8(prefix), Utf16ToUtf8(namespaceURI));
  }

  std::u16string PrefixFor(std::u16string_view namespaceURI) override {
    return Utf8ToUtf16(PrefixForUtf8(Utf16ToUtf8(namespaceURI)));
  }

  void writeString(std::u16string_view text) override {
    CloseStartTag();
    AppendEscaped(stream_->Data, text, false);
  }

  void writeXML(std::u16string_view text) override {
    CloseStartTag();
    stream_->Data += Utf16ToUtf8(text);
  }

  void endElement() override {
    if (open_.size() <= 2) {
      Fail("no element is open");
    }
    CloseElement();
  }

  void endBody() override {
    if (open_.size() != 2 || !inBody_) {
      Fail("the body cannot end while elements are open");
    }
    CloseElement();
    inBody_ = false;
  }

  void endEnvelope() override {
    if (open_.size() != 1) {
      Fail("the envelope cannot end while elements are open");
    }
    CloseElement();
  }

private:
  // The open elements' qualified names and the declarations in scope are stacks, each kept in
  // one buffer that outlives the call: a request costs no allocation for its names.
  struct Open {
    size_t NameStart; // the qualified name is names_[NameStart, next element's NameStart)
    size_t DeclCount; // declarations in scope before this element
  };
  struct Decl {
    size_t Start; // the prefix, then the namespace URI, in declText_
    size_t PrefixSize;
    size_t NamespaceSize;
  };

  void Out() {
    if (!stream_) {
      Fail("Init has not been called");
    }
  }

  void CloseStartTag() {
    Out();
    if (tagOpen_) {
      stream_->Data += '>';
      tagOpen_ = false;
    }
  }

  template <class Local> void OpenTag(std::string_view prefix, Local local) {
    CloseStartTag();
    const size_t start = names_.size();
    if (!prefix.empty()) {
      names_ += prefix;
      names_ += ':';
    }
    if constexpr (std::is_same_v<Local, std::u16string_view>) {
      AppendUtf8Text(names_, local);
    } else {
      names_ += local;
    }
    std::string& out = stream_->Data;
    out += '<';
    out.append(names_, start);
    open_.push_back(Open{start, decls_.size()});
    tagOpen_ = true;
  }

  void CloseElement() {
    Out();
    const Open top = open_.back();
    std::string& out = stream_->Data;
    if (tagOpen_) {
      out += "/>";
      tagOpen_ = false;
    } else {
      out += "</";
      out.append(names_, top.NameStart);
      out += '>';
    }
    names_.resize(top.NameStart);
    decls_.resize(top.DeclCount);
    declText_.resize(decls_.empty() ? 0
                                    : decls_.back().Start + decls_.back().PrefixSize +
                                          decls_.back().NamespaceSize);
    open_.pop_back();
  }

  // Escaped is false for the envelope's own namespaces, known to need nothing escaped.
  void Declare(std::string_view prefix, std::string_view ns, bool escaped = true) {
    std::string& out = stream_->Data;
    out += " xmlns:";
    out += prefix;
    out += "=\"";
    if (escaped) {
      AppendEscaped(out, ns, true);
    } else {
      out += ns;
    }
    out += '"';
    decls_.push_back(Decl{declText_.size(), prefix.size(), ns.size()});
    declText_ += prefix;
    declText_ += ns;
  }

  void WriteEncodingStyle(std::u16string_view style) {
    if (style.empty()) {
      return;
    }
    std::string& out = stream_->Data;
    out += ' ';
    out += envelopePrefix_;
    out += ":encodingStyle=\"";
    if (style == u"STANDARD") {
      out += version_ == 12 ? uris::kSoap12Encoding : uris::kSoapEncoding;
    } else {
      AppendEscaped(out, style, true);
    }
    out += '"';
  }

  std::string_view PrefixOf(const Decl& d) const {
    return std::string_view(declText_).substr(d.Start, d.PrefixSize);
  }
  std::string_view NamespaceOf(const Decl& d) const {
    return std::string_view(declText_).substr(d.Start + d.PrefixSize, d.NamespaceSize);
  }

  // The declaration in scope for a prefix: the latest, as scoping goes.
  const Decl* FindDecl(std::string_view prefix) const {
    for (auto it = decls_.rbegin(); it != decls_.rend(); ++it) {
      if (PrefixOf(*it) == prefix) {
        return &*it;
      }
    }
    return nullptr;
  }
  // A prefix in scope for the namespace, unless a later declaration took it for another one.
  // The views last until the next declaration.
  std::optional<std::string_view> FindPrefix(std::string_view ns) const {
    for (auto it = decls_.rbegin(); it != decls_.rend(); ++it) {
      if (NamespaceOf(*it) == ns && FindDecl(PrefixOf(*it)) == &*it) {
        return PrefixOf(*it);
      }
    }
    return std::nullopt;
  }
  std::optional<std::string_view> FindNamespace(std::string_view prefix) const {
    const Decl* d = FindDecl(prefix);
    return d ? std::optional<std::string_view>(NamespaceOf(*d)) : std::nullopt;
  }

  std::string PrefixForUtf8(const std::string& ns) {
    if (const auto found = FindPrefix(ns)) {
      return std::string(*found);
    }
    if (!tagOpen_) {
      Fail("a namespace can only be declared on an element just started");
    }
    std::string p = NewPrefix();
    Declare(p, ns);
    return p;
  }

  std::string NewPrefix() {
    for (;;) {
      char text[16] = {'n', 's'};
      const auto end = std::to_chars(text + 2, text + sizeof text, nextPrefix_++).ptr;
      std::string p(text, end);
      if (!FindNamespace(p)) {
        return p;
      }
    }
  }

  std::shared_ptr<TByteStream> stream_;
  std::vector<Open> open_;
  std::string names_;
  std::vector<Decl> decls_;
  std::string declText_;
  bool tagOpen_ = false;
  bool inBody_ = false;
  bool inHeader_ = false;
  bool bodyStarted_ = false;
  int32_t version_ = 11;
  std::u16string envelopeStyle_; // SOAP 1.2: written on each element the Body contains
  int nextPrefix_ = 1;
  std::string envelopePrefix_;
  std::string namespace_; // startElement's namespace as UTF-8, its storage kept
  // The last envelope's start as written, for the next message that starts the same way: the
  // same start on every call of a processor.
  struct TEnvelopeStart {
    bool Written = false;
    int32_t Version = 0;
    std::u16string Prefix, Style;
    std::string Bytes, EnvelopePrefix, Names, DeclText;
    Decl Declaration{};
  } envelopeStart_;
  // The Body's first child as last written, and the state it was written from.
  struct TBodyChildStart {
    bool Written = false;
    std::u16string Name, Namespace, Style, Prefix, EnvelopeStyle;
    int NextPrefix = 0, NextPrefixAfter = 0;
    std::string NamesBefore, DeclTextBefore, Bytes, QName, DeclText;
    bool Declared = false;
    Decl Declaration{};
  } bodyChildStart_;
};

} // namespace

void ISoapSerializer::SetSoapVersion(int32_t version) {
  if (version != 11) {
    Fail("this serializer writes SOAP 1.1 only", hresult::E_NOTIMPL);
  }
}

void ISoapSerializer::startHeader() {
  Fail("this serializer writes no SOAP header", hresult::E_NOTIMPL);
}

void ISoapSerializer::endHeader() {
  Fail("this serializer writes no SOAP header", hresult::E_NOTIMPL);
}

std::shared_ptr<ISoapSerializer> CreateSoapSerializer() {
  return std::make_shared<TSoapSerializer>();
}

} // namespace narvo

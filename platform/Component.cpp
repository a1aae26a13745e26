/*
 * Keeps components in an owner tree, checks their names, and writes the tree to a text form and
 * reads it back. Each component holds its owner and a list of what it owns. InsertComponent,
 * RemoveComponent and the destructor keep both sides in step and tell the owner through
 * Notification. WriteComponentToText walks the tree depth first and writes each stored published
 * property. TTextFormParser reads the same layout back: it finds owned components by name or makes
 * them through the class registry, a process-wide map guarded by a mutex, and calls each
 * property's setter as soon as the property is read.
 */
#include "platform/Component.h"

#include "platform/Strings.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

namespace narvo {

namespace {

// Only ASCII letters and '_' may start a name; digits may follow, so "Reader1" passes and
// "1Reader" fails.
bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9');
}

bool IsIdentifier(std::string_view s) {
  if (s.empty() || !IsIdentStart(s.front())) {
    return false;
  }
  return std::all_of(s.begin(), s.end(), IsIdentChar);
}

// Function-local statics, made on first use. Every access to Registry() takes this mutex first.
std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, TComponentFactory>& Registry() {
  static std::map<std::string, TComponentFactory> r;
  return r;
}

} // namespace

// The name is still empty here, so InsertComponent's duplicate check cannot fail.
TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) {
    AOwner->InsertComponent(this);
  }
}

TComponent::~TComponent() {
  // Each deleted child's destructor calls RemoveComponent on this one, which erases it from
  // components_, so the loop ends when the list is empty.
  state_ |= csDestroying;
  // Last created goes first, so a component never outlives one created before it.
  while (!components_.empty()) {
    TComponent* c = components_.back();
    delete c; // its destructor takes it out of the list
  }
  if (owner_) {
    // The owner's RemoveComponent also fires its opRemove Notification.
    owner_->RemoveComponent(this);
  }
}

TComponent* TComponent::Components(int32_t index) const {
  // With three components, index 3 or -1 throws EListError.
  if (index < 0 || index >= ComponentCount()) {
    throw EListError(FormatMessage("List index out of bounds (%s)", std::to_string(index)));
  }
  return components_[static_cast<size_t>(index)];
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  // Unnamed components are never found, so any number of them can share an owner.
  if (name.empty()) {
    return nullptr;
  }
  for (TComponent* c : components_) {
    if (SameText(c->Name(), name)) {
      return c;
    }
  }
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  // Inserting a component that is already owned here is a no-op.
  if (!component || component->owner_ == this) {
    return;
  }
  // The name check runs before the component leaves its old owner, so a clash leaves it where it
  // was.
  if (!component->Name().empty() && FindComponent(component->Name())) {
    throw EComponentError(FormatMessage("A component named %s already exists", component->Name()));
  }
  if (component->owner_) {
    component->owner_->RemoveComponent(component);
  }
  components_.push_back(component);
  component->owner_ = this;
  // A component placed on a form in the designer is in the designer too.
  if (state_ & csDesigning) {
    // SetDesigning puts the whole subtree of the inserted component into design mode.
    component->SetDesigning(true);
  }
  Notification(component, TNotifyOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  const auto it = std::find(components_.begin(), components_.end(), component);
  // A component not in the list is ignored and no Notification is sent.
  if (it == components_.end()) {
    return;
  }
  components_.erase(it);
  component->owner_ = nullptr;
  Notification(component, TNotifyOperation::opRemove);
}

void TComponent::SetName(std::string_view name) {
  // The early return compares exactly, so renaming "Reader1" to "reader1" still runs the checks.
  // There FindComponent finds this component itself, which 'other != this' allows.
  if (name == name_) {
    return;
  }
  // An empty name is always allowed and is not checked for uniqueness.
  if (!name.empty() && !IsIdentifier(name)) {
    throw EComponentError(FormatMessage("''%s'' is not a valid component name", name));
  }
  if (owner_ && !name.empty()) {
    TComponent* other = owner_->FindComponent(name);
    if (other && other != this) {
      throw EComponentError(FormatMessage("A component named %s already exists", name));
    }
  }
  name_ = std::string(name);
}

void TComponent::SetDesigning(bool designing) {
  if (designing) {
    state_ |= csDesigning;
  } else {
    state_ &= ~csDesigning;
  }
  // Recurses, so every descendant gets the same flag.
  for (TComponent* c : components_) {
    c->SetDesigning(designing);
  }
}

void TComponent::Loaded() {
  state_ &= ~csLoading;
}

void TComponent::Notification(TComponent*, TNotifyOperation) {}

void TComponent::GetPublishedProperties(TPublishedProperties&) const {}

// Builds the whole list on each call and returns the first name match, ignoring letter case.
std::optional<TPublishedProperty> TComponent::FindPublishedProperty(std::string_view name) const {
  TPublishedProperties list;
  GetPublishedProperties(list);
  for (auto& p : list) {
    if (SameText(p.Name, name)) {
      return std::move(p);
    }
  }
  return std::nullopt;
}

void RegisterComponentClass(const std::string& className, TComponentFactory factory) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  // Replaces any earlier factory under the same name.
  Registry()[className] = std::move(factory);
}

// ---- writing ---------------------------------------------------------------------------------

namespace {

// Works on UTF-16 code units. Printable ASCII (0x20-0x7E) goes into quoted runs with a quote
// doubled, and every other unit becomes #code outside the quotes. "Café" gives 'Caf'#233, "it's"
// gives 'it''s', and "" gives ''.
std::string QuoteString(std::string_view utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  std::string out;
  bool inQuotes = false;
  for (char16_t c : wide) {
    if (c >= 0x20 && c < 0x7F) {
      if (!inQuotes) {
        out += '\'';
        inQuotes = true;
      }
      out += static_cast<char>(c);
      if (c == u'\'') {
        out += '\'';
      }
    } else {
      if (inQuotes) {
        out += '\'';
        inQuotes = false;
      }
      out += '#';
      out += std::to_string(static_cast<unsigned>(c));
    }
  }
  if (inQuotes) {
    out += '\'';
  }
  if (out.empty()) {
    out = "''";
  }
  return out;
}

bool IsStored(const TPublishedProperty& p, const TPropValue& v) {
  // Properties with a default are written only when the value differs. Without a default, strings
  // are skipped only when empty, while booleans and integers are always written.
  if (p.HasDefault) {
    return !(v == p.Default);
  }
  if (p.Kind == TPropKind::pkString) {
    return !std::get<std::string>(v).empty();
  }
  return true;
}

// Indents two spaces per level. Properties come in GetPublishedProperties order, then owned
// components in list order, each nested one level deeper.
void WriteObject(const TComponent& c, std::string& out, int depth) {
  const std::string indent(static_cast<size_t>(depth) * 2, ' ');
  out += indent + "object ";
  if (!c.Name().empty()) {
    out += c.Name() + ": ";
  }
  out += c.ClassName() + "\n";
  TPublishedProperties props;
  c.GetPublishedProperties(props);
  for (const auto& p : props) {
    const TPropValue v = p.Get(c);
    if (!IsStored(p, v)) {
      continue;
    }
    out += indent + "  " + p.Name + " = ";
    switch (p.Kind) {
    case TPropKind::pkBoolean: out += std::get<bool>(v) ? "True" : "False"; break;
    case TPropKind::pkInteger: out += std::to_string(std::get<int64_t>(v)); break;
    case TPropKind::pkString: out += QuoteString(std::get<std::string>(v)); break;
    }
    out += "\n";
  }
  for (int32_t i = 0; i < c.ComponentCount(); ++i) {
    WriteObject(*c.Components(i), out, depth + 1);
  }
  out += indent + "end\n";
}

} // namespace

std::string WriteComponentToText(const TComponent& root) {
  std::string out;
  auto& mutableRoot = const_cast<TComponent&>(root);
  // Only the root is marked csWriting. The flag is cleared on both the normal and the exception
  // path, and the exception is rethrown.
  mutableRoot.SetComponentState(csWriting);
  try {
    WriteObject(root, out, 0);
  } catch (...) {
    mutableRoot.ClearComponentState(csWriting);
    throw;
  }
  mutableRoot.ClearComponentState(csWriting);
  return out;
}

// ---- reading ---------------------------------------------------------------------------------

namespace {

// text_ is a view, so the text must outlive the parser. loaded_ lists every component in the order
// its object line was read: root first, then depth first.
class TTextFormParser {
public:
  TTextFormParser(std::string_view text) : text_(text) {}

  void ReadRoot(TComponent& root) {
    try {
      SkipSpace();
      ReadObject(root, /*isRoot=*/true);
      SkipSpace();
      if (pos_ < text_.size()) {
        Fail("Text after the last end");
      }
    } catch (...) {
      // On failure, both flags are cleared on every component read so far, and Loaded() is not
      // called.
      for (TComponent* c : loaded_) {
        c->ClearComponentState(csLoading | csReading);
      }
      throw;
    }
    // csReading is cleared on all components before any Loaded() runs, so each Loaded() sees its
    // whole read tree out of csReading. The base Loaded() then clears csLoading.
    for (TComponent* c : loaded_) {
      c->ClearComponentState(csReading);
    }
    for (TComponent* c : loaded_) {
      c->Loaded();
    }
  }

private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw EReadError("Error reading form stream, line " + std::to_string(line_) + ": " + what);
  }

  // Skips spaces, tabs, CR and LF, and counts LFs for Fail's line number.
  void SkipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        break;
      }
      ++pos_;
    }
  }

  std::string_view Ident() {
    SkipSpace();
    const size_t start = pos_;
    if (pos_ < text_.size() && IsIdentStart(text_[pos_])) {
      // Dots are accepted after the first character, so a dotted word comes back as one token.
      while (pos_ < text_.size() && (IsIdentChar(text_[pos_]) || text_[pos_] == '.')) {
        ++pos_;
      }
    }
    if (pos_ == start) {
      Fail("Identifier expected");
    }
    return text_.substr(start, pos_ - start);
  }

  void Expect(char c) {
    SkipSpace();
    if (pos_ >= text_.size() || text_[pos_] != c) {
      Fail(std::string("'") + c + "' expected");
    }
    ++pos_;
  }

  // Skips space but does not consume the character.
  bool PeekChar(char c) {
    SkipSpace();
    return pos_ < text_.size() && text_[pos_] == c;
  }

  void ReadObject(TComponent& target, bool isRoot) {
    const std::string_view kw = Ident();
    if (!SameText(kw, "object")) {
      Fail("'object' expected");
    }
    std::string_view name = Ident();
    std::string_view cls;
    // "object Name: TClass" gives both parts. "object TClass" has no colon, so its single word is
    // the class and the name stays empty.
    if (PeekChar(':')) {
      ++pos_;
      cls = Ident();
    } else {
      cls = name;
      name = {};
    }
    TComponent* c = &target;
    if (isRoot) {
      if (!SameText(cls, target.ClassName())) {
        Fail("Root class " + std::string(cls) + " does not match " + target.ClassName());
      }
      if (!name.empty()) {
        target.SetName(name);
      }
    } else {
      // An unnamed object always makes a new component, because FindComponent("") returns nullptr.
      c = name.empty() ? nullptr : target.FindComponent(name);
      if (c && !SameText(c->ClassName(), cls)) {
        Fail("Component " + std::string(name) + " is not a " + std::string(cls));
      }
      if (!c) {
        TComponentFactory factory;
        {
          // The factory is copied under the lock and called after it is released, so a factory may
          // itself call RegisterComponentClass without deadlock.
          std::lock_guard<std::mutex> lock(RegistryMutex());
          const auto it = Registry().find(std::string(cls));
          if (it != Registry().end()) {
            factory = it->second;
          }
        }
        if (!factory) {
          Fail("Class " + std::string(cls) + " not found");
        }
        c = factory(&target);
        if (!c) {
          Fail("Class " + std::string(cls) + " could not be created");
        }
        // A factory may already have attached the component to target; it is inserted only when it
        // did not.
        if (c->Owner() != &target) {
          target.InsertComponent(c);
        }
        // Naming after insertion makes SetName check the name against the new siblings.
        c->SetName(name);
      }
    }
    c->SetComponentState(csLoading | csReading);
    loaded_.push_back(c);
    for (;;) {
      SkipSpace();
      if (pos_ >= text_.size()) {
        Fail("'end' expected");
      }
      // Position and line are saved so that, on a nested object, ReadObject can re-read the
      // "object" keyword itself. "object =" is instead read as a property named object.
      const size_t save = pos_;
      const int saveLine = line_;
      const std::string_view word = Ident();
      if (SameText(word, "end")) {
        return;
      }
      if (SameText(word, "object") && !PeekChar('=')) {
        pos_ = save;
        line_ = saveLine;
        ReadObject(*c, false);
        continue;
      }
      Expect('=');
      ReadProperty(*c, word);
    }
  }

  void ReadProperty(TComponent& c, std::string_view name) {
    // The value's syntax is chosen by the property's kind, and the setter runs as soon as the
    // value is parsed.
    const auto prop = c.FindPublishedProperty(name);
    if (!prop) {
      Fail("Property " + std::string(name) + " does not exist");
    }
    SkipSpace();
    TPropValue value;
    switch (prop->Kind) {
    case TPropKind::pkBoolean: {
      const std::string_view w = Ident();
      if (SameText(w, "True")) {
        value = true;
      } else if (SameText(w, "False")) {
        value = false;
      } else {
        Fail("Invalid property value for " + std::string(name));
      }
      break;
    }
    case TPropKind::pkInteger: {
      const size_t start = pos_;
      if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) {
        ++pos_;
      }
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
        ++pos_;
      }
      std::string_view digits = text_.substr(start, pos_ - start);
      // from_chars takes no leading '+', so it is dropped: "+42" gives 42. A lone sign leaves no
      // digits, and an out-of-range value sets ec; both fail.
      if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
      }
      int64_t v = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        Fail("Invalid integer value for " + std::string(name));
      }
      value = v;
      break;
    }
    case TPropKind::pkString: value = ReadString(); break;
    }
    prop->Set(c, value);
  }

  // Quoted runs and #codes, possibly continued over lines with '+'.
  std::string ReadString() {
    std::u16string out;
    bool any = false;
    for (;;) {
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == '\'') {
        ++pos_;
        std::string run;
        for (;;) {
          if (pos_ >= text_.size() || text_[pos_] == '\n') {
            Fail("Unterminated string");
          }
          if (text_[pos_] == '\'') {
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
              run += '\'';
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          run += text_[pos_++];
        }
        out += Utf8ToUtf16(run);
        any = true;
      } else if (pos_ < text_.size() && text_[pos_] == '#') {
        ++pos_;
        const size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
          ++pos_;
        }
        unsigned code = 0;
        const auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, code);
        // A bare '#' or a code above 0xFFFF fails, because each code is one UTF-16 unit.
        if (pos_ == start || ec != std::errc() || code > 0xFFFF) {
          Fail("Invalid character code");
        }
        (void)end;
        out += static_cast<char16_t>(code);
        any = true;
      } else if (any && pos_ < text_.size() && text_[pos_] == '+') {
        ++pos_;
      } else {
        break;
      }
    }
    if (!any) {
      Fail("String expected");
    }
    // Code units that do not convert back to UTF-8 raise EConvertError, which is reported as
    // EReadError with the current line.
    try {
      return Utf16ToUtf8(out);
    } catch (const EConvertError&) {
      Fail("Invalid character codes in string");
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  std::vector<TComponent*> loaded_;
};

} // namespace

void ReadComponentFromText(TComponent& root, std::string_view text) {
  // A temporary parser per call, so no read state carries over between calls.
  TTextFormParser(text).ReadRoot(root);
}

} // namespace narvo

// Components: objects that belong to an owner, carry a name and a state, and publish settings
// that a text form stream writes and reads back.
//
// Ownership: a component created with an owner is destroyed by that owner (last created first),
// unless it is destroyed earlier, in which case it leaves the owner's list itself. A component
// without owner is owned by whoever created it.
//
// Published properties: each class lists its properties in GetPublishedProperties, base class
// first, in declaration order. The form stream writes them in that order and reads them in the
// order they stand in the stream, calling each property's setter at the moment the property is
// read, while the component is in the csLoading state. Loaded() runs for every component read
// once the whole stream has been read.
//
// Text form layout (one object per component, owned components nested inside their owner):
//
//   object WSDLReader1: TWSDLReader
//     Active = False
//     WSDLURI = 'http://127.0.0.1/calc.wsdl'
//   end
//
// Values: True/False, decimal integers, strings as quoted runs ('' for a quote inside) joined
// with #<code> for characters outside printable ASCII (UTF-16 code units), e.g. 'Caf'#233.
#pragma once

#include "platform/Export.h"

#include "platform/Exception.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

NARVO_PUBLIC_BEGIN
namespace narvo {

class EComponentError : public Exception {
public:
  using Exception::Exception;
};

// The component's state flags (a set of them).
using TComponentState = uint32_t;
constexpr TComponentState csLoading = 0x01;    // being read from a form stream
constexpr TComponentState csReading = 0x02;    // its properties are being read right now
constexpr TComponentState csWriting = 0x04;    // being written to a form stream
constexpr TComponentState csDestroying = 0x08; // its destructor runs
constexpr TComponentState csDesigning = 0x10;  // lives in a designer, not in a running program

// What Notification tells about a component (TOperation names the WSDL model's operations).
enum class TNotifyOperation { opInsert, opRemove };

class TComponent;

// The value of a published property.
enum class TPropKind { pkBoolean, pkInteger, pkString };
using TPropValue = std::variant<bool, int64_t, std::string>;

struct TPublishedProperty {
  std::string Name;
  TPropKind Kind = TPropKind::pkString;
  std::function<TPropValue(const TComponent&)> Get;
  std::function<void(TComponent&, const TPropValue&)> Set;
  // A property with a default is written only when its value differs from it. A property
  // without one is always written, except an empty string.
  bool HasDefault = false;
  TPropValue Default;
};
using TPublishedProperties = std::vector<TPublishedProperty>;

class TComponent {
public:
  explicit TComponent(TComponent* AOwner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // The class name written in a form stream; every streamable class returns its own.
  virtual std::string ClassName() const { return "TComponent"; }

  TComponent* Owner() const { return owner_; }
  int32_t ComponentCount() const { return static_cast<int32_t>(components_.size()); }
  // The owned component at a 0-based index; EListError outside the list.
  TComponent* Components(int32_t index) const;
  // The owned component of that name (letter case ignored), or nullptr.
  TComponent* FindComponent(std::string_view name) const;
  // Moves a component into this one's list / out of it (the component's owner changes).
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  const std::string& Name() const { return name_; }
  // An identifier, or empty; unique (letter case ignored) among the owner's components.
  // EComponentError otherwise.
  void SetName(std::string_view name);

  TComponentState ComponentState() const { return state_; }
  bool HasState(TComponentState flags) const { return (state_ & flags) != 0; }
  // Puts this component and everything it owns into design mode or out of it.
  void SetDesigning(bool designing);

  // Clears csLoading; called once for every component read, after the whole stream was read.
  virtual void Loaded();
  // Told when a component is inserted into or removed from this one's list.
  virtual void Notification(TComponent* component, TNotifyOperation operation);

  // The published properties, base class first, in declaration order.
  virtual void GetPublishedProperties(TPublishedProperties& list) const;
  // Looks a published property up by name (letter case ignored).
  std::optional<TPublishedProperty> FindPublishedProperty(std::string_view name) const;

  // Used by the form stream reader.
  void SetComponentState(TComponentState flags) { state_ |= flags; }
  void ClearComponentState(TComponentState flags) { state_ &= ~flags; }

  // Helpers for GetPublishedProperties of derived classes.
  template <class T>
  static TPublishedProperty PublishBoolean(std::string name, bool (T::*get)() const,
                                           void (T::*set)(bool)) {
    TPublishedProperty p;
    p.Name = std::move(name);
    p.Kind = TPropKind::pkBoolean;
    p.Get = [get](const TComponent& c) { return TPropValue((static_cast<const T&>(c).*get)()); };
    p.Set = [set](TComponent& c, const TPropValue& v) {
      (static_cast<T&>(c).*set)(std::get<bool>(v));
    };
    return p;
  }
  template <class T, class Int>
  static TPublishedProperty PublishInteger(std::string name, Int (T::*get)() const,
                                           void (T::*set)(Int)) {
    TPublishedProperty p;
    p.Name = std::move(name);
    p.Kind = TPropKind::pkInteger;
    p.Get = [get](const TComponent& c) {
      return TPropValue(static_cast<int64_t>((static_cast<const T&>(c).*get)()));
    };
    p.Set = [set](TComponent& c, const TPropValue& v) {
      (static_cast<T&>(c).*set)(static_cast<Int>(std::get<int64_t>(v)));
    };
    return p;
  }
  template <class T>
  static TPublishedProperty PublishString(std::string name, const std::string& (T::*get)() const,
                                          void (T::*set)(const std::string&)) {
    TPublishedProperty p;
    p.Name = std::move(name);
    p.Kind = TPropKind::pkString;
    p.Get = [get](const TComponent& c) { return TPropValue((static_cast<const T&>(c).*get)()); };
    p.Set = [set](TComponent& c, const TPropValue& v) {
      (static_cast<T&>(c).*set)(std::get<std::string>(v));
    };
    return p;
  }

private:
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::string name_;
  TComponentState state_ = 0;
};

// Makes a component of a class for the form stream reader, with its owner.
using TComponentFactory = std::function<TComponent*(TComponent* owner)>;
// Registers a class by its ClassName so that a stream may create it; a second registration of
// the same name replaces the first.
void RegisterComponentClass(const std::string& className, TComponentFactory factory);

// The text form of a component and, nested, everything it owns.
std::string WriteComponentToText(const TComponent& root);

// Reads a text form into root: the root object's class must be root's class; nested objects
// are read into the owned component of that name or, when there is none, into a new one of
// the registered class. Every component read is in csLoading from the start of its object
// until Loaded() runs after the last line. EReadError on a malformed stream, an unknown class
// or property, or a value of the wrong kind; an error a property setter raises passes
// unchanged (the components read so far then leave csLoading without Loaded()).
void ReadComponentFromText(TComponent& root, std::string_view text);

} // namespace narvo
NARVO_PUBLIC_END

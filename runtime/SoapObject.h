// The base of generated proxy classes, and the connector-property interface every proxy offers.
//
// A generated proxy derives from TSoapObject and from its port's interface, performs each
// operation through CallProcessor(), and is handed out by its factory as a shared pointer to
// that interface; it lives as long as such pointers exist. Through ISoapConnectorProperties a
// program reads and sets the connector's properties (authentication, proxy, SSL), copies them
// from one proxy to another, and saves them to a byte stream and loads them back:
//
//   auto calc = CoCalc::Create();
//   auto props = std::dynamic_pointer_cast<ISoapConnectorProperties>(calc);
//   props->SetPropValue("AuthUser", Variant(u"alice"));
//
// The property stream: entries of a 32-bit little-endian name length N (at least 1), N bytes of
// name, a 32-bit type code (the variant type, upper half zero) and the value, ended by a 32-bit
// zero. Values of types 16/17 take 1 byte, 2/11/18 take 2 (Boolean true is FF FF), 3/4/10/19/22/23
// take 4 and 5/6/7 take 8, as held in memory; every other type is a 32-bit count C and C UTF-16LE
// code units, the value's text. Passwords are saved like every other property, as their text:
// keep saved streams where only their owner can read them.
//
// Asynchronous calls: each generated operation's <Op>Async form writes its request on a call
// processor of its own, taken from a pool of idle ones the proxy keeps beside its main one (made
// with NewSibling when the pool is empty), and returns a future at once. The answer is read on
// the event loop's thread, into the future, and the processor goes back to the pool. A call in
// flight holds a reference to the proxy, so the proxy outlives every call it started. Several
// threads may start asynchronous calls at once; the proxy's setters and synchronous calls are
// made between them, as every call processor's are.
#pragma once

#include "platform/Export.h"

#include "platform/Streams.h"
#include "platform/Variant.h"
#include "runtime/uSoapProcessor.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

NARVO_PUBLIC_BEGIN
namespace narvo {

// The reference-counted base of objects handed out through interfaces: shared ownership, freed
// when the last reference goes. Interfaces derive virtually from IInterface so that an object
// implementing several of them is one IInterface.
class TInterfacedObject : public virtual IInterface,
                          public std::enable_shared_from_this<TInterfacedObject> {};

class ISoapConnectorProperties : public virtual IInterface {
public:
  static constexpr std::string_view IID = "{CE9F77AC-DF2C-43A4-933C-298F11A02B58}";

  virtual Variant GetPropValue(const std::string& name) = 0;
  virtual void SetPropValue(const std::string& name, const Variant& value) = 0;
  // Copies the saved properties (those of ConnectorPropertyNames that have a value) from
  // source; a property empty in the source keeps this object's value.
  virtual void AssignProperties(ISoapConnectorProperties& source) = 0;
  virtual void WriteProperties(TStream& stream) = 0;
  // Applies every entry up to the terminator. A short stream raises EReadError, an unknown name
  // the connector's error, a text that does not convert the variant error; entries applied
  // before the error stay applied.
  virtual void ReadProperties(TStream& stream) = 0;
};

// The properties WriteProperties saves, in this order.
inline constexpr const char* ConnectorPropertyNames[] = {"AuthPassword",
                                                         "AuthUser",
                                                         "ProxyPassword",
                                                         "ProxyPort",
                                                         "ProxyServer",
                                                         "UseProxy",
                                                         "SSLClientCertificateName",
                                                         "UseSSL"};

// What every generated proxy's port interface offers besides its operations, so that a program
// holding the factory's shared pointer sets them directly:
//
//   auto cam = TDeviceFactory::Create("http://192.0.2.10/onvif/device_service");
//   cam->SetCredentials("admin", password, narvo::TPasswordType::Digest);
//
// Each forwards to the proxy's call processor and holds for every later call.
class ISoapCallSettings : public virtual IInterface {
public:
  virtual void SetCredentials(const std::string& user, const std::string& password,
                              TPasswordType type = TPasswordType::Digest) = 0;
  virtual void ClearCredentials() = 0;
  virtual void SetAddressing(TWsaVersion version) = 0;
  virtual void SetTimeout(int32_t milliseconds) = 0;
  virtual void SetEndPointURL(const std::string& url) = 0;
  virtual std::string GetEndPointURL() const = 0;
};

class TSoapObject : public TInterfacedObject,
                    public ISoapConnectorProperties,
                    public virtual ISoapCallSettings {
public:
  explicit TSoapObject(const std::string& uri);
  ~TSoapObject() override;
  TSoapObject(const TSoapObject&) = delete;
  TSoapObject& operator=(const TSoapObject&) = delete;

  TSoapCallProcessor& CallProcessor() const { return *CallProcessor_; }

  Variant GetPropValue(const std::string& name) override;
  void SetPropValue(const std::string& name, const Variant& value) override;
  void AssignProperties(ISoapConnectorProperties& source) override;
  void WriteProperties(TStream& stream) override;
  void ReadProperties(TStream& stream) override;

  void SetCredentials(const std::string& user, const std::string& password,
                      TPasswordType type = TPasswordType::Digest) override;
  void ClearCredentials() override;
  void SetAddressing(TWsaVersion version) override;
  void SetTimeout(int32_t milliseconds) override;
  void SetEndPointURL(const std::string& url) override;
  std::string GetEndPointURL() const override;

  // The most idle processors the proxy keeps for asynchronous calls. More calls than this may be
  // in flight at once; the processors of those beyond it are dropped when they end.
  static constexpr size_t MaxIdleAsyncProcessors = 64;
  // Drops the idle processors of asynchronous calls, and lets those in flight go when they end,
  // so that later calls get processors made with the settings the proxy has then. Every setter
  // of the proxy does this; call it after changing the call processor's settings directly
  // (CallProcessor().RequestHeaders(), SetSecurityTimestamp, SetConnectorProperty).
  void DropIdleProcessors();
  // How many idle processors the proxy keeps now.
  size_t IdleProcessorCount() const;

protected:
  // A reference to the code that writes one call's request; it is run before CallAsync returns.
  class TRequestWriter {
  public:
    template <class F>
    requires(std::is_invocable_v<F&, TSoapCallProcessor&> &&
             !std::is_same_v<std::remove_cvref_t<F>, TRequestWriter>) TRequestWriter(F&& Write)
        : Object_(static_cast<const void*>(std::addressof(Write))),
          Call_([](const void* Object, TSoapCallProcessor& Proc) {
            (*static_cast<std::remove_reference_t<F>*>(const_cast<void*>(Object)))(Proc);
          }) {}
    void operator()(TSoapCallProcessor& Proc) const { Call_(Object_, Proc); }

  private:
    const void* Object_;
    void (*Call_)(const void*, TSoapCallProcessor&);
  };

  // What one asynchronous call delivers, whatever its value: the outputs read, a fault typed,
  // and the outcome told to the waiting future.
  class TAsyncCall {
  public:
    virtual ~TAsyncCall() = default;
    virtual void ReadOutputs(TSoapCallProcessor& Proc) = 0;
    virtual void TypeFault(const ESoapCallException& Fault) = 0;
    virtual void Settle(std::exception_ptr Error) noexcept = 0;
  };

  template <class R> class TAsyncResult final : public TAsyncCall {
  public:
    TAsyncResult(R (*Read)(TSoapCallProcessor&), void (*Faults)(const ESoapCallException&))
        : Read_(Read), Faults_(Faults) {}
    std::promise<R> Promise;
    void ReadOutputs(TSoapCallProcessor& Proc) override {
      if constexpr (std::is_void_v<R>) {
        Read_(Proc);
        Value_.emplace(true);
      } else {
        Value_.emplace(Read_(Proc));
      }
    }
    void TypeFault(const ESoapCallException& Fault) override {
      if (Faults_) {
        Faults_(Fault);
      }
    }
    void Settle(std::exception_ptr Error) noexcept override {
      try {
        if (Error || !Value_) {
          Promise.set_exception(Error);
        } else if constexpr (std::is_void_v<R>) {
          Promise.set_value();
        } else {
          Promise.set_value(std::move(*Value_));
        }
      } catch (...) {
        // Told already.
      }
    }

  private:
    R (*Read_)(TSoapCallProcessor&);
    void (*Faults_)(const ESoapCallException&);
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> Value_;
  };

  // One asynchronous call, as a generated <Op>Async performs it. Write writes the request on
  // the processor given to it (headers, BeginMethod, inputs) on the caller's thread, before this
  // returns. On the loop's thread, once the answer was read, Read returns the value from the
  // processor's outputs into the future; a fault goes through Faults, which throws the typed
  // class of a declared fault, and into the future as what Faults threw, or as it came. So get()
  // raises what the synchronous call raises: request writing errors too.
  // The proxy must be owned by a std::shared_ptr (its factory's Create makes it so); Exception
  // when it is not.
  // Read and Faults are plain functions (lambdas without captures), so that a proxy of a
  // thousand operations does not instantiate a thousand copies of the machinery behind this.
  template <class R>
  std::future<R> CallAsync(TRequestWriter Write, R (*Read)(TSoapCallProcessor&),
                           void (*Faults)(const ESoapCallException&) = nullptr) {
    auto call = std::make_shared<TAsyncResult<R>>(Read, Faults);
    std::future<R> future = call->Promise.get_future();
    StartAsync(Write, std::move(call));
    return future;
  }

private:
  void StartAsync(TRequestWriter Write, std::shared_ptr<TAsyncCall> Call);
  // A processor for one asynchronous call, and the settings' generation it was taken under.
  std::unique_ptr<TSoapCallProcessor> TakeIdleProcessor(uint64_t& Generation);
  // Back to the pool when the settings are still those of its generation and there is room.
  void ReturnIdleProcessor(std::unique_ptr<TSoapCallProcessor> Processor,
                           uint64_t Generation) noexcept;
  std::shared_ptr<TSoapObject> AsyncOwner();

  std::unique_ptr<TSoapCallProcessor> CallProcessor_;
  mutable std::mutex IdleMutex_;
  std::vector<std::unique_ptr<TSoapCallProcessor>> Idle_;
  uint64_t Generation_ = 0; // counts the settings changes
};

} // namespace narvo
NARVO_PUBLIC_END

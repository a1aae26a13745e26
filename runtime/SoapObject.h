// The base of generated proxy classes, and the connector-property interface every proxy offers.
//
// A generated proxy derives from TSoapObject and from its port's interface, performs each
// operation through CallProcessor(), and is handed out by its factory as a shared pointer to
// that interface; it lives as long as such pointers exist. Through ISoapConnectorProperties a
// program reads and sets the connector's properties (authentication, proxy, SSL), copies them
// from one proxy to another, and saves them to a byte stream and loads them back:
//
//   auto calc = TCalcFactory::Create();
//   auto props = std::dynamic_pointer_cast<ISoapConnectorProperties>(calc);
//   props->SetPropValue("AuthUser", Variant(u"alice"));
//
// The property stream: entries of a 32-bit little-endian name length N (at least 1), N bytes of
// name, a 32-bit type code (the variant type, upper half zero) and the value, ended by a 32-bit
// zero. Values of types 16/17 take 1 byte, 2/11/18 take 2 (Boolean true is FF FF), 3/4/10/19/22/23
// take 4 and 5/6/7 take 8, as held in memory; every other type is a 32-bit count C and C UTF-16LE
// code units, the value's text. Passwords are saved like every other property, as their text:
// keep saved streams where only their owner can read them.
#pragma once

#include "platform/Export.h"

#include "platform/Streams.h"
#include "platform/Variant.h"
#include "runtime/uSoapProcessor.h"

#include <memory>
#include <string>
#include <string_view>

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

private:
  std::unique_ptr<TSoapCallProcessor> CallProcessor_;
};

} // namespace narvo
NARVO_PUBLIC_END

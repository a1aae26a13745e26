// A proxy for the Calc service, written by hand in the shape the proxy generator gives each port
// of a WSDL document: an interface with the port's operations, a factory that makes a proxy for
// an endpoint, and the proxy class, which performs each operation through its call processor.
// Where it differs from what NarvoGen writes for CalcService.wsdl (calc_generated_demo): the
// factory is TCalcFactory where the generator names it CoCalc, ICalc derives from
// narvo::IInterface rather than narvo::ISoapCallSettings, and only Add and Divide have an
// asynchronous form.
//
//   auto calc = calc::TCalcFactory::Create("http://127.0.0.1:8080/calc");
//   int32_t sum = calc->Add(1, 2);
//   int32_t remainder = 0;
//   int32_t quotient = calc->Divide(7, 2, remainder);   // a SOAP fault raises ESoapCallException
//
// Generated proxies give every operation an asynchronous form as well; AddAsync and DivideAsync
// show its shape. Each returns a future at once, and get() raises what the call would:
//
//   std::future<calc::ICalc::DivideOutputs> pending = calc->DivideAsync(7, 2);
//   int32_t remainder = pending.get().Remainder;
//
// The proxy lives as long as a reference to one of its interfaces does. Its connector
// properties (authentication, proxy server, SSL) are reached through ISoapConnectorProperties:
//
//   std::dynamic_pointer_cast<narvo::ISoapConnectorProperties>(calc)->SetPropValue(
//       "Timeout", narvo::Variant(int32_t{5000}));
#pragma once

#include <narvo/uSoapProcessor.h>

#include <cstdint>
#include <future>
#include <memory>
#include <string>

namespace calc {

// The operations of the Calc port.
class ICalc : public virtual narvo::IInterface {
public:
  virtual int32_t Add(int32_t a, int32_t b) = 0;
  virtual int32_t Subtract(int32_t a, int32_t b) = 0;
  virtual int32_t Multiply(int32_t a, int32_t b) = 0;
  // The quotient; the remainder comes back through Remainder.
  virtual int32_t Divide(int32_t a, int32_t b, int32_t& Remainder) = 0;
  virtual std::string Echo(const std::string& text) = 0;

  // Add without waiting for the answer.
  virtual std::future<int32_t> AddAsync(int32_t a, int32_t b) = 0;
  // What DivideAsync gives: the quotient and the remainder.
  struct DivideOutputs {
    int32_t Result{};
    int32_t Remainder{};
  };
  virtual std::future<DivideOutputs> DivideAsync(int32_t a, int32_t b) = 0;
};

class TCalcFactory {
public:
  // The port's address as the service description gives it.
  static constexpr const char* DefaultURI = "http://127.0.0.1:8080/calc";

  static std::shared_ptr<ICalc> Create(const std::string& uri = DefaultURI);
};

class TCalc : public narvo::TSoapObject, public ICalc {
public:
  using narvo::TSoapObject::TSoapObject;

  int32_t Add(int32_t a, int32_t b) override;
  int32_t Subtract(int32_t a, int32_t b) override;
  int32_t Multiply(int32_t a, int32_t b) override;
  int32_t Divide(int32_t a, int32_t b, int32_t& Remainder) override;
  std::string Echo(const std::string& text) override;
  std::future<int32_t> AddAsync(int32_t a, int32_t b) override;
  std::future<DivideOutputs> DivideAsync(int32_t a, int32_t b) override;
};

} // namespace calc

/*
 * Implements the Calc proxy declared in the header: the factory makes a TCalc for a URI. Each
 * synchronous operation drives the processor from CallProcessor() through one fixed order:
 * BeginMethod with the operation name and SOAP action, one AddInputParam per argument, EndMethod
 * to perform the call, then GetResult and, for Divide, GetOutputParam. The asynchronous forms
 * split that order into two callables handed to CallAsync. The first writes the request; the
 * second reads the answer into the future's value.
 */
#include "CalcProxy.h"

namespace calc {

std::shared_ptr<ICalc> TCalcFactory::Create(const std::string& uri) {
  return std::make_shared<TCalc>(uri);
}

int32_t TCalc::Add(int32_t a, int32_t b) {
  narvo::TSoapCallProcessor& proc = CallProcessor();
  proc.BeginMethod("Add", "http://tempuri.org/action/Calc.Add");
  proc.AddInputParam("a").SetAsInteger(a);
  proc.AddInputParam("b").SetAsInteger(b);
  proc.EndMethod();
  return proc.GetResult().AsInteger();
}

int32_t TCalc::Subtract(int32_t a, int32_t b) {
  narvo::TSoapCallProcessor& proc = CallProcessor();
  proc.BeginMethod("Subtract", "http://tempuri.org/action/Calc.Subtract");
  proc.AddInputParam("a").SetAsInteger(a);
  proc.AddInputParam("b").SetAsInteger(b);
  proc.EndMethod();
  return proc.GetResult().AsInteger();
}

int32_t TCalc::Multiply(int32_t a, int32_t b) {
  narvo::TSoapCallProcessor& proc = CallProcessor();
  proc.BeginMethod("Multiply", "http://tempuri.org/action/Calc.Multiply");
  proc.AddInputParam("a").SetAsInteger(a);
  proc.AddInputParam("b").SetAsInteger(b);
  proc.EndMethod();
  return proc.GetResult().AsInteger();
}

int32_t TCalc::Divide(int32_t a, int32_t b, int32_t& Remainder) {
  narvo::TSoapCallProcessor& proc = CallProcessor();
  proc.BeginMethod("Divide", "http://tempuri.org/action/Calc.Divide");
  proc.AddInputParam("a").SetAsInteger(a);
  proc.AddInputParam("b").SetAsInteger(b);
  proc.EndMethod();
  // Both values are read before Remainder is written, so an exception from either read leaves the
  // caller's Remainder untouched.
  const int32_t result = proc.GetResult().AsInteger();
  Remainder = proc.GetOutputParam("Remainder").AsInteger();
  return result;
}

std::string TCalc::Echo(const std::string& text) {
  narvo::TSoapCallProcessor& proc = CallProcessor();
  proc.BeginMethod("Echo", "http://tempuri.org/action/Calc.Echo");
  proc.AddInputParam("text").SetAsString(text);
  proc.EndMethod();
  return proc.GetResult().AsString();
}

// The request is written on a processor of the proxy's pool before the call returns; the answer
// is read on the event loop's thread into the future.
std::future<int32_t> TCalc::AddAsync(int32_t a, int32_t b) {
  // The request callable captures a and b by reference, which holds only because the request is
  // written before AddAsync returns.
  return CallAsync<int32_t>(
      [&](narvo::TSoapCallProcessor& proc) {
        proc.BeginMethod("Add", "http://tempuri.org/action/Calc.Add");
        proc.AddInputParam("a").SetAsInteger(a);
        proc.AddInputParam("b").SetAsInteger(b);
      },
      [](narvo::TSoapCallProcessor& proc) { return proc.GetResult().AsInteger(); });
}

std::future<ICalc::DivideOutputs> TCalc::DivideAsync(int32_t a, int32_t b) {
  return CallAsync<DivideOutputs>(
      [&](narvo::TSoapCallProcessor& proc) {
        proc.BeginMethod("Divide", "http://tempuri.org/action/Calc.Divide");
        proc.AddInputParam("a").SetAsInteger(a);
        proc.AddInputParam("b").SetAsInteger(b);
      },
      [](narvo::TSoapCallProcessor& proc) {
        // A future carries one value, so the quotient and the remainder travel together in one
        // struct.
        DivideOutputs outputs;
        outputs.Result = proc.GetResult().AsInteger();
        outputs.Remainder = proc.GetOutputParam("Remainder").AsInteger();
        return outputs;
      });
}

} // namespace calc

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

} // namespace calc

// Calls the Calc service's Add and Divide through a call processor and shows what went over the
// wire.
//
//   calc_client <endpoint URL> <a> <b>
#include <narvo/uSoapProcessor.h>

#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: calc_client <endpoint URL> <a> <b>\n";
    return 2;
  }
  try {
    narvo::TSoapCallProcessor proc(argv[1]);

    proc.BeginMethod("Add", "http://tempuri.org/action/Calc.Add");
    proc.AddInputParam("a").SetAsString(argv[2]);
    proc.AddInputParam("b").SetAsString(argv[3]);
    proc.EndMethod();
    // What the processor streamed into the connector for this call, and what came back.
    std::cout << "sent:     " << proc.Connector().InputStream()->Data << "\n";
    std::cout << "received: " << proc.Connector().OutputStream()->Data << "\n";
    std::cout << argv[2] << " + " << argv[3] << " = " << proc.GetResult().AsString() << "\n";

    proc.BeginMethod("Divide", "http://tempuri.org/action/Calc.Divide");
    proc.AddInputParam("a").SetAsString(argv[2]);
    proc.AddInputParam("b").SetAsString(argv[3]);
    try {
      proc.EndMethod();
      std::cout << argv[2] << " / " << argv[3] << " = " << proc.GetResult().AsString()
                << " remainder " << proc.GetOutputParam("Remainder").AsString() << "\n";
    } catch (const narvo::ESoapCallException& e) {
      std::cout << "fault:    " << e.what() << " (code " << e.FaultCode << ", detail \""
                << e.FaultDetail << "\")\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

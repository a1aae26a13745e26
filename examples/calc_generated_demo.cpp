// Calls the Calc service through the proxy NarvoGen generated from CalcService.wsdl at build
// time (narvo_generate_proxy in CMakeLists.txt): the same calls as calc_proxy_demo, whose proxy
// is written by hand, through the generated CalcService_Narvo::ICalc.
//
//   calc_generated_demo [endpoint URL]        (default: the address in the WSDL)
#include "CalcService_Narvo.h"

#include <iostream>

int main(int argc, char** argv) {
  if (argc > 2) {
    std::cerr << "usage: calc_generated_demo [endpoint URL]\n";
    return 2;
  }
  try {
    std::shared_ptr<CalcService_Narvo::ICalc> calc =
        argc == 2 ? CalcService_Narvo::CoCalc::Create(argv[1])
                  : CalcService_Narvo::CoCalc::Create();

    std::cout << "40 + 2 = " << calc->Add(40, 2) << "\n";
    int32_t remainder = 0;
    const int32_t quotient = calc->Divide(17, 5, remainder);
    std::cout << "17 / 5 = " << quotient << " remainder " << remainder << "\n";
    std::cout << "Echo: " << calc->Echo("generated at build time") << "\n";
    try {
      calc->Divide(1, 0, remainder);
      std::cout << "1 / 0 gave no fault\n";
      return 1;
    } catch (const narvo::ESoapCallException& e) {
      std::cout << "1 / 0: fault \"" << e.what() << "\" (code " << e.FaultCode << ")\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

// Calls the Calc service through its proxy: an addition, a division, and a division by zero,
// which the service answers with a SOAP fault.
//
//   calc_proxy_demo <endpoint URL> [a b]        (a and b default to 17 and 5)
#include "CalcProxy.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::cerr << "usage: calc_proxy_demo <endpoint URL> [a b]\n";
    return 2;
  }
  const int32_t a = argc == 4 ? std::atoi(argv[2]) : 17;
  const int32_t b = argc == 4 ? std::atoi(argv[3]) : 5;
  try {
    std::shared_ptr<calc::ICalc> calc = calc::TCalcFactory::Create(argv[1]);

    std::cout << a << " + " << b << " = " << calc->Add(a, b) << "\n";

    int32_t remainder = 0;
    const int32_t quotient = calc->Divide(a, b, remainder);
    std::cout << a << " / " << b << " = " << quotient << " remainder " << remainder << "\n";

    try {
      calc->Divide(a, 0, remainder);
      std::cout << a << " / 0 gave no fault\n";
      return 1;
    } catch (const narvo::ESoapCallException& e) {
      std::cout << a << " / 0: fault \"" << e.what() << "\" (code " << e.FaultCode << ", detail \""
                << e.FaultDetail << "\")\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

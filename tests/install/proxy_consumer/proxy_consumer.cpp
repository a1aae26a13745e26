// Calls the Calc service through the proxy generated at build time from its WSDL.
#include "CalcService_Narvo.h"

#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    return 2;
  }
  auto calc = CalcService_Narvo::CoCalc::Create(argv[1]);
  int32_t remainder = 0;
  std::cout << "sum " << calc->Add(40, 2) << "\n";
  std::cout << "quotient " << calc->Divide(17, 5, remainder) << " remainder " << remainder << "\n";
  try {
    calc->Divide(1, 0, remainder);
  } catch (const narvo::ESoapCallException& e) {
    std::cout << "fault " << e.what() << "\n";
  }
  return 0;
}

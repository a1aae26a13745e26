// A program outside Narvo's tree: it sees only the installed headers and library.
#include <narvo/uSoapProcessor.h>

#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    return 2;
  }
  narvo::TSoapCallProcessor proc(argv[1]);
  proc.BeginMethod("Add", "");
  proc.AddInputParam("a").SetAsString("40");
  proc.AddInputParam("b").SetAsString("2");
  proc.EndMethod();
  std::cout << "sum " << proc.GetResult().AsString() << "\n";
  proc.BeginMethod("Divide", "");
  proc.AddInputParam("a").SetAsString("1");
  proc.AddInputParam("b").SetAsString("0");
  try {
    proc.EndMethod();
  } catch (const narvo::ESoapCallException& e) {
    std::cout << "fault " << e.what() << "\n";
  }
  return 0;
}

// Imports a generated WSDL with 2,000 operations into a proxy unit and, in the same run, only
// loads the document through the toolkit's WSDL reader; prints the time and the peak memory of
// each. Each measurement runs in its own child process so its peak resident size is its own.
// The aim: generating costs at most as much again as loading.
#include "platform/Strings.h"
#include "toolkit/WSDLReader.h"
#ifdef NARVO_HAVE_NARVOGEN
#include "uSoapIntfBuilder.h"
#endif

#include "ChildMeasure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Operations with inputs of several kinds, an in/out date and a result, as real services have.
std::string Generate(int operations) {
  std::string w = R"(<?xml version="1.0" encoding="UTF-8"?>
<definitions name="Big" targetNamespace="urn:Big" xmlns="http://schemas.xmlsoap.org/wsdl/"
  xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:xsd="http://www.w3.org/2001/XMLSchema"
  xmlns:tns="urn:Big">
)";
  for (int i = 0; i < operations; ++i) {
    const std::string n = "Op" + std::to_string(i);
    w += "  <message name=\"" + n +
         "Request\"><part name=\"a\" type=\"xsd:int\"/><part name=\"b\" type=\"xsd:string\"/>"
         "<part name=\"c\" type=\"xsd:dateTime\"/></message>\n";
    w += "  <message name=\"" + n +
         "Response\"><part name=\"Result\" type=\"xsd:double\"/><part name=\"c\" "
         "type=\"xsd:dateTime\"/></message>\n";
  }
  w += "  <portType name=\"BigPort\">\n";
  for (int i = 0; i < operations; ++i) {
    const std::string n = "Op" + std::to_string(i);
    w += "    <operation name=\"" + n + "\" parameterOrder=\"a b c\"><input message=\"tns:" + n +
         "Request\"/><output message=\"tns:" + n + "Response\"/></operation>\n";
  }
  w += "  </portType>\n  <binding name=\"BigBinding\" type=\"tns:BigPort\">\n"
       "    <soap:binding style=\"rpc\" transport=\"http://schemas.xmlsoap.org/soap/http\"/>\n";
  for (int i = 0; i < operations; ++i) {
    const std::string n = "Op" + std::to_string(i);
    w += "    <operation name=\"" + n + "\"><soap:operation soapAction=\"urn:Big#" + n +
         "\"/><input><soap:body use=\"encoded\" namespace=\"urn:Big\"/></input><output>"
         "<soap:body use=\"encoded\" namespace=\"urn:Big\"/></output></operation>\n";
  }
  w += "  </binding>\n  <service name=\"Big\"><port name=\"BigSoapPort\" "
       "binding=\"tns:BigBinding\"><soap:address location=\"http://127.0.0.1/big\"/></port>"
       "</service>\n</definitions>\n";
  return w;
}

// Loads the document and counts its operations, the reading every import starts with.
long LoadOnly(const std::string& path) {
  auto reader = narvo::CreateWSDLReader();
  reader->Load(narvo::Utf8ToUtf16(path), u"");
  std::shared_ptr<narvo::IEnumWSDLService> services;
  reader->GetSoapServices(services);
  long operations = 0;
  std::shared_ptr<narvo::IWSDLService> service;
  int32_t got = 0;
  for (services->Next(1, service, got); got == 1; services->Next(1, service, got)) {
    std::shared_ptr<narvo::IEnumWSDLPorts> ports;
    service->GetSoapPorts(ports);
    std::shared_ptr<narvo::IWSDLPort> port;
    for (ports->Next(1, port, got); got == 1; ports->Next(1, port, got)) {
      std::shared_ptr<narvo::IEnumWSDLOperations> ops;
      port->GetSoapOperations(ops);
      std::shared_ptr<narvo::IWSDLOperation> op;
      for (ops->Next(1, op, got); got == 1; ops->Next(1, op, got)) {
        ++operations;
      }
      got = 1;
    }
    got = 1;
  }
  return operations;
}

} // namespace

using bench::InChild;
using bench::Result;

int main() {
#ifndef NARVO_HAVE_NARVOGEN
  std::printf("import_bench: the generator is not built (NARVO_BUILD_TOOLS is off)\n");
  return 0;
#else
  const int kOperations = 2000;
  char dir[] = "/tmp/narvo-import-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string path = std::string(dir) + "/Big.wsdl";
  const std::string text = Generate(kOperations);
  std::ofstream(path, std::ios::binary) << text;

  const int kRuns = 5;
  Result load, import;
  std::string unit;
  for (int i = 0; i < kRuns; ++i) {
    const Result l = InChild([&] { return LoadOnly(path); });
    const Result g = InChild([&] {
      unit = narvo::ImportWSDL(path, dir);
      struct stat st {};
      return stat(unit.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1L;
    });
    if (i == 0 || l.Ms < load.Ms) {
      load = l;
    }
    if (i == 0 || g.Ms < import.Ms) {
      import = g;
    }
  }
  unit = std::string(dir) + "/Big_Narvo.pas";
  unlink(unit.c_str());
  unlink(path.c_str());
  rmdir(dir);

  const double genMs = import.Ms - load.Ms;
  std::printf("WSDL with %d operations, %zu bytes (best of %d runs)\n", kOperations, text.size(),
              kRuns);
  std::printf("  load only          : %8.2f ms  peak +%6ld KB  (%ld operations)\n", load.Ms,
              load.PeakKb, load.Items);
  std::printf("  ImportWSDL         : %8.2f ms  peak +%6ld KB  (unit of %ld bytes)\n", import.Ms,
              import.PeakKb, import.Items);
  std::printf("  generating alone   : %8.2f ms  = %.2fx the load (aim: at most 1.00x)\n", genMs,
              load.Ms > 0 ? genMs / load.Ms : 0.0);
  std::printf("  peak memory ratio  : %8.2fx of the load\n",
              load.PeakKb ? static_cast<double>(import.PeakKb) / load.PeakKb : 0.0);
  return load.Items == kOperations && import.Items > 0 ? 0 : 1;
#endif
}

// Imports a generated WSDL with 2,000 operations into a Pascal proxy unit and into a C++ proxy
// and, in the same run, only loads the document through the toolkit's WSDL reader; prints the
// time and the peak memory of each. Each measurement runs in its own child process so its peak
// resident size is its own, and each is the best of five runs.
//
//   import_bench            (no arguments; a few seconds in Release)
//   bench/import_callgrind.sh BUILD-DIR   the same comparison in instructions (valgrind)
//
// The aims: generating the Pascal unit costs at most as much again as loading; the whole C++
// import (ImportWSDLAsCpp: loading the document into a schema view, generating and writing both
// files) at most twice the load, printed with "met" or "MISSED". Under it, the schema view's load
// alone and the rest (generating and writing), each against the plain load.
#include "platform/Strings.h"
#include "toolkit/WSDLReader.h"
#include "toolkit/WsdlSchema.h"
#ifdef NARVO_HAVE_NARVOGEN
#include "uCppWriter.h"
#include "uSoapIntfBuilder.h"
#endif

#include "ChildMeasure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#ifndef NARVO_HAVE_NARVOGEN

int main() {
  std::printf("import_bench: the generator is not built (NARVO_BUILD_TOOLS is off)\n");
  return 0;
}

#else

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
  narvo::ForEach(*services, [&](const std::shared_ptr<narvo::IWSDLService>& service) {
    std::shared_ptr<narvo::IEnumWSDLPorts> ports;
    service->GetSoapPorts(ports);
    narvo::ForEach(*ports, [&](const std::shared_ptr<narvo::IWSDLPort>& port) {
      std::shared_ptr<narvo::IEnumWSDLOperations> ops;
      port->GetSoapOperations(ops);
      operations += static_cast<long>(narvo::ForEach(*ops, [](const auto&) {}));
    });
  });
  return operations;
}

// The reading the C++ import starts with: the document loaded and its schema view built.
long LoadSchemaViewOnly(const std::string& path) {
  const auto reader = narvo::CreateWSDLReader();
  const narvo::wsdlschema::TSchemaView view = narvo::wsdlschema::LoadSchemaView(path, *reader);
  long operations = 0;
  for (const narvo::wsdlschema::TService& service : view.Services) {
    for (const narvo::wsdlschema::TPort& port : service.Ports) {
      operations += static_cast<long>(port.Operations.size());
    }
  }
  return operations;
}

} // namespace

// A bare parse of the document's bytes, which are read before counting starts: the floor any
// load of the document stands on. The count is the document element's children.
extern "C" __attribute__((noinline)) long narvo_parse_step(const char* bytes, size_t size) {
  pugi::xml_document doc;
  if (!doc.load_buffer(bytes, size)) {
    return -1;
  }
  long children = 0;
  for (pugi::xml_node n = doc.document_element().first_child(); n; n = n.next_sibling()) {
    ++children;
  }
  return children;
}

// One step alone, for counting its instructions: bench/import_callgrind.sh runs this under
// callgrind, collecting inside this function only, so the program's start is left out.
extern "C" __attribute__((noinline)) long narvo_import_step(const char* step, const char* path,
                                                            const char* dir) {
  const std::string s = step;
  if (s == "load") {
    return LoadOnly(path);
  }
  if (s == "view") {
    return LoadSchemaViewOnly(path);
  }
  if (s == "cpp") {
    return narvo::ImportWSDLAsCpp(path, dir).Header.empty() ? -1 : 1;
  }
  return -1;
}

using bench::InChild;
using bench::Result;

int main(int argc, char** argv) {
  const int kOperations = 2000;
  //   import_bench --write PATH         writes the 2,000-operation WSDL to PATH
  //   import_bench --step STEP PATH DIR runs one step (parse, load, view or cpp) once
  if (argc == 3 && std::string(argv[1]) == "--write") {
    std::ofstream(argv[2], std::ios::binary) << Generate(kOperations);
    return 0;
  }
  if (argc == 5 && std::string(argv[1]) == "--step" && std::string(argv[2]) == "parse") {
    std::ifstream in(argv[3], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return narvo_parse_step(bytes.data(), bytes.size()) > 0 ? 0 : 1;
  }
  if (argc == 5 && std::string(argv[1]) == "--step") {
    return narvo_import_step(argv[2], argv[3], argv[4]) > 0 ? 0 : 1;
  }
  char dir[] = "/tmp/narvo-import-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string path = std::string(dir) + "/Big.wsdl";
  const std::string text = Generate(kOperations);
  std::ofstream(path, std::ios::binary) << text;

  const int kRuns = 5;
  Result load, import, view, cpp;
  std::string unit;
  for (int i = 0; i < kRuns; ++i) {
    const Result l = InChild([&] { return LoadOnly(path); });
    const Result g = InChild([&] {
      unit = narvo::ImportWSDL(path, dir);
      struct stat st {};
      return stat(unit.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1L;
    });
    const Result v = InChild([&] { return LoadSchemaViewOnly(path); });
    const Result c = InChild([&] {
      const narvo::TCppFiles files = narvo::ImportWSDLAsCpp(path, dir);
      struct stat header {};
      struct stat source {};
      return stat(files.Header.c_str(), &header) == 0 && stat(files.Source.c_str(), &source) == 0
                 ? static_cast<long>(header.st_size + source.st_size)
                 : -1L;
    });
    if (i == 0 || l.Ms < load.Ms) {
      load = l;
    }
    if (i == 0 || g.Ms < import.Ms) {
      import = g;
    }
    if (i == 0 || v.Ms < view.Ms) {
      view = v;
    }
    if (i == 0 || c.Ms < cpp.Ms) {
      cpp = c;
    }
  }
  const narvo::TCppFiles cppFiles = narvo::CppFileNames(path, dir);
  unit = std::string(dir) + "/Big_Narvo.pas";
  for (const std::string& written : {unit, cppFiles.Header, cppFiles.Source, path}) {
    unlink(written.c_str());
  }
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
  const double cppRatio = load.Ms > 0 ? cpp.Ms / load.Ms : 0.0;
  std::printf("  ImportWSDLAsCpp    : %8.2f ms  peak +%6ld KB  (.h and .cpp of %ld bytes)\n",
              cpp.Ms, cpp.PeakKb, cpp.Items);
  std::printf("    view load        : %8.2f ms  = %.2fx the load (schema view, %ld operations)\n",
              view.Ms, load.Ms > 0 ? view.Ms / load.Ms : 0.0, view.Items);
  std::printf("    generate, write  : %8.2f ms  = %.2fx the load\n", cpp.Ms - view.Ms,
              load.Ms > 0 ? (cpp.Ms - view.Ms) / load.Ms : 0.0);
  std::printf("  C++ import, total  : %8.2fx the load  %s (aim: at most 2.00x)\n", cppRatio,
              cppRatio > 0 && cppRatio <= 2.0 ? "met" : "MISSED");
  std::printf("  peak memory ratio  : %8.2fx of the load\n",
              load.PeakKb ? static_cast<double>(cpp.PeakKb) / load.PeakKb : 0.0);
  return load.Items == kOperations && view.Items == kOperations && import.Items > 0 && cpp.Items > 0
             ? 0
             : 1;
}

#endif

// Loads a generated WSDL with 2,000 operations into TWSDLReader and, in the same run, parses
// the same file with bare pugixml; prints the time and the peak memory of each. Each
// measurement runs in its own child process so its peak resident size is its own.
#include "narvo/ucWSDLReader.h"

#include <pugixml.hpp>

#include "ChildMeasure.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Builds an rpc-style WSDL whose size grows linearly with operations. For each operation it writes
// a request message of three parts (int, string, dateTime), a response of two, a portType
// operation with documentation, and a binding operation with encoded bodies; one service with one
// port closes it. With 2,000 operations the root holds 4,000 messages plus portType, binding and
// service, so the bare side's count is 4,003.
std::string Generate(int operations) {
  std::string w = R"(<?xml version="1.0" encoding="UTF-8"?>
<definitions name="Big" targetNamespace="urn:Big" xmlns="http://schemas.xmlsoap.org/wsdl/"
  xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:xsd="http://www.w3.org/2001/XMLSchema"
  xmlns:tns="urn:Big">
)";
  for (int i = 0; i < operations; ++i) {
    const std::string n = "Op" + std::to_string(i);
    w += "  <message name=\"" + n +
         "Request\"><part name=\"a\" type=\"xsd:int\"/>"
         "<part name=\"b\" type=\"xsd:string\"/><part name=\"c\" "
         "type=\"xsd:dateTime\"/></message>\n";
    w += "  <message name=\"" + n +
         "Response\"><part name=\"Result\" type=\"xsd:double\"/>"
         "<part name=\"c\" type=\"xsd:dateTime\"/></message>\n";
  }
  w += "  <portType name=\"BigPort\">\n";
  for (int i = 0; i < operations; ++i) {
    const std::string n = "Op" + std::to_string(i);
    w += "    <operation name=\"" + n + "\" parameterOrder=\"a b c\"><documentation>Operation " +
         n + "</documentation><input message=\"tns:" + n + "Request\"/><output message=\"tns:" + n +
         "Response\"/></operation>\n";
  }
  w += "  </portType>\n  <binding name=\"BigBinding\" type=\"tns:BigPort\">\n"
       "    <soap:binding style=\"rpc\" transport=\"http://schemas.xmlsoap.org/soap/http\"/>\n";
  for (int i = 0; i < operations; ++i) {
    const std::string n = "Op" + std::to_string(i);
    w += "    <operation name=\"" + n + "\"><soap:operation soapAction=\"urn:Big#" + n +
         "\"/><input><soap:body use=\"encoded\" namespace=\"urn:Big\" "
         "encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"/></input><output><soap:body "
         "use=\"encoded\" namespace=\"urn:Big\" "
         "encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"/></output></operation>\n";
  }
  w +=
      "  </binding>\n  <service name=\"Big\"><port name=\"BigSoapPort\" binding=\"tns:BigBinding\">"
      "<soap:address location=\"http://127.0.0.1/big\"/></port></service>\n</definitions>\n";
  return w;
}

} // namespace

using bench::InChild;
using bench::Result;

int main() {
  const int kOperations = 2000;
  // mkstemp replaces the six X's with a unique suffix and creates the file. The descriptor is
  // closed at once because the text is written again by name through ofstream.
  char path[] = "/tmp/narvo-wsdl-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    std::perror("mkstemp");
    return 1;
  }
  close(fd);
  const std::string text = Generate(kOperations);
  std::ofstream(path, std::ios::binary) << text;

  // Best of several runs on each side: the machine may be shared, and the fastest run is the
  // one least disturbed by other work.
  const int kRuns = 11;
  Result bare, model;
  for (int i = 0; i < kRuns; ++i) {
    // The bare side's item count is the number of element children of the root; -1 marks a failed
    // parse.
    const Result b = InChild([&] {
      pugi::xml_document doc;
      const auto res = doc.load_file(path);
      return res ? static_cast<long>(doc.document_element().select_nodes("*").size()) : -1L;
    });
    // The model side returns the count of the first item's first item in the reader's tree, which
    // the exit code compares with kOperations.
    const Result m = InChild([&] {
      narvo::TWSDLReader reader(nullptr);
      reader.Read(path, "");
      return static_cast<long>(reader.GetItems(0)->GetItems(0)->Count());
    });
    // Each side keeps the whole Result of its fastest run, so the printed peak memory comes from
    // that same run, not from the lowest peak of all runs.
    if (i == 0 || b.Ms < bare.Ms) {
      bare = b;
    }
    if (i == 0 || m.Ms < model.Ms) {
      model = m;
    }
  }
  unlink(path);
  std::printf("WSDL with %d operations, %zu bytes (best of %d runs)\n", kOperations, text.size(),
              kRuns);
  std::printf("  bare pugixml parse : %8.2f ms  peak +%6ld KB\n", bare.Ms, bare.PeakKb);
  std::printf("  TWSDLReader.Read   : %8.2f ms  peak +%6ld KB  (%ld operations)\n", model.Ms,
              model.PeakKb, model.Items);
  // The memory ratio falls back to 0 when the bare peak is 0 KB rather than dividing by zero.
  std::printf("  ratio              : %8.2fx time  %6.2fx memory\n", model.Ms / bare.Ms,
              bare.PeakKb ? static_cast<double>(model.PeakKb) / bare.PeakKb : 0.0);
  // Success needs the model side to report exactly kOperations. A failed or short read makes the
  // run fail even though the times still print.
  return model.Items == kOperations ? 0 : 1;
}

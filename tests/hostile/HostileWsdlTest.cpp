// WSDL documents built to hurt a reader: a million levels of nesting wherever the reader looks
// (documentation, schema, extension elements), tens of thousands of attributes, namespace
// declarations, parts and operations. Each must load, or fail with the reader's load error,
// promptly, through the toolkit reader and through the TWSDLReader component.
#include "Hostile.h"
#include "ProgramRun.h"
#include "TempDir.h"

#include "narvo/ucWSDLReader.h"
#include "platform/Strings.h"
#include "toolkit/WSDLReader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <functional>
#include <pthread.h>
#include <string>
#include <vector>

namespace narvo {
namespace {

using test::kDeep;
using test::kWide;
using test::N;
using test::Nest;
using test::Repeat;

// One rpc operation Op with messages In and Out; each field is spliced in where its name says.
struct TShape {
  // The defaults give message In one int part a and message Out one int part r, so the first
  // operation has two parts unless a case replaces them. A case that sets InParts to 40,000 parts
  // therefore expects kWide + 1 parts, the last being r.
  std::string RootAttrs, Schema, InParts = "<part name=\"a\" type=\"xsd:int\"/>",
                                 OutParts = "<part name=\"r\" type=\"xsd:int\"/>";
  // An empty ParameterOrder, OpDoc, BindingOpDoc or BodyParts leaves its attribute or
  // documentation element out. ServiceDoc and PortDoc are always wrapped in a documentation
  // element, even when empty. The remaining fields are spliced in raw where Render places them.
  std::string ParameterOrder, OpDoc, BindingOpDoc, BodyParts, InputExt, BindingExt, ServiceDoc,
      PortDoc, Top, MorePortTypeOps, MoreBindingOps;
  // OpInputName names the input in both the portType and the binding operation, so overloads of Op
  // can be told apart. InMessageAttrs goes into message In's start tag, and MorePorts follows port
  // SP inside the service.
  std::string OpInputName, InMessageAttrs, MorePorts;

  // Concatenates every field without escaping, so each field must be well-formed markup in itself.
  // The order is types, messages, portType, binding, service, and then Top as the last child of
  // definitions.
  std::string Render() const {
    // The root declares the WSDL default namespace and the soap, xsd, tns, enc, wsdl and x
    // prefixes. RootAttrs follows them, so a case can add declarations or attributes that every
    // element below sees.
    std::string w = "<?xml version=\"1.0\"?>\n<definitions name=\"H\" targetNamespace=\"urn:h\" "
                    "xmlns=\"http://schemas.xmlsoap.org/wsdl/\" "
                    "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" "
                    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:tns=\"urn:h\" "
                    "xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                    "xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" xmlns:x=\"urn:ext\"" +
                    RootAttrs + ">\n";
    // The schema's target namespace is urn:h, the same as tns, so a part typed tns:Deep or
    // tns:DeepEl resolves to a type defined in Schema.
    w += "<types><xsd:schema targetNamespace=\"urn:h\">" + Schema + "</xsd:schema></types>\n";
    w += "<message name=\"In\"" + InMessageAttrs + ">" + InParts + "</message>\n";
    w += "<message name=\"Out\">" + OutParts + "</message>\n";
    // parameterOrder is written only when the case gives one.
    w += "<portType name=\"P\"><operation name=\"Op\"" +
         (ParameterOrder.empty() ? "" : " parameterOrder=\"" + ParameterOrder + "\"") + ">" +
         (OpDoc.empty() ? "" : "<documentation>" + OpDoc + "</documentation>") +
         "<input message=\"tns:In\"" +
         (OpInputName.empty() ? "" : " name=\"" + OpInputName + "\"") +
         "/><output message=\"tns:Out\"/></operation>" + MorePortTypeOps + "</portType>\n";
    // The binding is rpc style with encoded bodies. BindingExt sits between soap:binding and the
    // first operation, where a reader meets it before any operation.
    w += "<binding name=\"B\" type=\"tns:P\"><soap:binding style=\"rpc\" "
         "transport=\"http://schemas.xmlsoap.org/soap/http\"/>" +
         BindingExt + "<operation name=\"Op\">" +
         (BindingOpDoc.empty() ? "" : "<documentation>" + BindingOpDoc + "</documentation>") +
         "<soap:operation soapAction=\"urn:h#Op\"/><input" +
         (OpInputName.empty() ? "" : " name=\"" + OpInputName + "\"") +
         "><soap:body use=\"encoded\" namespace=\"urn:h\"" +
         (BodyParts.empty() ? "" : " parts=\"" + BodyParts + "\"") + "/>" + InputExt +
         "</input><output><soap:body use=\"encoded\" namespace=\"urn:h\"/></output></operation>" +
         MoreBindingOps + "</binding>\n";
    // The port's only address is a fixed loopback URL; the document is only loaded, never called.
    w += "<service name=\"S\"><documentation>" + ServiceDoc +
         "</documentation><port name=\"SP\" binding=\"tns:B\"><documentation>" + PortDoc +
         "</documentation><soap:address location=\"http://127.0.0.1/h\"/></port>" + MorePorts +
         "</service>\n";
    w += Top + "</definitions>\n";
    return w;
  }
};

// What a load gave: the error, or what the first operation of the first port holds.
struct TLoaded {
  // Empty when the load succeeded; the test asserts this before running any check.
  std::string Error;
  std::string ServiceDoc, PortDoc, OpDoc;
  size_t Operations = 0;
  // Filled only by LoadToolkit, in enumeration order. For the default shape this is a then r.
  std::vector<std::shared_ptr<ISoapMapper>> Parts; // of the first operation
};

// A load error must carry Source "WSDLReader", and its message becomes Error. Otherwise the
// function walks the first service and its first port, counts all of that port's operations, and
// records documentation and parts from the first operation only.
TLoaded LoadToolkit(const std::string& path) {
  TLoaded out;
  auto r = CreateWSDLReader();
  try {
    r->Load(Utf8ToUtf16(path), u"");
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Source, "WSDLReader");
    out.Error = e.Message();
    return out;
  }
  std::shared_ptr<IEnumWSDLService> services;
  r->GetSoapServices(services);
  std::shared_ptr<IWSDLService> s;
  int32_t got = 0;
  // Asks for one service and reads got for how many came back. Zero means there is no service: out
  // is returned with no error and zero counts, which a case's check then fails on.
  services->Next(1, s, got);
  if (got != 1) {
    return out;
  }
  out.ServiceDoc = Utf16ToUtf8(s->documentation());
  std::shared_ptr<IEnumWSDLPorts> ports;
  s->GetSoapPorts(ports);
  std::shared_ptr<IWSDLPort> p;
  ports->Next(1, p, got);
  if (got != 1) {
    return out;
  }
  out.PortDoc = Utf16ToUtf8(p->documentation());
  std::shared_ptr<IEnumWSDLOperations> ops;
  p->GetSoapOperations(ops);
  // The bound handed to both enumerations, 10 × 40,000 + 1 = 400,001, is above any count a case
  // expects (at most 40,001 parts or 20,000 operations).
  const size_t limit = 10 * kWide + 1;
  ForEach(
      *ops,
      [&](const std::shared_ptr<IWSDLOperation>& o) {
        // The post-increment counts every operation but takes documentation and parts only when
        // the count was still 0, i.e. from the first operation.
        if (out.Operations++ == 0) {
          out.OpDoc = Utf16ToUtf8(o->documentation());
          std::shared_ptr<IEnumSoapMappers> parts;
          o->GetOperationParts(parts);
          ForEach(
              *parts, [&](const std::shared_ptr<ISoapMapper>& m) { out.Parts.push_back(m); },
              limit);
        }
      },
      limit);
  return out;
}

// The component's view of the same document: the error's cause, or its counts.
TLoaded LoadComponent(const std::string& path) {
  TLoaded out;
  TWSDLReader reader(nullptr);
  try {
    reader.Read(path, "");
  } catch (const EWSDLReadError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot read WSDL file"), std::string::npos);
    try {
      std::rethrow_if_nested(e);
      ADD_FAILURE() << "no cause kept";
    } catch (const EOleException& cause) {
      out.Error = cause.Message();
    }
    return out;
  }
  // With no service, or no port in the first one, the counts stay zero and the test's Operations
  // >= 1 check fails.
  if (reader.Count() == 0 || reader.GetItems(0)->Count() == 0) {
    return out;
  }
  const TService* s = reader.GetItems(0);
  const TPort* p = s->GetItems(0);
  out.ServiceDoc = Utf16ToUtf8(s->Documentation);
  out.PortDoc = Utf16ToUtf8(p->Documentation);
  // Parts is left empty on this path, which is why case checks run only on the toolkit result.
  out.Operations = static_cast<size_t>(p->Count());
  if (p->Count() > 0) {
    out.OpDoc = Utf16ToUtf8(p->GetItems(0)->Documentation);
  }
  return out;
}

// Exactly one of Error and Check is used: a non-null Error means the load must fail with that
// text, and Check is then nullptr.
struct TWsdlCase {
  const char* What;
  std::function<TShape()> Make;
  const char* Error; // part of the load error, or nullptr when the document loads
  std::function<void(const TLoaded&)> Check;
};

// For example, Deep("b", 3, "m") gives <b><b><b>m</b></b></b>.
std::string Deep(const std::string& tag, size_t n, const std::string& middle = "") {
  return Nest("<" + tag + ">", "</" + tag + ">", n, middle);
}

// A function-local static built once and shared by every test here. Each Make builds its megabytes
// of markup only when that case runs.
const std::vector<TWsdlCase>& WsdlCases() {
  static const std::vector<TWsdlCase> cases = {
      {"service documentation 1,000,000 deep",
       [] {
         TShape s;
         // The expected text is "top bottom", so documentation must collect text from every depth
         // of the million nested b elements.
         s.ServiceDoc = "top " + Deep("b", kDeep, "bottom");
         return s;
       },
       nullptr, [](const TLoaded& l) { EXPECT_EQ(l.ServiceDoc, "top bottom"); }},
      {"port documentation 1,000,000 deep",
       [] {
         TShape s;
         // Uses prefix x, which is declared on the root, so the nesting itself is namespace-valid.
         s.PortDoc = Deep("x:p", kDeep, "port");
         return s;
       },
       nullptr, [](const TLoaded& l) { EXPECT_EQ(l.PortDoc, "port"); }},
      {"portType operation documentation 1,000,000 deep",
       [] {
         TShape s;
         s.OpDoc = Deep("i", kDeep, "op");
         return s;
       },
       nullptr, [](const TLoaded& l) { EXPECT_EQ(l.OpDoc, "op"); }},
      {"binding operation documentation 1,000,000 deep",
       [] {
         TShape s;
         // The portType operation has no documentation here, yet OpDoc is expected to be "bop":
         // the operation's documentation is then taken from the binding operation.
         s.BindingOpDoc = Deep("i", kDeep, "bop");
         return s;
       },
       nullptr, [](const TLoaded& l) { EXPECT_EQ(l.OpDoc, "bop"); }},
      {"schema: an encoded array's restriction 1,000,000 deep",
       [] {
         TShape s;
         // An encoded-array restriction whose content is a million nested xsd:all. Part a is
         // expected to map to a variant array of variants (varArray | varVariant).
         s.Schema = "<xsd:complexType name=\"Deep\"><xsd:complexContent>"
                    "<xsd:restriction base=\"enc:Array\">" +
                    Deep("xsd:all", kDeep, "<xsd:element name=\"e\" type=\"xsd:int\"/>") +
                    "</xsd:restriction></xsd:complexContent></xsd:complexType>";
         s.InParts = "<part name=\"a\" type=\"tns:Deep\"/>";
         return s;
       },
       nullptr,
       [](const TLoaded& l) {
         ASSERT_EQ(l.Parts.size(), 2u);
         EXPECT_EQ(l.Parts[0]->variantType(), varArray | varVariant);
       }},
      {"schema: an anonymous element type 1,000,000 deep",
       [] {
         TShape s;
         // Nests half of kDeep, 500,000 xsd:sequence levels, inside an anonymous complex type. The
         // element part is expected to map to varDispatch with element type DeepEl.
         s.Schema = "<xsd:element name=\"DeepEl\"><xsd:complexType>" +
                    Deep("xsd:sequence", kDeep / 2) + "</xsd:complexType></xsd:element>";
         s.InParts = "<part name=\"a\" element=\"tns:DeepEl\"/>";
         return s;
       },
       nullptr,
       [](const TLoaded& l) {
         ASSERT_EQ(l.Parts.size(), 2u);
         EXPECT_EQ(l.Parts[0]->variantType(), varDispatch);
         EXPECT_EQ(Utf16ToUtf8(l.Parts[0]->elementType()), "DeepEl");
       }},
      {"extension element 1,000,000 deep in a binding operation's input",
       [] {
         TShape s;
         s.InputExt = Deep("x:e", kDeep);
         return s;
       },
       nullptr, [](const TLoaded& l) { EXPECT_EQ(l.Operations, 1u); }},
      {"extension element 1,000,000 deep in a binding",
       [] {
         TShape s;
         s.BindingExt = Deep("x:e", kDeep);
         return s;
       },
       nullptr, [](const TLoaded& l) { EXPECT_EQ(l.Operations, 1u); }},
      {"unknown element 1,000,000 deep beside the definitions",
       [] {
         TShape s;
         s.Top = Deep("x:e", kDeep);
         return s;
       },
       nullptr, [](const TLoaded& l) { EXPECT_EQ(l.Operations, 1u); }},
      {"a namespace declared on each of 200,000 levels",
       [] {
         TShape s;
         // Each of the 200,000 levels redeclares prefix y, so a namespace scope is opened at every
         // level.
         s.Top = Nest("<y:e xmlns:y=\"urn:y\">", "</y:e>", 200000);
         return s;
       },
       nullptr, [](const TLoaded& l) { EXPECT_EQ(l.Operations, 1u); }},
      {"an undeclared prefix 1,000,000 deep",
       [] {
         TShape s;
         // The only undeclared prefix sits at the bottom of a million levels, and the expected
         // outcome is a load error naming it.
         s.Top = Deep("x:e", kDeep, "<nope:e/>");
         return s;
       },
       "namespace prefix that is not declared", nullptr},
      {"40,000 attributes on a message, 40,000 parts resolved below it",
       [] {
         TShape s;
         // Prefix late is declared only on the root, so each part's type late:T must be resolved
         // from two levels up, past a message carrying 40,000 other attributes.
         s.RootAttrs = " xmlns:late=\"urn:late\"";
         s.InMessageAttrs = Repeat(kWide, [](size_t i) { return " a" + N(i) + "=\"v\""; });
         // A declaration elsewhere, so that elements do not all share the root's scope.
         s.Top = "<x:e xmlns:z=\"urn:z\"/>";
         s.InParts = Repeat(
             kWide, [](size_t i) { return "<part name=\"p" + N(i) + "\" type=\"late:T\"/>"; });
         return s;
       },
       nullptr,
       [](const TLoaded& l) {
         ASSERT_EQ(l.Parts.size(), kWide + 1);
         // Parts[kWide - 1] is the last input part, p39999; index kWide is output r.
         EXPECT_EQ(Utf16ToUtf8(l.Parts[kWide - 1]->xmlNameSpace()), "urn:late");
       }},
      {"40,000 namespace declarations on the root, 40,000 prefixed parts",
       [] {
         TShape s;
         // Declares p0 through p39999, mapped to urn:p0 through urn:p39999. Part qN is typed pN:T,
         // so the first and last parts must each resolve to their own namespace.
         s.RootAttrs =
             Repeat(kWide, [](size_t i) { return " xmlns:p" + N(i) + "=\"urn:p" + N(i) + "\""; });
         s.InParts = Repeat(kWide, [](size_t i) {
           return "<part name=\"q" + N(i) + "\" type=\"p" + N(i) + ":T\"/>";
         });
         return s;
       },
       nullptr,
       [](const TLoaded& l) {
         ASSERT_EQ(l.Parts.size(), kWide + 1);
         EXPECT_EQ(Utf16ToUtf8(l.Parts[0]->xmlNameSpace()), "urn:p0");
         EXPECT_EQ(Utf16ToUtf8(l.Parts[kWide - 1]->xmlNameSpace()), "urn:p" + N(kWide - 1));
       }},
      {"40,000 parts named in parameterOrder",
       [] {
         TShape s;
         s.InParts = Repeat(
             kWide, [](size_t i) { return "<part name=\"a" + N(i) + "\" type=\"xsd:int\"/>"; });
         // Listed last to first, so every name is looked for among all parts.
         s.ParameterOrder = Repeat(kWide, [](size_t i) { return "a" + N(kWide - 1 - i) + " "; });
         return s;
       },
       nullptr,
       [](const TLoaded& l) {
         ASSERT_EQ(l.Parts.size(), kWide + 1);
         EXPECT_EQ(l.Parts[0]->callIndex(), static_cast<int32_t>(kWide - 1));
         EXPECT_EQ(l.Parts[0]->parameterOrder(), static_cast<int32_t>(kWide - 1));
         EXPECT_EQ(l.Parts[kWide - 1]->callIndex(), 0);
         EXPECT_EQ(l.Parts[kWide]->callIndex(), -1); // the output r, not named: the return
       }},
      {"40,000 parts in both messages",
       [] {
         TShape s;
         s.InParts = Repeat(
             kWide, [](size_t i) { return "<part name=\"a" + N(i) + "\" type=\"xsd:int\"/>"; });
         // Both messages have parts a0 to a39999, and exactly 40,000 parts are expected, not
         // 80,000. The last of them still reports isInput 1.
         s.OutParts = s.InParts;
         return s;
       },
       nullptr,
       [](const TLoaded& l) {
         ASSERT_EQ(l.Parts.size(), kWide);
         EXPECT_EQ(l.Parts[kWide - 1]->isInput(), 1);
       }},
      {"40,000 body parts listed in soap:body",
       [] {
         TShape s;
         s.InParts = Repeat(
             kWide, [](size_t i) { return "<part name=\"a" + N(i) + "\" type=\"xsd:int\"/>"; });
         // Lists every input part in reverse in soap:body; all 40,000 inputs plus r are still
         // expected.
         s.BodyParts = Repeat(kWide, [](size_t i) { return "a" + N(kWide - 1 - i) + " "; });
         return s;
       },
       nullptr, [](const TLoaded& l) { EXPECT_EQ(l.Parts.size(), kWide + 1); }},
      {"40,000 parts bound to headers",
       [] {
         TShape s;
         s.InParts = Repeat(
             kWide, [](size_t i) { return "<part name=\"a" + N(i) + "\" type=\"xsd:int\"/>"; });
         // Binds every input part to a header. The operation is then expected to report a single
         // part, the output r.
         s.InputExt = Repeat(kWide, [](size_t i) {
           return "<soap:header message=\"tns:In\" part=\"a" + N(i) + "\" use=\"encoded\"/>";
         });
         return s;
       },
       nullptr, [](const TLoaded& l) { EXPECT_EQ(l.Parts.size(), 1u); }},
      {"20,000 overloads of one operation",
       [] {
         TShape s;
         // Op's first input is named in0, and the loop adds in1 to in19999 as further Op overloads
         // with literal bodies. 20,000 = kWide / 2 operations are expected on the port.
         s.OpInputName = "in0";
         for (size_t i = 1; i < kWide / 2; ++i) {
           s.MorePortTypeOps += "<operation name=\"Op\"><input name=\"in" + N(i) +
                                "\" message=\"tns:In\"/><output message=\"tns:Out\"/></operation>";
           s.MoreBindingOps += "<operation name=\"Op\"><input name=\"in" + N(i) +
                               "\"><soap:body use=\"literal\"/></input></operation>";
         }
         return s;
       },
       nullptr, [](const TLoaded& l) { EXPECT_EQ(l.Operations, kWide / 2); }},
      {"1,001 ports sharing a binding of 1,001 operations",
       [] {
         TShape s;
         // Adds Op1 to Op1000 and ports SP1 to SP1000, all on binding B: 1,001 ports × 1,001
         // operations = 1,002,001 port operations. The load is expected to fail with an error
         // naming ports, operations and parts.
         for (size_t i = 1; i <= 1000; ++i) {
           s.MorePortTypeOps += "<operation name=\"Op" + N(i) +
                                "\"><input message=\"tns:In\"/><output message=\"tns:Out\"/>"
                                "</operation>";
           s.MoreBindingOps += "<operation name=\"Op" + N(i) +
                               "\"><input><soap:body use=\"literal\"/></input></operation>";
           s.MorePorts += "<port name=\"SP" + N(i) +
                          "\" binding=\"tns:B\"><soap:address location=\"http://127.0.0.1/h\"/>"
                          "</port>";
         }
         return s;
       },
       "ports, operations and parts", nullptr},
  };
  return cases;
}

// Each case is written to one file and loaded by both loaders, and each load is timed against
// kPrompt.
TEST(HostileWsdl, LoadsOrFailsPromptlyThroughTheToolkitReaderAndTheComponent) {
  test::TempDir dir;
  for (const TWsdlCase& c : WsdlCases()) {
    SCOPED_TRACE(c.What);
    // Every case rewrites the same file name, so only one hostile document is on disk at a time.
    const std::string path = dir.Write("hostile.wsdl", c.Make().Render());
    for (const bool component : {false, true}) {
      TLoaded loaded;
      test::Timed(std::string(component ? "TWSDLReader: " : "reader: ") + c.What,
                  [&] { loaded = component ? LoadComponent(path) : LoadToolkit(path); });
      if (c.Error) {
        EXPECT_NE(loaded.Error.find(c.Error), std::string::npos) << loaded.Error;
        continue;
      }
      ASSERT_EQ(loaded.Error, "");
      // The component result has no parts, so it is only required to expose at least one
      // operation.
      if (!component) {
        c.Check(loaded);
      } else {
        EXPECT_GE(loaded.Operations, 1u);
      }
    }
  }
}

#ifdef NARVOGEN_EXE
// The same documents through the importer's command line, as a real process: a unit, or exit
// code 1 with the reason, never a crash or a stall.
TEST(HostileWsdl, NarvoGenImportsOrFailsPromptly) {
  test::TempDir dir;
  for (const TWsdlCase& c : WsdlCases()) {
    SCOPED_TRACE(c.What);
    const std::string path = dir.Write("hostile.wsdl", c.Make().Render());
    // Deletes the previous case's unit, so the existence check below proves this run wrote it.
    std::filesystem::remove(dir / "hostile_Narvo.pas");
    test::TRun run;
    test::Timed(std::string("NarvoGen /I: ") + c.What, [&] {
      run = test::RunProgram(NARVOGEN_EXE, {"/I", path, dir.Path().string()},
                             test::EnvironmentWithoutDisplay(), 60);
    });
    // Checked apart from the exit code, so a stall is reported as a stall and not as a wrong code.
    EXPECT_FALSE(run.TimedOut);
    if (c.Error) {
      EXPECT_EQ(run.ExitCode, 1) << run.Err;
      EXPECT_NE(run.Err.find(c.Error), std::string::npos) << run.Err;
    } else {
      EXPECT_EQ(run.ExitCode, 0) << run.Err;
      EXPECT_TRUE(std::filesystem::exists(dir / "hostile_Narvo.pas"));
    }
  }
}
#endif

// Documents importing each other in a long chain: the reader follows them without a call level
// per document. It runs on a thread with a small stack, so that reading them one level deeper
// per import would show within a few thousand documents.
TEST(HostileWsdl, LongImportChainsNeedNoStackPerDocument) {
  test::TempDir dir;
  // With i from 0 to 3,999, w_i imports w_{i+1}. The last WSDL instead includes s0.xsd, which
  // starts a second chain of 4,000 schema includes, 8,000 files in all.
  constexpr int kChain = 4000;
  const std::string head = "<?xml version=\"1.0\"?>\n<definitions "
                           "xmlns=\"http://schemas.xmlsoap.org/wsdl/\" targetNamespace=\"urn:t\" "
                           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">";
  for (int i = 0; i < kChain; ++i) {
    dir.Write("w" + std::to_string(i) + ".wsdl",
              head +
                  (i + 1 < kChain ? "<import location=\"w" + std::to_string(i + 1) + ".wsdl\"/>"
                                  : "<types><xsd:schema><xsd:include schemaLocation=\"s0.xsd\"/>"
                                    "</xsd:schema></types>") +
                  "<service name=\"S" + std::to_string(i) + "\"/></definitions>");
    dir.Write("s" + std::to_string(i) + ".xsd",
              "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">" +
                  (i + 1 < kChain
                       ? "<xsd:include schemaLocation=\"s" + std::to_string(i + 1) + ".xsd\"/>"
                       : std::string()) +
                  "<xsd:element name=\"e" + std::to_string(i) + "\"/></xsd:schema>");
  }
  struct TRun {
    std::string Path, Error;
    size_t Services = 0;
  } run{dir / "w0.wsdl", "", 0};
  test::Timed("a chain of 4,000 WSDL imports and 4,000 schema includes", [&] {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A 256 KiB stack for the worker; a call level per document across 8,000 documents is meant to
    // exceed it.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    // A lambda without captures, so it converts to the plain function pointer pthread_create
    // takes. Results go into the TRun, not into assertions on the worker thread.
    auto body = [](void* arg) -> void* {
      auto* r = static_cast<TRun*>(arg);
      auto reader = CreateWSDLReader();
      // MaxDocuments is set to 3 × 4,000 = 12,000, above the 8,000 documents the chain holds, so
      // the limit does not cut the chain short.
      reader->SetProperty("MaxDocuments", Variant(int32_t(3 * kChain)));
      try {
        reader->Load(Utf8ToUtf16(r->Path), u"");
      } catch (const EOleException& e) {
        r->Error = e.Message();
        return nullptr;
      }
      std::shared_ptr<IEnumWSDLService> services;
      reader->GetSoapServices(services);
      // Each WSDL declares one service, S0 to S3999, so ForEach's returned count is expected to be
      // exactly 4,000. Its bound is 4,001.
      r->Services = ForEach(
          *services, [](const auto&) {}, static_cast<size_t>(kChain) + 1);
      return nullptr;
    };
    // A failed ASSERT only returns from the timed lambda. Without a thread, run keeps its zero
    // count and the checks below fail.
    ASSERT_EQ(pthread_create(&thread, &attr, body, &run), 0);
    // Waits for the worker before Timed stops its clock and before run is read.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
  });
  EXPECT_EQ(run.Error, "");
  EXPECT_EQ(run.Services, static_cast<size_t>(kChain));
}

} // namespace
} // namespace narvo

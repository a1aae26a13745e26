// The unit writer: identifier bases, file and unit names, formatting, CR LF lines and the table
// of factory records.
#include "uUnitWriter.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

namespace narvo {
namespace {

std::string Text(const TMemoryStream& s) {
  return std::string(s.Bytes().begin(), s.Bytes().end());
}

TEST(NarvoGenNames, IdentifierBaseOfPortNames) {
  const struct {
    const char* Port;
    const char* Base;
  } cases[] = {
      {"CalcSoapPort", "Calc"},
      {"CalcPort", "Calc"},
      {"SoapPort", "Soap"}, // too short for "SoapPort", cut by "Port"
      {"ASoapPort", "ASoap"},
      {"XPort", "XPort"},
      {"XYPort", "XY"},
      {"PortalPort", "Portal"},
      {"CalcPORT", "CalcPORT"}, // suffixes are case-sensitive
      {"my-calc.v2SoapPort", "my_calc_v2"},
      {"Calc-SoapPort", "Calc_"},
      {"CalcSoapPortPort", "CalcSoapPort"}, // one suffix at most
      {"Port", "Port"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Port);
    EXPECT_EQ(CleanPortName(c.Port), c.Base);
    TMemoryStream s;
    TUnitWriter w(s);
    const TFactoryInfo& f = w.AddFactory(c.Port, "http://127.0.0.1/x");
    EXPECT_EQ(f.FactoryName, std::string("Co") + c.Base);
    EXPECT_EQ(f.InterfaceName, std::string("I") + c.Base);
    EXPECT_EQ(f.ClassName, std::string("T") + c.Base);
    EXPECT_EQ(f.PortName, c.Port);
    EXPECT_EQ(f.Location, "http://127.0.0.1/x");
  }
}

TEST(NarvoGenNames, OutputFileAndUnitName) {
  const struct {
    const char* URI;
    const char* Directory;
    const char* File;
    const char* Unit;
  } cases[] = {
      {"http://127.0.0.1/calc/Calc.wsdl", "/out", "/out/Calc_Narvo.pas", "Calc_Narvo"},
      {"http://127.0.0.1/calc/Calc.wsdl", "/out/", "/out/Calc_Narvo.pas", "Calc_Narvo"},
      {"http://127.0.0.1/calc/calc.asmx?WSDL", "/out", "/out/calc_Narvo.pas", "calc_Narvo"},
      {"/srv/wsdl/Calc.wsdl", "/out", "/out/Calc_Narvo.pas", "Calc_Narvo"},
      {"file:///srv/my.calc.wsdl", "/out", "/out/my.calc_Narvo.pas", "my.calc_Narvo"},
      // A location without "/" is read as a Windows path.
      {"C:\\Services\\Calc.wsdl", "/out", "/out/Calc_Narvo.pas", "Calc_Narvo"},
      {"C:Calc.wsdl", "/out", "/out/Calc_Narvo.pas", "Calc_Narvo"},
      {"Calc.wsdl", "/out", "/out/Calc_Narvo.pas", "Calc_Narvo"},
      {"Calc", "/out", "/out/Calc_Narvo.pas", "Calc_Narvo"},
      // A "\" after the last "." means the dot was not an extension's.
      {"http://127.0.0.1/a.b\\c", "/out", "/out/a.b\\c_Narvo.pas", "a.b\\c_Narvo"},
      {"http://127.0.0.1/calc/", "/out", "/out/Unspecified_Narvo.pas", "Unspecified_Narvo"},
      {"http://127.0.0.1/.wsdl", "/out", "/out/Unspecified_Narvo.pas", "Unspecified_Narvo"},
      {"", "/out", "/out/Unspecified_Narvo.pas", "Unspecified_Narvo"},
      // No directory: the current one, never the root.
      {"Calc.wsdl", "", "Calc_Narvo.pas", "Calc_Narvo"},
      {"Calc.wsdl", "out", "out/Calc_Narvo.pas", "Calc_Narvo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.URI) + " | " + c.Directory);
    const std::string file = UnitFileName(c.URI, c.Directory);
    EXPECT_EQ(file, c.File);
    EXPECT_EQ(UnitNameOf(file), c.Unit);
  }
}

TEST(NarvoGenWriter, WritesGoStraightToTheStreamWithCrLf) {
  TMemoryStream s;
  TUnitWriter w(s);
  w.Write("unit ");
  EXPECT_EQ(s.Size(), 5) << "the writer holds nothing back";
  w.Write("");
  w.WriteLine("X;");
  w.WriteLine();
  w.WriteLine("");
  EXPECT_EQ(Text(s), "unit X;\r\n\r\n\r\n");
}

TEST(NarvoGenWriter, FormatTakesArgumentsInTurnAndByIndex) {
  const struct {
    const char* Format;
    std::initializer_list<std::string_view> Args;
    const char* Out;
  } cases[] = {
      {"%s = %s", {"a", "b"}, "a = b"},
      {"   %s := P('%0:s').As%s;", {"Count", "Int64"}, "   Count := P('Count').AsInt64;"},
      {"%1:s%0:s%s", {"a", "b"}, "bab"},
      {"100%% %s", {"sure"}, "100% sure"},
      {"no arguments", {}, "no arguments"},
      {"%s", {""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    TMemoryStream s;
    TUnitWriter w(s);
    w.WriteFmt(c.Format, c.Args);
    EXPECT_EQ(Text(s), c.Out);
  }
  for (const char* bad : {"%s %s", "%d", "%", "%2:s", "%0s"}) {
    SCOPED_TRACE(bad);
    TMemoryStream s;
    TUnitWriter w(s);
    EXPECT_THROW(w.WriteFmt(bad, {"a"}), EConvertError);
    EXPECT_EQ(s.Size(), 0) << "a bad format writes nothing";
  }
}

TEST(NarvoGenWriter, SelectFactoryByPortName) {
  TMemoryStream s;
  TUnitWriter w(s);
  w.AddFactory("CalcSoapPort", "http://127.0.0.1/calc");
  w.AddFactory("EchoPort", "http://127.0.0.1/echo");
  ASSERT_EQ(w.FactoryCount(), 2);
  EXPECT_EQ(w.Factory(1).ClassName, "TEcho");
  EXPECT_THROW(w.Factory(2), EListError);
  EXPECT_THROW(w.Factory(-1), EListError);

  EXPECT_EQ(w.CurrentClass(), "");
  w.SelectFactory("EchoPort");
  EXPECT_EQ(w.CurrentClass(), "TEcho");
  EXPECT_EQ(w.CurrentInterface(), "IEcho");
  // Exact comparison: another case is another port.
  w.SelectFactory("echoport");
  EXPECT_EQ(w.CurrentClass(), "");
  EXPECT_EQ(w.CurrentInterface(), "IEcho") << "an unknown port leaves the interface name";
  w.SelectFactory("CalcSoapPort");
  EXPECT_EQ(w.CurrentClass(), "TCalc");
  EXPECT_EQ(w.CurrentInterface(), "ICalc");
}

// Two ports whose bases are equal, or differ only in case, would declare the same identifiers
// twice; later ones are numbered, the first keeps its names.
TEST(NarvoGenWriter, PortsWithTheSameBaseGetDistinctIdentifiers) {
  TMemoryStream s;
  TUnitWriter w(s);
  w.AddFactory("CalcSoapPort", "http://127.0.0.1/1");
  w.AddFactory("CalcPort", "http://127.0.0.1/2");
  w.AddFactory("CALCSoapPort", "http://127.0.0.1/3");
  w.AddFactory("Calc_2Port", "http://127.0.0.1/4");
  w.AddFactory("CalcSoapPort", "http://127.0.0.1/5");
  std::vector<std::string> classes;
  for (int i = 0; i < w.FactoryCount(); ++i) {
    classes.push_back(w.Factory(i).ClassName);
  }
  EXPECT_EQ(classes,
            (std::vector<std::string>{"TCalc", "TCalc_2", "TCALC_3", "TCalc_2_2", "TCalc_4"}));
  EXPECT_EQ(w.Factory(2).FactoryName, "CoCALC_3");
  EXPECT_EQ(w.Factory(2).InterfaceName, "ICALC_3");
  // Ports with the same name are told apart by their turn.
  w.SelectFactory("CalcSoapPort");
  EXPECT_EQ(w.CurrentClass(), "TCalc");
  w.SelectFactory("CalcSoapPort", 1);
  EXPECT_EQ(w.CurrentClass(), "TCalc_4");
  w.SelectFactory("CalcSoapPort", 2);
  EXPECT_EQ(w.CurrentClass(), "");
}

// A port name is copied into declarations and a comment; characters an identifier cannot hold
// must not reach them.
TEST(NarvoGenWriter, PortNameCannotBreakOutOfAnIdentifier) {
  TMemoryStream s;
  TUnitWriter w(s);
  const TFactoryInfo& f = w.AddFactory("X} = class end; {Port", "http://127.0.0.1/x");
  EXPECT_EQ(f.ClassName, "TX____class_end___");
  EXPECT_EQ(f.PortName, "X} = class end; {Port");
}

} // namespace
} // namespace narvo

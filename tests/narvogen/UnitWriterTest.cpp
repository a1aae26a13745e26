// The unit writer: identifier bases, identifiers that cannot clash, file and unit names,
// formatting, CR LF lines and the table of factory records.
#include "uUnitWriter.h"

#include "platform/Exception.h"
#include "platform/Strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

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
      // A dotted name whose every segment is an identifier is a unit name as it is.
      {"file:///srv/my.calc.wsdl", "/out", "/out/my.calc_Narvo.pas", "my.calc_Narvo"},
      // Any other name is cleaned into one identifier, file and unit alike.
      {"/srv/my-calc.wsdl", "/out", "/out/my_calc_Narvo.pas", "my_calc_Narvo"},
      {"/srv/my-calc.v2.wsdl", "/out", "/out/my_calc_v2_Narvo.pas", "my_calc_v2_Narvo"},
      {"/srv/2calc.wsdl", "/out", "/out/_2calc_Narvo.pas", "_2calc_Narvo"},
      {"/srv/calc.2.wsdl", "/out", "/out/calc_2_Narvo.pas", "calc_2_Narvo"},
      {"/srv/end.calc.wsdl", "/out", "/out/end_calc_Narvo.pas", "end_calc_Narvo"},
      {"/srv/a..b.wsdl", "/out", "/out/a__b_Narvo.pas", "a__b_Narvo"},
      {"/srv/.calc.wsdl", "/out", "/out/_calc_Narvo.pas", "_calc_Narvo"},
      {"/srv/my calc.wsdl", "/out", "/out/my_calc_Narvo.pas", "my_calc_Narvo"},
      {"/srv/Pr\xC3\xBC"
       "fung.wsdl",
       "/out", "/out/Pr__fung_Narvo.pas", "Pr__fung_Narvo"},
      // A location without "/" is read as a Windows path.
      {"C:\\Services\\Calc.wsdl", "/out", "/out/Calc_Narvo.pas", "Calc_Narvo"},
      {"C:Calc.wsdl", "/out", "/out/Calc_Narvo.pas", "Calc_Narvo"},
      {"Calc.wsdl", "/out", "/out/Calc_Narvo.pas", "Calc_Narvo"},
      {"Calc", "/out", "/out/Calc_Narvo.pas", "Calc_Narvo"},
      // A "\" after the last "." means the dot was not an extension's.
      {"http://127.0.0.1/a.b\\c", "/out", "/out/a_b_c_Narvo.pas", "a_b_c_Narvo"},
      {"http://127.0.0.1/calc/", "/out", "/out/Unspecified_Narvo.pas", "Unspecified_Narvo"},
      {"http://127.0.0.1/.wsdl", "/out", "/out/Unspecified_Narvo.pas", "Unspecified_Narvo"},
      {"", "/out", "/out/Unspecified_Narvo.pas", "Unspecified_Narvo"},
      // A URL's user and password never become a name, even where the URL has no path.
      {"http://alice:S3cretPW@calc", "/out", "/out/calc_Narvo.pas", "calc_Narvo"},
      {"https://alice:S3cretPW@calc?wsdl", "/out", "/out/calc_wsdl_Narvo.pas", "calc_wsdl_Narvo"},
      {"http://alice:S3cretPW@127.0.0.1/calc/Calc.wsdl", "/out", "/out/Calc_Narvo.pas",
       "Calc_Narvo"},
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
  // A file name chosen by the caller gets a unit name that compiles; it agrees with the file
  // name only when that already is one.
  EXPECT_EQ(UnitNameOf("/out/my-calc_Narvo.pas"), "my_calc_Narvo");
  EXPECT_EQ(UnitNameOf("/out/my.calc_Narvo.pas"), "my.calc_Narvo");
}

// Each case claims its names in turn in one scope that starts with the given taken names.
TEST(NarvoGenNames, ClaimedIdentifiersNeverClashIgnoringCase) {
  const struct {
    const char* Scope;
    std::span<const std::string_view> Taken;
    std::vector<std::string> Names;
    std::vector<std::string> Identifiers;
  } cases[] = {
      {"overloads and case", {}, {"Add", "Add", "add", "ADD"}, {"Add", "Add_2", "add_3", "ADD_4"}},
      {"a numbered name already in the document",
       {},
       {"op_3", "op", "op", "op", "op_2"},
       {"op_3", "op", "op_2", "op_4", "op_2_2"}},
      {"names that clean alike",
       {},
       {"a.b", "a_b", "a-b", "2nd", "_2nd", "", ""},
       {"a_b", "a_b_2", "a_b_3", "_2nd", "_2nd_2", "_", "__2"}},
      // A reserved word is escaped while it is free; once taken, the number makes it a plain
      // identifier.
      {"reserved words",
       {},
       {"type", "Type", "TYPE_2", "otherwise", "bitpacked", "on"},
       {"&type", "Type_2", "TYPE_2_2", "&otherwise", "&bitpacked", "on"}},
      {"the factory's constructor and inherited members",
       ClassScopeNames(),
       {"create", "QueryInterface", "_AddRef", "CallProcessor", "free", "xsdTime", "Ping"},
       {"create_2", "QueryInterface_2", "_AddRef_2", "CallProcessor_2", "free_2", "xsdTime_2",
        "Ping"}},
      {"what a method body refers to",
       MethodScopeNames(),
       {"Result", "result", "Self", "CallProcessor", "xsdDate", "x", "X", "Create"},
       {"Result_2", "result_3", "Self_2", "CallProcessor_2", "xsdDate_2", "x", "X_2", "Create"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Scope);
    TIdentifierScope scope(c.Taken);
    std::vector<std::string> ids;
    for (const std::string& name : c.Names) {
      ids.push_back(scope.Claim(name));
    }
    EXPECT_EQ(ids, c.Identifiers);
  }
}

TEST(NarvoGenNames, ThousandsOfOverloadsAreNumberedInOrder) {
  TIdentifierScope scope;
  scope.Take("op_500");
  for (int i = 1; i <= 3000; ++i) {
    const std::string expected =
        i == 1 ? "op" : "op_" + std::to_string(i < 500 ? i : i + 1); // op_500 was taken
    ASSERT_EQ(scope.Claim("op"), expected) << i;
  }
}

// A port's base is used behind three prefixes; all three names must be free and no reserved
// word, and the unit's own names and the runtime's are taken from the start.
TEST(NarvoGenNames, PortBasesAvoidTheUnitsNamesAndReservedWords) {
  TMemoryStream s;
  TUnitWriter w(s);
  w.UnitScope().Take("Tax_Narvo");
  std::vector<std::string> classes;
  for (const char* port : {"SoapObjectPort", "nterfaceSoapPort", "n", "ax_NarvoPort",
                           "DateTimePort", "ntegerPort", "nstPort"}) {
    classes.push_back(w.AddFactory(port, "").ClassName);
  }
  EXPECT_EQ(classes,
            (std::vector<std::string>{"TSoapObject_2", "Tnterface_2", "Tn_2", "Tax_Narvo_2",
                                      "TDateTime_2", "Tnteger_2", "Tnst_2"}));
  EXPECT_EQ(w.Factory(1).InterfaceName, "Interface_2");
  EXPECT_EQ(w.Factory(2).InterfaceName, "In_2");
  EXPECT_EQ(w.Factory(6).FactoryName, "Const_2");
}

TEST(NarvoGenNames, ReservedWordsOfDelphiMode) {
  // Which words fpc reserves is checked by compiling every one of them as a name
  // (NarvoGenPascal.EveryKeywordWorksAsOperationAndParameterName); here, that the check ignores
  // case, as Pascal does, and what is escaped without being reserved.
  for (const char* word : {"begin", "End", "XOR", "resourceString", "dispinterface"}) {
    SCOPED_TRACE(word);
    EXPECT_TRUE(IsReservedWord(word));
    EXPECT_EQ(PascalIdentifier(word), std::string("&") + word);
  }
  // The parameter modifiers read as such where a parameter's name would stand.
  for (const char* word : {"constref", "out"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(PascalIdentifier(word), std::string("&") + word);
  }
  // Directives and the names of the result and the object are identifiers to the compiler.
  for (const char* word : {"on", "absolute", "override", "Self", "Result", "Ending", "", "a"}) {
    SCOPED_TRACE(word);
    EXPECT_FALSE(IsReservedWord(word));
  }
}

// The members a generated class inherits from the runtime's TSoapObject and the interface it
// implements are declared in the Pascal unit; each must be in the class scope's taken names,
// or an operation of that name would hide it.
TEST(NarvoGenNames, ClassScopeHoldsEveryMemberOfTheRuntimesBaseClass) {
  std::ifstream in(NARVO_PASCAL_UNITS "/uSoapProcessor.pas");
  ASSERT_TRUE(in) << NARVO_PASCAL_UNITS "/uSoapProcessor.pas";
  std::stringstream text;
  text << in.rdbuf();
  const std::string unit = text.str();
  const std::regex member(
      R"(^\s*(?:(?:class\s+)?(?:constructor|destructor|procedure|function|property)\s+)?([A-Za-z_]\w*)\s*[:;(])",
      std::regex::multiline);
  const auto names = ClassScopeNames();
  int found = 0;
  for (const std::string head :
       {"  TSoapObject = class(", "  ISoapConnectorProperties = interface"}) {
    SCOPED_TRACE(head);
    const size_t begin = unit.find(head);
    ASSERT_NE(begin, std::string::npos);
    const size_t end = unit.find("\n  end;", begin);
    ASSERT_NE(end, std::string::npos);
    const std::string body = unit.substr(unit.find('\n', begin), end - unit.find('\n', begin));
    for (std::sregex_iterator it(body.begin(), body.end(), member), last; it != last; ++it) {
      const std::string name = (*it)[1].str();
      ++found;
      EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](std::string_view n) {
        return SameText(n, name);
      })) << name;
    }
  }
  EXPECT_GE(found, 13) << "the declarations were not found where expected";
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

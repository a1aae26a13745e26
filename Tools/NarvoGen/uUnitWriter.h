// The output half of the generator: puts the text of one proxy unit into an open file stream,
// piece by piece, and keeps one factory record per port so that the implementation section can
// use the identifiers the interface section declared. Also the naming rules: port name to
// identifier base, WSDL location to output file and unit name.
#pragma once

#include "platform/Streams.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace narvo {

// The identifiers of one generated port. Set once, never changed.
class TFactoryInfo {
public:
  TFactoryInfo(std::string PortName, std::string FactoryName, std::string InterfaceName,
               std::string ClassName, std::string Location);

  const std::string FactoryName;   // "Co" + identifier base
  const std::string InterfaceName; // "I" + identifier base
  const std::string ClassName;     // "T" + identifier base
  const std::string PortName;      // the port's name as reported (the lookup key)
  const std::string Location;      // the port's address as reported
};

// Port name to identifier base: drops one trailing "SoapPort" (or else "Port") when at least two
// characters stay in front of it, and turns "-" and "." into "_". Nothing else is touched.
std::string CleanPortName(std::string_view PortName);

// Where the unit for a WSDL location goes: the location's last segment without its extension
// ("Unspecified" when nothing is left), in Directory, followed by "_Narvo.pas". An empty
// Directory means the current directory.
std::string UnitFileName(std::string_view URI, std::string_view Directory);

// The unit name written into a unit file: its name without directory and extension.
std::string UnitNameOf(std::string_view FileName);

class TUnitWriter {
public:
  // Borrows the stream: the caller creates it before the writer and frees it after.
  explicit TUnitWriter(TStream& Stream);
  TUnitWriter(const TUnitWriter&) = delete;
  TUnitWriter& operator=(const TUnitWriter&) = delete;

  // The bytes of Text as they are, straight to the stream, no terminator.
  void Write(std::string_view Text);
  // Format with "%s" (the next argument), "%N:s" (argument N; the next plain "%s" takes N+1)
  // and "%%". A missing argument or another conversion raises EConvertError and writes nothing.
  void WriteFmt(std::string_view Format, std::initializer_list<std::string_view> Args);
  // Text, then carriage return and line feed.
  void WriteLine(std::string_view Text = {});

  // Appends the record for a port and returns it; the writer keeps owning it.
  const TFactoryInfo& AddFactory(std::string_view PortName, std::string_view Location);
  int FactoryCount() const { return static_cast<int>(Factories.size()); }
  // The record at a 0-based index in insertion order; EListError outside the list.
  const TFactoryInfo& Factory(int Index) const;

  // Makes the first record with this port name (exact comparison) the current one. Without a
  // match CurrentClass is left empty and CurrentInterface keeps its value. Occurrence picks a
  // later record of the same port name: 1 the second, and so on.
  void SelectFactory(std::string_view PortName, int Occurrence = 0);
  const std::string& CurrentClass() const { return FCurrentClass; }
  const std::string& CurrentInterface() const { return FCurrentInterface; }

  TStream& Stream;

private:
  std::string FCurrentClass;
  std::string FCurrentInterface;
  std::vector<std::unique_ptr<TFactoryInfo>> Factories;
};

// printf-like formatting as WriteFmt does it, for building text that is not written at once.
std::string FormatText(std::string_view Format, std::initializer_list<std::string_view> Args);

} // namespace narvo

// The output half of the generator: puts the text of one proxy unit into an open file stream,
// piece by piece, and keeps one factory record per port so that the implementation section can
// use the identifiers the interface section declared. Also the naming rules: names from the
// document to identifiers that cannot clash, port name to identifier base, WSDL location to
// output file and unit name.
#pragma once

#include "platform/Streams.h"

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

// Whether Name, in any case, is a word the compiler reserves in Delphi mode or one of the
// parameter modifiers it reads as such where a parameter's name would stand: a name that needs
// the "&" escape.
bool IsReservedWord(std::string_view Name);

// A name from the document as it can stand for an identifier in the unit: unchanged when it
// already is one; otherwise every character outside letters, digits and "_" becomes "_", a
// leading digit or an empty name gets a "_" in front, and a reserved word gets the "&" escape.
std::string PascalIdentifier(std::string_view Name);

// Names the generated code itself refers to without qualification in each of its scopes; a
// declaration of the same name (in any case) in that scope or an inner one would hide them.
// Unit level: the runtime's base class, the used units and the declared types of parameters.
std::span<const std::string_view> UnitScopeNames();
// Class and interface level: every member the generated class inherits (TSoapObject,
// TInterfacedObject, TObject and the interfaces they implement) and the data kind constants
// the method bodies pass.
std::span<const std::string_view> ClassScopeNames();
// Method level: the function result, Self, the call processor and the data kind constants.
std::span<const std::string_view> MethodScopeNames();

// The identifiers taken in one scope of the unit. The compiler ignores case, so names are
// compared without it. A name that is taken is numbered: "_2", "_3", ... until one is free.
class TIdentifierScope {
public:
  TIdentifierScope() = default;
  // Taken must outlive the scope (the lists above do).
  explicit TIdentifierScope(std::span<const std::string_view> Taken);

  // Marks an identifier (without the "&" escape) as taken.
  void Take(std::string_view Identifier);
  bool IsTaken(std::string_view Identifier) const;

  // A free identifier for a name from the document, taken from now on: PascalIdentifier's
  // cleaning, then the first free of it, it + "_2", it + "_3", ...; a reserved word that is
  // free keeps its name with the "&" escape.
  std::string Claim(std::string_view Name);
  // A free base for identifiers made of each prefix followed by the base (Base must already be
  // made of identifier characters): the first of Base, Base + "_2", ... for which no prefixed
  // name is taken or a reserved word. All prefixed names are taken from now on.
  std::string ClaimBase(std::string_view Base, std::initializer_list<std::string_view> Prefixes);

private:
  std::string Number(std::string_view Base, std::initializer_list<std::string_view> Prefixes,
                     bool ReservedIsTaken);

  // Names compared without case (ASCII, as the compiler does), looked up without a lower-case
  // copy of each candidate.
  struct TNoCaseHash {
    using is_transparent = void;
    size_t operator()(std::string_view Name) const;
  };
  struct TNoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view A, std::string_view B) const;
  };

  std::span<const std::string_view> FFixed;
  std::unordered_set<std::string, TNoCaseHash, TNoCaseEqual> FTaken;
  // Lower-case prefixes and base -> the last number handed out for them.
  std::unordered_map<std::string, int> FLast;
};

// Port name to identifier base: drops one trailing "SoapPort" (or else "Port") when at least two
// characters stay in front of it, and turns "-" and "." into "_". Nothing else is touched.
std::string CleanPortName(std::string_view PortName);

// Where the unit for a WSDL location goes: the location's last segment without its extension
// ("Unspecified" when nothing is left) followed by "_Narvo", made a unit name as UnitNameOf
// does, with ".pas", in Directory. An empty Directory means the current directory. The user and
// password of a URL never reach the name ("http://bob:pw@host" gives host_Narvo.pas).
std::string UnitFileName(std::string_view URI, std::string_view Directory);

// The unit name written into a unit file: its name without directory and extension, kept when
// it is a unit name the compiler accepts (identifiers, not reserved words, joined by "."),
// otherwise with every character outside letters, digits and "_" turned into "_" and a "_" in
// front of a leading digit. For the files UnitFileName gives, it is the file's own name.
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
  // Its identifiers are claimed in UnitScope: free there before, taken there after.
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

  // The identifiers taken at unit level; it starts with UnitScopeNames().
  TIdentifierScope& UnitScope() { return FScope; }

  TStream& Stream;

private:
  std::string FCurrentClass;
  std::string FCurrentInterface;
  std::vector<std::unique_ptr<TFactoryInfo>> Factories;
  TIdentifierScope FScope;
};

// printf-like formatting as WriteFmt does it, for building text that is not written at once.
std::string FormatText(std::string_view Format, std::initializer_list<std::string_view> Args);

} // namespace narvo

#include "uUnitWriter.h"

#include "platform/Exception.h"
#include "platform/Strings.h"

#include <algorithm>

namespace narvo {

TFactoryInfo::TFactoryInfo(std::string PortName, std::string FactoryName, std::string InterfaceName,
                           std::string ClassName, std::string Location)
    : FactoryName(std::move(FactoryName)), InterfaceName(std::move(InterfaceName)),
      ClassName(std::move(ClassName)), PortName(std::move(PortName)),
      Location(std::move(Location)) {}

namespace {

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Removes suffix when s ends with it and at least two characters stay in front of it.
bool CutSuffix(std::string& s, std::string_view suffix) {
  if (s.size() >= suffix.size() + 2 && EndsWith(s, suffix)) {
    s.resize(s.size() - suffix.size());
    return true;
  }
  return false;
}

constexpr char kPathDelim = '/';

} // namespace

std::string CleanPortName(std::string_view PortName) {
  std::string base(PortName);
  if (!CutSuffix(base, "SoapPort")) {
    CutSuffix(base, "Port");
  }
  std::replace(base.begin(), base.end(), '-', '_');
  std::replace(base.begin(), base.end(), '.', '_');
  return base;
}

std::string UnitFileName(std::string_view URI, std::string_view Directory) {
  std::string_view name = URI;
  const size_t slash = URI.rfind('/');
  if (slash != std::string_view::npos) {
    name = URI.substr(slash + 1);
  } else {
    // A location without "/" is a local path written the Windows way ("C:\Services\Calc.wsdl").
    const size_t sep = URI.find_last_of("\\:");
    if (sep != std::string_view::npos) {
      name = URI.substr(sep + 1);
    }
  }
  std::string base(name);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && base.find_first_of("\\:", dot) == std::string::npos) {
    base.resize(dot);
  }
  if (base.empty()) {
    base = "Unspecified";
  }
  std::string file;
  if (!Directory.empty()) {
    file = Directory;
    if (file.back() != kPathDelim) {
      file += kPathDelim;
    }
  }
  return file + base + "_Narvo.pas";
}

std::string UnitNameOf(std::string_view FileName) {
  const size_t slash = FileName.rfind(kPathDelim);
  std::string_view name = slash == std::string_view::npos ? FileName : FileName.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    name = name.substr(0, dot);
  }
  return std::string(name);
}

std::string FormatText(std::string_view Format, std::initializer_list<std::string_view> Args) {
  const std::vector<std::string_view> args(Args);
  std::string out;
  out.reserve(Format.size() + 64);
  size_t next = 0;
  auto invalid = [&]() {
    return EConvertError("Format '" + std::string(Format) +
                         "' invalid or incompatible with argument");
  };
  for (size_t i = 0; i < Format.size(); ++i) {
    const char c = Format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= Format.size()) {
      throw invalid();
    }
    if (Format[i] == '%') {
      out += '%';
      continue;
    }
    // An explicit index "%N:s" moves the argument pointer to N.
    size_t j = i;
    size_t index = 0;
    while (j < Format.size() && Format[j] >= '0' && Format[j] <= '9' && j - i < 9) {
      index = index * 10 + static_cast<size_t>(Format[j] - '0');
      ++j;
    }
    if (j > i && j < Format.size() && Format[j] == ':') {
      next = index;
      i = j + 1;
    }
    if (i >= Format.size() || (Format[i] != 's' && Format[i] != 'S') || next >= args.size()) {
      throw invalid();
    }
    out += args[next++];
  }
  return out;
}

TUnitWriter::TUnitWriter(TStream& Stream) : Stream(Stream) {}

void TUnitWriter::Write(std::string_view Text) {
  if (!Text.empty()) {
    Stream.WriteBuffer(Text.data(), Text.size());
  }
}

void TUnitWriter::WriteFmt(std::string_view Format, std::initializer_list<std::string_view> Args) {
  Write(FormatText(Format, Args));
}

void TUnitWriter::WriteLine(std::string_view Text) {
  Write(Text);
  Write("\r\n");
}

const TFactoryInfo& TUnitWriter::AddFactory(std::string_view PortName, std::string_view Location) {
  // The base becomes part of declarations and of a comment, so a character that cannot stand
  // in an identifier would let the port's name rewrite the unit's code; it becomes "_" too.
  std::string clean = CleanPortName(PortName);
  std::replace_if(
      clean.begin(), clean.end(),
      [](char c) {
        return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '_');
      },
      '_');
  // Identifiers are compared without regard to case by the compiler, so two ports whose bases
  // differ only in case, or are equal, would declare the same names twice and the unit would
  // not compile. A later port gets a numbered base; the first one keeps its names.
  auto taken = [this](const std::string& b) {
    return std::any_of(Factories.begin(), Factories.end(), [&](const auto& f) {
      return SameText(std::string_view(f->ClassName).substr(1), b);
    });
  };
  std::string base = clean;
  for (int n = 2; taken(base); ++n) {
    base = clean + "_" + std::to_string(n);
  }
  Factories.push_back(std::make_unique<TFactoryInfo>(std::string(PortName), "Co" + base, "I" + base,
                                                     "T" + base, std::string(Location)));
  return *Factories.back();
}

const TFactoryInfo& TUnitWriter::Factory(int Index) const {
  if (Index < 0 || Index >= FactoryCount()) {
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  }
  return *Factories[static_cast<size_t>(Index)];
}

void TUnitWriter::SelectFactory(std::string_view PortName, int Occurrence) {
  FCurrentClass.clear();
  for (const auto& f : Factories) {
    if (f->PortName == PortName && Occurrence-- == 0) {
      FCurrentClass = f->ClassName;
      FCurrentInterface = f->InterfaceName;
      return;
    }
  }
}

} // namespace narvo

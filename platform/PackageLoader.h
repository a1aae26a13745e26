// The designer's side of component packages, kept to what a program needs to load a package
// and show its palette: loading the library and calling its entry points (see PackageABI.h),
// finding each unit's registration procedure by unit name, and a palette that keeps pages and
// components in the order they were registered.
//
// Also the package's side: RegisterComponents, the routine a registration procedure calls,
// and ExportRegisterProc, which turns a registration procedure into the C entry point a loader
// finds.
#pragma once

#include "platform/Export.h"

#include "platform/Component.h"
#include "platform/Exception.h"
#include "platform/PackageABI.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

NARVO_PUBLIC_BEGIN
namespace narvo {

class EPackageError : public Exception {
public:
  using Exception::Exception;
};

// A component class as a palette and a form stream know it: its name and how to make one.
struct TComponentClass {
  std::string Name;
  TComponentFactory Create;
};

using TRegisterComponentsProc =
    std::function<void(const std::string& Page, const std::vector<TComponentClass>& Classes)>;

// Puts components on a palette page: registers each class for form streams, then hands the
// page and the classes to the receiver installed with SetRegisterComponentsProc.
// EComponentError "Invalid component registration" when no receiver is installed.
void RegisterComponents(const std::string& Page, const std::vector<TComponentClass>& Classes);
// Installs the receiver of RegisterComponents; returns the one it replaces.
TRegisterComponentsProc SetRegisterComponentsProc(TRegisterComponentsProc proc);

// The exported name of a unit's registration procedure.
std::string RegisterProcName(const std::string& unitName);

// Runs a registration procedure with its RegisterComponents calls passed on to a loader's C
// callback; the body of a package's exported NarvoUnitRegisterProc. Returns null, or the
// message of the exception that ended the procedure.
const char* ExportRegisterProc(void (*Register)(), NarvoRegisterComponentsProc proc, void* context);

// A palette picture: an XPM image with its size and number of colours.
struct TPaletteBitmap {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Colors = 0;
  std::vector<std::string> Xpm;
};
// Reads the size and colours of an XPM image from its first line; EPackageError if malformed.
TPaletteBitmap ParseXpm(std::vector<std::string> lines);

struct TPaletteItem {
  std::string ClassName;
  std::string PackageName;
  TPaletteBitmap Bitmap; // empty when the package has no picture for the class
};

struct TPalettePage {
  std::string Name;
  std::vector<TPaletteItem> Items; // in registration order
};

class TPalette {
public:
  // Appends the components to the page of that name (letter case ignored), creating the page
  // after the existing ones. EPackageError when a class is already on the palette.
  void AddComponents(const std::string& page, const std::vector<TPaletteItem>& items);
  const std::vector<TPalettePage>& Pages() const { return pages_; }
  // The page of that name (letter case ignored), or nullptr.
  const TPalettePage* FindPage(std::string_view name) const;
  // The class names on a page, in order; empty when there is no such page.
  std::vector<std::string> ClassNames(std::string_view page) const;

private:
  std::vector<TPalettePage> pages_;
};

// A loaded package library. Loading calls Initialize; destruction calls Finalize and unloads.
class TPackage {
public:
  // EPackageError when the library cannot be loaded, lacks an entry point or speaks another
  // version of the contract.
  explicit TPackage(const std::string& fileName);
  ~TPackage();
  TPackage(const TPackage&) = delete;
  TPackage& operator=(const TPackage&) = delete;

  const NarvoPackageInfo& Info() const { return *info_; }
  std::string Name() const;
  std::string Description() const;
  std::vector<std::string> UnitNames() const;
  std::vector<std::string> Requires() const;

  // Calls the registration procedure of the unit (found by its name), putting its components
  // on the palette with their pictures. False when the unit has no such procedure.
  // EPackageError with the package's message when the procedure fails.
  bool RegisterUnit(const std::string& unitName, TPalette& palette);
  // RegisterUnit for every unit of the package, in unit order; the number that registered.
  int32_t Register(TPalette& palette);

  // The picture of that resource name; an empty bitmap when there is none.
  TPaletteBitmap FindBitmap(const std::string& name) const;
  // An exported symbol of the library, or nullptr.
  void* Symbol(const std::string& name) const;

private:
  void* handle_ = nullptr;
  const NarvoPackageInfo* info_ = nullptr;
  NarvoFinalizeProc finalize_ = nullptr;
};

} // namespace narvo
NARVO_PUBLIC_END

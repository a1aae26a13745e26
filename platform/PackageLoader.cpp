/*
 * Loads component packages with dlopen and drives their C entry points, and also gives the package
 * side its registration plumbing. TPackage opens the library, checks its info table's version and
 * runs Initialize; RegisterUnit finds a unit's exported procedure and hands it AddToPalette with a
 * context, which fills a TPalette. Inside the package, ExportRegisterProc installs a process-wide
 * receiver, guarded by a mutex, that forwards each RegisterComponents call to the loader's
 * callback. Exceptions never cross the C boundary: the package returns an error text, and the
 * loader stores its own exception in the context and rethrows it after the call returns.
 */
#include "platform/PackageLoader.h"

#include "platform/Strings.h"

#include <dlfcn.h>
#include <exception>
#include <mutex>
#include <sstream>

namespace narvo {

namespace {

// Function-local statics exist from first use, so registration works whatever order static
// initialisers run in.
std::mutex& ProcMutex() {
  static std::mutex m;
  return m;
}

TRegisterComponentsProc& CurrentProc() {
  static TRegisterComponentsProc proc;
  return proc;
}

// Only ASCII a to z are changed, other bytes (UTF-8 included) pass as they are: "tButton" gives
// "TBUTTON", the resource name FindBitmap expects.
std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return s;
}

} // namespace

void RegisterComponents(const std::string& Page, const std::vector<TComponentClass>& Classes) {
  // The receiver is copied under the lock and called without it, so a receiver that installs
  // another receiver or registers again cannot deadlock on the mutex.
  TRegisterComponentsProc proc;
  {
    std::lock_guard lock(ProcMutex());
    proc = CurrentProc();
  }
  if (!proc) {
    throw EComponentError("Invalid component registration");
  }
  // Classes are registered for form streams before the receiver sees them; if the receiver throws,
  // these registrations stay.
  for (const TComponentClass& c : Classes) {
    RegisterComponentClass(c.Name, c.Create);
  }
  proc(Page, Classes);
}

TRegisterComponentsProc SetRegisterComponentsProc(TRegisterComponentsProc proc) {
  std::lock_guard lock(ProcMutex());
  // Swapping hands back the replaced receiver, which ExportRegisterProc uses to put the earlier
  // one back.
  std::swap(CurrentProc(), proc);
  return proc;
}

std::string RegisterProcName(const std::string& unitName) {
  return "narvo_" + unitName + "_Register";
}

const char* ExportRegisterProc(void (*Register)(), NarvoRegisterComponentsProc proc,
                               void* context) {
  // Thread-local so the returned text outlives this call, until the next failure on the same
  // thread overwrites it.
  static thread_local std::string error;
  TRegisterComponentsProc previous = SetRegisterComponentsProc(
      [proc, context](const std::string& page, const std::vector<TComponentClass>& classes) {
        // The name pointers refer to the classes' own strings and are valid only while proc runs.
        std::vector<const char*> names;
        for (const TComponentClass& c : classes) {
          names.push_back(c.Name.c_str());
        }
        proc(context, page.c_str(), names.data(), static_cast<int32_t>(names.size()));
      });
  // Nothing may unwind into the loader: it has a run time of its own.
  const char* result = nullptr;
  try {
    Register();
  } catch (const std::exception& e) {
    error = e.what();
    result = error.c_str();
  } catch (...) {
    error = "Component registration failed";
    result = error.c_str();
  }
  // Reached on success and failure alike, because both catch clauses swallow the exception.
  SetRegisterComponentsProc(std::move(previous));
  return result;
}

TPaletteBitmap ParseXpm(std::vector<std::string> lines) {
  TPaletteBitmap bmp;
  if (lines.empty()) {
    throw EPackageError("Palette picture without header");
  }
  // The header is "width height colors charsPerPixel". For "16 16 4 1" there must be exactly 21
  // lines, and each of the 16 pixel rows must be 16 characters long; colour lines are not
  // examined.
  std::istringstream header(lines[0]);
  int32_t charsPerPixel = 0;
  if (!(header >> bmp.Width >> bmp.Height >> bmp.Colors >> charsPerPixel) || bmp.Width <= 0 ||
      bmp.Height <= 0 || bmp.Colors <= 0 || charsPerPixel <= 0 ||
      lines.size() != static_cast<size_t>(1 + bmp.Colors + bmp.Height)) {
    throw EPackageError("Malformed palette picture");
  }
  for (size_t row = 0; row < static_cast<size_t>(bmp.Height); ++row) {
    if (lines[1 + static_cast<size_t>(bmp.Colors) + row].size() !=
        static_cast<size_t>(bmp.Width * charsPerPixel)) {
      throw EPackageError("Malformed palette picture");
    }
  }
  bmp.Xpm = std::move(lines);
  return bmp;
}

void TPalette::AddComponents(const std::string& page, const std::vector<TPaletteItem>& items) {
  // Every item is checked against every page before anything changes, so a duplicate leaves the
  // palette as it was.
  for (const TPaletteItem& item : items) {
    for (const TPalettePage& p : pages_) {
      for (const TPaletteItem& existing : p.Items) {
        if (SameText(existing.ClassName, item.ClassName)) {
          throw EPackageError("Component class " + item.ClassName +
                              " is already on the palette page " + p.Name);
        }
      }
    }
  }
  TPalettePage* target = nullptr;
  for (TPalettePage& p : pages_) {
    if (SameText(p.Name, page)) {
      target = &p;
      break;
    }
  }
  if (!target) {
    pages_.push_back(TPalettePage{page, {}});
    target = &pages_.back();
  }
  target->Items.insert(target->Items.end(), items.begin(), items.end());
}

const TPalettePage* TPalette::FindPage(std::string_view name) const {
  for (const TPalettePage& p : pages_) {
    if (SameText(p.Name, std::string(name))) {
      return &p;
    }
  }
  return nullptr;
}

std::vector<std::string> TPalette::ClassNames(std::string_view page) const {
  std::vector<std::string> names;
  if (const TPalettePage* p = FindPage(page)) {
    for (const TPaletteItem& item : p->Items) {
      names.push_back(item.ClassName);
    }
  }
  return names;
}

TPackage::TPackage(const std::string& fileName) {
  // RTLD_NOW makes unresolved dependencies fail here rather than at a later call; RTLD_LOCAL keeps
  // the package's symbols out of the global scope, so they are found through this handle.
  handle_ = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* err = ::dlerror();
    throw EPackageError("Cannot load package " + fileName + ": " + (err ? err : "unknown error"));
  }
  try {
    auto getInfo = reinterpret_cast<NarvoGetPackageInfoTableProc>(Symbol("GetPackageInfoTable"));
    auto initialize = reinterpret_cast<NarvoInitializeProc>(Symbol("Initialize"));
    finalize_ = reinterpret_cast<NarvoFinalizeProc>(Symbol("Finalize"));
    if (!getInfo || !initialize || !finalize_) {
      throw EPackageError(fileName + " is not a package: an entry point is missing");
    }
    info_ = getInfo();
    if (!info_ || info_->AbiVersion != NARVO_PACKAGE_ABI_VERSION) {
      throw EPackageError(fileName + " is a package of another version");
    }
    initialize();
  } catch (...) {
    ::dlclose(handle_);
    throw;
  }
}

TPackage::~TPackage() {
  // Finalize lives in the library, so it must run before dlclose unmaps it.
  finalize_();
  ::dlclose(handle_);
}

void* TPackage::Symbol(const std::string& name) const {
  return ::dlsym(handle_, name.c_str());
}

std::string TPackage::Name() const {
  // info_ points into the library's memory and is valid only while the package is loaded.
  return info_->Name ? info_->Name : "";
}

std::string TPackage::Description() const {
  return info_->Description ? info_->Description : "";
}

std::vector<std::string> TPackage::UnitNames() const {
  std::vector<std::string> names;
  for (int32_t i = 0; i < info_->UnitCount; ++i) {
    names.emplace_back(info_->Units[i].Name);
  }
  return names;
}

std::vector<std::string> TPackage::Requires() const {
  std::vector<std::string> names;
  for (int32_t i = 0; i < info_->RequiresCount; ++i) {
    names.emplace_back(info_->Requires[i]);
  }
  return names;
}

TPaletteBitmap TPackage::FindBitmap(const std::string& name) const {
  if (!info_->FindBitmap) {
    return {};
  }
  int32_t count = 0;
  const char* const* lines = info_->FindBitmap(name.c_str(), &count);
  // A missing picture gives an empty bitmap, but one the package supplies malformed throws from
  // ParseXpm.
  if (!lines || count <= 0) {
    return {};
  }
  return ParseXpm(std::vector<std::string>(lines, lines + count));
}

namespace {

struct TRegisterContext {
  TPackage* Package;
  TPalette* Palette;
  std::exception_ptr Error;
};

void AddToPalette(void* context, const char* page, const char* const* classNames, int32_t count) {
  auto* ctx = static_cast<TRegisterContext*>(context);
  // After the first error, later pages are ignored so that the stored exception is the first one.
  if (ctx->Error) {
    return;
  }
  try {
    std::vector<TPaletteItem> items;
    for (int32_t i = 0; i < count; ++i) {
      TPaletteItem item;
      item.ClassName = classNames[i];
      item.PackageName = ctx->Package->Name();
      item.Bitmap = ctx->Package->FindBitmap(UpperAscii(item.ClassName));
      items.push_back(std::move(item));
    }
    ctx->Palette->AddComponents(page ? page : "", items);
  } catch (...) {
    ctx->Error = std::current_exception(); // kept until control is back on this side
  }
}

} // namespace

bool TPackage::RegisterUnit(const std::string& unitName, TPalette& palette) {
  auto proc = reinterpret_cast<NarvoUnitRegisterProc>(Symbol(RegisterProcName(unitName)));
  if (!proc) {
    return false;
  }
  TRegisterContext ctx{this, &palette, nullptr};
  const char* error = proc(&AddToPalette, &ctx);
  // The loader's own exception is rethrown before the package's message is looked at.
  if (ctx.Error) {
    std::rethrow_exception(ctx.Error);
  }
  if (error) {
    throw EPackageError(std::string("Registration of ") + unitName + " failed: " + error);
  }
  return true;
}

int32_t TPackage::Register(TPalette& palette) {
  int32_t n = 0;
  // An exception from a unit ends the loop; units registered before it stay on the palette.
  for (const std::string& unit : UnitNames()) {
    n += RegisterUnit(unit, palette) ? 1 : 0;
  }
  return n;
}

} // namespace narvo

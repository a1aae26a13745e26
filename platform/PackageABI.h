// The C-level contract between a component package (a shared library) and the program that
// loads it, such as a designer. Only C types cross it: the package carries its own copy of the
// run time, so no C++ object made on one side is handed to the other.
//
// A package exports three entry points under these names:
//   Initialize            runs the units' initialisation parts, in unit-table order
//   Finalize              runs their finalisation parts, in reverse order
//   GetPackageInfoTable   returns the NarvoPackageInfo below
// and, for each unit with a registration procedure, a function named by NarvoRegisterProcName
// ("narvo_<unit>_Register") of type NarvoUnitRegisterProc.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NARVO_PACKAGE_ABI_VERSION 1

// Package flags.
#define NARVO_PACKAGE_DESIGN_TIME 0x01u // usable by a designer
#define NARVO_PACKAGE_RUN_TIME 0x02u    // usable by programs
#define NARVO_PACKAGE_NEVER_BUILD 0x04u // rebuilt only on explicit request

typedef struct NarvoPackageUnit {
  const char* Name;
  void (*Init)(void);     // may be null
  void (*Finalize)(void); // may be null
} NarvoPackageUnit;

// The version record. The numeric versions are four 16-bit parts, most significant first.
typedef struct NarvoVersionInfo {
  uint16_t FileVersion[4];
  uint16_t ProductVersion[4];
  const char* FileVersionText;
  const char* ProductVersionText;
  const char* FileDescription;
  const char* InternalName;
  const char* OriginalFilename;
  const char* ProductName;
  const char* LegalTrademarks;
  const char* Comments;
  uint16_t Language; // 0x0409: US English
  uint16_t CodePage; // 1252
} NarvoVersionInfo;

typedef struct NarvoPackageInfo {
  uint32_t AbiVersion; // NARVO_PACKAGE_ABI_VERSION
  const char* Name;    // the package's main unit, e.g. "Narvo6"
  const char* Description;
  uint32_t Flags;
  int32_t RequiresCount;
  const char* const* Requires;
  int32_t UnitCount;
  const NarvoPackageUnit* Units; // in initialisation order
  const NarvoVersionInfo* Version;
  // A palette picture by resource name (the class name in upper case): an XPM image as its
  // lines, or null when the package has none of that name.
  const char* const* (*FindBitmap)(const char* name, int32_t* lineCount);
} NarvoPackageInfo;

// What a registration procedure calls once per page it fills: the page name and the class
// names of its components, in palette order.
typedef void (*NarvoRegisterComponentsProc)(void* context, const char* page,
                                            const char* const* classNames, int32_t count);
// Returns null when the registration succeeded, else the text of the error that ended it (valid
// until the next call into the package).
typedef const char* (*NarvoUnitRegisterProc)(NarvoRegisterComponentsProc proc, void* context);

typedef void (*NarvoInitializeProc)(void);
typedef void (*NarvoFinalizeProc)(void);
typedef const NarvoPackageInfo* (*NarvoGetPackageInfoTableProc)(void);

#ifdef __cplusplus
}
#endif

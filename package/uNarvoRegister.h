// The registration procedure of the package: puts its two components on the palette page
// "Narvo". A designer finds it by unit name (RegisterProcName("uNarvoRegister")); a program
// that links the package may call it itself after installing a receiver with
// SetRegisterComponentsProc, which also makes both classes known to form streams.
#pragma once

#include "platform/Export.h"
#include "platform/PackageABI.h"

NARVO_PUBLIC_BEGIN
namespace narvo::uNarvoRegister {

// TWSDLReader, then TSOAPSDKInstaller, on the page "Narvo", in one RegisterComponents call.
void Register();

} // namespace narvo::uNarvoRegister

extern "C" const char* narvo_uNarvoRegister_Register(NarvoRegisterComponentsProc proc,
                                                     void* context);
NARVO_PUBLIC_END

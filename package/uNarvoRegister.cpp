#include "package/uNarvoRegister.h"

#include "package/ucSOAPSDKInstaller.h"
#include "platform/PackageLoader.h"

#if __has_include("wsdl/ucWSDLReader.h")
#include "wsdl/ucWSDLReader.h"
#define NARVO_HAS_WSDL_READER 1
#endif

namespace narvo::uNarvoRegister {

void Register() {
  RegisterComponents(
      "Narvo",
      {
#ifdef NARVO_HAS_WSDL_READER
          {"TWSDLReader", [](TComponent* owner) -> TComponent* { return new TWSDLReader(owner); }},
#endif
          {"TSOAPSDKInstaller",
           [](TComponent* owner) -> TComponent* { return new TSOAPSDKInstaller(owner); }},
      });
}

} // namespace narvo::uNarvoRegister

extern "C" const char* narvo_uNarvoRegister_Register(NarvoRegisterComponentsProc proc,
                                                     void* context) {
  return narvo::ExportRegisterProc(&narvo::uNarvoRegister::Register, proc, context);
}

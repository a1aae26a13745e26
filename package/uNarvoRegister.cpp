/*
 * Registers TWSDLReader and TSOAPSDKInstaller on the page "Narvo", each with a lambda that creates
 * an instance for a given owner, and exposes that procedure to C callers by passing it, with their
 * receiver and context, to ExportRegisterProc.
 */
#include "package/uNarvoRegister.h"

#include "package/ucSOAPSDKInstaller.h"
#include "platform/PackageLoader.h"
#include "wsdl/ucWSDLReader.h"

namespace narvo::uNarvoRegister {

void Register() {
  RegisterComponents(
      "Narvo",
      {
          {"TWSDLReader", [](TComponent* owner) -> TComponent* { return new TWSDLReader(owner); }},
          {"TSOAPSDKInstaller",
           [](TComponent* owner) -> TComponent* { return new TSOAPSDKInstaller(owner); }},
      });
}

} // namespace narvo::uNarvoRegister

extern "C" const char* narvo_uNarvoRegister_Register(NarvoRegisterComponentsProc proc,
                                                     void* context) {
  return narvo::ExportRegisterProc(&narvo::uNarvoRegister::Register, proc, context);
}

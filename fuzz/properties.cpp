// A saved connector-property stream, as a proxy loads it: every entry applied to a fresh proxy
// object. Whatever loads must save again, and what is saved must load back to the same thing.
#include "FuzzSupport.h"

#include "platform/Exception.h"
#include "platform/Streams.h"
#include "runtime/SoapObject.h"

using namespace narvo;

namespace {

std::vector<uint8_t> Saved(TSoapObject& object) {
  TMemoryStream out;
  object.WriteProperties(out);
  return out.Bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Nothing is ever sent: the endpoint only has to be well formed.
  const auto object = std::make_shared<TSoapObject>("http://127.0.0.1:9/fuzz");
  TMemoryStream in;
  in.SetBytes(std::vector<uint8_t>(data, data + size));
  try {
    object->ReadProperties(in);
  } catch (const Exception&) {
    // A short stream, an unknown name or a value that does not convert: refused with our
    // error. What was applied before it stays, and is saved below like the rest.
  }
  const std::vector<uint8_t> first = Saved(*object);

  const auto copy = std::make_shared<TSoapObject>("http://127.0.0.1:9/fuzz");
  TMemoryStream again;
  again.SetBytes(first);
  try {
    copy->ReadProperties(again);
  } catch (const Exception& e) {
    fuzz::Broken(std::string("saved properties do not load: ") + e.what());
  }
  fuzz::Check(again.Position() == again.Size(), "saved properties load only in part");
  fuzz::Check(Saved(*copy) == first, "saved properties load back different");
  return 0;
}

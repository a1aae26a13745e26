// A response as it arrives from a peer: loaded by the toolkit's reader, then read the way a
// program reads it, through the runtime's output parameter with every typed reader. Bad text
// must raise one of our exceptions; anything else escaping is a finding.
#include "FuzzSupport.h"

#include "platform/Exception.h"
#include "runtime/SoapElementIO.h"
#include "runtime/uSoapProcessor.h"

#include <functional>

using namespace narvo;

namespace {

// Names outputs go by in the services we call, besides the result.
constexpr const char* kOutputNames[] = {"Result", "return", "Remainder", "Count", "Note", "out"};

void Try(const std::function<void()>& read) {
  try {
    read();
  } catch (const Exception&) {
    // A value without the reading asked for: what a program sees, and fine.
  }
}

void ReadEveryWay(TSoapOutputParameter& out) {
  Try([&] { (void)out.AsString(); });
  Try([&] { (void)out.AsWideString(); });
  Try([&] { (void)out.AsVariant().ToString(); });
  Try([&] { (void)out.AsInteger(); });
  Try([&] { (void)out.AsInt64(); });
  Try([&] { (void)out.AsBoolean(); });
  Try([&] { (void)out.AsFloat(); });
  Try([&] { (void)out.AsCurrency(); });
  Try([&] { (void)out.AsDateTime(); });
  for (int kind = 0; kind < TSoapDataTypeCount; ++kind) {
    Try([&] {
      const Variant v = out.InternalAsVariant(static_cast<TSoapDataType>(kind));
      if (!v.IsArray() && !v.IsObject()) {
        (void)v.ToString();
      }
    });
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The processor is only the type mappers' owner here: nothing is ever sent.
  static TSoapCallProcessor processor("http://127.0.0.1:9/fuzz");

  auto stream = std::make_shared<TByteStream>();
  stream->Data.assign(fuzz::AsText(data, size));
  auto reader = CreateSoapReader();
  if (!reader->Load(Variant::Unknown(stream), u"")) {
    fuzz::Check(!reader->LoadError().empty(), "a refused response without a reason");
    return 0;
  }
  if (const auto header = reader->Header()) {
    // What GetResponseHeaders hands out.
    Try([&] { (void)soapelement::Tree(*header); });
  }
  if (reader->Fault()) {
    // What EndMethod raises for it, made from the fault's code, string and detail.
    TSoapErrorInfo info;
    info.Response = reader;
    const ESoapCallException fault(info);
    return 0;
  }
  TSoapOutputParameter out(processor);
  out.Response = reader;
  Try([&] {
    out.SetAsResult();
    ReadEveryWay(out);
  });
  for (const char* name : kOutputNames) {
    Try([&] {
      out.SetName(name);
      ReadEveryWay(out);
    });
  }
  return 0;
}

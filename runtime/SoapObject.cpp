#include "runtime/SoapObject.h"

#include "platform/Exception.h"

#include <utility>
#include <vector>

namespace narvo {

namespace {

// Bytes of a value stored as held in memory; 0 for the types stored as text.
size_t FixedSize(TVarType type) {
  switch (type) {
  case varShortInt:
  case varByte: return 1;
  case varSmallint:
  case varBoolean:
  case varWord: return 2;
  case varInteger:
  case varSingle:
  case varError:
  case varLongWord:
  case varInt:
  case varUInt: return 4;
  case varDouble:
  case varCurrency:
  case varDate: return 8;
  default: return 0;
  }
}

void PutInt32(std::vector<uint8_t>& out, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
}

// One whole entry, so that a value that cannot be saved leaves nothing half-written behind.
std::vector<uint8_t> EncodeEntry(const std::string& name, const Variant& value) {
  std::vector<uint8_t> out;
  PutInt32(out, static_cast<int32_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  const TVarType type = value.VarType();
  PutInt32(out, static_cast<int32_t>(type));
  if (FixedSize(type) != 0) {
    const std::vector<uint8_t> raw = value.RawBytes();
    out.insert(out.end(), raw.begin(), raw.end());
    return out;
  }
  const std::u16string text = value.ToOleStr();
  PutInt32(out, static_cast<int32_t>(text.size()));
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// Refuses a length the rest of the stream cannot hold before allocating for it, so a damaged
// stream gives the read error instead of an attempt to allocate gigabytes.
void CheckAvailable(TStream& stream, int64_t bytes) {
  if (bytes < 0 || bytes > stream.Size() - stream.Position()) {
    throw EReadError("Stream read error");
  }
}

} // namespace

TSoapObject::TSoapObject(const std::string& uri)
    : CallProcessor_(std::make_unique<TSoapCallProcessor>(uri)) {}

TSoapObject::~TSoapObject() = default;

Variant TSoapObject::GetPropValue(const std::string& name) {
  Variant v = CallProcessor_->GetConnectorProperty(name);
  return v.VarType() == varString ? Variant(v.ToOleStr()) : v;
}

void TSoapObject::SetPropValue(const std::string& name, const Variant& value) {
  CallProcessor_->SetConnectorProperty(name, value);
  DropIdleProcessors();
}

void TSoapObject::AssignProperties(ISoapConnectorProperties& source) {
  TMemoryStream stream;
  source.WriteProperties(stream);
  stream.SetPosition(0);
  ReadProperties(stream);
}

void TSoapObject::WriteProperties(TStream& stream) {
  for (const char* name : ConnectorPropertyNames) {
    std::vector<uint8_t> entry;
    try {
      const Variant value = GetPropValue(name);
      if (value.IsEmpty() || (value.VarType() == varOleStr && value.OleStrRef().empty())) {
        continue;
      }
      entry = EncodeEntry(name, value);
    } catch (const EOleException&) {
      continue; // a connector without this property still saves the others
    }
    stream.WriteBuffer(entry.data(), entry.size());
  }
  stream.WriteInt32(0);
}

void TSoapObject::ReadProperties(TStream& stream) {
  for (;;) {
    const int32_t length = stream.ReadInt32();
    if (length <= 0) {
      return;
    }
    CheckAvailable(stream, length);
    std::string name(static_cast<size_t>(length), '\0');
    stream.ReadBuffer(name.data(), name.size());
    const auto type = static_cast<TVarType>(static_cast<uint32_t>(stream.ReadInt32()) & 0xFFFF);
    Variant value;
    if (const size_t size = FixedSize(type)) {
      uint8_t raw[8];
      stream.ReadBuffer(raw, size);
      value = Variant::FromRaw(type, raw, size);
    } else {
      const int32_t count = stream.ReadInt32();
      CheckAvailable(stream, int64_t{count} * 2);
      std::vector<uint8_t> bytes(static_cast<size_t>(count) * 2);
      stream.ReadBuffer(bytes.data(), bytes.size());
      std::u16string text(static_cast<size_t>(count), u'\0');
      for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
      }
      value = Variant(std::move(text));
      if (type != varOleStr) {
        value = value.ChangeType(type);
      }
    }
    SetPropValue(name, value);
  }
}

void TSoapObject::SetCredentials(const std::string& user, const std::string& password,
                                 TPasswordType type) {
  CallProcessor_->SetCredentials(user, password, type);
  DropIdleProcessors();
}

void TSoapObject::ClearCredentials() {
  CallProcessor_->ClearCredentials();
  DropIdleProcessors();
}

void TSoapObject::SetAddressing(TWsaVersion version) {
  CallProcessor_->SetAddressing(version);
  DropIdleProcessors();
}

void TSoapObject::SetTimeout(int32_t milliseconds) {
  CallProcessor_->SetTimeout(milliseconds);
  DropIdleProcessors();
}

void TSoapObject::SetEndPointURL(const std::string& url) {
  CallProcessor_->SetEndPointURL(url);
  DropIdleProcessors();
}

std::string TSoapObject::GetEndPointURL() const {
  return CallProcessor_->GetEndPointURL();
}

void TSoapObject::DropIdleProcessors() {
  std::vector<std::unique_ptr<TSoapCallProcessor>> dropped; // closed outside the lock
  std::lock_guard lock(IdleMutex_);
  ++Generation_;
  dropped.swap(Idle_);
}

size_t TSoapObject::IdleProcessorCount() const {
  std::lock_guard lock(IdleMutex_);
  return Idle_.size();
}

std::unique_ptr<TSoapCallProcessor> TSoapObject::TakeIdleProcessor(uint64_t& Generation) {
  {
    std::lock_guard lock(IdleMutex_);
    Generation = Generation_;
    if (!Idle_.empty()) {
      std::unique_ptr<TSoapCallProcessor> idle = std::move(Idle_.back());
      Idle_.pop_back();
      return idle;
    }
  }
  // Made outside the lock: a settings change meanwhile counts past Generation, so this one is
  // dropped when its call ends.
  return CallProcessor_->NewSibling();
}

void TSoapObject::ReturnIdleProcessor(std::unique_ptr<TSoapCallProcessor> Processor,
                                      uint64_t Generation) noexcept {
  std::unique_ptr<TSoapCallProcessor> dropped = std::move(Processor); // closed outside the lock
  try {
    std::lock_guard lock(IdleMutex_);
    if (Generation == Generation_ && Idle_.size() < MaxIdleAsyncProcessors &&
        dropped->State() == scsIdle) {
      Idle_.push_back(std::move(dropped));
    }
  } catch (...) {
    // No room for it: it is dropped.
  }
}

void TSoapObject::StartAsync(TRequestWriter Write, std::shared_ptr<TAsyncCall> Call) {
  std::shared_ptr<TSoapObject> owner = AsyncOwner();
  // The completion takes the processor over; until then, and when it never runs because the
  // request could not be sent, the holder owns it.
  auto holder = std::make_shared<std::unique_ptr<TSoapCallProcessor>>();
  try {
    uint64_t generation = 0;
    *holder = TakeIdleProcessor(generation);
    TSoapCallProcessor& proc = **holder;
    Write(proc);
    proc.EndMethodAsync([owner, holder, generation, Call](std::exception_ptr Error) {
      std::unique_ptr<TSoapCallProcessor> done = std::move(*holder);
      if (!Error) {
        try {
          Call->ReadOutputs(*done);
        } catch (...) {
          Error = std::current_exception();
        }
      }
      if (Error) {
        try {
          std::rethrow_exception(Error);
        } catch (const ESoapCallException& Fault) {
          try {
            Call->TypeFault(Fault);
          } catch (...) {
            Error = std::current_exception();
          }
        } catch (...) {
          // Told as it came.
        }
      }
      // Back in the pool before the caller hears of the call, so that its next call finds it.
      owner->ReturnIdleProcessor(std::move(done), generation);
      Call->Settle(Error);
    });
  } catch (...) {
    // A processor whose request failed half-written is not taken again.
    holder->reset();
    Call->Settle(std::current_exception());
  }
}

std::shared_ptr<TSoapObject> TSoapObject::AsyncOwner() {
  std::shared_ptr<TInterfacedObject> self = weak_from_this().lock();
  if (!self) {
    throw Exception("An asynchronous call needs the proxy owned by a std::shared_ptr, as its "
                    "factory's Create makes it");
  }
  return std::static_pointer_cast<TSoapObject>(self);
}

} // namespace narvo

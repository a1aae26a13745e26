// The proxy base object: connector properties through ISoapConnectorProperties, the property
// stream byte for byte, and the byte streams it is written to.
#include "TempDir.h"

#include "runtime/uSoapProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace narvo;

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes v as four bytes, lowest first, which is how every length, count and tag in the property
// stream is laid out. The value is reinterpreted as unsigned before shifting, so Int32(-5) gives
// {0xFB, 0xFF, 0xFF, 0xFF}.
Bytes Int32(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 24)};
}

// Joins the parts into one buffer in the order given, so an expected stream reads like a list of
// its entries.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// Copies the characters as raw bytes with no length and no terminator. Names in the stream are
// preceded by their own Int32 length.
Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Writes each UTF-16 code unit low byte first, with no terminator. Utf16(u"bob") is six bytes, and
// the caller supplies the count of code units, 3, separately.
Bytes Utf16(const std::u16string& s) {
  Bytes out;
  for (char16_t c : s) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// The three entries as saved by any implementation of the format.
const Bytes kUseProxyTrue = Cat({Int32(8), Text("UseProxy"), {0x0B, 0, 0, 0}, {0xFF, 0xFF}});
// Each entry is a name length, the name, a four-byte tag and the value. Here the value is an
// Int32, while the UseProxy and UseSSL entries end in two bytes.
const Bytes kProxyPort8080 =
    Cat({Int32(9), Text("ProxyPort"), {0x03, 0, 0, 0}, {0x90, 0x1F, 0, 0}});
// The leading {0x0B, 0, 0, 0} equals Int32(11), the length of "ProxyServer". A text value also
// carries its own Int32 count of code units before the UTF-16 bytes.
const Bytes kProxyServerGate =
    Cat({{0x0B, 0, 0, 0}, Text("ProxyServer"), {0x08, 0, 0, 0}, {0x04, 0, 0, 0}, Utf16(u"gate")});
const Bytes kUseSslFalse = Cat({Int32(6), Text("UseSSL"), {0x0B, 0, 0, 0}, {0, 0}});
// A name length of zero ends the list. ReadProperties stops there, and WriteProperties appends it
// even when nothing else is written.
const Bytes kTerminator = {0, 0, 0, 0};

// The URL is only stored. These tests read it back but send nothing to it.
std::shared_ptr<TSoapObject> NewProxy() {
  return std::make_shared<TSoapObject>("http://127.0.0.1:9/never-called");
}

// Returns a memory stream holding the bytes, positioned at the start, for ReadProperties to
// consume.
TMemoryStream StreamOf(const Bytes& bytes) {
  TMemoryStream s;
  s.SetBytes(bytes);
  return s;
}

// A proxy whose connector reports chosen values, for states the HTTP connector never takes
// (every property empty, a 64-bit value, a property it lacks).
class TScriptedProxy : public TSoapObject {
public:
  TScriptedProxy() : TSoapObject("http://127.0.0.1:9/") {}
  // A name in Missing throws the unknown-name error that a connector raises for a property it
  // lacks. Any other name not in Values reads as an empty Variant, which WriteProperties treats as
  // nothing to save.
  Variant GetPropValue(const std::string& name) override {
    if (Missing.count(name)) {
      throw EOleException("no such property", hresult::DISP_E_UNKNOWNNAME, "HttpConnector");
    }
    const auto it = Values.find(name);
    return it == Values.end() ? Variant() : it->second;
  }
  // Every write is also recorded in Order, so a test can tell which entries ReadProperties applied
  // and in what sequence.
  void SetPropValue(const std::string& name, const Variant& value) override {
    Values[name] = value;
    Order.push_back(name);
  }
  std::map<std::string, Variant> Values;
  std::set<std::string> Missing;
  std::vector<std::string> Order;
};

} // namespace

// Only three properties are set, yet UseSSL still appears, saved as false, because the proxy
// reports a value for it that is not empty.
TEST(ConnectorProperties, StreamIsExactByteForByte) {
  auto proxy = NewProxy();
  ISoapConnectorProperties& props = *proxy;
  props.SetPropValue("UseProxy", Variant(true));
  props.SetPropValue("ProxyPort", Variant(int32_t{8080}));
  props.SetPropValue("ProxyServer", Variant("gate"));
  TMemoryStream stream;
  props.WriteProperties(stream);
  // Empty strings are left out; the order is the saved names' order.
  EXPECT_EQ(Cat({kProxyPort8080, kProxyServerGate, kUseProxyTrue, kUseSslFalse, kTerminator}),
            stream.Bytes());
}

// Entries may come in any order and may include names the writer did not produce, such as
// AuthUser. Reading consumes the whole stream, up to and including the terminator.
TEST(ConnectorProperties, StreamReadsBackIntoAnotherProxy) {
  auto proxy = NewProxy();
  TMemoryStream stream = StreamOf(Cat({kProxyServerGate,
                                       kUseProxyTrue,
                                       kProxyPort8080,
                                       Int32(8),
                                       Text("AuthUser"),
                                       {8, 0, 0, 0},
                                       Int32(3),
                                       Utf16(u"bob"),
                                       kTerminator}));
  proxy->ReadProperties(stream);
  EXPECT_TRUE(proxy->GetPropValue("ProxyServer") == Variant(u"gate"));
  EXPECT_TRUE(proxy->GetPropValue("UseProxy") == Variant(true));
  EXPECT_TRUE(proxy->GetPropValue("ProxyPort") == Variant(int32_t{8080}));
  EXPECT_TRUE(proxy->GetPropValue("AuthUser") == Variant(u"bob"));
  EXPECT_EQ(stream.Size(), stream.Position());
}

// Nothing here reports a value for UseSSL or UseProxy, and AuthUser is an empty string, so every
// entry is left out and only the four zero bytes remain.
TEST(ConnectorProperties, EmptyConnectorWritesOnlyTheTerminator) {
  auto proxy = std::make_shared<TScriptedProxy>();
  proxy->Values["AuthUser"] = Variant(u"");
  TMemoryStream stream;
  proxy->WriteProperties(stream);
  EXPECT_EQ(kTerminator, stream.Bytes());
}

// The unknown-name errors for AuthPassword and ProxyPort do not stop WriteProperties. Those
// entries are simply absent from the output.
TEST(ConnectorProperties, PropertyTheConnectorLacksIsSkipped) {
  auto proxy = std::make_shared<TScriptedProxy>();
  proxy->Missing = {"AuthPassword", "ProxyPort"};
  proxy->Values["UseProxy"] = Variant(true);
  TMemoryStream stream;
  proxy->WriteProperties(stream);
  EXPECT_EQ(Cat({kUseProxyTrue, kTerminator}), stream.Bytes());
}

// A 64-bit integer and a narrow string are not stored in their own form. Each is written as UTF-16
// text under its own tag, and ReadProperties uses that tag to convert the text back to the
// original kind.
TEST(ConnectorProperties, OtherTypesAreSavedAsTextAndConvertedBack) {
  auto source = std::make_shared<TScriptedProxy>();
  source->Values["ProxyPort"] = Variant(int64_t{5000000000});
  source->Values["AuthUser"] = Variant("8-bit");
  TMemoryStream stream;
  source->WriteProperties(stream);
  EXPECT_EQ(Cat({Int32(8),
                 Text("AuthUser"),
                 {0, 1, 0, 0},
                 Int32(5),
                 Utf16(u"8-bit"),
                 Int32(9),
                 Text("ProxyPort"),
                 {20, 0, 0, 0},
                 Int32(10),
                 Utf16(u"5000000000"),
                 kTerminator}),
            stream.Bytes());
  // A fresh proxy ensures the compared values come only from the stream. The position is rewound
  // because writing left it at the end.
  auto target = std::make_shared<TScriptedProxy>();
  stream.SetPosition(0);
  target->ReadProperties(stream);
  EXPECT_TRUE(target->Values["ProxyPort"] == Variant(int64_t{5000000000}));
  EXPECT_TRUE(target->Values["AuthUser"] == Variant("8-bit"));
}

TEST(ConnectorProperties, ReadingStopsAtTheTerminator) {
  auto proxy = std::make_shared<TScriptedProxy>();
  TMemoryStream onlyEnd = StreamOf(kTerminator);
  proxy->ReadProperties(onlyEnd);
  EXPECT_TRUE(proxy->Order.empty());

  // Nothing after a length of 0 or less is read.
  TMemoryStream negative = StreamOf(Cat({kUseProxyTrue, Int32(-5), kProxyPort8080}));
  proxy->ReadProperties(negative);
  EXPECT_EQ(std::vector<std::string>{"UseProxy"}, proxy->Order);
  // The position stops right after the four bytes of the negative length, so the ProxyPort entry
  // is never read or applied.
  EXPECT_EQ(static_cast<int64_t>(kUseProxyTrue.size() + 4), negative.Position());
}

// Every truncated or oversized stream raises EReadError with the same message. This holds whether
// the bytes run out in a name, a value, a text count, or before the terminator.
TEST(ConnectorProperties, DamagedStreamsRaiseAndKeepWhatWasApplied) {
  auto proxy = NewProxy();
  const Bytes cut(kProxyPort8080.begin(), kProxyPort8080.end() - 2);
  const struct {
    const char* What;
    Bytes Stream;
  } shortStreams[] = {
      {"empty", {}},
      {"cut in a value", Cat({kUseProxyTrue, cut})},
      {"cut in a name", Cat({Int32(8), Text("UsePr")})},
      {"no terminator", kUseProxyTrue},
      {"a length far beyond the stream", Cat({Int32(0x7FFFFFFF), Text("x")})},
      {"a text count far beyond the stream",
       Cat({Int32(8), Text("AuthUser"), {8, 0, 0, 0}, Int32(0x40000000)})},
      {"a negative text count", Cat({Int32(8), Text("AuthUser"), {8, 0, 0, 0}, Int32(-1)})},
  };
  for (const auto& c : shortStreams) {
    // UseProxy is reset before each case so that a value left by an earlier case cannot mask what
    // the next one applies.
    proxy->SetPropValue("UseProxy", Variant(false));
    TMemoryStream s = StreamOf(c.Stream);
    try {
      proxy->ReadProperties(s);
      ADD_FAILURE() << c.What << ": no error";
    } catch (const EReadError& e) {
      EXPECT_STREQ("Stream read error", e.what()) << c.What;
    }
  }
  // "cut in a value" applied UseProxy before failing.
  TMemoryStream s = StreamOf(Cat({kUseProxyTrue, cut}));
  // ReadProperties does not roll back: entries before the damage stay applied, so a partial stream
  // can leave a proxy half updated.
  proxy->SetPropValue("UseProxy", Variant(false));
  EXPECT_THROW(proxy->ReadProperties(s), EReadError);
  EXPECT_TRUE(proxy->GetPropValue("UseProxy") == Variant(true));

  TMemoryStream unknown =
      StreamOf(Cat({Int32(5), Text("Bogus"), {3, 0, 0, 0}, Int32(1), kTerminator}));
  // A well-formed entry whose name the connector does not know raises the connector's
  // EOleException, not a read error.
  EXPECT_THROW(proxy->ReadProperties(unknown), EOleException);

  TMemoryStream badText = StreamOf(
      Cat({Int32(9), Text("ProxyPort"), {20, 0, 0, 0}, Int32(3), Utf16(u"abc"), kTerminator}));
  // The text "abc", under the tag used for integers saved as text, cannot be converted back to a
  // number, so the conversion error reaches the caller.
  EXPECT_THROW(proxy->ReadProperties(badText), EVariantTypeCastError);
}

// The source's ProxyUser does not arrive at the target. The target's own AuthUser survives because
// the source holds no value for it.
TEST(ConnectorProperties, AssignCopiesOnlyWhatTheSourceHas) {
  auto source = NewProxy();
  auto target = NewProxy();
  source->SetPropValue("ProxyServer", Variant(u"gate"));
  source->SetPropValue("UseSSL", Variant(true));
  source->SetPropValue("ProxyUser", Variant(u"not-saved"));
  target->SetPropValue("AuthUser", Variant(u"bob"));
  std::shared_ptr<ISoapConnectorProperties> from = source;
  std::dynamic_pointer_cast<ISoapConnectorProperties>(target)->AssignProperties(*from);
  EXPECT_TRUE(target->GetPropValue("ProxyServer") == Variant(u"gate"));
  EXPECT_TRUE(target->GetPropValue("UseSSL") == Variant(true));
  EXPECT_TRUE(target->GetPropValue("AuthUser") == Variant(u"bob"));
  EXPECT_TRUE(target->GetPropValue("ProxyUser") == Variant(u""));
}

// Holding only the interface pointer keeps the whole proxy alive, and the proxy is destroyed once
// that last shared owner goes.
TEST(ConnectorProperties, ProxyLivesAsLongAsItsInterfaces) {
  std::weak_ptr<TSoapObject> watch;
  {
    std::shared_ptr<ISoapConnectorProperties> props;
    {
      auto proxy = NewProxy();
      watch = proxy;
      props = proxy;
    }
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ("http://127.0.0.1:9/never-called",
              std::dynamic_pointer_cast<TSoapObject>(props)->CallProcessor().GetEndPointURL());
  }
  EXPECT_TRUE(watch.expired());
  // The interface identifier is a fixed constant string.
  EXPECT_EQ("{CE9F77AC-DF2C-43A4-933C-298F11A02B58}", ISoapConnectorProperties::IID);
}

// A new proxy saves just UseProxy and UseSSL, both false, plus the terminator, which is what the
// file size check adds up.
TEST(Streams, FileStreamsReportTheFileName) {
  test::TempDir dir;
  const std::string name = dir / "props.bin";
  {
    TFileStream out(name, TFileMode::Create);
    NewProxy()->WriteProperties(out);
  }
  {
    TFileStream in(name, TFileMode::OpenRead);
    EXPECT_EQ(
        static_cast<int64_t>(kUseSslFalse.size() + 4 +
                             Cat({Int32(8), Text("UseProxy"), {0x0B, 0, 0, 0}, {0, 0}}).size()),
        in.Size());
    auto proxy = NewProxy();
    // Reading the file back must succeed without raising.
    proxy->ReadProperties(in);
  }
  try {
    TFileStream missing(dir / "none.bin", TFileMode::OpenRead);
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    // The open error's message quotes the full path of the missing file.
    EXPECT_NE(std::string(e.what()).find("Cannot open file \"" + (dir / "none.bin") + "\""),
              std::string::npos)
        << e.what();
  }
  // Creating a file in a directory that does not exist raises EFCreateError, which is distinct
  // from the open error.
  EXPECT_THROW(TFileStream(dir / "no/such/dir/x.bin", TFileMode::Create), EFCreateError);
  TMemoryStream m;
  // Seeking before the start of a memory stream raises EStreamError instead of clamping to zero.
  EXPECT_THROW(m.Seek(-1, TSeekOrigin::Beginning), EStreamError);
}

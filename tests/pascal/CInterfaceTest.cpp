// The C interface as a caller in another language meets it: statuses and the error record
// instead of exceptions, handles the processor owns, strings it allocates, variants and DOM
// nodes across the boundary, and the caller's stream behind callbacks.
#include "runtime/narvo_c.h"

#include "LoopbackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace narvo {
namespace {

using test::CannedResponse;
using test::FaultResponse;
using test::LoopbackServer;
using test::RpcResponse;

CannedResponse Answer(int status, std::string body) {
  CannedResponse r;
  r.Status = status;
  r.Body = std::move(body);
  return r;
}

// Copies the calling thread's error record. Each thread has its own, as
// ErrorRecordBelongsToItsThread shows.
narvo_error LastError() {
  narvo_error e;
  narvo_last_error(&e);
  return e;
}

// Strings returned by the interface are allocated by it and go back through narvo_free. A null
// result reads as "".
std::string Take(char* s) {
  std::string r = s ? s : "";
  narvo_free(s);
  return r;
}

std::u16string TakeW(uint16_t* s, int32_t length) {
  // The length is in 16-bit units, so embedded zeros are kept rather than ending the string.
  std::u16string r(reinterpret_cast<const char16_t*>(s), static_cast<size_t>(length));
  narvo_free(s);
  return r;
}

// Constructors cannot use ASSERT_* in gtest, since it returns from a void function, so creation is
// checked with EXPECT_EQ.
struct TProcessor {
  narvo_processor* P = nullptr;
  explicit TProcessor(const std::string& url) {
    EXPECT_EQ(narvo_processor_create(url.c_str(), &P), NARVO_OK);
  }
  ~TProcessor() { narvo_processor_destroy(P); }
};

struct TVariant {
  narvo_variant* V = nullptr;
  TVariant() { EXPECT_EQ(narvo_variant_create(&V), NARVO_OK); }
  ~TVariant() { narvo_variant_destroy(V); }
};

// Starts an RPC call in the "urn:test" namespace, adds one integer input named "a", and sends it
// with end_method. The first status other than NARVO_OK is returned without going further, so a
// failed begin is never followed by an add.
int Call(narvo_processor* p, const char* method, int32_t a) {
  narvo_input* in = nullptr;
  int s = narvo_processor_begin_method(p, method, "urn:test");
  if (s == NARVO_OK) {
    s = narvo_processor_add_input_param(p, "a", &in);
  }
  if (s == NARVO_OK) {
    s = narvo_input_set_as_integer(in, a);
  }
  return s == NARVO_OK ? narvo_processor_end_method(p) : s;
}

TEST(CInterface, FaultKeepsKindMessageCodeAndDetail) {
  LoopbackServer server;
  // Queued answers are served in order: this fault to the first call, then the Add result to the
  // second.
  server.Queue(Answer(500, FaultResponse("SOAP-ENV:Server", "Division by zero",
                                         "<e><op>Divide</op><why>divisor is 0</why></e>")));
  server.Queue(Answer(200, RpcResponse("Add", "<Result>3</Result>")));
  TProcessor proc(server.Url());

  ASSERT_EQ(Call(proc.P, "Divide", 1), NARVO_E_SOAP_CALL);
  narvo_error e = LastError();
  EXPECT_EQ(e.kind, NARVO_E_SOAP_CALL);
  EXPECT_STREQ(e.message, "Division by zero");
  EXPECT_STREQ(e.class_name, "ESoapCallException");
  EXPECT_STREQ(e.fault_code, "SOAP-ENV:Server");
  // The detail's elements are flattened to their concatenated text: "Divide" followed by "divisor
  // is 0".
  EXPECT_STREQ(e.fault_detail, "Dividedivisor is 0");

  // The accessor keeps the fault; outputs cannot be read until a response without one.
  narvo_error_info* info = nullptr;
  ASSERT_EQ(narvo_processor_get_error_info(proc.P, &info), NARVO_OK);
  char* text = nullptr;
  ASSERT_EQ(narvo_error_info_get_fault_string(info, &text), NARVO_OK);
  EXPECT_EQ(Take(text), "Division by zero");
  narvo_output* out = nullptr;
  // With the last response a fault, there are no outputs to read, and the failure is a plain
  // exception.
  EXPECT_EQ(narvo_processor_get_result(proc.P, &out), NARVO_E_EXCEPTION);
  EXPECT_STREQ(LastError().message, "Output parameter not found");
  EXPECT_STREQ(LastError().fault_code, ""); // a new error replaces the whole record

  ASSERT_EQ(Call(proc.P, "Add", 2), NARVO_OK);
  ASSERT_EQ(narvo_processor_get_result(proc.P, &out), NARVO_OK);
  int32_t sum = 0;
  EXPECT_EQ(narvo_output_as_integer(out, &sum), NARVO_OK);
  EXPECT_EQ(sum, 3);
  narvo_output* again = nullptr;
  ASSERT_EQ(narvo_processor_get_result(proc.P, &again), NARVO_OK);
  // get_result returns the same output handle each time rather than a new one to release.
  EXPECT_EQ(again, out); // the processor's one reader, every time
}

TEST(CInterface, ErrorKinds) {
  LoopbackServer server;
  server.Respond(Answer(200, RpcResponse("Echo", "<Result>abc</Result>")));
  TProcessor proc(server.Url());

  // Beginning again drops the unfinished call and starts a clean one.
  ASSERT_EQ(narvo_processor_begin_method(proc.P, "Echo", ""), NARVO_OK);
  // The second begin is accepted without an end in between, and end_method then sends only the
  // clean call.
  EXPECT_EQ(narvo_processor_begin_method(proc.P, "Echo", ""), NARVO_OK);
  ASSERT_EQ(narvo_processor_end_method(proc.P), NARVO_OK);

  narvo_output* out = nullptr;
  ASSERT_EQ(narvo_processor_get_result(proc.P, &out), NARVO_OK);
  int32_t n = 0;
  // The result "abc" cannot become an integer, which is a conversion error, not a missing output.
  EXPECT_EQ(narvo_output_as_integer(out, &n), NARVO_E_CONVERT);
  EXPECT_EQ(narvo_processor_get_output_param(proc.P, "Nope", &out), NARVO_E_EXCEPTION);
  EXPECT_STREQ(LastError().message, "Output Parameter \"Nope\" not found");

  // The toolkit's error keeps its status code and source.
  TVariant one;
  const int32_t v = 1;
  // A four-byte raw value of type 3 is enough to pass as a connector property value.
  ASSERT_EQ(narvo_variant_set_raw(one.V, 3, &v, 4), NARVO_OK);
  EXPECT_EQ(narvo_processor_set_connector_property(proc.P, "NoSuchProperty", one.V), NARVO_E_OLE);
  // The status code from the toolkit's error passes through unchanged in error_code.
  EXPECT_EQ(static_cast<uint32_t>(LastError().error_code), 0x80020006u);
  EXPECT_STREQ(LastError().class_name, "EOleException");

  // A value that does not fit the kind.
  TVariant big;
  const double d = 1e20;
  ASSERT_EQ(narvo_variant_set_raw(big.V, 5, &d, 8), NARVO_OK);
  narvo_input* in = nullptr;
  ASSERT_EQ(narvo_processor_begin_method(proc.P, "Echo", ""), NARVO_OK);
  ASSERT_EQ(narvo_processor_add_input_param(proc.P, "a", &in), NARVO_OK);
  // 1e20 does not fit the integer kind, so the call reports an overflow rather than a conversion
  // error.
  EXPECT_EQ(narvo_input_set_as_variant_ex(in, big.V, 8 /* xsdInteger */), NARVO_E_VARIANT_OVERFLOW);
  EXPECT_EQ(narvo_input_set_as_date_time_ex(in, 0, 27), NARVO_E_CONVERT); // no such kind

  // Null handles are refused, not followed.
  EXPECT_EQ(narvo_processor_end_method(nullptr), NARVO_E_INVALID_ARGUMENT);
  EXPECT_EQ(narvo_processor_get_result(proc.P, nullptr), NARVO_E_INVALID_ARGUMENT);
  EXPECT_EQ(narvo_input_set_as_variant(in, nullptr), NARVO_E_INVALID_ARGUMENT);
}

TEST(CInterface, ErrorRecordBelongsToItsThread) {
  // No call has been made on this processor, so asking for a result fails at once and fills this
  // thread's record.
  TProcessor proc("http://127.0.0.1:1/");
  narvo_output* out = nullptr;
  ASSERT_EQ(narvo_processor_get_result(proc.P, &out), NARVO_E_EXCEPTION);
  // A fresh thread has an empty record of kind NARVO_OK, whatever another thread last stored.
  std::thread([] {
    narvo_error e = LastError();
    EXPECT_EQ(e.kind, NARVO_OK);
    EXPECT_STREQ(e.message, "");
  }).join();
  EXPECT_STREQ(LastError().message, "Output parameter not found");
}

TEST(CInterface, AsVariantGivesTheElementAsANode) {
  LoopbackServer server;
  server.Respond(Answer(
      200,
      RpcResponse("Get", "<Result kind=\"x\">a<b>c</b></Result><List><i>1</i><i>2</i></List>")));
  TProcessor proc(server.Url());
  ASSERT_EQ(Call(proc.P, "Get", 0), NARVO_OK);
  narvo_output* out = nullptr;
  ASSERT_EQ(narvo_processor_get_result(proc.P, &out), NARVO_OK);
  TVariant v;
  ASSERT_EQ(narvo_output_as_variant(out, v.V), NARVO_OK);
  EXPECT_EQ(narvo_variant_type(v.V), 9); // varDispatch

  narvo_node* node = nullptr;
  ASSERT_EQ(narvo_variant_get_node(v.V, &node), NARVO_OK);
  EXPECT_EQ(narvo_node_kind(node), NARVO_NODE_ELEMENT);
  uint16_t* w = nullptr;
  int32_t len = 0;
  ASSERT_EQ(narvo_node_name(node, &w, &len), NARVO_OK);
  EXPECT_EQ(TakeW(w, len), u"Result");
  ASSERT_EQ(narvo_node_text(node, &w, &len), NARVO_OK);
  EXPECT_EQ(TakeW(w, len), u"ac");
  int32_t found = 0;
  // The name is passed with its length of 4 units, and found reports whether the attribute exists.
  // It is 0 for a missing one, which is still NARVO_OK.
  ASSERT_EQ(narvo_node_get_attribute(node, reinterpret_cast<const uint16_t*>(u"kind"), 4, &found,
                                     &w, &len),
            NARVO_OK);
  ASSERT_EQ(found, 1);
  EXPECT_EQ(TakeW(w, len), u"x");
  ASSERT_EQ(narvo_node_get_attribute(node, reinterpret_cast<const uint16_t*>(u"none"), 4, &found,
                                     &w, &len),
            NARVO_OK);
  EXPECT_EQ(found, 0);
  // List calls on an element node fail with NARVO_E_OLE.
  EXPECT_EQ(narvo_node_list_length(node, &len), NARVO_E_OLE); // an element is no list

  // The node outlives the variant and the next call's response.
  narvo_variant_set_empty(v.V);
  ASSERT_EQ(Call(proc.P, "Get", 1), NARVO_OK);
  ASSERT_EQ(narvo_node_text(node, &w, &len), NARVO_OK);
  EXPECT_EQ(TakeW(w, len), u"ac");

  // A node goes back into a variant, and on to SetAsVariant's choice of kind.
  TVariant back;
  // The node goes back into a fresh variant, where narvo_soap_type_from_variant can pick a kind
  // for it.
  ASSERT_EQ(narvo_variant_set_node(back.V, node, 1), NARVO_OK);
  int32_t kind = -1;
  EXPECT_EQ(narvo_soap_type_from_variant(back.V, &kind), NARVO_OK);
  EXPECT_EQ(kind, 1); // xsdString: an element is not a node list
  narvo_node_release(node);

  // Child elements read as anyType come back as a node list.
  ASSERT_EQ(narvo_processor_get_output_param(proc.P, "List", &out), NARVO_OK);
  TVariant list;
  // With 0 as the middle argument, the List output's children come back as a node list rather than
  // a single element.
  ASSERT_EQ(narvo_output_internal_as_variant(out, 0, list.V), NARVO_OK);
  narvo_node* items = nullptr;
  ASSERT_EQ(narvo_variant_get_node(list.V, &items), NARVO_OK);
  EXPECT_EQ(narvo_node_kind(items), NARVO_NODE_LIST);
  ASSERT_EQ(narvo_node_list_length(items, &len), NARVO_OK);
  EXPECT_EQ(len, 2);
  narvo_node* second = nullptr;
  // Item indexes start at 0, so 1 is the second item, the one whose text is "2".
  ASSERT_EQ(narvo_node_list_item(items, 1, &second), NARVO_OK);
  ASSERT_EQ(narvo_node_text(second, &w, &len), NARVO_OK);
  EXPECT_EQ(TakeW(w, len), u"2");
  narvo_node_release(second);
  // Index 2 is past the two items. It gives NARVO_E_LIST and clears the output to null.
  EXPECT_EQ(narvo_node_list_item(items, 2, &second), NARVO_E_LIST);
  EXPECT_EQ(second, nullptr);
  narvo_node_release(items);
  // Releasing a null node is accepted.
  narvo_node_release(nullptr);
}

TEST(CInterface, VariantsRoundTrip) {
  struct Case {
    int32_t Type;
    std::vector<uint8_t> Raw;
  };
  // Each type code is paired with raw bytes of the size that type needs. Setting and then getting
  // must return the same code, size and bytes.
  for (const Case& c : std::vector<Case>{{2, {0xFE, 0xFF}},
                                         {3, {0x90, 0x1F, 0, 0}},
                                         {5, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
                                         {6, {0x10, 0x27, 0, 0, 0, 0, 0, 0}},
                                         {11, {0xFF, 0xFF}},
                                         {16, {0x80}},
                                         {20, {1, 2, 3, 4, 5, 6, 7, 0x80}},
                                         {21, {1, 2, 3, 4, 5, 6, 7, 0x80}}}) {
    SCOPED_TRACE(c.Type);
    TVariant v;
    ASSERT_EQ(narvo_variant_set_raw(v.V, c.Type, c.Raw.data(), static_cast<int32_t>(c.Raw.size())),
              NARVO_OK);
    EXPECT_EQ(narvo_variant_type(v.V), c.Type);
    uint8_t raw[8] = {};
    int32_t size = 0;
    ASSERT_EQ(narvo_variant_get_raw(v.V, raw, &size), NARVO_OK);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + size), c.Raw);
  }
  TVariant bad;
  const int32_t x = 0;
  EXPECT_EQ(narvo_variant_set_raw(bad.V, 8, &x, 4), NARVO_E_VARIANT); // a string has no raw form
  // A type whose raw form is 4 bytes refuses 2.
  EXPECT_EQ(narvo_variant_set_raw(bad.V, 3, &x, 2), NARVO_E_VARIANT); // wrong size

  // Strings: 16-bit ones keep embedded zeros and surrogate pairs; 8-bit ones are UTF-8.
  const std::u16string text(u"a\0\U0001F600z", 5);
  TVariant s;
  ASSERT_EQ(narvo_variant_set_wide_string(s.V, reinterpret_cast<const uint16_t*>(text.data()),
                                          static_cast<int32_t>(text.size())),
            NARVO_OK);
  uint16_t* w = nullptr;
  int32_t len = 0;
  ASSERT_EQ(narvo_variant_get_wide_string(s.V, &w, &len), NARVO_OK);
  EXPECT_EQ(TakeW(w, len), text);
  // The literal is split so that 'e' is not read as another hex digit of the \x9F escape.
  ASSERT_EQ(narvo_variant_set_string(s.V, "Gr\xC3\xBC\xC3\x9F"
                                          "e"),
            NARVO_OK);
  EXPECT_EQ(narvo_variant_type(s.V), 256);
  // The UTF-8 string is read back as 16-bit text, decoded to the same characters.
  ASSERT_EQ(narvo_variant_get_wide_string(s.V, &w, &len), NARVO_OK);
  EXPECT_EQ(TakeW(w, len), u"Grüße");

  // Arrays keep their element type, bounds and items; byte arrays their bytes.
  TVariant a, b, arr;
  const int32_t i1 = 7, i2 = -9;
  narvo_variant_set_raw(a.V, 3, &i1, 4);
  narvo_variant_set_raw(b.V, 3, &i2, 4);
  const narvo_variant* items[] = {a.V, b.V};
  // Element type 3, lower bound 1, two items copied from the variants a and b.
  ASSERT_EQ(narvo_variant_set_array(arr.V, 3, 1, items, 2), NARVO_OK);
  // The array's type code carries its element type 3 in the low bits.
  EXPECT_EQ(narvo_variant_type(arr.V), 0x2003);
  int32_t kind = -1;
  ASSERT_EQ(narvo_soap_type_from_variant(arr.V, &kind), NARVO_OK);
  EXPECT_EQ(kind, 23); // xsdArrayOfInt
  int32_t elementType = 0, low = 0, count = 0;
  ASSERT_EQ(narvo_variant_get_array_info(arr.V, &elementType, &low, &count), NARVO_OK);
  EXPECT_EQ(elementType, 3);
  EXPECT_EQ(low, 1);
  EXPECT_EQ(count, 2);
  TVariant item;
  // The index is a position counted from 0, not from the lower bound 1. So 1 gives the second
  // item, -9, and 2 is past the end.
  ASSERT_EQ(narvo_variant_get_array_item(arr.V, 1, item.V), NARVO_OK);
  uint8_t raw[8] = {};
  int32_t size = 0;
  ASSERT_EQ(narvo_variant_get_raw(item.V, raw, &size), NARVO_OK);
  int32_t got = 0;
  std::memcpy(&got, raw, 4);
  EXPECT_EQ(got, -9);
  EXPECT_EQ(narvo_variant_get_array_item(arr.V, 2, item.V), NARVO_E_VARIANT);
  // The item is a plain integer, so asking it for array details is a type-cast error.
  EXPECT_EQ(narvo_variant_get_array_info(item.V, &elementType, &low, &count),
            NARVO_E_VARIANT_TYPE_CAST);

  const uint8_t bytes[] = {0, 1, 0xFF};
  ASSERT_EQ(narvo_variant_set_bytes(arr.V, bytes, 3, 0), NARVO_OK);
  ASSERT_EQ(narvo_soap_type_from_variant(arr.V, &kind), NARVO_OK);
  EXPECT_EQ(kind, 25); // xsdBase64Binary
  const uint8_t* back = nullptr;
  // The byte pointer is only read here and not handed to narvo_free.
  ASSERT_EQ(narvo_variant_get_bytes(arr.V, &back, &count), NARVO_OK);
  EXPECT_EQ(std::vector<uint8_t>(back, back + count), std::vector<uint8_t>(bytes, bytes + 3));
}

// A caller's stream: a byte buffer behind the three callbacks, which can be told to fail.
struct TBuffer {
  // Data is the stream's content and Pos the cursor that read, write and seek move. Fail makes
  // read and write return -1. The context is this, so a TBuffer must stay in place while its
  // stream is in use.
  std::vector<uint8_t> Data;
  int64_t Pos = 0;
  bool Fail = false;
  narvo_stream Stream() {
    narvo_stream s;
    s.context = this;
    s.read = [](void* c, void* buf, int64_t n) -> int64_t {
      auto* b = static_cast<TBuffer*>(c);
      if (b->Fail) {
        return -1;
      }
      // Copies at most what is left after Pos, so a read at the end returns 0.
      const int64_t k = std::min<int64_t>(n, static_cast<int64_t>(b->Data.size()) - b->Pos);
      std::memcpy(buf, b->Data.data() + b->Pos, static_cast<size_t>(k));
      b->Pos += k;
      return k;
    };
    s.write = [](void* c, const void* buf, int64_t n) -> int64_t {
      auto* b = static_cast<TBuffer*>(c);
      if (b->Fail) {
        return -1;
      }
      const auto* p = static_cast<const uint8_t*>(buf);
      // Everything after the cursor is dropped before appending. For example, with 10 bytes and
      // Pos 4, a 2-byte write leaves 6 bytes.
      b->Data.resize(static_cast<size_t>(b->Pos));
      b->Data.insert(b->Data.end(), p, p + n);
      b->Pos += n;
      return n;
    };
    s.seek = [](void* c, int64_t offset, int32_t origin) -> int64_t {
      auto* b = static_cast<TBuffer*>(c);
      // Origin 0 counts from the start, 1 from the cursor, and anything else from the end. A
      // target before the start returns -1 and leaves Pos as it was.
      const int64_t base = origin == 0   ? 0
                           : origin == 1 ? b->Pos
                                         : static_cast<int64_t>(b->Data.size());
      if (base + offset < 0) {
        return -1;
      }
      return b->Pos = base + offset;
    };
    return s;
  }
};

TEST(CInterface, PropertyStreamThroughCallbacks) {
  narvo_soap_object* a = nullptr;
  narvo_soap_object* b = nullptr;
  // Two objects: a writes its properties into the stream and b reads them back.
  ASSERT_EQ(narvo_soap_object_create("http://127.0.0.1:1/", &a), NARVO_OK);
  ASSERT_EQ(narvo_soap_object_create("http://127.0.0.1:1/", &b), NARVO_OK);
  TVariant port;
  const int32_t p = 8080;
  narvo_variant_set_raw(port.V, 3, &p, 4);
  ASSERT_EQ(narvo_soap_object_set_prop_value(a, "ProxyPort", port.V), NARVO_OK);

  TBuffer buffer;
  const narvo_stream s = buffer.Stream();
  ASSERT_EQ(narvo_soap_object_write_properties(a, &s), NARVO_OK);
  const std::vector<uint8_t> expected = {9, 0, 0, 0, 'P',  'r',  'o', 'x', 'y', 'P', 'o', 'r', 't',
                                         3, 0, 0, 0, 0x90, 0x1F, 0,   0,   0,   0,   0,   0};
  // "UseProxy" may be saved too, depending on the connector's default; the ProxyPort entry and
  // the terminator must be there.
  ASSERT_GE(buffer.Data.size(), expected.size());
  // The search uses the expected entry without its last four bytes. The data's own last four bytes
  // must all be zero.
  EXPECT_TRUE(std::search(buffer.Data.begin(), buffer.Data.end(), expected.begin(),
                          expected.end() - 4) != buffer.Data.end());
  EXPECT_EQ(std::vector<uint8_t>(buffer.Data.end() - 4, buffer.Data.end()),
            std::vector<uint8_t>(4, 0));

  buffer.Pos = 0;
  ASSERT_EQ(narvo_soap_object_read_properties(b, &s), NARVO_OK);
  // Reading consumes the stream exactly up to its end.
  EXPECT_EQ(buffer.Pos, static_cast<int64_t>(buffer.Data.size())); // read up to the terminator
  TVariant got;
  ASSERT_EQ(narvo_soap_object_get_prop_value(b, "ProxyPort", got.V), NARVO_OK);
  uint8_t raw[8] = {};
  int32_t size = 0;
  ASSERT_EQ(narvo_variant_get_raw(got.V, raw, &size), NARVO_OK);
  // The port read back on b is the 8080 set on a.
  EXPECT_EQ(raw[0] | raw[1] << 8, 8080);

  // A stream that fails, or ends early, gives the stream errors.
  buffer.Pos = 0;
  buffer.Fail = true;
  // A failing read callback gives NARVO_E_READ, a failing write callback NARVO_E_STREAM.
  EXPECT_EQ(narvo_soap_object_read_properties(b, &s), NARVO_E_READ);
  EXPECT_EQ(narvo_soap_object_write_properties(a, &s), NARVO_E_STREAM);
  buffer.Fail = false;
  buffer.Data.resize(10);
  buffer.Pos = 0;
  // Only 10 bytes remain, so the stream ends inside the first entry, which is also NARVO_E_READ.
  EXPECT_EQ(narvo_soap_object_read_properties(b, &s), NARVO_E_READ);
  narvo_stream noSeek = s;
  noSeek.seek = nullptr;
  buffer.Pos = 0;
  // Without a seek callback, reading is refused with NARVO_E_STREAM even though the data is
  // intact.
  EXPECT_EQ(narvo_soap_object_read_properties(b, &noSeek), NARVO_E_STREAM);

  narvo_processor* borrowed = nullptr;
  // The processor comes from the object and is not destroyed on its own here; the object is
  // destroyed instead.
  ASSERT_EQ(narvo_soap_object_call_processor(a, &borrowed), NARVO_OK);
  char* url = nullptr;
  ASSERT_EQ(narvo_processor_get_end_point_url(borrowed, &url), NARVO_OK);
  EXPECT_EQ(Take(url), "http://127.0.0.1:1/");
  narvo_soap_object_destroy(a);
  narvo_soap_object_destroy(b);
  // Destroying a null object is accepted.
  narvo_soap_object_destroy(nullptr);
}

// --- Call options, element trees and value text ----------------------------------------------

struct TElement {
  // Owns one element handle and destroys it at scope end. It is created with EXPECT_EQ for the
  // same reason as TProcessor.
  narvo_element* E = nullptr;
  TElement(const char* name, const char* ns) {
    EXPECT_EQ(narvo_element_create(name, ns, &E), NARVO_OK);
  }
  ~TElement() { narvo_element_destroy(E); }
};

std::string ElementText(const narvo_element* e) {
  char* s = nullptr;
  EXPECT_EQ(narvo_element_get_text(e, &s), NARVO_OK);
  return Take(s);
}

// A document/literal wrapped call with a nested value: the request is shaped by the options,
// and the outputs come back as trees, the repeated one element by element.
TEST(CInterface, DocumentLiteralCallWithElementTrees) {
  // The wrapped call puts both inputs inside one Echo element in urn:t. In the expected request,
  // the array items named x and y go out under the parameter name n, and the text "A & B" is
  // escaped.
  LoopbackServer server;
  server.Queue(Answer(
      200, "<?xml version=\"1.0\"?><soap:Envelope "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
           "<t:EchoResponse xmlns:t=\"urn:t\"><t:person><t:name>Ada</t:name><t:age>36</t:age>"
           "</t:person><t:n>1</t:n><t:n>2</t:n></t:EchoResponse></soap:Body></soap:Envelope>"));
  TProcessor proc(server.Url());
  const narvo_call_options options{"urn:t", NARVO_STYLE_DOCUMENT, NARVO_USE_LITERAL, 1, 0};
  ASSERT_EQ(narvo_processor_begin_method_ex(proc.P, "Echo", "urn:t/Echo", &options), NARVO_OK);

  TElement person("person", "urn:t");
  TElement name("name", "urn:t");
  ASSERT_EQ(narvo_element_set_text(name.E, "A & B"), NARVO_OK);
  ASSERT_EQ(narvo_element_append_child(person.E, name.E), NARVO_OK);
  // append_child stored a copy, so this later change does not reach the request.
  ASSERT_EQ(narvo_element_set_text(name.E, "changed after"), NARVO_OK); // the copy stays
  narvo_input* in = nullptr;
  ASSERT_EQ(narvo_processor_add_input_param(proc.P, "person", &in), NARVO_OK);
  ASSERT_EQ(narvo_input_set_as_element(in, person.E), NARVO_OK);
  TElement one("x", ""), two("y", "");
  narvo_element_set_text(one.E, "1");
  narvo_element_set_text(two.E, "2");
  const narvo_element* items[] = {one.E, two.E};
  ASSERT_EQ(narvo_processor_add_input_param(proc.P, "n", &in), NARVO_OK);
  ASSERT_EQ(narvo_input_set_as_array(in, items, 2, "xsd:int"), NARVO_OK);
  ASSERT_EQ(narvo_processor_end_method(proc.P), NARVO_OK);

  const std::string body = server.LastRequest().Body;
  EXPECT_NE(
      body.find(
          "<ns1:Echo xmlns:ns1=\"urn:t\"><ns1:person><ns1:name>A &amp; B</ns1:name></ns1:person>"
          "<ns1:n>1</ns1:n><ns1:n>2</ns1:n></ns1:Echo>"),
      std::string::npos)
      << body;
  // Literal use writes no xsi:type attributes.
  EXPECT_EQ(body.find("xsi:type"), std::string::npos) << body;
  EXPECT_NE(server.LastRequest().Header("SOAPAction").find("urn:t/Echo"), std::string::npos);

  narvo_element* list = nullptr;
  // The repeated n elements come back as the children of one container, which the caller destroys.
  ASSERT_EQ(narvo_processor_get_output_elements(proc.P, "n", &list), NARVO_OK);
  int32_t count = -1;
  ASSERT_EQ(narvo_element_child_count(list, &count), NARVO_OK);
  ASSERT_EQ(count, 2);
  const narvo_element* second = nullptr;
  ASSERT_EQ(narvo_element_child(list, 1, &second), NARVO_OK);
  EXPECT_EQ(ElementText(second), "2");
  char* ns = nullptr;
  ASSERT_EQ(narvo_element_get_namespace(second, &ns), NARVO_OK);
  EXPECT_EQ(Take(ns), "urn:t");
  narvo_element_destroy(list);

  narvo_output* out = nullptr;
  ASSERT_EQ(narvo_processor_get_output_param(proc.P, "person", &out), NARVO_OK);
  narvo_element* got = nullptr;
  ASSERT_EQ(narvo_output_as_element(out, &got), NARVO_OK);
  ASSERT_EQ(narvo_element_child_count(got, &count), NARVO_OK);
  ASSERT_EQ(count, 2);
  const narvo_element* age = nullptr;
  ASSERT_EQ(narvo_element_child(got, 1, &age), NARVO_OK);
  EXPECT_EQ(ElementText(age), "36");
  char* xml = nullptr;
  ASSERT_EQ(narvo_element_xml(got, &xml), NARVO_OK);
  EXPECT_NE(Take(xml).find(">Ada<"), std::string::npos);
  narvo_element_destroy(got);

  // A name with no matching outputs gives an empty container with NARVO_OK, not an error.
  ASSERT_EQ(narvo_processor_get_output_elements(proc.P, "missing", &list), NARVO_OK);
  ASSERT_EQ(narvo_element_child_count(list, &count), NARVO_OK);
  EXPECT_EQ(count, 0);
  narvo_element_destroy(list);
}

// Every new function refuses what it cannot take with a status and the error record, and leaves
// its outputs cleared.
TEST(CInterface, OptionsElementsAndTextRefuseWhatTheyCannotTake) {
  // child and made start as non-null dummies. The checks at the end prove that failures clear
  // outputs to null. Each case checks the returned status, the record's kind, and that its message
  // contains the given part.
  TProcessor proc("http://127.0.0.1:1/");
  TElement e("e", "");
  const narvo_element* child = reinterpret_cast<const narvo_element*>(1);
  narvo_element* made = reinterpret_cast<narvo_element*>(1);
  char* text = nullptr;
  int64_t i64 = 0;
  double d = 0;
  int32_t i32 = 0;
  narvo_call_options badStyle{"urn:t", 2, NARVO_USE_LITERAL, 0, 0};
  narvo_call_options badUse{"urn:t", NARVO_STYLE_RPC, -1, 0, 0};
  struct TCase {
    const char* What;
    std::function<int()> Call;
    int Status;
    const char* Message; // a part of the message
  };
  const std::vector<TCase> cases = {
      {"no processor", [&] { return narvo_processor_begin_method_ex(nullptr, "m", "", nullptr); },
       NARVO_E_INVALID_ARGUMENT, "p && options"},
      {"no options", [&] { return narvo_processor_begin_method_ex(proc.P, "m", "", nullptr); },
       NARVO_E_INVALID_ARGUMENT, "options"},
      {"style outside", [&] { return narvo_processor_begin_method_ex(proc.P, "m", "", &badStyle); },
       NARVO_E_INVALID_ARGUMENT, "style"},
      {"use outside", [&] { return narvo_processor_begin_method_ex(proc.P, "m", "", &badUse); },
       NARVO_E_INVALID_ARGUMENT, "use"},
      {"no input", [&] { return narvo_input_set_as_element(nullptr, e.E); },
       NARVO_E_INVALID_ARGUMENT, "in && value"},
      {"array with a null item",
       [&] {
         // items[1] is null, which is refused for the whole array.
         const narvo_element* items[] = {e.E, nullptr};
         narvo_input* in = nullptr;
         narvo_processor_add_input_param(proc.P, "a", &in);
         return narvo_input_set_as_array(in, items, 2, "");
       },
       NARVO_E_INVALID_ARGUMENT, "items[i]"},
      {"negative count", [&] { return narvo_input_set_as_array(nullptr, nullptr, -1, ""); },
       NARVO_E_INVALID_ARGUMENT, "count"},
      {"no output", [&] { return narvo_output_as_element(nullptr, &made); },
       NARVO_E_INVALID_ARGUMENT, "o && out"},
      {"no call answered", [&] { return narvo_processor_get_response_element(proc.P, &made); },
       NARVO_E_EXCEPTION, ""},
      {"no element", [&] { return narvo_element_set_text(nullptr, "x"); }, NARVO_E_INVALID_ARGUMENT,
       "e"},
      {"self as child", [&] { return narvo_element_append_child(e.E, e.E); },
       NARVO_E_INVALID_ARGUMENT, "El(e) != El(child)"},
      {"child outside", [&] { return narvo_element_child(e.E, 0, &child); }, NARVO_E_LIST,
       "List index out of bounds (0)"},
      {"negative child", [&] { return narvo_element_child(e.E, -1, &child); }, NARVO_E_LIST,
       "(-1)"},
      {"not an integer", [&] { return narvo_text_to_int64("12x", &i64); }, NARVO_E_CONVERT, "12x"},
      {"integer too large", [&] { return narvo_text_to_int64("9223372036854775808", &i64); },
       NARVO_E_CONVERT, ""},
      {"not a number", [&] { return narvo_text_to_double("1,5", &d); }, NARVO_E_CONVERT, ""},
      {"not a Boolean", [&] { return narvo_text_to_boolean("yes", &i32); }, NARVO_E_CONVERT, ""},
      {"no text", [&] { return narvo_text_to_boolean(nullptr, &i32); }, NARVO_E_INVALID_ARGUMENT,
       "text && out"},
      {"currency beyond its range", [&] { return narvo_text_to_currency("922337203685478", &i64); },
       NARVO_E_CONVERT, ""},
      {"date kind that is none", [&] { return narvo_text_from_date_time(1.0, 1, &text); },
       NARVO_E_CONVERT, ""},
      {"data kind outside", [&] { return narvo_text_to_date_time("2001-01-01", 99, &d); },
       NARVO_E_CONVERT, "99"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(c.Call(), c.Status);
    const narvo_error err = LastError();
    EXPECT_EQ(err.kind, c.Status);
    EXPECT_NE(std::string(err.message).find(c.Message), std::string::npos) << err.message;
  }
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(made, nullptr);
  // The library's version matches the header the test was built with.
  EXPECT_EQ(narvo_c_version(), NARVO_C_VERSION);
}

// Trees stay within the depth the runtime writes and reads: a chain grows to the limit and
// refuses the level beyond it, unchanged.
TEST(CInterface, ElementTreesStopAtTheDepthLimit) {
  // The leaf plus 255 parents makes a chain 256 levels deep. Each parent keeps a copy of the
  // chain, so the previous chain can be destroyed right after appending.
  narvo_element* chain = nullptr;
  ASSERT_EQ(narvo_element_create("leaf", "", &chain), NARVO_OK);
  for (int level = 1; level < 256; ++level) {
    narvo_element* parent = nullptr;
    ASSERT_EQ(narvo_element_create("n", "", &parent), NARVO_OK);
    ASSERT_EQ(narvo_element_append_child(parent, chain), NARVO_OK) << level;
    narvo_element_destroy(chain);
    chain = parent;
  }
  narvo_element* top = nullptr;
  ASSERT_EQ(narvo_element_create("top", "", &top), NARVO_OK);
  // Under top the chain would reach 257 levels. It is refused, and top is left with no children.
  EXPECT_EQ(narvo_element_append_child(top, chain), NARVO_E_OLE);
  EXPECT_NE(std::string(LastError().message).find("256 levels"), std::string::npos);
  int32_t count = -1;
  EXPECT_EQ(narvo_element_child_count(top, &count), NARVO_OK);
  EXPECT_EQ(count, 0);
  narvo_element_destroy(top);
  narvo_element_destroy(chain);
}

// Values as element text, the same under every locale, and back.
TEST(CInterface, ValueTextBothWays) {
  // Runs one narvo_text_from_* call, checks it succeeded, and returns the text it allocated.
  const auto text = [](const std::function<int(char**)>& write) {
    char* s = nullptr;
    EXPECT_EQ(write(&s), NARVO_OK);
    return Take(s);
  };
  EXPECT_EQ(text([](char** s) { return narvo_text_from_int64(INT64_MIN, s); }),
            "-9223372036854775808");
  // Enough digits are written to show the binary value of 0.1, not the rounded "0.1".
  EXPECT_EQ(text([](char** s) { return narvo_text_from_double(0.1, s); }), "0.100000000000000006");
  // Currency is an integer count of ten-thousandths, so 125000 is written as 12.5.
  EXPECT_EQ(text([](char** s) { return narvo_text_from_currency(125000, s); }), "12.5");
  EXPECT_EQ(text([](char** s) { return narvo_text_from_date_time(36892.5, 16, s); }),
            "2001-01-01T12:00:00");
  int64_t i = 0;
  // Surrounding spaces are accepted around an integer.
  EXPECT_EQ(narvo_text_to_int64(" 42 ", &i), NARVO_OK);
  EXPECT_EQ(i, 42);
  // 0.00015 is 1.5 ten-thousandths, stored rounded to 2.
  EXPECT_EQ(narvo_text_to_currency("0.00015", &i), NARVO_OK);
  EXPECT_EQ(i, 2);
  double d = 0;
  // "-INF" is read as negative infinity.
  EXPECT_EQ(narvo_text_to_double("-INF", &d), NARVO_OK);
  EXPECT_TRUE(std::isinf(d) && d < 0);
  EXPECT_EQ(narvo_text_to_date_time("2001-01-01", 14, &d), NARVO_OK);
  EXPECT_EQ(d, 36892.0);
  int32_t b = 0;
  // Upper-case "TRUE" is accepted. The refusal case above shows "yes" is not.
  EXPECT_EQ(narvo_text_to_boolean("TRUE", &b), NARVO_OK);
  EXPECT_EQ(b, 1);
}

// --- Version 3: SOAP 1.2, headers, credentials, addressing ------------------------------------

const char* const kSoap12 = "http://www.w3.org/2003/05/soap-envelope";

CannedResponse Soap12Answer(const std::string& header, const std::string& body) {
  CannedResponse r;
  r.ContentType = "application/soap+xml; charset=utf-8";
  // The Header element is left out altogether when header is empty.
  r.Body = std::string("<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"") + kSoap12 + "\">" +
           (header.empty() ? "" : "<env:Header>" + header + "</env:Header>") + "<env:Body>" + body +
           "</env:Body></env:Envelope>";
  return r;
}

narvo_call_options2 Options12(const char* action) {
  // Zero-initialised, with struct_size covering the whole struct, so every field from every
  // version is read.
  narvo_call_options2 o{};
  o.struct_size = sizeof o;
  o.namespace_uri = "urn:dev";
  o.style = NARVO_STYLE_DOCUMENT;
  o.use = NARVO_USE_LITERAL;
  o.qualified_parameters = 1;
  o.soap_version = NARVO_SOAP_12;
  o.action = action;
  return o;
}

// The value of the first element of that local name in the XML, "" when there is none.
std::string ElementValue(const std::string& xml, const std::string& local) {
  // Takes the first occurrence of the name preceded by '<' or a prefix colon and followed by '>'
  // or a space, so it is a whole tag name rather than part of text or a longer name. The value is
  // the text from that tag's '>' to the next '<'. For example,
  // "<wsa:Action>urn:dev/Reboot</wsa:Action>" gives "urn:dev/Reboot".
  for (size_t at = xml.find(local); at != std::string::npos; at = xml.find(local, at + 1)) {
    const char before = at > 0 ? xml[at - 1] : ' ';
    const size_t gt = xml.find('>', at);
    const char after = at + local.size() < xml.size() ? xml[at + local.size()] : ' ';
    if ((before == '<' || before == ':') && (after == '>' || after == ' ') &&
        gt != std::string::npos && xml[at - 2] != '/') {
      const size_t lt = xml.find('<', gt);
      return xml.substr(gt + 1, lt - gt - 1);
    }
  }
  return "";
}

// One SOAP 1.2 call with everything a device asks for: a header entry of the caller's, a
// UsernameToken, WS-Addressing with the options' action; and the answer's headers read back,
// RelatesTo matching the MessageID the request went out with.
TEST(CInterface, Soap12CallWithHeadersCredentialsAndAddressing) {
  // The handler echoes the request's MessageID into RelatesTo, so get_relates_to can be compared
  // with get_last_message_id.
  LoopbackServer server;
  server.SetHandler([](const test::RecordedRequest& q) {
    const std::string id = ElementValue(q.Body, "MessageID");
    return Soap12Answer("<s:Session xmlns:s=\"urn:s\">42</s:Session>"
                        "<wsa:RelatesTo xmlns:wsa=\"http://www.w3.org/2005/08/addressing\">" +
                            id + "</wsa:RelatesTo>",
                        "<d:RebootResponse xmlns:d=\"urn:dev\"><d:Message>ok</d:Message>"
                        "</d:RebootResponse>");
  });
  TProcessor proc(server.Url());
  TElement session("Session", "urn:s");
  ASSERT_EQ(narvo_element_set_text(session.E, "abc"), NARVO_OK);
  // The 1 and "urn:next" show up in the request as mustUnderstand="true" and that URI.
  ASSERT_EQ(narvo_processor_add_request_header(proc.P, session.E, 1, "urn:next"), NARVO_OK);
  ASSERT_EQ(narvo_element_set_text(session.E, "changed after"), NARVO_OK); // the copy stays
  ASSERT_EQ(narvo_processor_set_credentials(proc.P, "admin", "s3cret!", NARVO_PASSWORD_TEXT),
            NARVO_OK);
  ASSERT_EQ(narvo_processor_set_security_timestamp(proc.P, 60), NARVO_OK);
  ASSERT_EQ(narvo_processor_set_addressing(proc.P, NARVO_WSA_W3C2005), NARVO_OK);
  const narvo_call_options2 o = Options12("urn:dev/Reboot");
  ASSERT_EQ(narvo_processor_begin_method_ex2(proc.P, "Reboot", "urn:dev/RebootAction", &o),
            NARVO_OK);
  ASSERT_EQ(narvo_processor_end_method(proc.P), NARVO_OK);

  const test::RecordedRequest q = server.LastRequest();
  EXPECT_NE(q.Header("Content-Type").find("application/soap+xml"), std::string::npos);
  // For SOAP 1.2, the action given to begin_method_ex2 travels in the Content-Type. The options'
  // own action becomes the addressing Action element.
  EXPECT_NE(q.Header("Content-Type").find("urn:dev/RebootAction"), std::string::npos);
  EXPECT_NE(q.Body.find(kSoap12), std::string::npos) << q.Body;
  EXPECT_EQ(q.Body.find("http://schemas.xmlsoap.org/soap/envelope/"), std::string::npos);
  EXPECT_NE(q.Body.find(">abc</"), std::string::npos) << q.Body;
  EXPECT_EQ(q.Body.find("changed after"), std::string::npos);
  EXPECT_NE(q.Body.find("mustUnderstand=\"true\""), std::string::npos) << q.Body;
  EXPECT_NE(q.Body.find("urn:next"), std::string::npos) << q.Body;
  EXPECT_EQ(ElementValue(q.Body, "Username"), "admin") << q.Body;
  EXPECT_EQ(ElementValue(q.Body, "Password"), "s3cret!") << q.Body;
  EXPECT_NE(q.Body.find("Timestamp"), std::string::npos) << q.Body;
  EXPECT_EQ(ElementValue(q.Body, "Action"), "urn:dev/Reboot") << q.Body;

  char* id = nullptr;
  ASSERT_EQ(narvo_processor_get_last_message_id(proc.P, &id), NARVO_OK);
  const std::string messageId = Take(id);
  EXPECT_EQ(messageId.rfind("urn:uuid:", 0), 0u) << messageId;
  char* relatesTo = nullptr;
  ASSERT_EQ(narvo_processor_get_relates_to(proc.P, &relatesTo), NARVO_OK);
  EXPECT_EQ(Take(relatesTo), messageId);

  narvo_element* h = nullptr;
  // Headers are looked up by "{namespace}local" name. One that is not present gives NARVO_OK and a
  // null element, as h preset to a dummy shows.
  ASSERT_EQ(narvo_processor_get_response_header(proc.P, "{urn:s}Session", &h), NARVO_OK);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ElementText(h), "42");
  narvo_element_destroy(h);
  h = reinterpret_cast<narvo_element*>(1);
  ASSERT_EQ(narvo_processor_get_response_header(proc.P, "{urn:other}Session", &h), NARVO_OK);
  EXPECT_EQ(h, nullptr);
  narvo_element* all = nullptr;
  ASSERT_EQ(narvo_processor_get_response_headers(proc.P, &all), NARVO_OK);
  int32_t count = 0;
  ASSERT_EQ(narvo_element_child_count(all, &count), NARVO_OK);
  // Both answer headers, Session and RelatesTo, are in the container.
  EXPECT_EQ(count, 2);
  narvo_element_destroy(all);

  // Cleared, nothing of them goes out with the next call.
  ASSERT_EQ(narvo_processor_clear_request_headers(proc.P), NARVO_OK);
  ASSERT_EQ(narvo_processor_clear_credentials(proc.P), NARVO_OK);
  ASSERT_EQ(narvo_processor_set_addressing(proc.P, NARVO_WSA_NONE), NARVO_OK);
  ASSERT_EQ(narvo_processor_begin_method_ex2(proc.P, "Reboot", "urn:dev/RebootAction", &o),
            NARVO_OK);
  ASSERT_EQ(narvo_processor_end_method(proc.P), NARVO_OK);
  const std::string plain = server.LastRequest().Body;
  // Any of these texts in the next request would show that a header, the credentials or the
  // addressing survived clearing.
  for (const char* gone : {"Session", "Security", "s3cret", "MessageID"}) {
    EXPECT_EQ(plain.find(gone), std::string::npos) << gone << "\n" << plain;
  }
}

// The sized options: a caller built against a header that ends the struct before the version-3
// fields gets a SOAP 1.1 call, whatever lies in memory after its struct; a size that does not
// even cover the version-2 fields begins nothing.
TEST(CInterface, SizedOptionsReadNothingBeyondTheCallersStruct) {
  // struct_size ends right before soap_version, so version 77 and the fields after it are ignored.
  // The call goes out as SOAP 1.1 with its action in the SOAPAction header.
  LoopbackServer server;
  server.Respond(Answer(200, RpcResponse("Echo", "<Result>1</Result>")));
  TProcessor proc(server.Url());
  narvo_call_options2 o = Options12("urn:a");
  o.style = NARVO_STYLE_RPC;
  o.use = NARVO_USE_ENCODED;
  o.struct_size = offsetof(narvo_call_options2, soap_version);
  o.soap_version = 77; // beyond the caller's struct: never read
  ASSERT_EQ(narvo_processor_begin_method_ex2(proc.P, "Echo", "urn:t#Echo", &o), NARVO_OK);
  ASSERT_EQ(narvo_processor_end_method(proc.P), NARVO_OK);
  EXPECT_NE(server.LastRequest().Body.find("http://schemas.xmlsoap.org/soap/envelope/"),
            std::string::npos);
  EXPECT_NE(server.LastRequest().Header("SOAPAction").find("urn:t#Echo"), std::string::npos);

  // A size ending before bare does not cover the version-2 fields, so nothing begins.
  o.struct_size = offsetof(narvo_call_options2, bare);
  EXPECT_EQ(narvo_processor_begin_method_ex2(proc.P, "Echo", "", &o), NARVO_E_INVALID_ARGUMENT);
  o = Options12("");
  // A soap_version outside the known values is refused, with a message naming the field.
  o.soap_version = 2;
  EXPECT_EQ(narvo_processor_begin_method_ex2(proc.P, "Echo", "", &o), NARVO_E_INVALID_ARGUMENT);
  EXPECT_NE(std::string(LastError().message).find("soap_version"), std::string::npos);
  EXPECT_EQ(narvo_c_version(), 3);
}

// A SOAP 1.2 fault: its code, subcodes, node, role and detail elements through the fault
// accessor; a UsernameToken's password reaches no error text, whatever fails.
TEST(CInterface, Soap12FaultPartsAndNoPasswordInErrors) {
  // Two nested subcodes, a node, a role and two detail elements, sent with status 400.
  const std::string fault =
      "<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode>"
      "<env:Value xmlns:ter=\"urn:ter\">ter:InvalidArgVal</env:Value><env:Subcode>"
      "<env:Value xmlns:ter=\"urn:ter\">ter:NotAuthorized</env:Value></env:Subcode></env:Subcode>"
      "</env:Code><env:Reason><env:Text xml:lang=\"en\">Sender not authorized</env:Text>"
      "</env:Reason><env:Node>http://device/node</env:Node><env:Role>urn:role</env:Role>"
      "<env:Detail><d:Denied xmlns:d=\"urn:dev\"><d:Who>admin</d:Who></d:Denied>"
      "<d:Hint xmlns:d=\"urn:dev\">retry</d:Hint></env:Detail></env:Fault>";
  LoopbackServer server;
  CannedResponse answer = Soap12Answer("", fault);
  answer.Status = 400;
  server.Respond(answer);
  TProcessor proc(server.Url());
  const char* const password = "pa55-Word-never-shown";
  ASSERT_EQ(narvo_processor_set_credentials(proc.P, "admin", password, NARVO_PASSWORD_DIGEST),
            NARVO_OK);
  const narvo_call_options2 o = Options12("");
  ASSERT_EQ(narvo_processor_begin_method_ex2(proc.P, "Reboot", "urn:dev/Reboot", &o), NARVO_OK);
  ASSERT_EQ(narvo_processor_end_method(proc.P), NARVO_E_SOAP_CALL);
  const narvo_error e = LastError();
  EXPECT_STREQ(e.message, "Sender not authorized");
  // The code is given with its prefix as sent, so only "Sender" is looked for.
  EXPECT_NE(std::string(e.fault_code).find("Sender"), std::string::npos) << e.fault_code;
  // A digest goes out, never the password itself.
  EXPECT_EQ(server.LastRequest().Body.find(password), std::string::npos);
  EXPECT_NE(server.LastRequest().Body.find("PasswordDigest"), std::string::npos);

  narvo_error_info* info = nullptr;
  ASSERT_EQ(narvo_processor_get_error_info(proc.P, &info), NARVO_OK);
  int32_t count = 0;
  ASSERT_EQ(narvo_error_info_get_fault_subcode_count(info, &count), NARVO_OK);
  ASSERT_EQ(count, 2);
  char* text = nullptr;
  ASSERT_EQ(narvo_error_info_get_fault_subcode(info, 0, &text), NARVO_OK);
  EXPECT_NE(Take(text).find("InvalidArgVal"), std::string::npos);
  ASSERT_EQ(narvo_error_info_get_fault_subcode(info, 1, &text), NARVO_OK);
  EXPECT_NE(Take(text).find("NotAuthorized"), std::string::npos);
  text = reinterpret_cast<char*>(1);
  // Index 2 is past the two subcodes. It gives NARVO_E_LIST and clears the text to null.
  EXPECT_EQ(narvo_error_info_get_fault_subcode(info, 2, &text), NARVO_E_LIST);
  EXPECT_EQ(text, nullptr);
  ASSERT_EQ(narvo_error_info_get_fault_node(info, &text), NARVO_OK);
  EXPECT_EQ(Take(text), "http://device/node");
  ASSERT_EQ(narvo_error_info_get_fault_role(info, &text), NARVO_OK);
  EXPECT_EQ(Take(text), "urn:role");
  narvo_element* details = nullptr;
  ASSERT_EQ(narvo_error_info_get_fault_detail_elements(info, &details), NARVO_OK);
  ASSERT_EQ(narvo_element_child_count(details, &count), NARVO_OK);
  ASSERT_EQ(count, 2);
  const narvo_element* denied = nullptr;
  ASSERT_EQ(narvo_element_child(details, 0, &denied), NARVO_OK);
  char* name = nullptr;
  ASSERT_EQ(narvo_element_get_name(denied, &name), NARVO_OK);
  EXPECT_EQ(Take(name), "Denied");
  ASSERT_EQ(narvo_element_get_namespace(denied, &name), NARVO_OK);
  EXPECT_EQ(Take(name), "urn:dev");
  narvo_element_destroy(details);

  // Refused arguments name the argument, never the password given with them.
  EXPECT_EQ(narvo_processor_set_credentials(proc.P, "admin", password, 7),
            NARVO_E_INVALID_ARGUMENT);
  EXPECT_EQ(std::string(LastError().message).find(password), std::string::npos);
  EXPECT_EQ(narvo_processor_set_credentials(proc.P, nullptr, password, NARVO_PASSWORD_TEXT),
            NARVO_E_INVALID_ARGUMENT);
  EXPECT_EQ(std::string(LastError().message).find(password), std::string::npos);
  // A failed call with a text password set leaves it out of the record too.
  ASSERT_EQ(narvo_processor_set_credentials(proc.P, "admin", password, NARVO_PASSWORD_TEXT),
            NARVO_OK);
  server.Respond(Answer(500, "<html>Internal error</html>"));
  ASSERT_EQ(narvo_processor_begin_method_ex2(proc.P, "Reboot", "", &o), NARVO_OK);
  EXPECT_NE(narvo_processor_end_method(proc.P), NARVO_OK);
  const narvo_error after = LastError();
  // None of the text fields of the record contains the password.
  for (const char* field : {after.message, after.fault_detail, after.source}) {
    EXPECT_EQ(std::string(field).find(password), std::string::npos) << field;
  }
}

TEST(CInterface, HeaderAndCredentialFunctionsRefuseWhatTheyCannotTake) {
  // Every case must give NARVO_E_INVALID_ARGUMENT both as the status and as the record's kind.
  TProcessor proc("http://127.0.0.1:1/");
  narvo_element* out = reinterpret_cast<narvo_element*>(1);
  char* text = nullptr;
  int32_t count = 0;
  const std::vector<std::pair<const char*, std::function<int()>>> cases = {
      {"header without element",
       [&] { return narvo_processor_add_request_header(proc.P, nullptr, 0, nullptr); }},
      {"header without processor", [&] { return narvo_processor_clear_request_headers(nullptr); }},
      {"addressing outside", [&] { return narvo_processor_set_addressing(proc.P, 3); }},
      {"response header without out",
       [&] { return narvo_processor_get_response_header(proc.P, "a", nullptr); }},
      {"relates-to without out", [&] { return narvo_processor_get_relates_to(proc.P, nullptr); }},
      {"subcodes without info",
       [&] { return narvo_error_info_get_fault_subcode_count(nullptr, &count); }},
      {"role without out", [&] { return narvo_error_info_get_fault_role(nullptr, &text); }},
      {"detail without info",
       [&] { return narvo_error_info_get_fault_detail_elements(nullptr, &out); }},
  };
  for (const auto& [what, call] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(call(), NARVO_E_INVALID_ARGUMENT);
    EXPECT_EQ(LastError().kind, NARVO_E_INVALID_ARGUMENT);
  }
  // Before any answer there are no response headers and no RelatesTo.
  ASSERT_EQ(narvo_processor_get_response_header(proc.P, "Session", &out), NARVO_OK);
  // The processor has had no answer yet, so no headers exist, and the lookup succeeds with a null
  // element.
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(narvo_processor_get_relates_to(proc.P, &text), NARVO_OK);
  // Before any answer, RelatesTo reads as an empty string, not an error.
  EXPECT_EQ(Take(text), "");
}

} // namespace
} // namespace narvo

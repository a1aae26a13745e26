/*
 * Turns the read-only snapshot, a TModel with its TTextStore, into the enumerator and item objects
 * of the WSDL reader interfaces. EnumerateServices starts the chain. A service item hands out an
 * enumerator of its ports, a port one of its operations, and an operation one of its mapper parts,
 * all built from the same TEnumerator template. Every enumerator and item holds its list or record
 * through a shared_ptr that aliases the pointer it came from, so anything handed out keeps the
 * whole model alive, and the raw text store pointer with it. Text fields are TText handles into
 * the store and are widened to UTF-16 on each getter call.
 */
#include "toolkit/wsdlreader/Enumerators.h"

#include "platform/Strings.h"

#include <cstring>

namespace narvo::wsdlreader {

namespace {

// Text in the snapshot was checked when it was stored, so widening it cannot fail. Nearly all
// of it is ASCII, which widens unit by unit.
std::u16string Widen(std::string_view s) {
  size_t i = 0;
  // Tests eight bytes at a time: a set top bit in any byte of the block means some byte is 0x80 or
  // more, and the whole string then goes to the full UTF-8 conversion. memcpy reads the block
  // without depending on the alignment of the data.
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t block;
    std::memcpy(&block, s.data() + i, 8);
    if (block & 0x8080808080808080u) {
      return Utf8ToUtf16(s);
    }
  }
  // At most seven bytes remain after the blocks, and they are checked one by one.
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) {
      return Utf8ToUtf16(s);
    }
  }
  // Only ASCII reaches here, and each byte becomes one UTF-16 unit of the same value, so "ab"
  // gives u"ab".
  return std::u16string(s.begin(), s.end());
}

// A list is shared as a const vector whose owner may be a larger object, through the aliasing
// constructor.
template <class Rec> using TListPtr = std::shared_ptr<const std::vector<Rec>>;

// One enumerator serves every level: Iface is the interface implemented, Item the interface of
// what it hands out, Rec the stored record, and Obj the item class built from a Rec and the text
// store.
template <class Iface, class Item, class Rec, class Obj> class TEnumerator final : public Iface {
public:
  TEnumerator(TListPtr<Rec> list, const TTextStore* text) : list_(std::move(list)), text_(text) {}
  void Next(int32_t count, std::shared_ptr<Item>& item, int32_t& fetched) override {
    item.reset();
    fetched = 0;
    // Only one item per call is supported. Any other count, a null list or a position past the end
    // leaves item empty and fetched at zero, which is how the end shows to callers.
    if (count != 1 || !list_ || pos_ >= list_->size()) {
      return;
    }
    // The aliasing shared_ptr points at one record but shares ownership with list_, so the item
    // keeps the list's owner alive after the enumerator is gone. pos_ advances only when an item
    // is made.
    item = std::make_shared<Obj>(std::shared_ptr<const Rec>(list_, &(*list_)[pos_++]), text_);
    fetched = 1;
  }
  // Rewinds so that the next call to Next returns the first record again.
  void Reset() override { pos_ = 0; }

private:
  TListPtr<Rec> list_;
  const TTextStore* text_; // the snapshot's, which list_ keeps alive
  size_t pos_ = 0;
};

class TSoapMapperObj final : public ISoapMapper {
public:
  TSoapMapperObj(std::shared_ptr<const TMapperRec> r, const TTextStore* text)
      : r_(std::move(r)), text_(text) {}
  std::u16string elementName() const override { return W(r_->ElementName); }
  std::u16string partName() const override { return W(r_->PartName); }
  std::u16string elementType() const override { return W(r_->ElementType); }
  int32_t isInput() const override { return r_->IsInput; }
  int32_t callIndex() const override { return r_->CallIndex; }
  // No value is carried: each call returns a default Variant.
  Variant comValue() const override { return Variant(); }
  std::u16string messageName() const override { return W(r_->MessageName); }
  std::u16string xmlNameSpace() const override { return W(r_->XmlNameSpace); }
  std::u16string schemaNamespace() const override { return W(r_->SchemaNamespace); }
  int32_t parameterOrder() const override { return r_->ParameterOrder; }
  int32_t variantType() const override { return r_->VariantType; }

private:
  // Each getter widens afresh, so repeated calls build a new string every time.
  std::u16string W(TText t) const { return Widen((*text_)[t]); }

  std::shared_ptr<const TMapperRec> r_;
  const TTextStore* text_;
};

class TOperationObj final : public IWSDLOperation {
public:
  TOperationObj(std::shared_ptr<const TOperationRec> r, const TTextStore* text)
      : r_(std::move(r)), text_(text) {}
  std::u16string name() const override { return W(r_->Name); }
  std::u16string soapAction() const override { return W(r_->SoapAction); }
  std::u16string documentation() const override { return W(r_->Documentation); }
  std::u16string objectProgId() const override { return W(r_->ObjectProgId); }
  std::u16string objectMethod() const override { return W(r_->ObjectMethod); }
  int32_t hasHeader() const override { return r_->HasHeader; }
  std::u16string style() const override { return W(r_->Style); }
  std::u16string preferredEncoding() const override { return W(r_->PreferredEncoding); }
  void GetOperationParts(std::shared_ptr<IEnumSoapMappers>& parts) override {
    // Each call makes a new enumerator at the first part. The list aliases r_, so it stays valid
    // as long as the operation's record does.
    parts =
        std::make_shared<TEnumerator<IEnumSoapMappers, ISoapMapper, TMapperRec, TSoapMapperObj>>(
            TListPtr<TMapperRec>(r_, &r_->Parts), text_);
  }

private:
  std::u16string W(TText t) const { return Widen((*text_)[t]); }

  std::shared_ptr<const TOperationRec> r_;
  const TTextStore* text_;
};

class TPortObj final : public IWSDLPort {
public:
  TPortObj(std::shared_ptr<const TPortRec> r, const TTextStore* text)
      : r_(std::move(r)), text_(text) {}
  std::u16string name() const override { return W(r_->Name); }
  std::u16string address() const override { return W(r_->Address); }
  std::u16string bindStyle() const override { return W(r_->BindStyle); }
  std::u16string transport() const override { return W(r_->Transport); }
  std::u16string documentation() const override { return W(r_->Documentation); }
  int32_t soapVersion() const override { return r_->SoapVersion; }
  void GetSoapOperations(std::shared_ptr<IEnumWSDLOperations>& operations) override {
    operations = std::make_shared<
        TEnumerator<IEnumWSDLOperations, IWSDLOperation, TOperationRec, TOperationObj>>(
        TListPtr<TOperationRec>(r_, &r_->Operations), text_);
  }

private:
  std::u16string W(TText t) const { return Widen((*text_)[t]); }

  std::shared_ptr<const TPortRec> r_;
  const TTextStore* text_;
};

class TServiceObj final : public IWSDLService {
public:
  TServiceObj(std::shared_ptr<const TServiceRec> r, const TTextStore* text)
      : r_(std::move(r)), text_(text) {}
  std::u16string name() const override { return W(r_->Name); }
  std::u16string documentation() const override { return W(r_->Documentation); }
  void GetSoapPorts(std::shared_ptr<IEnumWSDLPorts>& ports) override {
    ports = std::make_shared<TEnumerator<IEnumWSDLPorts, IWSDLPort, TPortRec, TPortObj>>(
        TListPtr<TPortRec>(r_, &r_->Ports), text_);
  }

private:
  std::u16string W(TText t) const { return Widen((*text_)[t]); }

  std::shared_ptr<const TServiceRec> r_;
  const TTextStore* text_;
};

} // namespace

std::shared_ptr<IEnumWSDLService> EnumerateServices(const std::shared_ptr<const TModel>& model) {
  TListPtr<TServiceRec> list;
  if (model) {
    // The services vector aliases model, so the enumeration holds the model alive.
    list = TListPtr<TServiceRec>(model, &model->Services);
  }
  // With no model, both the list and the text pointer stay null, and Next returns nothing before
  // the text is ever touched.
  return std::make_shared<TEnumerator<IEnumWSDLService, IWSDLService, TServiceRec, TServiceObj>>(
      std::move(list), model ? &model->Text : nullptr);
}

} // namespace narvo::wsdlreader

// TComponent ownership, names and states, and the text form stream.
#include "platform/Component.h"

#include <gtest/gtest.h>

namespace narvo {
namespace {

class TProbe : public TComponent {
public:
  using TComponent::TComponent;
  ~TProbe() override { ++*Destroyed; }
  std::string ClassName() const override { return "TProbe"; }
  void GetPublishedProperties(TPublishedProperties& list) const override {
    TComponent::GetPublishedProperties(list);
    list.push_back(PublishString<TProbe>("Caption", &TProbe::Caption, &TProbe::SetCaption));
    auto count = PublishInteger<TProbe, int32_t>("Count", &TProbe::Count, &TProbe::SetCount);
    count.HasDefault = true;
    count.Default = int64_t(0);
    list.push_back(count);
    list.push_back(PublishBoolean<TProbe>("Flag", &TProbe::Flag, &TProbe::SetFlag));
  }
  void Loaded() override {
    LoadedSawLoading = HasState(csLoading);
    TComponent::Loaded();
  }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v) {
    caption_ = v;
    Log += "Caption;";
    CaptionSawLoading = HasState(csLoading);
  }
  int32_t Count() const { return count_; }
  void SetCount(int32_t v) {
    count_ = v;
    Log += "Count;";
  }
  bool Flag() const { return flag_; }
  void SetFlag(bool v) {
    flag_ = v;
    Log += "Flag;";
  }
  int* Destroyed = &ownCount_;
  std::string Log;
  bool CaptionSawLoading = false, LoadedSawLoading = false;

private:
  std::string caption_;
  int32_t count_ = 0;
  bool flag_ = false;
  int ownCount_ = 0;
};

TEST(TComponent, OwnerDestroysWhatItOwns) {
  int destroyed = 0;
  auto* owner = new TComponent(nullptr);
  auto* a = new TProbe(owner);
  a->Destroyed = &destroyed;
  auto* b = new TProbe(owner);
  b->Destroyed = &destroyed;
  a->SetName("A");
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->FindComponent("a"), a);
  EXPECT_THROW(b->SetName("a"), EComponentError);
  EXPECT_THROW(b->SetName("1x"), EComponentError);
  delete b; // leaves its owner's list
  EXPECT_EQ(owner->ComponentCount(), 1);
  owner->SetDesigning(true);
  EXPECT_TRUE(a->HasState(csDesigning));
  auto* late = new TProbe(owner); // dropped onto a form already in the designer
  late->Destroyed = &destroyed;
  EXPECT_TRUE(late->HasState(csDesigning));
  delete owner;
  EXPECT_EQ(destroyed, 3);
}

TEST(TComponent, TextFormRoundTrip) {
  TComponent form(nullptr);
  form.SetName("Form1");
  auto* p = new TProbe(&form);
  p->SetName("Probe1");
  p->SetCaption("It's Caf\xC3\xA9");
  p->SetFlag(true);
  const std::string text = WriteComponentToText(form);
  // Count keeps its default and is not written; the quote is doubled, é written as a code.
  EXPECT_EQ(text, "object Form1: TComponent\n  object Probe1: TProbe\n"
                  "    Caption = 'It''s Caf'#233\n    Flag = True\n  end\nend\n");

  RegisterComponentClass("TProbe", [](TComponent* owner) { return new TProbe(owner); });
  TComponent form2(nullptr);
  ReadComponentFromText(form2, "object Form1: TComponent\n  object Probe1: TProbe\n"
                               "    Flag = True\n    Count = -12\n"
                               "    Caption = 'It''s Caf'#233 +\n      '!'\n  end\nend\n");
  auto* q = dynamic_cast<TProbe*>(form2.FindComponent("Probe1"));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->Log, "Flag;Count;Caption;") << "stream order";
  EXPECT_EQ(q->Caption(), "It's Caf\xC3\xA9!");
  EXPECT_EQ(q->Count(), -12);
  EXPECT_TRUE(q->CaptionSawLoading);
  EXPECT_TRUE(q->LoadedSawLoading);
  EXPECT_FALSE(q->HasState(csLoading));
}

TEST(TComponent, MalformedStreamsAreRefused) {
  RegisterComponentClass("TProbe", [](TComponent* owner) { return new TProbe(owner); });
  const char* bad[] = {
      "object Form1: TOther\nend\n",
      "object Form1: TComponent\n  object P: TUnknown\n  end\nend\n",
      "object Form1: TComponent\n  object P: TProbe\n    Nope = 1\n  end\nend\n",
      "object Form1: TComponent\n  object P: TProbe\n    Count = x\n  end\nend\n",
      "object Form1: TComponent\n  object P: TProbe\n    Caption = 'open\n  end\nend\n",
      "object Form1: TComponent\n  object P: TProbe\n    Flag = True\n",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    TComponent form(nullptr);
    EXPECT_THROW(ReadComponentFromText(form, text), EReadError);
  }
}

} // namespace
} // namespace narvo

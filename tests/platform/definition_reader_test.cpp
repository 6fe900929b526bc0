// The window-definition reader: creation by class name, nested and typed properties, binding of
// fields and handlers, and its errors.
#include <gtest/gtest.h>

#include "platform/core/rtti.h"
#include "platform/ui/bevel.h"
#include "platform/ui/definition_reader.h"
#include "platform/ui/flatbutton.h"
#include "platform/ui/timer.h"
#include "tests/platform/ui_fixture.h"

namespace {

// A picture kind whose binary data must start with "OK"; anything else fails as a stream
// error, the way a picture reader rejects damaged data.
class TTestPicture : public TGraphic {
 public:
  BONUS_CLASS_NAME(TTestPicture)
  std::vector<uint8_t> Data;
  // Takes every byte left in the stream as the picture data, so the reader's binary value arrives
  // here whole; fewer than two bytes fails the same check as wrong leading bytes, which is how the
  // {00} value in AFailedReadLeavesTheHalfBuiltFormDestroyable fails.
  void ReadFromStream(TStream& stream) override {
    Data.resize(static_cast<size_t>(stream.Remaining()));
    stream.ReadBuffer(Data.data(), Data.size());
    if (Data.size() < 2 || Data[0] != 'O' || Data[1] != 'K') throw EReadError("Stream read error");
  }
  void WriteToStream(TStream&) override {}
  void DrawPicture(TCanvas&, const TRect&) override {}
  bool IsEmpty() override { return Data.empty(); }
  int32_t PictureWidth() override { return 0; }
  int32_t PictureHeight() override { return 0; }
  void SetPictureWidth(int32_t) override {}
  void SetPictureHeight(int32_t) override {}
};

// Holds its picture as a member. The "Image" object property in PictureControlClass hands out that
// member's address, so a nested name such as Image.Data reaches TTestPicture::ReadFromStream.
class TPictureControl : public TGraphicControl {
 public:
  BONUS_CLASS_NAME(TPictureControl)
  using TGraphicControl::TGraphicControl;
  TTestPicture Image;
};

// Has no creator in TestFormClass, so the tests construct it and pass it in for the reader to
// fill. Button1 and Bevel1 are set by name when components so named are read, and Clicks records
// each sender given to Button1Click.
class TTestForm : public TForm {
 public:
  BONUS_CLASS_NAME(TTestForm)
  using TForm::TForm;
  TFlatButton* Button1 = nullptr;
  TBevel* Bevel1 = nullptr;
  std::vector<TObject*> Clicks;
  void Button1Click(TObject* sender) { Clicks.push_back(sender); }
};

const TClassInfo& PictureControlClass() {
  // Function-local static, built on the first call, so every call returns the same object.
  static const TClassInfo info{
      "TPictureControl",
      &TGraphicControlClass(),
      CreateComponent<TPictureControl>(),
      {ObjectProperty<TPictureControl>(
          "Image", [](TPictureControl& c) -> TObject* { return &c.Image; }, TGraphicClass())}};
  return info;
}

const TClassInfo& TestFormClass() {
  // With a null creator the class cannot be made by name; it is only filled. PublishedField lets
  // the reader store created components into Button1 and Bevel1, and PublishedMethod lets `OnClick
  // = Button1Click` resolve to the member function.
  static const TClassInfo info{"TTestForm",
                               &TFormClass(),
                               nullptr,
                               {},
                               {PublishedField("Button1", &TTestForm::Button1),
                                PublishedField("Bevel1", &TTestForm::Bevel1)},
                               {PublishedMethod("Button1Click", &TTestForm::Button1Click)}};
  return info;
}

class DefinitionReaderTest : public ::testing::Test {
 protected:
  // Runs before each test body, so every test sees the toolkit classes and both test classes
  // registered.
  DefinitionReaderTest() {
    RegisterToolkitClasses();
    RegisterClass(TestFormClass());
    RegisterClass(PictureControlClass());
  }
  // Runs pending tasks in the destructor body, while app and backend still exist; members are
  // destroyed only after the body.
  ~DefinitionReaderTest() override { RunPendingUITasks(); }

  // Reads `body` as the contents of a TTestForm; returns the EReadError message or "".
  std::string ReadError(const std::string& body) {
    // Lives only for this call, so each case starts from an empty form.
    TTestForm form(&app);
    try {
      ReadComponentDefinition("object Form1: TTestForm\n" + body + "end\n", form);
    } catch (const EReadError& e) {
      return e.what();
    }
    return "";
  }

  // Declared before app, which is built from it, so app is destroyed first.
  THeadlessBackend backend;
  TApplication app{backend};
};

TEST_F(DefinitionReaderTest, BuildsComponentsWithTheirPropertiesInCreationOrder) {
  TTestForm form(&app);
  ReadComponentDefinition(R"(
object Form1: TTestForm
  Left = 234
  Caption = 'It''s a ' + 'test'#33
  ClientWidth = 397
  ClientHeight = 295
  Color = clBtnFace
  Font.Name = 'MS Sans Serif'
  Font.Height = -11
  Font.Color = clWindowText
  Font.Charset = DEFAULT_CHARSET
  Font.Style = [fsBold]
  BorderStyle = bsToolWindow
  Position = poScreenCenter
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object Pic1: TPictureControl
    Left = -1
    Image.Data = {
      4F 4B 00 ff
      7f}
  end
  object Button1: TFlatButton
    Left = 176
    Top = 264
    Width = 97
    Height = 25
    Caption = 'I ACCEPT'
    Color = clRed
    ColorBorder = clMaroon
    ColorFocused = $0000FF
    OnClick = Button1Click
  end
  object Bevel1: TBevel
    Left = -1
    Top = 253
    Width = 402
    Height = 3
  end
  object Timer1: TTimer
    Interval = 100
    Left = 8
  end
end
)",
                          form);

  EXPECT_EQ(form.Name(), "Form1");
  // The doubled quote is one apostrophe, + joins the strings and #33 appends the character with
  // code 33, giving "It's a test!".
  EXPECT_EQ(form.Caption(), "It's a test!");
  EXPECT_EQ(form.ClientWidth(), 397);
  EXPECT_EQ(form.ClientHeight(), 295);
  EXPECT_EQ(form.Font().Height, -11);
  EXPECT_EQ(form.Font().Style, fsBold);
  EXPECT_EQ(form.BorderStyle(), bsToolWindow);
  EXPECT_EQ(form.Position(), poScreenCenter);
  // Components keep definition order: Pic1, Button1, Bevel1, Timer1.
  ASSERT_EQ(form.ComponentCount(), 4u);
  EXPECT_EQ(form.Component(0)->Name(), "Pic1");
  EXPECT_EQ(form.Component(3)->ClassName(), std::string("TTimer"));
  ASSERT_EQ(form.ControlCount(), 3u);  // the timer is not a control
  // Pic1 is control 0, so Button1 is control 1.
  EXPECT_EQ(form.Controls(1), form.Button1);

  auto* pic = static_cast<TPictureControl*>(form.Component(0));
  // Hex pairs may span lines and use either case: 4F 4B 00 ff 7f become these five bytes.
  EXPECT_EQ(pic->Image.Data, (std::vector<uint8_t>{'O', 'K', 0x00, 0xFF, 0x7F}));
  EXPECT_EQ(pic->Left(), -1);

  ASSERT_NE(form.Button1, nullptr);
  EXPECT_EQ(form.Button1->BoundsRect(), TRect::FromSize(176, 264, 97, 25));
  EXPECT_EQ(form.Button1->Color(), clRed);
  EXPECT_EQ(form.Button1->ColorBorder(), clMaroon);
  // The test expects the hex literal $0000FF to read as the same value as clRed.
  EXPECT_EQ(form.Button1->ColorFocused(), clRed);
  // Shape is not in the definition, so the bevel keeps its declared default bsBox.
  EXPECT_EQ(form.Bevel1->Shape(), bsBox);
  EXPECT_EQ(static_cast<TTimer*>(form.Component(3))->Interval(), 100u);

  // Calling OnClick directly shows that the reader bound it to this form's Button1Click.
  form.Button1->OnClick(form.Button1);
  EXPECT_EQ(form.Clicks, std::vector<TObject*>{form.Button1});
  // Once the read finishes, no component is left in the loading or reading state.
  for (size_t i = 0; i < form.ComponentCount(); ++i)
    EXPECT_EQ(form.Component(i)->ComponentState() & (csLoading | csReading), 0u);
}

TEST_F(DefinitionReaderTest, PropertyFailuresNameComponentAndPath) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"object Pic1: TPictureControl\n Image.Data = {58 58}\nend\n",
       "Error reading Pic1.Image.Data: Stream read error"},
      {"object Pic1: TPictureControl\n Image.Data = 'text'\nend\n",
       "Error reading Pic1.Image.Data: Invalid property value"},
      {"object Pic1: TPictureControl\n Image.Size = 3\nend\n",
       "Error reading Pic1.Image.Size: Property Size does not exist"},
      {"object Button1: TFlatButton\n Colour = clRed\nend\n",
       "Error reading Button1.Colour: Property Colour does not exist"},
      {"object Button1: TFlatButton\n Color = clPink\nend\n",
       "Error reading Button1.Color: Invalid property value"},
      {"object Button1: TFlatButton\n Width = 'wide'\nend\n",
       "Error reading Button1.Width: Invalid property value"},
      {"object Button1: TFlatButton\n Visible = 1\nend\n",
       "Error reading Button1.Visible: Invalid property value"},
      {"object Button1: TFlatButton\n OnClick = Missing\nend\n",
       "Error reading Button1.OnClick: Method Missing does not exist"},
      {"object Bevel1: TBevel\n Shape = bsCircle\nend\n",
       "Error reading Bevel1.Shape: Invalid property value"},
      {" Align = alMiddle\n", "Error reading Form1.Align: Invalid property value"},
  };
  // Each message puts the component name and the dotted property path before the cause; the form's
  // own property uses Form1 as the name. Streaming c.body tags a failure with its case.
  for (const Case& c : cases) EXPECT_EQ(ReadError(c.body), c.message) << c.body;
}

TEST_F(DefinitionReaderTest, UnknownClassesAndSyntaxErrorsAreReported) {
  TTestForm form(&app);
  // An unknown class raises EClassNotFound rather than a parser or read error.
  EXPECT_THROW(
      ReadComponentDefinition("object Form1: TTestForm\n object X: TNoSuch\n end\nend", form),
      EClassNotFound);
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"object Form1: TTestForm\n  Caption = 'open\nend\n", "Unterminated string on line 2"},
      {"object Form1: TTestForm\n\n  Tag = {4F 4}\nend\n", "Invalid binary value on line 3"},
      {"object Form1: TTestForm\n  Caption 'x'\nend\n", "'=' expected on line 2"},
      {"object Form1: TTestForm\n  Caption = 'x'\n", "'end' expected on line 3"},
  };
  for (const Case& c : cases) {
    // A fresh form for each case, so a half-read form never carries over.
    TTestForm f(&app);
    try {
      ReadComponentDefinition(c.text, f);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const EParserError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(DefinitionReaderTest, AFailedReadLeavesTheHalfBuiltFormDestroyable) {
  auto* form = new TTestForm(&app);
  EXPECT_THROW(
      ReadComponentDefinition("object Form1: TTestForm\n object Button1: TFlatButton\n end\n"
                              " object Pic1: TPictureControl\n  Image.Data = {00}\n end\nend",
                              *form),
      EReadError);
  // Button1 and Pic1 were both already owned by the form before Pic1's data failed.
  EXPECT_EQ(form->ComponentCount(), 2u);
  EXPECT_NE(TFlatButton::HoverTimer(), nullptr);
  // Deleting the half-built form must still free both components.
  delete form;
  EXPECT_EQ(TFlatButton::HoverTimer(), nullptr);  // the buttons went with the form
}

TEST(PropertyDefaults, DeclaredDefaultsAreWhatADefinitionLeavesOut) {
  RegisterToolkitClasses();
  const TClassInfo& bevel = GetClassInfo("TBevel");
  // ASSERT first, because the next line dereferences the optional.
  ASSERT_TRUE(bevel.FindProperty("Shape")->Default);
  EXPECT_EQ(*bevel.FindProperty("Shape")->Default, TPropertyValue::OfIdent("bsBox"));
  EXPECT_EQ(*bevel.FindProperty("Style")->Default, TPropertyValue::OfIdent("bsLowered"));
  EXPECT_EQ(*bevel.FindProperty("Visible")->Default, TPropertyValue::OfIdent("True"));
  // Properties without a declared default are always stored.
  EXPECT_FALSE(bevel.FindProperty("Left")->Default);
  // An unknown name gives nullptr from FindClassInfo.
  EXPECT_EQ(FindClassInfo("TNoSuchClass"), nullptr);
}

}  // namespace

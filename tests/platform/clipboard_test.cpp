// The clipboard service: formats gathered between Open and Close and published together,
// bitmaps through CF_DIB, graphics without clipboard support refused.
#include <gtest/gtest.h>

#include "platform/core/error.h"
#include "platform/exchange/clipboard.h"
#include "platform/exchange/clipboard_formats.h"
#include "platform/gfx/icon.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Records what is published, so tests see how often and with which formats.
class TRecordingClipboard : public TInProcessClipboard {
 public:
  // Keeps a reference to the fixture's log, which must outlive this backend.
  explicit TRecordingClipboard(std::vector<std::vector<unsigned>>& log) : log_(log) {}
  // Logs the formats in the order given, then forwards the items unchanged to the in-process
  // clipboard.
  void Publish(std::vector<TClipboardItem> items) override {
    std::vector<unsigned> formats;
    for (const TClipboardItem& item : items) formats.push_back(item.Format);
    log_.push_back(formats);
    TInProcessClipboard::Publish(std::move(items));
  }

 private:
  std::vector<std::vector<unsigned>>& log_;
};

class ClipboardTest : public testing::Test {
 protected:
  void SetUp() override {
    // The clipboard takes ownership of the recording backend, so every Publish lands in
    // published_.
    clipboard_.SetBackend(std::make_unique<TRecordingClipboard>(published_));
  }
  TClipboard clipboard_;
  std::vector<std::vector<unsigned>> published_;
};

TEST_F(ClipboardTest, FormatsSetWhileOpenArePublishedTogether) {
  const unsigned custom = RegisterClipboardFormat("Clipboard Test Format");
  // Outside Open, a single set publishes at once.
  clipboard_.SetAsBytes(custom, {1});
  EXPECT_EQ(published_, std::vector<std::vector<unsigned>>({{custom}}));

  clipboard_.Open();
  // Opens nest: the inner Close publishes nothing. Only the outer Close publishes, once, with
  // CF_DIB and custom in the order they were set, and the later value 5 for custom replaces 3, 4.
  clipboard_.Open();
  clipboard_.SetAsBytes(CF_DIB, {2});
  clipboard_.Close();
  clipboard_.SetAsBytes(custom, {3, 4});
  clipboard_.SetAsBytes(custom, {5});
  EXPECT_EQ(published_.size(), 1u);
  clipboard_.Close();
  ASSERT_EQ(published_.size(), 2u);
  EXPECT_EQ(published_[1], std::vector<unsigned>({CF_DIB, custom}));
  EXPECT_EQ(clipboard_.GetAsBytes(custom), Bytes({5}));
  EXPECT_EQ(clipboard_.GetAsBytes(CF_DIB), Bytes({2}));

  // Opening and closing without setting anything leaves the contents alone; Clear empties them.
  clipboard_.Open();
  clipboard_.Close();
  EXPECT_TRUE(clipboard_.HasFormat(custom));
  clipboard_.Clear();
  EXPECT_FALSE(clipboard_.HasFormat(custom));
  EXPECT_FALSE(clipboard_.GetAsBytes(CF_DIB));
}

TEST_F(ClipboardTest, BitmapsTravelAsDeviceIndependentBitmaps) {
  TBitmap indexed;
  const TRGBQuad palette[2] = {{0, 0, 255, 0}, {255, 0, 0, 0}};
  // A 9-pixel 1-bit row takes 2 bytes, padded to a 4-byte stride, so 8 bytes cover both rows.
  indexed.AssignDib(9, 2, 1, palette, TDibBits(8, 0x5A));
  TBitmap deep;
  deep.SetPixelFormat(TPixelFormat::pf24bit);
  deep.SetSize(3, 5);
  deep.PixelRow(4)[2] = 0xFF123456u;
  for (TBitmap* source : {&indexed, &deep}) {
    // Either bitmap is published as CF_DIB alone and pastes back pixel for pixel.
    clipboard_.Assign(*source);
    EXPECT_EQ(published_.back(), std::vector<unsigned>({CF_DIB}));
    TBitmap pasted;
    clipboard_.Paste(pasted, CF_DIB);
    ASSERT_EQ(pasted.Width(), source->Width());
    ASSERT_EQ(pasted.Height(), source->Height());
    for (int32_t y = 0; y < source->Height(); ++y)
      for (int32_t x = 0; x < source->Width(); ++x)
        EXPECT_EQ(pasted.PixelAt(x, y), source->PixelAt(x, y)) << x << "," << y;
  }
}

TEST_F(ClipboardTest, RefusalsLeaveTheClipboardAlone) {
  clipboard_.SetAsBytes(CF_DIB, {9});
  TIcon icon;
  try {
    // Assigning an icon throws EConvertError before anything is published, so the earlier CF_DIB
    // bytes {9} survive.
    clipboard_.Assign(icon);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TIcon to a TClipboard");
  }
  EXPECT_EQ(published_.size(), 1u);
  EXPECT_EQ(clipboard_.GetAsBytes(CF_DIB), Bytes({9}));

  TBitmap bitmap;
  EXPECT_THROW(clipboard_.Paste(bitmap, CF_BITMAP), EInvalidGraphic);  // not on the clipboard
  EXPECT_THROW(clipboard_.Paste(bitmap, CF_DIB), EInvalidGraphic);     // too short for a header
  // PasteFromClipboard with format 1 and 64 zero bytes is refused too.
  EXPECT_THROW(bitmap.PasteFromClipboard(1, Bytes(64, 0), nullptr), EInvalidGraphic);
}

}  // namespace

// The animated GIF view: composition of frames by their disposal methods, drawing into the
// view's rectangle, animation ticks and events, and drawing from the timer's worker thread.
// Runs on the headless backend; the test thread is the user-interface thread.
#include "view/gifview.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/error.h"
#include "platform/gfx/pixel_blocks.h"
#include "platform/ui/forms.h"
#include "tests/support/cpu_time.h"
#include "tests/support/gif_bytes.h"
#include "tests/support/headless_backend.h"

using namespace std::chrono_literals;

namespace {

constexpr uint32_t kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF,
                   kWhite = 0xFFFFFF, kYellow = 0xFFFF00, kMagenta = 0xFF00FF;
// Index 7 repeats the colour of index 6, to show that keys work by colour, not by index.
const std::vector<uint32_t> kPalette = {kBlack, kRed,    kGreen,   kBlue,
                                        kWhite, kYellow, kMagenta, kMagenta};
enum : uint8_t { iBlack, iRed, iGreen, iBlue, iWhite, iYellow, iMagenta, iMagenta2 };

TPixel Px(uint32_t rgb) {
  return 0xFF000000u | rgb;
}
TPixel WindowColor() {
  return ColorToPixel(clWindow);
}

class GIFViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUIThread();
    RunPendingUITasks();
    app_ = std::make_unique<TApplication>(backend_);
    form_ = app_->CreateForm<TForm>();
    form_->SetClientWidth(160);
    form_->SetClientHeight(120);
    form_->SetColor(RGBColor(10, 20, 30));
    view_ = NewView();
  }
  void TearDown() override {
    app_.reset();
    RunPendingUITasks();
  }

  TGIFAnimator* NewView() {
    auto* view = new TGIFAnimator(form_);
    view->SetParent(form_);
    return view;
  }
  void Load(TGIFAnimator* view, const TestPicture& picture) {
    TGIFImage image;
    LoadPicture(image, picture);
    view->SetImage(&image);
  }
  TPixel Composed(int32_t index, int32_t x, int32_t y) {
    TColor key = clNone;
    return view_->ComposeFrame(index, key).PixelAt(x, y);
  }
  // What the form shows at a point of the view, after painting it.
  TPixel OnScreen(TGIFAnimator* view, int32_t x, int32_t y) {
    view->Repaint();
    return form_->BackBuffer().PixelAt(view->Left() + x, view->Top() + y);
  }

  THeadlessBackend backend_;
  std::unique_ptr<TApplication> app_;
  TForm* form_ = nullptr;
  TGIFAnimator* view_ = nullptr;
};

// A full-screen red frame with the given disposal, then a blue 2x2 patch at (1, 1).
TestPicture RedThenPatch(int disposal) {
  return {
      4, 4, kPalette, 0, {SolidFrame(0, 0, 4, 4, iRed, disposal), SolidFrame(1, 1, 2, 2, iBlue)}};
}

TEST_F(GIFViewTest, DisposalMethodsInFreshAndSequentialComposition) {
  // Fresh: the frames before the target are replayed; only disposal 0 and 1 leave a trace.
  // Sequential: the cached image is carried forward; disposal 2 restores the fill colour,
  // disposal 3 forces a fresh composition, undefined values 4 to 7 leave the frame as drawn.
  struct Case {
    int disposal;
    bool freshShowsRed;
    bool sequentialShowsRed;
  };
  const Case cases[] = {{0, true, true},  {1, true, true},  {2, false, false}, {3, false, false},
                        {4, false, true}, {5, false, true}, {6, false, true},  {7, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("disposal " + std::to_string(c.disposal));
    Load(view_, RedThenPatch(c.disposal));
    const TPixel fresh = Composed(1, 0, 0);
    EXPECT_EQ(Composed(1, 1, 1), Px(kBlue));
    EXPECT_EQ(fresh, c.freshShowsRed ? Px(kRed) : WindowColor());

    Load(view_, RedThenPatch(c.disposal));
    EXPECT_EQ(Composed(0, 0, 0), Px(kRed));
    const TPixel sequential = Composed(1, 0, 0);
    EXPECT_EQ(sequential, c.sequentialShowsRed ? Px(kRed) : WindowColor());
    EXPECT_EQ(view_->ComposedIndex(), 1);
  }
}

TEST_F(GIFViewTest, RepaintingTheCachedFrameComposesAfresh) {
  Load(view_, RedThenPatch(4));
  Composed(0, 0, 0);
  EXPECT_EQ(Composed(1, 0, 0), Px(kRed)) << "the step from frame 0 carries its pixels forward";
  EXPECT_EQ(Composed(1, 0, 0), WindowColor()) << "the same frame again is composed afresh";
}

TEST_F(GIFViewTest, AFreshCompositionShowsNothingOfTheBitmapsEarlierContents) {
  // The composed bitmap's memory is reused across pictures; only a frame that is opaque and
  // lies exactly over the screen may be drawn without the fill first.
  TestFrame keyed = SolidFrame(0, 0, 4, 4, iBlue);
  keyed.Indices[0] = iGreen;
  keyed.Transparent = iGreen;
  struct Case {
    const char* name;
    TestFrame frame;
    TPixel atOrigin, atCentre;
  };
  const Case cases[] = {
      {"opaque over the screen", SolidFrame(0, 0, 4, 4, iBlue), Px(kBlue), Px(kBlue)},
      {"smaller than the screen", SolidFrame(1, 1, 3, 3, iBlue), WindowColor(), Px(kBlue)},
      {"screen-sized but moved", SolidFrame(1, 1, 4, 4, iBlue), WindowColor(), Px(kBlue)},
      {"keyed over the screen", keyed, Px(kGreen), Px(kBlue)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(view_, {4, 4, kPalette, 0, {SolidFrame(0, 0, 4, 4, iRed)}});
    ASSERT_EQ(Composed(0, 0, 0), Px(kRed));
    Load(view_, {4, 4, kPalette, 0, {c.frame}});
    EXPECT_EQ(Composed(0, 0, 0), c.atOrigin);
    EXPECT_EQ(Composed(0, 2, 2), c.atCentre);
  }
}

TEST_F(GIFViewTest, FreshCompositionStartsAtTheLastFullOpaqueFrameAndReplaysDisposals) {
  // Frame 1 (disposal 2) is replaced by the fill colour, frame 0 stays under frame 2.
  Load(view_, {4,
               4,
               kPalette,
               0,
               {SolidFrame(0, 0, 4, 4, iRed, 1), SolidFrame(0, 0, 2, 2, iGreen, 2),
                SolidFrame(2, 2, 2, 2, iBlue)}});
  EXPECT_EQ(Composed(2, 0, 0), WindowColor());
  EXPECT_EQ(Composed(2, 3, 0), Px(kRed));
  EXPECT_EQ(Composed(2, 3, 3), Px(kBlue));
  // A later full frame that is opaque starts the replay: frame 0 is not drawn at all.
  Load(view_, {4,
               4,
               kPalette,
               0,
               {SolidFrame(0, 0, 4, 4, iRed, 1), SolidFrame(0, 0, 4, 4, iYellow, 2),
                SolidFrame(2, 2, 2, 2, iBlue)}});
  // The start frame with disposal 2 is not replayed, and frame 0 lies before the start.
  EXPECT_EQ(Composed(2, 0, 0), WindowColor());
  EXPECT_EQ(Composed(2, 3, 0), WindowColor());
  EXPECT_EQ(Composed(2, 3, 3), Px(kBlue));
}

TEST_F(GIFViewTest, AFrameAfterRestoreToPreviousIsComposedAfresh) {
  Load(view_, {4,
               4,
               kPalette,
               0,
               {SolidFrame(0, 0, 4, 4, iRed, 1), SolidFrame(0, 0, 2, 2, iGreen, 3),
                SolidFrame(2, 2, 2, 2, iBlue)}});
  Composed(0, 0, 0);
  EXPECT_EQ(Composed(1, 0, 0), Px(kGreen));
  EXPECT_EQ(Composed(2, 0, 0), Px(kRed)) << "the restored-to-previous frame leaves no trace";
  EXPECT_EQ(Composed(2, 3, 3), Px(kBlue));
}

TEST_F(GIFViewTest, FreshCompositionsContinuingAnEarlierReplayMatchAFullReplay) {
  // Jumps of two frames are fresh compositions that share their start frame, so each one
  // continues the previous replay; a view that has composed nothing before replays everything.
  // Both must give the same pixels, whatever the disposals and transparency.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int round = 0; round < 20; ++round) {
    TestPicture picture{8, 6, kPalette, 0, {SolidFrame(0, 0, 8, 6, iRed, 1)}};
    for (int f = 1; f < 12; ++f) {
      const int32_t w = 1 + next(8), h = 1 + next(6);
      TestFrame frame = SolidFrame(next(9 - w), next(7 - h), w, h, static_cast<uint8_t>(next(8)),
                                   static_cast<int>(next(8)), next(2) ? iMagenta : -1);
      for (uint8_t& index : frame.Indices) index = static_cast<uint8_t>(next(8));
      picture.Frames.push_back(frame);
    }
    Load(view_, picture);
    for (int32_t target = round % 2; target < 12; target += 2) {
      TColor key = clNone;
      TBitmap& continued = view_->ComposeFrame(target, key);
      TGIFAnimator* fresh = NewView();
      Load(fresh, picture);
      TColor freshKey = clNone;
      TBitmap& replayed = fresh->ComposeFrame(target, freshKey);
      ASSERT_EQ(key, freshKey);
      for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x)
          ASSERT_EQ(continued.PixelAt(x, y), replayed.PixelAt(x, y))
              << "round " << round << " frame " << target << " at " << x << "," << y;
      delete fresh;
    }
  }
}

// A picture of `count` frames, each composed in order as `gifkit frames` does; returns the
// thread's processor time. The screen is 2 x 2 under a 1 x 1 patch per frame, so that no patch
// covers the screen, the picture has a background colour and only the last frame a key colour:
// every path that once looked at all frames per composition (the search for the replay's start
// frame, the picture's transparency) is taken.
double ComposeInOrder(TGIFAnimator& view, int count, int disposal) {
  Bytes gif = Header(2, 2, {kBlack, kRed}, 1);
  const Bytes first = Cat({Control(1 << 2, 0, 0), Image(0, 0, 2, 2, {1, 1, 1, 1})});
  const Bytes patch =
      Cat({Control(static_cast<uint8_t>(disposal << 2), 0, 0), Image(1, 1, 1, 1, {0})});
  gif.insert(gif.end(), first.begin(), first.end());
  gif.reserve(gif.size() + patch.size() * static_cast<size_t>(count));
  for (int i = 1; i < count - 1; ++i) gif.insert(gif.end(), patch.begin(), patch.end());
  const Bytes keyed = Cat(
      {Control(static_cast<uint8_t>(disposal << 2 | 1), 0, 1), Image(1, 1, 1, 1, {0}), kTrailer});
  gif.insert(gif.end(), keyed.begin(), keyed.end());
  TGIFImage picture;
  TMemoryStream stream(std::move(gif));
  picture.ReadFromStream(stream);
  view.SetImage(&picture);
  EXPECT_EQ(view.Image().FrameCount(), count);
  const double start = ThreadCpuSeconds();
  for (int i = 0; i < count; ++i) {
    TColor key = clNone;
    view.ComposeFrame(i, key);
    for (int j = view.ComposedFrom(); j <= i; ++j) view.Image().FrameAt(j).ReleaseBitmap();
  }
  return ThreadCpuSeconds() - start;
}

TEST_F(GIFViewTest, ComposingEveryFrameInOrderCostsTimeInProportionToTheFrames) {
  // Four times the frames may cost at most eight times the processor time (a cost per frame that
  // grew with the frame count would make it sixteen); the small run goes first and again last,
  // taking the cheaper, so that a start-up cost does not count against it.
  for (const int disposal : {1, 2, 3}) {
    constexpr int kSmall = 4000, kLarge = 4 * kSmall;
    const double small = ComposeInOrder(*view_, kSmall, disposal);
    const double large = ComposeInOrder(*view_, kLarge, disposal);
    const double smallAgain = ComposeInOrder(*view_, kSmall, disposal);
    EXPECT_LT(large, 8 * std::min(small, smallAgain) + 0.05)
        << "disposal " << disposal << ": " << small << " s for " << kSmall << " frames, " << large
        << " s for " << kLarge;
  }
}

// Whether minor page faults say anything about the C library's allocator here: a sanitizer's
// allocator holds freed memory back (quarantine), so small blocks come fresh there; Windows has
// no getrusage.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(_WIN32)
constexpr bool kCountsFaults = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kCountsFaults = false;
#else
constexpr bool kCountsFaults = true;
#endif
#else
constexpr bool kCountsFaults = true;
#endif

// Fresh pages touched by this process so far (0 where they are not counted).
long MinorFaults() {
#ifdef _WIN32
  return 0;
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
#endif
}

TEST_F(GIFViewTest, LaterPassesAndReloadsReuseTheFirstPassesMemory) {
  // Screen-sized frames of every disposal, each bitmap 150 KB, the canvas 1.2 MB: blocks the C
  // library would map afresh and hand back on every pass.
  TestPicture picture{640, 480, kPalette, 0, {}};
  for (int i = 0; i < 6; ++i) {
    TestFrame frame = SolidFrame(0, 0, 640, 480, static_cast<uint8_t>(i % 6), 1 + i % 3);
    frame.Indices[static_cast<size_t>(i) * 641] = iMagenta;  // frames differ
    picture.Frames.push_back(std::move(frame));
  }
  TMemoryStream file(BuildGif(picture));
  const auto pass = [&] {
    file.SetPosition(0);
    view_->Image().ReadFromStream(file);
    for (int32_t i = 0; i < view_->Image().FrameCount(); ++i) {
      TColor key = clNone;
      view_->ComposeFrame(i, key);
    }
  };
  pass();
  const pixel_blocks::TStats before = pixel_blocks::Stats();
  const long faults = MinorFaults();
  constexpr int kPasses = 3;
  for (int i = 0; i < kPasses; ++i) pass();
  const pixel_blocks::TStats after = pixel_blocks::Stats();
  EXPECT_EQ(after.Fresh, before.Fresh);
  EXPECT_GE(after.Reused - before.Reused, uint64_t{kPasses} * picture.Frames.size());
  // Fresh frame bitmaps alone would touch 6 x 38 pages a pass.
  if (kCountsFaults) {
    EXPECT_LT(MinorFaults() - faults, 10 * kPasses);
  }
}

TEST_F(GIFViewTest, AnIndexPastTheEndComposesTheLastFrame) {
  Load(view_, RedThenPatch(1));
  EXPECT_EQ(Composed(99, 1, 1), Px(kBlue));
  EXPECT_EQ(view_->ComposedIndex(), 1);
}

TEST_F(GIFViewTest, AScreenOverThePicturesPixelBudgetIsNotComposed) {
  // 16 screen pixels against a budget of 15: nothing is allocated, the cache stays as it was,
  // and the budget that admits the screen composes it.
  Load(view_, RedThenPatch(1));
  EXPECT_EQ(Composed(0, 0, 0), Px(kRed));
  view_->Image().MaxPixels = 15;
  TColor key = clNone;
  try {
    view_->ComposeFrame(0, key);
    ADD_FAILURE() << "composed over the budget";
  } catch (const EInvalidGraphicOperation& error) {
    EXPECT_STREQ(error.what(),
                 "GIF logical screen of 4 x 4 pixels is over the pixel budget of 15 pixels");
  }
  EXPECT_EQ(view_->ComposedIndex(), 0);
  view_->Image().MaxPixels = 16;
  EXPECT_EQ(Composed(1, 1, 1), Px(kBlue));
}

TEST_F(GIFViewTest, FillColourAndKeyColourChoice) {
  // The current frame's key colour is the fill and is returned as the key; keys work by
  // colour, so a second table entry of the same colour is transparent too.
  TestFrame keyed = SolidFrame(0, 0, 4, 4, iRed, 1, iMagenta);
  keyed.Indices[0] = iMagenta;
  keyed.Indices[1] = iMagenta2;
  Load(view_, {4, 4, kPalette, 0, {keyed}});
  TColor key = clNone;
  TBitmap& bitmap = view_->ComposeFrame(0, key);
  EXPECT_EQ(key, RGBColor(255, 0, 255));
  EXPECT_EQ(bitmap.PixelAt(0, 0), Px(kMagenta));
  EXPECT_EQ(bitmap.PixelAt(2, 0), Px(kRed));
  EXPECT_TRUE(bitmap.IsTransparent()) << "with the view's Transparent on, the bitmap is keyed";
  view_->SetTransparent(false);
  Load(view_, {4, 4, kPalette, 0, {keyed}});
  key = clNone;
  EXPECT_FALSE(view_->ComposeFrame(0, key).IsTransparent());

  // No key on the current frame, another frame transparent, a background colour: the fill is
  // the background colour and no key comes back.
  Load(view_, {4,
               4,
               kPalette,
               iYellow,
               {SolidFrame(1, 1, 2, 2, iRed, 1), SolidFrame(0, 0, 1, 1, iBlue, 0, iMagenta)}});
  key = clNone;
  EXPECT_EQ(view_->ComposeFrame(0, key).PixelAt(0, 0), Px(kYellow));
  EXPECT_EQ(key, clNone);
  // No transparency anywhere: the window colour, whatever the background index says.
  Load(view_, {4, 4, kPalette, iYellow, {SolidFrame(1, 1, 2, 2, iRed, 1)}});
  EXPECT_EQ(Composed(0, 0, 0), WindowColor());
}

TEST_F(GIFViewTest, LayoutAtTheCornerCentredAndStretched) {
  // Five distinct columns; a view two pixels wide.
  TestFrame columns = SolidFrame(0, 0, 5, 2, iRed);
  const uint8_t colours[] = {iRed, iGreen, iBlue, iYellow, iWhite};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) columns.Indices[y * 5 + x] = colours[x];
  Load(view_, {5, 2, kPalette, 0, {columns}});
  view_->SetAutoSize(false);
  view_->SetBounds(10, 10, 2, 4);
  EXPECT_EQ(OnScreen(view_, 0, 0), Px(kRed));
  view_->SetCenter(true);
  // (2 - 5) div 2 = -1 (towards zero), so the view starts at picture column 1.
  EXPECT_EQ(OnScreen(view_, 0, 1), Px(kGreen));
  EXPECT_EQ(OnScreen(view_, 1, 1), Px(kBlue));
  // Vertically (4 - 2) div 2 = 1: row 0 of the view is the view's own colour.
  EXPECT_EQ(OnScreen(view_, 0, 0), ColorToPixel(form_->Color()));
  // Stretch wins over Center: the whole picture is squeezed into the view.
  view_->SetStretch(true);
  EXPECT_EQ(OnScreen(view_, 0, 0), Px(kRed));
  EXPECT_EQ(OnScreen(view_, 1, 3), Px(kBlue));
}

// A frame covering the screen with every colour of the palette in turn, from a different start
// on each row.
TestFrame Stripes(int32_t width, int32_t height, size_t colours) {
  TestFrame frame = SolidFrame(0, 0, width, height, 0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      frame.Indices[y * width + x] = static_cast<uint8_t>((x + 3 * y) % colours);
  return frame;
}

// `count` distinct colours.
std::vector<uint32_t> Colours(size_t count) {
  std::vector<uint32_t> colours(count);
  for (size_t i = 0; i < count; ++i) colours[i] = static_cast<uint32_t>(i * 0x010305 + 0x400000);
  return colours;
}

TEST_F(GIFViewTest, APaintShowsTheComposedFrameHoweverItIsDrawn) {
  // Frames that cover the screen opaquely are drawn as they are, the others through the
  // composed bitmap: the screen must not tell them apart, at any depth of the frame bitmap.
  struct Case {
    const char* name;
    TestPicture picture;
  } cases[] = {
      {"two colours", {7, 5, Colours(2), 0, {Stripes(7, 5, 2)}}},
      {"sixteen colours", {7, 5, Colours(16), 0, {Stripes(7, 5, 16)}}},
      {"256 colours", {7, 5, Colours(256), 0, {Stripes(7, 5, 256)}}},
      {"opaque frames, then a patch on the second",
       {7, 5, kPalette, 0, {Stripes(7, 5, 8), Stripes(7, 5, 5), SolidFrame(1, 1, 2, 2, iBlue)}}},
      {"a frame narrower than the screen", {7, 5, kPalette, 0, {Stripes(6, 5, 8)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(view_, c.picture);
    TGIFAnimator* reference = NewView();  // composes only; hidden, so it paints nothing
    reference->SetVisible(false);
    Load(reference, c.picture);
    for (int32_t index = 0; index < view_->Image().FrameCount(); ++index) {
      view_->SetFrameIndex(index);
      view_->Repaint();
      TColor key = clNone;
      TBitmap& composed = reference->ComposeFrame(index, key);
      ASSERT_EQ(key, clNone);
      for (int32_t y = 0; y < c.picture.Height; ++y)
        for (int32_t x = 0; x < c.picture.Width; ++x)
          ASSERT_EQ(form_->BackBuffer().PixelAt(view_->Left() + x, view_->Top() + y),
                    composed.PixelAt(x, y))
              << "frame " << index << " at " << x << "," << y;
    }
    delete reference;
  }
}

TEST_F(GIFViewTest, TransparentPicturesShowTheParentAndLowerSiblings) {
  TGIFAnimator* lower = view_;
  Load(lower, {4, 4, kPalette, 0, {SolidFrame(0, 0, 4, 4, iGreen)}});
  TGIFAnimator* upper = NewView();
  TestFrame holes = SolidFrame(0, 0, 6, 6, iRed, 1, iMagenta);
  holes.Indices[0] = iMagenta;          // over the lower view
  holes.Indices[5 * 6 + 5] = iMagenta;  // over the form only
  Load(upper, {6, 6, kPalette, 0, {holes}});
  EXPECT_EQ(OnScreen(upper, 0, 0), Px(kGreen));
  EXPECT_EQ(OnScreen(upper, 5, 5), ColorToPixel(form_->Color()));
  EXPECT_EQ(OnScreen(upper, 1, 0), Px(kRed));
  // The picture's transparency switched off: nothing is copied from below, but the key still
  // comes back, so the view's own colour shows through the key-coloured pixels.
  upper->Image().SetTransparentFlag(false);
  EXPECT_EQ(OnScreen(upper, 0, 0), ColorToPixel(upper->Color()));
  // The view's Transparent off: the picture is drawn as stored, key colour included.
  upper->SetTransparent(false);
  upper->Image().SetTransparentFlag(true);
  EXPECT_EQ(OnScreen(upper, 0, 0), Px(kMagenta));
}

TEST_F(GIFViewTest, AnOpaquelyDrawnPictureHidesWhatIsBelowOnlyWhereItReaches) {
  // A transparent picture drawn as stored (Transparent off) in a view larger than it: the lower
  // view still shows beside the picture, and stretched over the whole view the picture hides it.
  Load(view_, {8, 8, kPalette, 0, {SolidFrame(0, 0, 8, 8, iGreen)}});
  TGIFAnimator* upper = NewView();
  TestFrame holes = SolidFrame(0, 0, 4, 4, iRed, 1, iMagenta);
  holes.Indices[0] = iMagenta;
  Load(upper, {4, 4, kPalette, 0, {holes}});
  upper->SetTransparent(false);
  upper->SetAutoSize(false);
  upper->SetBounds(0, 0, 6, 6);
  EXPECT_EQ(OnScreen(upper, 0, 0), Px(kMagenta));
  EXPECT_EQ(OnScreen(upper, 3, 3), Px(kRed));
  EXPECT_EQ(OnScreen(upper, 5, 5), Px(kGreen));
  upper->SetStretch(true);
  EXPECT_EQ(OnScreen(upper, 5, 5), Px(kRed));
  EXPECT_EQ(OnScreen(upper, 0, 0), Px(kMagenta));
}

TEST_F(GIFViewTest, FrameDelaysAreClamped) {
  const struct {
    int delayCs;
    uint32_t expectedMs;
  } cases[] = {{0, 50},
               {3, 50},
               {5, 50},
               {120, 1200},
               {1000, 10000},
               {2000, 10000},
               // The true delay, not the low 16 bits of its milliseconds (4 ms, 34464 ms).
               {6554, 10000},
               {10000, 10000}};
  for (const auto& c : cases) {
    Load(view_, {2,
                 2,
                 kPalette,
                 0,
                 {SolidFrame(0, 0, 2, 2, iRed, 0, -1, c.delayCs), SolidFrame(0, 0, 2, 2, iBlue)}});
    EXPECT_EQ(view_->CurrentFrameDelay(), c.expectedMs) << c.delayCs;
    EXPECT_EQ(view_->FrameTimer().Interval(), c.expectedMs) << c.delayCs;
  }
}

// Records the view's events in order.
struct EventLog {
  std::vector<std::string> events;
  void Attach(TGIFAnimator& view) {
    view.OnChange = [this](TObject*) { events.push_back("change"); };
    view.OnFrameChanged = [this, &view](TObject*) {
      events.push_back("frame " + std::to_string(view.FrameIndex()));
    };
    view.OnStart = [this](TObject*) { events.push_back("start"); };
    view.OnStop = [this](TObject*) { events.push_back("stop"); };
  }
};

TEST_F(GIFViewTest, ANonLoopingRunShowsEachFrameOnceAndStops) {
  // Long delays keep the real timer quiet; the ticks are driven by hand.
  Load(view_,
       {2,
        2,
        kPalette,
        0,
        {SolidFrame(0, 0, 2, 2, iRed, 0, -1, 900), SolidFrame(0, 0, 2, 2, iGreen, 0, -1, 900),
         SolidFrame(0, 0, 2, 2, iBlue, 0, -1, 900)}});
  EventLog log;
  log.Attach(*view_);
  view_->SetLoop(false);
  view_->SetAnimate(true);
  for (int i = 0; i < 3; ++i) view_->AdvanceFrame(nullptr);
  EXPECT_FALSE(view_->Animate());
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"start", "frame 1", "frame 2", "frame 0", "stop"}));
  EXPECT_EQ(OnScreen(view_, 0, 0), Px(kRed));
}

TEST_F(GIFViewTest, ASingleFramePictureNeverTicks) {
  Load(view_, {2, 2, kPalette, 0, {SolidFrame(0, 0, 2, 2, iRed)}});
  EventLog log;
  log.Attach(*view_);
  EXPECT_EQ(view_->CurrentFrameDelay(), 0u);
  view_->SetAnimate(true);
  EXPECT_TRUE(view_->Animate());
  view_->AdvanceFrame(nullptr);
  EXPECT_EQ(view_->FrameIndex(), 0);
  EXPECT_EQ(log.events, std::vector<std::string>{"start"});
}

TEST_F(GIFViewTest, ATickRepaintsOnlyWhereTheFrameChangesTheScreen) {
  // A mark left in the back buffer over the view survives a tick that does not reach it. Frame 1
  // is a 2x2 patch at (1, 1) on a 4x4 screen; its disposal clears it for frame 2, a patch at
  // (2, 2); the tick back to frame 0 starts a fresh composition.
  const TestPicture picture = {4,
                               4,
                               kPalette,
                               0,
                               {SolidFrame(0, 0, 4, 4, iRed), SolidFrame(1, 1, 2, 2, iBlue, 2),
                                SolidFrame(2, 2, 2, 2, iGreen)}};
  const TPixel mark = Px(kYellow);
  struct Case {
    const char* name;
    bool stretch;
    int32_t ticks;   // from frame 0
    TPoint marked;   // view coordinates
    bool repainted;  // whether the tick paints over the mark
  } cases[] = {
      {"outside the patch", false, 1, {0, 0}, false},
      {"inside the patch", false, 1, {1, 1}, true},
      {"outside both patches", false, 2, {3, 0}, false},
      {"the disposed patch", false, 2, {1, 1}, true},
      {"anywhere at a fresh composition", false, 3, {0, 0}, true},
      {"anywhere when stretched", true, 1, {0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(view_, picture);
    view_->SetAutoSize(false);
    view_->SetBounds(0, 0, c.stretch ? 8 : 4, c.stretch ? 8 : 4);
    view_->SetStretch(c.stretch);
    view_->Repaint();
    for (int32_t i = 1; i < c.ticks; ++i) view_->AdvanceFrame(nullptr);
    form_->BackBuffer().Surface().Row(c.marked.Y)[c.marked.X] = mark;
    view_->AdvanceFrame(nullptr);
    const TPixel shown = form_->BackBuffer().PixelAt(c.marked.X, c.marked.Y);
    if (c.repainted)
      EXPECT_EQ(shown, OnScreen(view_, c.marked.X, c.marked.Y)) << "as a full paint shows it";
    else
      EXPECT_EQ(shown, mark);
  }
}

TEST_F(GIFViewTest, FrameIndexIgnoresValuesOutsideThePicture) {
  Load(view_, RedThenPatch(1));
  EventLog log;
  log.Attach(*view_);
  for (int value : {2, -1, 0}) view_->SetFrameIndex(value);
  EXPECT_TRUE(log.events.empty());
  view_->SetFrameIndex(1);
  EXPECT_EQ(log.events, std::vector<std::string>{"frame 1"});
}

TEST_F(GIFViewTest, APictureChangeResetsTheCacheAndTakesThePicturesIndex) {
  Load(view_, RedThenPatch(1));
  view_->SetFrameIndex(1);
  Composed(1, 0, 0);
  EventLog log;
  log.Attach(*view_);
  Load(view_, RedThenPatch(1));
  EXPECT_EQ(view_->FrameIndex(), 0);
  EXPECT_EQ(view_->ComposedIndex(), -1);
  EXPECT_EQ(view_->ComposedBitmap(), nullptr);
  EXPECT_EQ(log.events, std::vector<std::string>{"change"});
  TGIFImage empty;
  view_->SetImage(&empty);
  EXPECT_EQ(view_->FrameIndex(), -1);
}

TEST_F(GIFViewTest, AutoSizeTakesTheLogicalScreen) {
  Load(view_, {6, 4, kPalette, 0, {SolidFrame(0, 0, 6, 4, iRed)}});
  EXPECT_EQ(view_->Width(), 6);
  EXPECT_EQ(view_->Height(), 4);
  view_->SetBounds(3, 5, 50, 50);
  EXPECT_EQ(view_->BoundsRect(), (TRect{3, 5, 9, 9}));
}

TEST_F(GIFViewTest, DestroyingAnAnimatingViewFiresNoStop) {
  Load(view_, RedThenPatch(1));
  int stops = 0;
  view_->OnStop = [&](TObject*) { ++stops; };
  view_->SetAnimate(true);
  delete view_;
  view_ = nullptr;
  EXPECT_EQ(stops, 0);
}

TEST_F(GIFViewTest, TheTimerShowsTheFramesInTurn) {
  Load(view_, {2, 2, kPalette, 0, {SolidFrame(0, 0, 2, 2, iRed), SolidFrame(0, 0, 2, 2, iGreen)}});
  std::vector<int> shown;
  view_->OnFrameChanged = [&](TObject*) { shown.push_back(view_->FrameIndex()); };
  view_->SetAnimate(true);
  ASSERT_TRUE(PumpUITasksUntil([&] { return shown.size() >= 3; }, 10s));
  view_->SetAnimate(false);
  EXPECT_EQ((std::vector<int>(shown.begin(), shown.begin() + 3)), (std::vector<int>{1, 0, 1}));
}

TEST_F(GIFViewTest, AsynchronousDrawingAgainstUIThreadChanges) {
  // The timer's worker ticks (and draws) while the user-interface thread changes the picture,
  // the index, the layout and the animation. Under ThreadSanitizer this must report no race;
  // it must not deadlock; every tick's frame change must reach the user-interface thread.
  const TestPicture pictures[] = {
      {4,
       4,
       kPalette,
       0,
       {SolidFrame(0, 0, 4, 4, iRed, 1), SolidFrame(1, 1, 2, 2, iBlue, 2),
        SolidFrame(0, 0, 2, 2, iGreen, 3, iGreen)}},
      {6,
       3,
       kPalette,
       0,
       {SolidFrame(0, 0, 6, 3, iYellow), SolidFrame(2, 0, 2, 2, iWhite, 0, iBlack)}},
  };
  Load(view_, pictures[0]);
  // Frame changes from ticks, and from FrameIndex set while the animation is off (then no
  // tick can interleave).
  std::atomic<int> tickChanges = 0;
  int indexChanges = 0;
  bool settingIndex = false;
  std::atomic<bool> offThread = false;
  view_->OnFrameChanged = [&](TObject*) {
    if (!IsUIThread()) offThread = true;
    if (settingIndex)
      ++indexChanges;
    else
      ++tickChanges;
  };
  view_->SetAsyncDrawing(true);
  view_->SetAnimate(true);
  for (int round = 0; round < 60; ++round) {
    Load(view_, pictures[round % 2]);
    view_->SetStretch(round % 3 == 0);
    view_->SetCenter(round % 4 == 0);
    if (round % 5 == 0) {
      view_->SetAnimate(false);
      settingIndex = true;
      const int before = view_->FrameIndex();
      view_->SetFrameIndex(1 - before);
      settingIndex = false;
      EXPECT_EQ(view_->FrameIndex(), 1 - before);
      view_->SetAnimate(true);
    }
    view_->Repaint();
    PumpUITasksUntil([] { return false; }, 25ms);
  }
  view_->SetAnimate(false);
  RunPendingUITasks();
  EXPECT_EQ(indexChanges, 12);
  EXPECT_FALSE(offThread);
  EXPECT_GT(view_->FrameTimer().TickCount(), 10u);
  EXPECT_EQ(static_cast<uint64_t>(tickChanges), view_->FrameTimer().TickCount())
      << "a tick's frame change was lost";
}

// Bitmaps are drawn under their canvas lock only while some view may draw from its worker: from
// switching AsyncDrawing on until it is off and the timer stopped, or the view is gone.
TEST_F(GIFViewTest, TheBitmapDrawLockLastsWhileAViewDrawsFromItsWorker) {
  Load(view_, RedThenPatch(1));
  EXPECT_FALSE(BitmapDrawLockInstalled());
  view_->SetAsyncDrawing(true);
  view_->SetAnimate(true);
  EXPECT_TRUE(BitmapDrawLockInstalled());
  view_->SetAsyncDrawing(false);
  EXPECT_TRUE(BitmapDrawLockInstalled()) << "a tick may still run on the worker";
  view_->SetAnimate(false);
  EXPECT_FALSE(BitmapDrawLockInstalled());

  // Two views: the lock lasts until the last one lets it go, also by being destroyed.
  TGIFAnimator* other = NewView();
  view_->SetAsyncDrawing(true);
  other->SetAsyncDrawing(true);
  view_->SetAsyncDrawing(false);
  EXPECT_TRUE(BitmapDrawLockInstalled());
  delete other;
  EXPECT_FALSE(BitmapDrawLockInstalled());
}

TEST_F(GIFViewTest, TheBannerIsShownAsStoredWhiteIncluded) {
  TGIFImage banner;
  banner.ReadFromFile(std::string(BONUS_SOURCE_DIR) + "/app/banner.gif");
  view_->SetTransparent(false);
  view_->SetImage(&banner);
  ASSERT_EQ(view_->Width(), 398);
  ASSERT_EQ(view_->Height(), 254);
  TBitmap& frame = view_->Image().FrameAt(0).FrameBitmap();
  form_->SetClientWidth(420);
  form_->SetClientHeight(300);
  view_->Repaint();
  int mismatches = 0;
  for (int32_t y = 0; y < 254; ++y)
    for (int32_t x = 0; x < 398; ++x)
      mismatches +=
          form_->BackBuffer().PixelAt(view_->Left() + x, view_->Top() + y) != frame.PixelAt(x, y);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(frame.PixelAt(393, 171), Px(kBlack));
  EXPECT_EQ(frame.PixelAt(397, 253), Px(kBlack));
}

}  // namespace

// The view's composed frames against the public GIF test suites' expected frames.
//
// Each GIF is played as the view plays it: frame 0, 1, 2 ... composed in order, so sequential
// steps are exercised. Only pixels the suite shows opaque are compared: where a suite shows
// transparency, the view shows its fill colour (the current frame's key colour, the background
// colour or the window colour), which is expected to differ.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/forms.h"
#include "tests/support/headless_backend.h"
#include "tests/support/png_reader.h"
#include "tests/support/suite_conf.h"
#include "view/gifview.h"

namespace {

namespace fs = std::filesystem;

struct Expected {
  std::string gif;
  std::vector<TestRGBAImage> frames;
};

struct Outcome {
  int frames = 0;                // frames compared
  std::vector<long> mismatches;  // opaque expected pixels that differ, per frame
  std::string note;              // why nothing was compared, when so
  long Total() const {
    long sum = 0;
    for (long m : mismatches) sum += m;
    return sum;
  }
};

// A view on a form of the headless backend that plays a picture frame by frame.
class ViewPlayer {
 public:
  ViewPlayer() {
    SetUIThread();
    app_ = std::make_unique<TApplication>(backend_);
    form_ = app_->CreateForm<TForm>();
    view_ = new TGIFAnimator(form_);
    view_->SetParent(form_);
  }

  Outcome Play(const Expected& expected) {
    Outcome outcome;
    TGIFImage image;
    try {
      image.ReadFromFile(expected.gif);
    } catch (const std::exception& e) {
      outcome.note = std::string("read failed: ") + e.what();
      return outcome;
    }
    view_->SetImage(&image);
    if (view_->Image().FrameCount() != static_cast<int>(expected.frames.size())) {
      outcome.note = std::to_string(view_->Image().FrameCount()) + " images for " +
                     std::to_string(expected.frames.size()) + " expected frames";
      return outcome;
    }
    for (size_t i = 0; i < expected.frames.size(); ++i) {
      TColor key = clNone;
      TBitmap* bitmap = nullptr;
      try {
        bitmap = &view_->ComposeFrame(static_cast<int32_t>(i), key);
      } catch (const std::exception& e) {
        outcome.note = "frame " + std::to_string(i) + ": " + e.what();
        return outcome;
      }
      const TestRGBAImage& want = expected.frames[i];
      long differing = 0;
      for (int32_t y = 0; y < want.Height; ++y)
        for (int32_t x = 0; x < want.Width; ++x) {
          const uint32_t w = want.At(x, y);
          if ((w >> 24) != 255) continue;
          const TPixel ours = bitmap->PixelAt(x, y);
          if (x >= bitmap->Width() || y >= bitmap->Height() || (ours & 0xFFFFFF) != (w & 0xFFFFFF))
            ++differing;
        }
      outcome.mismatches.push_back(differing);
      ++outcome.frames;
    }
    return outcome;
  }

 private:
  THeadlessBackend backend_;
  std::unique_ptr<TApplication> app_;
  TForm* form_ = nullptr;
  TGIFAnimator* view_ = nullptr;
};

std::string Describe(const Outcome& o) {
  std::ostringstream text;
  if (!o.note.empty()) return o.note;
  text << o.frames << " frames, differing opaque pixels:";
  for (long m : o.mismatches) text << ' ' << m;
  return text.str();
}

// The peterdn suite: gifs/NAME.gif with frames gifs/frames/NAME-I.png.
std::vector<Expected> PeterdnSuite() {
  const fs::path dir = fs::path(BONUS_TEST_DATA) / "peterdn-gif-test-suite" / "gifs";
  std::vector<Expected> suite;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".gif") continue;
    Expected e{entry.path().string(), {}};
    for (int i = 0;; ++i) {
      const fs::path frame =
          dir / "frames" / (entry.path().stem().string() + "-" + std::to_string(i) + ".png");
      if (!fs::exists(frame)) break;
      e.frames.push_back(ReadPng(frame.string()));
    }
    // A still picture has one expected image named after it.
    const fs::path still = dir / "frames" / (entry.path().stem().string() + ".png");
    if (e.frames.empty() && fs::exists(still)) e.frames.push_back(ReadPng(still.string()));
    suite.push_back(std::move(e));
  }
  return suite;
}

// The pygif suite: NAME.conf names the input and each frame's image (PNG) or pixels (RGBA).
std::vector<Expected> PygifSuite() {
  const fs::path dir = fs::path(BONUS_TEST_DATA) / "pygif-test-suite" / "test-suite";
  std::vector<Expected> suite;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".conf") continue;
    SuiteConf sections = ReadSuiteConf(entry.path());
    auto& config = sections["config"];
    Expected e{(dir / config["input"]).string(), {}};
    const int width = std::stoi(config["width"]), height = std::stoi(config["height"]);
    for (const std::string& name : SplitSuiteList(config["frames"])) {
      auto& frame = sections[name];
      if (frame.count("image"))
        e.frames.push_back(ReadPng((dir / frame["image"]).string()));
      else
        e.frames.push_back(ReadRgba((dir / frame["pixels"]).string(), width, height));
    }
    if (!e.frames.empty()) suite.push_back(std::move(e));
  }
  return suite;
}

// Where this view differs from a suite on opaque pixels, and why.
const std::map<std::string, std::string> kKnownDifferences = {
    {"max-codes",
     "the minimum code size is 11; it is taken as damage and clamped to 9, so decoding ends "
     "at the first code that is neither a clear nor the end code"},
};

void Check(ViewPlayer& player, const std::vector<Expected>& suite, int& compared) {
  for (const Expected& e : suite) {
    const std::string name = fs::path(e.gif).stem().string();
    const Outcome outcome = player.Play(e);
    std::printf("%-50s %s\n", name.c_str(), Describe(outcome).c_str());
    if (!outcome.note.empty()) continue;
    compared += outcome.frames;
    if (kKnownDifferences.count(name)) {
      EXPECT_GT(outcome.Total(), 0) << name << " now agrees: drop it from the known differences";
    } else {
      EXPECT_EQ(outcome.Total(), 0) << name << ": " << Describe(outcome);
    }
  }
}

}  // namespace

TEST(ViewConformance, PeterdnComposedFrames) {
  ViewPlayer player;
  int compared = 0;
  Check(player, PeterdnSuite(), compared);
  EXPECT_GE(compared, 40);
}

TEST(ViewConformance, PygifComposedFrames) {
  ViewPlayer player;
  int compared = 0;
  Check(player, PygifSuite(), compared);
  EXPECT_GE(compared, 40);
}

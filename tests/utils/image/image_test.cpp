// The resizer on real files: fitting sizes, refusals (by content, by declared size), transparency,
// animation, orientation, destination formats and the log lines of its failures.
#include "utils/image/image.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_images.h"
#include "support/test_server.h"

namespace quorvex::image {
namespace {

using testing::MakeImage;
using testing::ReadFileBytes;
using testing::ReadImage;
using testing::WriteFileBytes;

// The box most tests here resize into. Both sides are set because NewImageResize throws when
// either is missing.
ImageResize box150() { return NewImageResize({WithWidth(150), WithHeight(150)}); }

// The side that overflows most sets the scale and the other side is rounded down: 1000x333 scales
// by 0.15, and 49.95 becomes 49. A side never drops below one pixel: 5000x20 would give 0.6 and is
// raised to 1. A picture that already fits, such as 100x80, keeps its size.
TEST(FitSize, FitsIntoTheBoxWithoutEnlarging) {
  struct Case {
    Size picture;
    Size expected;
  } cases[] = {
      {{600, 300}, {150, 75}},  {{300, 600}, {75, 150}},  {{1000, 333}, {150, 49}}, {{100, 80}, {100, 80}},
      {{150, 150}, {150, 150}}, {{151, 150}, {150, 149}}, {{150, 151}, {149, 150}}, {{300, 300}, {150, 150}},
      {{1000, 1}, {150, 1}},    {{1, 1000}, {1, 150}},    {{5000, 20}, {150, 1}},   {{1, 1}, {1, 1}},
  };
  for (const auto& c : cases) {
    Size got = FitSize(c.picture, {150, 150});
    EXPECT_EQ(got, c.expected) << c.picture.width << "x" << c.picture.height << " gave " << got.width << "x"
                               << got.height;
  }
  // With a box that is not square, either side may be the one that binds: 400x100 is halved by the
  // width, while 100x400 is quartered by the height.
  EXPECT_EQ(FitSize({400, 100}, {200, 100}), (Size{200, 50}));
  EXPECT_EQ(FitSize({100, 400}, {200, 100}), (Size{25, 100}));
}

// A later option overrides an earlier one, so a width of 1 followed by 150 ends as 150. The width
// is checked before the height, which is why an empty list reports only the width, and a zero
// counts as not set.
TEST(NewImageResize, AppliesOptionsInOrderAndChecksBothSides) {
  // Turns success and failure alike into text, so that each case below is a single comparison.
  auto message = [](std::initializer_list<ImageResizeOption> options) -> std::string {
    try {
      ImageResize r = NewImageResize(options);
      return std::to_string(r.Width) + "x" + std::to_string(r.Height);
    } catch (const ImageError& e) {
      return e.what();
    }
  };
  EXPECT_EQ(message({WithWidth(150), WithHeight(150)}), "150x150");
  EXPECT_EQ(message({WithWidth(1), WithHeight(20), WithWidth(150)}), "150x20");
  EXPECT_EQ(message({}), "set Width");
  EXPECT_EQ(message({WithHeight(150)}), "set Width");
  EXPECT_EQ(message({WithWidth(150)}), "set Height");
  EXPECT_EQ(message({WithWidth(150), WithHeight(0)}), "set Height");
}

// GoogleTest builds a new fixture object for each test, so the tests can reuse names such as
// "logo.jpg" without seeing each other's files.
class ResizeTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir_.Path() / name).string(); }
  testing::TempDir dir_;
};

TEST_F(ResizeTest, RefusesWhatIsNotAnAcceptedPictureAndLeavesTheSource) {
  std::string truncated = MakeImage(600, 300, ".png");
  // Half of the file still starts with a PNG header, so this case gets past format detection and
  // has to fail on the missing data.
  truncated.resize(truncated.size() / 2);
  // The size cases declare their dimensions in a header only. 10000x5001 is 50,010,000 pixels,
  // just 10,000 over the limit, so it pins the boundary from above.
  struct Case {
    const char* name;
    std::string bytes;
    std::string cause;  // "" when only the failure matters, not its wording
  } cases[] = {
      {"notes.txt", "just some text, not a picture\n", "image: unknown format"},
      {"empty.png", "", "image: unknown format"},
      {"picture.webp", MakeImage(60, 30, ".webp"), "image: unknown format"},
      {"picture.tif", MakeImage(60, 30, ".tif"), "image: TIFF pictures are not read"},
      {"huge.png", testing::MakeHugePngHeader(30000, 30000),
       "image: 30000x30000 pixels is over the limit of 50 megapixels"},
      {"huge.bmp", testing::MakeHugeBmpHeader(30000, 30000),
       "image: 30000x30000 pixels is over the limit of 50 megapixels"},
      {"just-over.png", testing::MakeHugePngHeader(10000, 5001),
       "image: 10000x5001 pixels is over the limit of 50 megapixels"},
      {"truncated.png", truncated, ""},
  };
  for (const auto& c : cases) {
    std::string source = path(c.name);
    // The destination always ends in ".jpg", a format that can be written, so a refusal can only
    // come from the source.
    std::string destination = path(std::string(c.name) + ".out.jpg");
    WriteFileBytes(source, c.bytes);
    ::testing::internal::CaptureStderr();
    // Stays empty if Resize does not throw, which the check after the capture then reports as a
    // failure.
    std::string cause;
    try {
      box150().Resize(source, destination);
    } catch (const ImageError& e) {
      cause = e.what();
    }
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(cause.empty()) << c.name;
    if (!c.cause.empty()) {
      EXPECT_EQ(cause, c.cause) << c.name;
    }
    // The log line must carry the same cause as the exception and end right after it.
    EXPECT_NE(log.find("failed to open image: " + cause + "\n"), std::string::npos) << c.name << ": " << log;
    EXPECT_EQ(ReadFileBytes(source), c.bytes) << c.name;
    EXPECT_FALSE(std::filesystem::exists(destination)) << c.name;
  }
}

// 10000 x 5000 is exactly 50,000,000 pixels, so the limit is inclusive. Together with the
// 10000x5001 case above, this fixes the comparison from both sides.
TEST_F(ResizeTest, ExactlyFiftyMegapixelsPassesTheSizeCheck) {
  // The header of 10000 × 5000 is accepted; its missing pixel rows then fail the decoding.
  std::string source = path("limit.png");
  WriteFileBytes(source, testing::MakeHugePngHeader(10000, 5000));
  ::testing::internal::CaptureStderr();
  try {
    box150().Resize(source, path("limit.jpg"));
    ADD_FAILURE() << "a picture without its pixels was accepted";
  } catch (const ImageError& e) {
    // Resize has to throw here too, so the test only rules out the size limit as the reason and
    // leaves the decoder's wording open.
    EXPECT_EQ(std::string(e.what()).find("over the limit"), std::string::npos) << e.what();
  }
  ::testing::internal::GetCapturedStderr();
}

// The file holds PNG bytes under a ".jpg" name: reading goes by content, writing by extension.
// Source and destination are the same path, so the picture must not be lost by opening the output
// before the input has been read.
TEST_F(ResizeTest, RewritesTheSourceInPlaceAsJpeg) {
  std::string file = path("logo.jpg");
  WriteFileBytes(file, MakeImage(1000, 333, ".png"));
  box150().Resize(file, file);
  auto info = ReadImage(ReadFileBytes(file));
  EXPECT_EQ(info.loader, "jpegload_buffer");
  EXPECT_EQ(info.width, 150);
  EXPECT_EQ(info.height, 49);
}

// The extension is matched without regard to case, as "out.JPEG" shows. The 100x80 source already
// fits the box, so only the format changes.
TEST_F(ResizeTest, ChoosesTheOutputFormatByTheDestinationExtension) {
  std::string source = path("source.gif");
  WriteFileBytes(source, MakeImage(100, 80, ".gif"));
  struct Case {
    const char* destination;
    const char* loader;
  } cases[] = {
      {"out.jpg", "jpegload_buffer"}, {"out.JPEG", "jpegload_buffer"}, {"out.png", "pngload_buffer"}};
  for (const auto& c : cases) {
    box150().Resize(source, path(c.destination));
    auto info = ReadImage(ReadFileBytes(path(c.destination)));
    EXPECT_EQ(info.loader, c.loader) << c.destination;
    EXPECT_EQ(info.width, 100) << c.destination;
    EXPECT_EQ(info.height, 80) << c.destination;
  }
  ::testing::internal::CaptureStderr();
  // The source is readable here, so the failure belongs to the saving step: it has its own log
  // prefix and must leave no file behind.
  EXPECT_THROW(box150().Resize(source, path("out.unknown")), ImageError);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("failed to save image: "), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(path("out.unknown")));
}

TEST_F(ResizeTest, TransparencyBecomesWhite) {
  std::string file = path("clear.jpg");
  WriteFileBytes(file, testing::MakeTransparentPng(300, 200));
  box150().Resize(file, file);
  auto info = ReadImage(ReadFileBytes(file));
  EXPECT_EQ(info.width, 150);
  EXPECT_EQ(info.height, 100);
  EXPECT_EQ(info.bands, 3);
  // White is 255 in every band. The margin leaves room for JPEG loss, while transparency flattened
  // onto black would give an average near 0.
  EXPECT_GT(info.average, 250);
}

// Two frames of 300x150 stacked into one tall picture would be 300x300 and shrink to 150x150. A
// height of 75 shows that a single frame was used.
TEST_F(ResizeTest, TakesTheFirstFrameOfAnAnimation) {
  std::string file = path("moving.jpg");
  WriteFileBytes(file, testing::MakeAnimatedGif(300, 150, 2));
  box150().Resize(file, file);
  auto info = ReadImage(ReadFileBytes(file));
  EXPECT_EQ(info.width, 150);
  EXPECT_EQ(info.height, 75);
}

TEST_F(ResizeTest, IgnoresTheOrientationTagAndWritesNoMetadata) {
  // A 600 × 300 JPEG tagged "turn 90° clockwise": applying the tag would give 75 × 150.
  std::string tagged = path("tagged.jpg");
  WriteFileBytes(tagged, testing::WithOrientation(MakeImage(600, 300, ".jpg"), 6));
  // Confirms that the input really carries the tag. Without it the final check for a missing tag
  // would pass even if nothing had been removed.
  ASSERT_TRUE(ReadImage(ReadFileBytes(tagged)).hasOrientation);

  std::string file = path("logo.jpg");
  box150().Resize(tagged, file);
  auto info = ReadImage(ReadFileBytes(file));
  EXPECT_EQ(info.width, 150);
  EXPECT_EQ(info.height, 75);
  EXPECT_FALSE(info.hasOrientation);
}

}  // namespace
}  // namespace quorvex::image

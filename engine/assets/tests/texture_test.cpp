/*
 * Checks pixel access and encoding on textures and sample windows on audio clips, without bundles
 * or an engine loop. Pixels are stored row by row from the bottom left, and samples are stored
 * interleaved by channel with offsets counted in frames. Requests that leave the valid range are
 * clamped, cut short or refused, depending on the call, and the tests pin down which.
 */
#include "engine/assets/texture.h"

#include <gtest/gtest.h>

#include "engine/assets/audio_clip.h"
#include "engine/log/engine_log.h"
#include "testing/log_capture.h"

namespace vorta {
namespace {

using testing_support::LogCapture;

TEST(Texture2D, PixelsFromTheBottomLeft) {
  Texture2D t(3, 2);
  t.SetPixel32(0, 0, Color32(1, 0, 0, 255));
  t.SetPixel32(2, 1, Color32(2, 0, 0, 255));
  // The colour is turned into bytes with rounding: 0.5 * 255 = 127.5 becomes 128.
  t.SetPixel(1, 1, Color(1, 0.5f, 0, 1));
  EXPECT_EQ(t.GetPixel32(1, 1), Color32(255, 128, 0, 255));
  // Reads clamp to the edge; writes outside are dropped.
  EXPECT_EQ(t.GetPixel32(-5, -5), Color32(1, 0, 0, 255));
  // Clamped to (2, 1), the top right corner of a texture 3 wide and 2 high.
  EXPECT_EQ(t.GetPixel32(9, 9), Color32(2, 0, 0, 255));
  t.SetPixel32(3, 0, Color32(9, 9, 9, 9));
  // Index 2 is (2, 0), where the write to x = 3 would have landed if writes were clamped as reads
  // are.
  EXPECT_EQ(t.GetPixels32()[2], Color32());

  // A block: its first pixel is its bottom-left one.
  auto block = t.GetPixels32(1, 0, 2, 2);
  ASSERT_EQ(block.size(), 4u);
  EXPECT_EQ(block[2], Color32(255, 128, 0, 255));  // (1, 1)
  EXPECT_EQ(block[3], Color32(2, 0, 0, 255));      // (2, 1)
  EXPECT_TRUE(
      t.SetPixels32(0, 0, 2, 1, std::vector<Color32>{Color32(7, 7, 7, 7), Color32(8, 8, 8, 8)}));
  EXPECT_EQ(t.GetPixel32(1, 0), Color32(8, 8, 8, 8));

  // Capturing starts here, so the count below covers just the two refused calls that follow.
  LogCapture log;
  EXPECT_TRUE(t.GetPixels32(2, 0, 2, 1).empty()) << "a block beyond the edge";
  // The texture has 3 * 2 = 6 pixels, so five colours do not fill it.
  EXPECT_FALSE(t.SetPixels32(std::vector<Color32>(5)));
  EXPECT_EQ(log.Count(LogLevel::Error), 2u);
}

TEST(Texture2D, ReadableFlagAndPngRoundTrip) {
  Texture2D t(2, 2);
  t.SetPixel32(1, 0, Color32(10, 20, 30, 40));
  const auto png = t.EncodeToPng();
  // Starts at another size to show that loading an image resizes the texture.
  Texture2D back(1, 1);
  ASSERT_TRUE(back.LoadImage(png));
  EXPECT_EQ(back.Width(), 2);
  EXPECT_EQ(back.GetPixels32(), t.GetPixels32());

  // Passing true gives up read access, so the encoding had to come first. Reads then return the
  // default colour and log an error.
  t.Apply(true);
  EXPECT_EQ(t.AppliedVersion(), 1);
  EXPECT_FALSE(t.IsReadable());
  LogCapture log;
  EXPECT_EQ(t.GetPixel32(1, 0), Color32());
  EXPECT_TRUE(log.Contains("not readable"));
  EXPECT_FALSE(back.LoadImage(std::vector<uint8_t>{1, 2, 3}));
}

TEST(AudioClip, DataWindows) {
  AudioClip clip(3, 2, 100);
  EXPECT_DOUBLE_EQ(clip.LengthSeconds(), 0.03);
  const std::vector<float> two = {1, 2, 3, 4};
  // Frame 2 begins at sample 2 * 2 = 4 of 6, so just the first two of the four values fit.
  EXPECT_TRUE(clip.SetData(two, 2)) << "samples beyond the end are dropped";
  EXPECT_EQ(clip.Samples(), (std::vector<float>{0, 0, 0, 0, 1, 2}));
  std::vector<float> out(4, -1);
  // One frame is left from frame 2 on, so two samples are filled in and the rest of the buffer
  // keeps its -1.
  EXPECT_TRUE(clip.GetData(out, 2));
  EXPECT_EQ(out, (std::vector<float>{1, 2, -1, -1}));
  // Frame 4 lies past the clip's three frames. With nothing to read the call fails, unlike the
  // partly filled window above.
  EXPECT_FALSE(clip.GetData(out, 4));
}

}  // namespace
}  // namespace vorta

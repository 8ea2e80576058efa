// The GIF block walker and frame splitter on crafted files, and CPictureEx
// loading, playing frames with their disposal methods, and stopping.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include "dialog_fixtures.h"
#include "widgets/gif_frames.h"
#include "widgets/picture_ex.h"

namespace varnok64 {
namespace {

using testing::CraftedGifFrame;
using testing::MakeGif;

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);

TEST(GifWalker, CountsFramesAndReadsDelaysDisposalAndPlacement) {
  struct Case {
    const char* name;
    std::vector<CraftedGifFrame> frames;
    int count;
    std::vector<int> delays;
    std::vector<int> disposals;
    std::vector<int> waitsMs;
  };
  const std::vector<Case> cases = {
      {"short delays run 100 ms",
       {{.delay = 0}, {.delay = 4}, {.delay = 5}},
       3,
       {0, 4, 5},
       {0, 0, 0},
       {100, 100, 50}},
      {"no graphic control extension",
       {{.control = false}, {.delay = 20, .disposal = 2}},
       2,
       {-1, 20},
       {0, 2},
       {100, 200}},
      {"comments between frames",
       {{.disposal = 3, .comment = true}, {.disposal = 7, .comment = true}},
       2,
       {10, 10},
       {3, 7},
       {100, 100}},
      {"one frame is no animation", {{.delay = 50}}, 1, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto gif = MakeGif(8, 6, c.frames);
    const GifLayout layout = SplitGif(gif);
    EXPECT_TRUE(layout.isGif);
    EXPECT_EQ(layout.width, 8);
    EXPECT_EQ(layout.height, 6);
    EXPECT_EQ(layout.headerSize, 13u + 12u);
    EXPECT_EQ(layout.frameCount, c.count);
    ASSERT_EQ(layout.frames.size(), c.delays.size());
    for (std::size_t i = 0; i < layout.frames.size(); ++i) {
      const GifFrame& f = layout.frames[i];
      EXPECT_EQ(f.delay, c.delays[i]);
      EXPECT_EQ(f.disposal, c.disposals[i]);
      EXPECT_EQ(GifFrameDelayMs(f.delay), c.waitsMs[i]);
      EXPECT_EQ(f.width, 4);
      // A complete single-frame GIF: the file's header and table, the frame, the trailer.
      EXPECT_TRUE(std::equal(gif.begin(), gif.begin() + 25, f.gif.begin()));
      EXPECT_EQ(f.gif.back(), 0x3B);
      EXPECT_EQ(SplitGif(f.gif).frameCount, 1);
      EXPECT_FALSE(QImage::fromData(f.gif.data(), static_cast<int>(f.gif.size()), "GIF").isNull());
    }
  }
}

TEST(GifWalker, EveryTruncationAndCorruptionStaysInBounds) {
  const auto gif = MakeGif(8, 8, {{.delay = 1}, {.left = 2, .top = 2, .colour = 2}, {.comment = true}});
  ASSERT_EQ(SplitGif(gif).frameCount, 3);
  // Every prefix: the frames wholly inside it are counted, never more.
  int previous = 0;
  for (std::size_t n = 0; n <= gif.size(); ++n) {
    const std::span<const std::uint8_t> prefix(gif.data(), n);
    const GifLayout layout = SplitGif(prefix);
    EXPECT_LE(layout.frameCount, 3);
    EXPECT_GE(layout.frameCount, previous) << n;
    previous = layout.frameCount;
    for (const GifFrame& f : layout.frames) EXPECT_LE(f.gif.size(), n + 1);
  }
  // Every byte replaced by values that change block kinds and lengths.
  for (std::size_t i = 0; i < gif.size(); ++i) {
    for (std::uint8_t value : std::initializer_list<std::uint8_t>{0x00, 0x21, 0x2C, 0x3B, 0xF9, 0xFF}) {
      auto bad = gif;
      bad[i] = value;
      const GifLayout layout = SplitGif(bad);
      for (const GifFrame& f : layout.frames) EXPECT_LE(f.gif.size(), bad.size() + 1);
    }
  }
  // A cut inside the third frame keeps the first two playable.
  const auto truncated = std::vector<std::uint8_t>(gif.begin(), gif.end() - 6);
  CPictureEx picture;
  ASSERT_TRUE(picture.Load(truncated.data(), truncated.size()));
  EXPECT_TRUE(picture.IsAnimatedGIF());
  EXPECT_EQ(picture.Frames().size(), 2u);
}

TEST(PictureEx, StillPicturesAndFailedLoads) {
  CPictureEx picture;
  EXPECT_FALSE(picture.Draw()) << "nothing loaded yet";
  EXPECT_TRUE(picture.Surface().isNull());

  // One frame: shown still, at the logical screen size.
  const auto single = MakeGif(6, 5, {{.left = 1, .top = 1, .width = 2, .height = 2, .colour = 3}});
  ASSERT_TRUE(picture.Load(single.data(), single.size()));
  EXPECT_TRUE(picture.IsGIF());
  EXPECT_FALSE(picture.IsAnimatedGIF());
  EXPECT_EQ(picture.GetSize(), QSize(6, 5));
  EXPECT_EQ(picture.size(), QSize(6, 5));
  EXPECT_TRUE(picture.Draw());
  EXPECT_EQ(picture.Surface().pixel(1, 1), kBlue);

  // Not a GIF: any picture Qt reads, shown still.
  QImage png(3, 2, QImage::Format_RGB32);
  png.fill(kGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(png.save(&buffer, "PNG"));
  ASSERT_TRUE(picture.Load(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size())));
  EXPECT_FALSE(picture.IsGIF());
  EXPECT_TRUE(picture.Draw());
  EXPECT_EQ(picture.Surface().pixel(2, 1), kGreen);

  // Failures leave nothing loaded.
  const std::vector<std::vector<std::uint8_t>> bad = {
      {'G', 'I', 'F'}, {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, {'n', 'o', 'p', 'e'}};
  for (const auto& b : bad) {
    EXPECT_FALSE(picture.Load(b.data(), b.size()));
    EXPECT_FALSE(picture.IsReady());
    EXPECT_FALSE(picture.Draw());
  }
}

TEST(PictureEx, FramesDisposeAsTheirMethodsSay) {
  // Frame 0 paints the whole picture red; frame 1 a blue square that is
  // restored to the background (2) or to what was under it (3); frame 2 a
  // green corner. After the last frame the picture starts over on the background.
  for (int disposal : {0, 2, 3}) {
    SCOPED_TRACE(disposal);
    const auto gif =
        MakeGif(6, 6,
                {{.width = 6, .height = 6, .colour = 1},
                 {.left = 2, .top = 2, .width = 2, .height = 2, .colour = 3, .disposal = disposal},
                 {.left = 0, .top = 0, .width = 1, .height = 1, .colour = 2}});
    CPictureEx picture;
    ASSERT_TRUE(picture.Load(gif.data(), gif.size()));
    ASSERT_EQ(picture.Frames().size(), 3u);
    const QRgb background = picture.BkColor().rgb();

    picture.RenderCurrentFrame();
    EXPECT_EQ(picture.Surface().pixel(3, 3), kRed);
    picture.DisposeAndAdvance();
    picture.RenderCurrentFrame();
    EXPECT_EQ(picture.Surface().pixel(3, 3), kBlue);
    EXPECT_EQ(picture.Surface().pixel(5, 5), kRed);
    picture.DisposeAndAdvance();
    const QRgb expected = disposal == 2 ? background : disposal == 3 ? kRed : kBlue;
    EXPECT_EQ(picture.Surface().pixel(3, 3), expected);
    picture.RenderCurrentFrame();
    EXPECT_EQ(picture.Surface().pixel(0, 0), kGreen);
    picture.DisposeAndAdvance();
    EXPECT_EQ(picture.CurrentFrame(), 0u);
    EXPECT_EQ(picture.Surface().pixel(5, 5), background);
  }
}

TEST(PictureEx, StopAndUnloadEndTheWorkerWhetherOrNotItRuns) {
  const auto gif = MakeGif(4, 4, {{.delay = 1}, {.colour = 2, .delay = 1}});
  auto picture = std::make_unique<CPictureEx>();
  ASSERT_TRUE(picture->Load(gif.data(), gif.size()));
  picture->Stop();  // not playing: nothing to do
  ASSERT_TRUE(picture->Draw());
  EXPECT_TRUE(picture->IsPlaying());
  picture->Stop();
  EXPECT_FALSE(picture->IsPlaying());
  ASSERT_TRUE(picture->Draw());
  ASSERT_TRUE(picture->Draw());  // a second Draw replaces the first play
  picture->UnLoad();
  EXPECT_FALSE(picture->IsReady());
  ASSERT_TRUE(picture->Load(gif.data(), gif.size()));
  ASSERT_TRUE(picture->Draw());
  picture.reset();  // destroyed while playing
}

TEST(PictureEx, CardRemovalAnimationIsResource207) {
  CPictureEx picture;
  ASSERT_TRUE(picture.Load(207, QStringLiteral("GIF")));
  EXPECT_EQ(picture.GetSize(), QSize(120, 120));
  std::vector<int> delays;
  for (const auto& frame : picture.Frames()) delays.push_back(frame.delay);
  EXPECT_EQ(delays, (std::vector<int>{100, 20, 20, 20, 20, 100}));
  // Looping: the application extension asks for endless repetition.
  QFile file(QStringLiteral(":/GIF/207"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const qsizetype netscape = bytes.indexOf("NETSCAPE2.0");
  ASSERT_GE(netscape, 0);
  EXPECT_EQ(bytes.mid(netscape + 11, 5), QByteArray("\x03\x01\x00\x00\x00", 5));
  // The lamp (right of the reader's front) is red with the card in, green with it out.
  auto lamp = [&](int frame) {
    QImage image = picture.Frames()[static_cast<std::size_t>(frame)].picture;
    return image.pixelColor(90, 95);
  };
  for (int frame : {0, 5}) EXPECT_GT(lamp(frame).red(), 200) << frame;
  for (int frame : {1, 2, 3, 4}) EXPECT_GT(lamp(frame).green(), 150) << frame;
  EXPECT_FALSE(picture.Load(999, QStringLiteral("GIF")));
}

}  // namespace
}  // namespace varnok64

/*
 * Walks the blocks of a GIF after its header and cuts an animation into standalone single-frame
 * GIFs. GifBlockAt classifies the block at a position by its introducer and label bytes, and
 * SkipGifBlock returns where that block ends. WalkGifFrame groups an optional graphic control
 * extension with the image or plain-text block that follows it. SplitGif counts frames in one pass
 * and copies them in a second. Every step forward goes through Advance or a size check, so
 * truncated data ends a walk with nullopt.
 */
#include "widgets/gif_frames.h"

namespace varnok64 {
namespace {

std::size_t ColourTableSize(std::uint8_t packed) {
  // Bit 7 flags a table, and the low three bits n give 2^(n+1) entries of 3 bytes each, so n = 7
  // gives 768 bytes.
  if ((packed & 0x80) == 0) return 0;
  return 3u * (std::size_t{1} << ((packed & 7) + 1));
}

int Le16(std::span<const std::uint8_t> data, std::size_t pos) { return data[pos] | (data[pos + 1] << 8); }

// Adds n to pos when the result stays within the data.
std::optional<std::size_t> Advance(std::span<const std::uint8_t> data, std::size_t pos, std::size_t n) {
  // Written as n > size - pos rather than pos + n > size so that a huge n cannot wrap around.
  if (pos > data.size() || n > data.size() - pos) return std::nullopt;
  return pos + n;
}

// A chain of data sub-blocks up to and including its zero terminator.
std::optional<std::size_t> SkipSubBlocks(std::span<const std::uint8_t> data, std::size_t pos) {
  while (true) {
    if (pos >= data.size()) return std::nullopt;
    const std::size_t len = data[pos];
    auto next = Advance(data, pos, 1 + len);
    if (!next) return std::nullopt;
    pos = *next;
    // A zero length byte ends the chain; the 1 + len step has already passed it, so the result is
    // just after the terminator.
    if (len == 0) return pos;
  }
}

}  // namespace

GifBlock GifBlockAt(std::span<const std::uint8_t> data, std::size_t pos) {
  if (pos >= data.size()) return GifBlock::Unknown;
  switch (data[pos]) {
    case 0x2C:
      return GifBlock::Image;
    case 0x3B:
      return GifBlock::Trailer;
    case 0x21:
      // A 0x21 at the last byte has no label to read.
      if (pos + 1 >= data.size()) return GifBlock::Unknown;
      switch (data[pos + 1]) {
        case 0xFF:
          return GifBlock::ApplicationExtension;
        case 0xFE:
          return GifBlock::CommentExtension;
        case 0xF9:
          return GifBlock::GraphicControlExtension;
        case 0x01:
          return GifBlock::PlainTextExtension;
        default:
          return GifBlock::Unknown;
      }
    default:
      return GifBlock::Unknown;
  }
}

std::optional<std::size_t> SkipGifBlock(std::span<const std::uint8_t> data, std::size_t pos) {
  switch (GifBlockAt(data, pos)) {
    case GifBlock::ApplicationExtension: {
      // Introducer, label, block size byte and an 11-byte identifier come before the sub-blocks.
      auto next = Advance(data, pos, 14);
      return next ? SkipSubBlocks(data, *next) : std::nullopt;
    }
    case GifBlock::CommentExtension: {
      auto next = Advance(data, pos, 2);
      return next ? SkipSubBlocks(data, *next) : std::nullopt;
    }
    case GifBlock::GraphicControlExtension:
      // Fixed size of 8: introducer, label, size byte, four data bytes and the terminator.
      return Advance(data, pos, 8);
    case GifBlock::PlainTextExtension: {
      // Introducer, label, size byte and 12 bytes of text grid data come before the sub-blocks.
      auto next = Advance(data, pos, 15);
      return next ? SkipSubBlocks(data, *next) : std::nullopt;
    }
    case GifBlock::Image: {
      // The packed byte (offset 9) must exist before the local table is sized.
      if (!Advance(data, pos, 10)) return std::nullopt;
      // The 10-byte descriptor, the local colour table, then one code-size byte before the data
      // sub-blocks.
      auto next = Advance(data, pos, 10 + ColourTableSize(data[pos + 9]) + 1);
      return next ? SkipSubBlocks(data, *next) : std::nullopt;
    }
    case GifBlock::Trailer:
      return Advance(data, pos, 1);
    case GifBlock::Unknown:
      break;
  }
  return std::nullopt;
}

std::optional<GifFrameWalk> WalkGifFrame(std::span<const std::uint8_t> data, std::size_t pos) {
  auto isFrameStart = [](GifBlock b) {
    return b == GifBlock::GraphicControlExtension || b == GifBlock::Image ||
           b == GifBlock::PlainTextExtension;
  };
  // Application and comment extensions before a frame are skipped; a trailer or an unknown byte
  // means there is no further frame.
  while (!isFrameStart(GifBlockAt(data, pos))) {
    const GifBlock b = GifBlockAt(data, pos);
    if (b == GifBlock::Trailer || b == GifBlock::Unknown) return std::nullopt;
    auto next = SkipGifBlock(data, pos);
    if (!next) return std::nullopt;
    pos = *next;
  }
  GifFrameWalk walk;
  walk.begin = pos;
  if (GifBlockAt(data, pos) == GifBlock::GraphicControlExtension) {
    walk.hasControl = true;
    auto next = SkipGifBlock(data, pos);
    if (!next) return std::nullopt;
    pos = *next;
    // Extensions between the control extension and its image are kept inside the frame's byte
    // range.
    while (GifBlockAt(data, pos) != GifBlock::Image &&
           GifBlockAt(data, pos) != GifBlock::PlainTextExtension) {
      const GifBlock b = GifBlockAt(data, pos);
      if (b == GifBlock::Trailer || b == GifBlock::Unknown) return std::nullopt;
      next = SkipGifBlock(data, pos);
      if (!next) return std::nullopt;
      pos = *next;
    }
  }
  walk.image = pos;
  auto next = SkipGifBlock(data, pos);
  if (!next) return std::nullopt;
  walk.end = *next;
  return walk;
}

GifLayout SplitGif(std::span<const std::uint8_t> data) {
  GifLayout layout;
  layout.isGif = data.size() >= 3 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F';
  if (!layout.isGif || data.size() < 13) return layout;
  layout.width = Le16(data, 6);
  layout.height = Le16(data, 8);
  // Signature, version and the logical screen descriptor take 13 bytes; byte 10 flags the global
  // table.
  layout.headerSize = 13 + ColourTableSize(data[10]);
  if (layout.headerSize > data.size()) return layout;

  std::size_t pos = layout.headerSize;
  // This pass only counts, so nothing is copied for a single-frame or broken file.
  while (auto walk = WalkGifFrame(data, pos)) {
    ++layout.frameCount;
    pos = walk->end;
  }
  if (layout.frameCount < 2) return layout;

  pos = layout.headerSize;
  // Repeats the same walks from the header, so this pass finds the frames the count found.
  for (int i = 0; i < layout.frameCount; ++i) {
    const auto walk = WalkGifFrame(data, pos);
    if (!walk) break;
    pos = walk->end;
    GifFrame frame;
    if (walk->hasControl) {
      // The walk has checked that the 8 bytes of the extension exist.
      frame.delay = Le16(data, walk->begin + 4);
      frame.disposal = (data[walk->begin + 3] >> 2) & 7;
    }
    // A plain-text frame has no image descriptor and keeps zero geometry.
    if (GifBlockAt(data, walk->image) == GifBlock::Image) {
      frame.left = Le16(data, walk->image + 1);
      frame.top = Le16(data, walk->image + 3);
      frame.width = Le16(data, walk->image + 5);
      frame.height = Le16(data, walk->image + 7);
    }
    // The shared header and global table, the frame's own bytes and a trailer make a complete file
    // for a decoder.
    frame.gif.reserve(layout.headerSize + (walk->end - walk->begin) + 1);
    frame.gif.insert(frame.gif.end(), data.begin(),
                     data.begin() + static_cast<std::ptrdiff_t>(layout.headerSize));
    frame.gif.insert(frame.gif.end(), data.begin() + static_cast<std::ptrdiff_t>(walk->begin),
                     data.begin() + static_cast<std::ptrdiff_t>(walk->end));
    frame.gif.push_back(0x3B);
    layout.frames.push_back(std::move(frame));
  }
  return layout;
}

// Worked: a delay of 10 gives 100 ms, 25 gives 250 ms, and 4, 0 or -1 give 100 ms.
int GifFrameDelayMs(int delay) { return delay < 5 ? 100 : delay * 10; }

}  // namespace varnok64

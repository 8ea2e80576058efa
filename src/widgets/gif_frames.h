#pragma once
// The GIF block walker and frame splitter of CPictureEx. It parses outside
// input: every read is bounds-checked, and it never throws on bad data.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnok64 {

enum class GifBlock {
  ApplicationExtension,
  CommentExtension,
  GraphicControlExtension,
  PlainTextExtension,
  Image,
  Trailer,
  Unknown,
};

// One frame cut out of an animated GIF as a complete single-frame GIF.
struct GifFrame {
  std::vector<std::uint8_t> gif;  // header + screen descriptor + global table, the frame, 0x3B
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int delay = -1;    // hundredths of a second; -1 without a graphic control extension
  int disposal = 0;  // 0..7
};

struct GifLayout {
  bool isGif = false;  // the bytes begin with "GIF"
  int width = 0;       // logical screen
  int height = 0;
  std::size_t headerSize = 0;    // 13 + global colour table
  int frameCount = 0;            // frames passed before the first failing walk
  std::vector<GifFrame> frames;  // filled only when frameCount >= 2
};

// The kind of the block at pos (Unknown at or past the end).
GifBlock GifBlockAt(std::span<const std::uint8_t> data, std::size_t pos);
// The position just after the block at pos, or nullopt when the block is
// unknown or would pass the end of the data.
std::optional<std::size_t> SkipGifBlock(std::span<const std::uint8_t> data, std::size_t pos);

// Walks one frame from pos. On success returns where the frame's bytes start
// (its graphic control extension, or its image without one), where its image
// (or plain-text extension) starts, and the position after it.
struct GifFrameWalk {
  std::size_t begin = 0;
  std::size_t image = 0;
  std::size_t end = 0;
  bool hasControl = false;
};
std::optional<GifFrameWalk> WalkGifFrame(std::span<const std::uint8_t> data, std::size_t pos);

// Reads the header, counts the frames and, with two or more, splits them.
GifLayout SplitGif(std::span<const std::uint8_t> data);

// How long a frame stays, in milliseconds: 100 below 5 hundredths (and for -1).
int GifFrameDelayMs(int delay);

}  // namespace varnok64

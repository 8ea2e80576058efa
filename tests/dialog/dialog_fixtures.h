#pragma once
// Small builders shared by the dialog tests and the render tool: crafted GIF
// files and confirmation-dialog messages.

#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/types.h"
#include "crypto/protect.h"

namespace varnok64::testing {

// One frame of a crafted GIF: a rectangle of one palette index.
struct CraftedGifFrame {
  int left = 0, top = 0, width = 4, height = 4;
  int colour = 1;       // palette index 0..3 (0 black, 1 red, 2 green, 3 blue)
  bool control = true;  // with a graphic control extension
  int delay = 10;
  int disposal = 0;
  bool comment = false;  // a comment extension before the frame
};

// LZW for a tiny image with a 2-bit code size: a clear code every two
// pixels keeps the code width at three bits.
inline std::vector<std::uint8_t> TinyLzw(const std::vector<std::uint8_t>& pixels) {
  std::vector<std::uint8_t> out;
  std::uint32_t buffer = 0;
  int bits = 0;
  auto put = [&](std::uint32_t code) {
    buffer |= code << bits;
    bits += 3;
    while (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(buffer & 0xFF));
      buffer >>= 8;
      bits -= 8;
    }
  };
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (i % 2 == 0) put(4);
    put(pixels[i]);
  }
  put(5);
  if (bits > 0) out.push_back(static_cast<std::uint8_t>(buffer & 0xFF));
  return out;
}

inline std::vector<std::uint8_t> MakeGif(int width, int height, const std::vector<CraftedGifFrame>& frames) {
  std::vector<std::uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
  auto le16 = [&](int v) {
    g.push_back(static_cast<std::uint8_t>(v & 0xFF));
    g.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  };
  le16(width);
  le16(height);
  g.insert(g.end(), {0x81, 0, 0});  // global table of 4 entries
  g.insert(g.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  g.insert(g.end(), {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
  for (const CraftedGifFrame& f : frames) {
    if (f.comment) g.insert(g.end(), {0x21, 0xFE, 3, 'h', 'i', '!', 0});
    if (f.control) {
      g.insert(g.end(), {0x21, 0xF9, 4, static_cast<std::uint8_t>((f.disposal & 7) << 2)});
      le16(f.delay);
      g.insert(g.end(), {0, 0});
    }
    g.push_back(0x2C);
    le16(f.left);
    le16(f.top);
    le16(f.width);
    le16(f.height);
    g.push_back(0);
    g.push_back(2);
    const auto data = TinyLzw(std::vector<std::uint8_t>(static_cast<std::size_t>(f.width * f.height),
                                                        static_cast<std::uint8_t>(f.colour)));
    for (std::size_t i = 0; i < data.size(); i += 255) {
      const std::size_t n = std::min<std::size_t>(255, data.size() - i);
      g.push_back(static_cast<std::uint8_t>(n));
      g.insert(g.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
               data.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    g.push_back(0);
  }
  g.push_back(0x3B);
  return g;
}

// A message with every tag filled, in which the sample account, transfer-in
// account and amount occur where the checks look for them.
inline const char16_t* kSampleAccount = u"12345678901234";
inline const char16_t* kSampleInAccount = u"00998877665544";
inline const char16_t* kSampleAmount = u"00000000123400";  // 1234.00

inline WString SampleMessage() {
  const WString tags[19] = {u"轉帳：確認交易資料",
                            u"※請核對轉帳資料，並依畫面指示進行操作。",
                            u"※完成後請取回晶片卡。",
                            u"轉出銀行",
                            u"青嵐銀行 (998)",
                            u"轉出帳號",
                            WString(u"  ") + kSampleAccount + u" 活期儲蓄存款",
                            u"轉入銀行",
                            u"測試銀行 (012)",
                            u"轉入帳號",
                            kSampleInAccount,
                            u"轉帳金額",
                            u"1234 元",
                            u"手 續 費",
                            u"0 元",
                            u"email通知",
                            u"customer@example.com",
                            u"通知內容",
                            u"轉帳成功通知"};
  WString message;
  for (int i = 0; i < 19; ++i) {
    const WString n = Widen(std::to_string(i + 1));
    message += u"<Tag" + n + u">" + tags[i] + u"</Tag" + n + u">";
  }
  return message;
}

// Clear text as the protected field and the keyboard keys receive it: its
// UTF-16 units (low byte first) through ProtectText. None when ProtectText
// refuses it.
inline std::optional<QString> ProtectForField(const QString& clear, int offset) {
  Bytes bytes;
  for (QChar c : clear) {
    bytes.push_back(static_cast<std::uint8_t>(c.unicode() & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c.unicode() >> 8));
  }
  WString text;
  if (ProtectText(static_cast<int32_t>(bytes.size()), bytes.data(), offset, text) != 0) return std::nullopt;
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace varnok64::testing

/*
 * Helpers for widgets that paint protected text: they reveal a text's bytes, turn revealed UTF-16
 * bytes into a QString, and overwrite that string after use. They also draw one random byte for
 * painting jitter and convert colours given as 0x00BBGGRR.
 */
#include "widgets/protected_text.h"

#include "crypto/protect.h"
#include "crypto/random.h"

namespace varnok64 {

SecureBytes RevealForPainting(const QString& protectedText, int keyOffset) {
  // The QString's UTF-16 units go to RevealText unchanged, as a WString over the same count.
  const WString text(reinterpret_cast<const char16_t*>(protectedText.utf16()),
                     static_cast<std::size_t>(protectedText.size()));
  return RevealText(text, keyOffset);
}

QString Utf16BytesToQString(const SecureBytes& bytes) {
  // The size rounds down: 5 bytes give 2 characters, and the loop bound i + 1 < size stops before
  // the odd byte.
  QString text(static_cast<qsizetype>(bytes.size() / 2), QChar(u'\0'));
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Low byte first: the bytes 0x41, 0x00 give U+0041.
    text[static_cast<qsizetype>(i / 2)] = QChar(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return text;
}

void WipeQString(QString& text) {
  if (text.isEmpty()) return;
  // data() detaches, so only this string's own buffer is overwritten.
  QChar* chars = text.data();
  SecureWipe(chars, static_cast<std::size_t>(text.size()) * sizeof(QChar));
  text.clear();
}

int PaintingRandomByte() {
  std::uint8_t bytes[8] = {};
  GenerateRandom8(bytes, kParityNone);
  // Only byte 2 is kept, and all eight bytes are wiped before returning.
  const int value = bytes[2];
  SecureWipe(bytes, sizeof bytes);
  return value;
}

QColor FromColorRef(std::uint32_t bgr) {
  // Worked: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

}  // namespace varnok64

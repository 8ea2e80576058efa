#pragma once
// The painting side of the text protection: widgets that hold a protected
// text reveal it only while they paint, into buffers that wipe themselves.

#include <QColor>
#include <QString>
#include <cstdint>

#include "base/secure_buffer.h"
#include "base/types.h"

namespace varnok64 {

// The plain bytes of a protected text (RevealText at the display-table key
// offset). Text that does not decode or decipher gives whatever bytes result.
SecureBytes RevealForPainting(const QString& protectedText, int keyOffset);

// UTF-16 (little-endian byte pairs) to a QString; an odd last byte is dropped.
QString Utf16BytesToQString(const SecureBytes& bytes);

// Overwrites the characters of a string that held revealed text.
void WipeQString(QString& text);

// One random value 0..255 for the painting jitter (byte 2 of a GenerateRandom8 output).
int PaintingRandomByte();

// A colour given in the dialogs' 0x00BBGGRR order.
QColor FromColorRef(std::uint32_t bgr);

}  // namespace varnok64

/*
 * Implements SecureBytes, an owning heap buffer whose release paths (clear, move assignment over
 * it, resize and destruction) all wipe the old bytes before freeing them. Copies allocate and
 * copy, while moves hand the pointer over and leave the source empty, so one object frees each
 * block.
 */
#include "base/secure_buffer.h"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

namespace varnok64 {

void SecureWipe(void* data, std::size_t size) {
  // Null or zero size does nothing, and OPENSSL_cleanse writes in a way the compiler does not
  // optimise away.
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

// Size 0 keeps data_ null; otherwise the new bytes start at zero.
SecureBytes::SecureBytes(std::size_t size) : data_(size ? new std::uint8_t[size]() : nullptr), size_(size) {}

SecureBytes::SecureBytes(const std::uint8_t* data, std::size_t size) : SecureBytes(size) {
  if (size != 0) std::memcpy(data_, data, size);
}

SecureBytes::SecureBytes(const SecureBytes& other) : SecureBytes(other.data_, other.size_) {}

SecureBytes& SecureBytes::operator=(const SecureBytes& other) {
  if (this != &other) {
    // Copies first and then moves in, so the old block is wiped by the move assignment only after
    // the copy has succeeded.
    SecureBytes copy(other);
    *this = std::move(copy);
  }
  return *this;
}

SecureBytes::SecureBytes(SecureBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SecureBytes::~SecureBytes() { clear(); }

void SecureBytes::resize(std::size_t size) {
  SecureBytes grown(size);
  // Copies the shorter length: growing 4 to 6 keeps 4 bytes and adds two zeros, while shrinking 6
  // to 4 keeps 4. The move then wipes the old block.
  if (size_ != 0 && size != 0) std::memcpy(grown.data_, data_, size < size_ ? size : size_);
  *this = std::move(grown);
}

void SecureBytes::append(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  std::size_t old = size_;
  // resize frees the old block before the copy below, so `data` must not point into this buffer.
  resize(old + size);
  std::memcpy(data_ + old, data, size);
}

void SecureBytes::clear() {
  SecureWipe(data_, size_);
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace varnok64

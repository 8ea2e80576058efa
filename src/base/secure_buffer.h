#pragma once
// A byte buffer for PINs, keys and clear account data: it wipes itself
// (OPENSSL_cleanse) when it is cleared, resized down or destroyed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace varnok64 {

void SecureWipe(void* data, std::size_t size);

class SecureBytes {
 public:
  SecureBytes() = default;
  explicit SecureBytes(std::size_t size);
  SecureBytes(const std::uint8_t* data, std::size_t size);
  explicit SecureBytes(std::span<const std::uint8_t> data) : SecureBytes(data.data(), data.size()) {}
  SecureBytes(const SecureBytes& other);
  SecureBytes& operator=(const SecureBytes& other);
  SecureBytes(SecureBytes&& other) noexcept;
  SecureBytes& operator=(SecureBytes&& other) noexcept;
  ~SecureBytes();

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }
  std::uint8_t* begin() { return data_; }
  std::uint8_t* end() { return data_ + size_; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  std::span<std::uint8_t> span() { return {data_, size_}; }
  std::span<const std::uint8_t> span() const { return {data_, size_}; }

  // Wipes the old contents; new bytes are zero.
  void resize(std::size_t size);
  void append(const std::uint8_t* data, std::size_t size);
  void clear();

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace varnok64

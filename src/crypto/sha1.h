#pragma once
// SHA-1 (OpenSSL's) in the init / update / final shape the control uses.

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace varnok64 {

inline constexpr std::size_t kSha1Size = 20;

class SHA1Context {
 public:
  SHA1Context();

 private:
  friend void SHA1Init(SHA1Context& context);
  friend void SHA1Update(SHA1Context& context, const std::uint8_t* data, std::size_t length);
  friend void SHA1Final(std::uint8_t digest[kSha1Size], SHA1Context& context);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

void SHA1Init(SHA1Context& context);
void SHA1Update(SHA1Context& context, const std::uint8_t* data, std::size_t length);
void SHA1Final(std::uint8_t digest[kSha1Size], SHA1Context& context);
void SHA1Digest(std::size_t length, const std::uint8_t* data, std::uint8_t digest[kSha1Size]);

// The DER DigestInfo prefix of a SHA-1 digest (PKCS #1).
inline constexpr std::uint8_t kSha1DigestInfoPrefix[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                                           0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};

}  // namespace varnok64

#include "crypto/sha1.h"

#include <cstdlib>

namespace varnok64 {
namespace {

const EVP_MD* Sha1() {
  static const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, "SHA1", nullptr),
                                                                  &EVP_MD_free);
  return md.get();
}

// A digest that cannot be computed must not pass for one: hashes guard
// session keys, so a failure of the library ends the process.
void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

SHA1Context::SHA1Context() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) { SHA1Init(*this); }

void SHA1Init(SHA1Context& context) {
  Require(context.ctx_ != nullptr && EVP_DigestInit_ex2(context.ctx_.get(), Sha1(), nullptr) == 1);
}

void SHA1Update(SHA1Context& context, const std::uint8_t* data, std::size_t length) {
  if (length == 0) return;
  Require(EVP_DigestUpdate(context.ctx_.get(), data, length) == 1);
}

void SHA1Final(std::uint8_t digest[kSha1Size], SHA1Context& context) {
  unsigned int size = 0;
  Require(EVP_DigestFinal_ex(context.ctx_.get(), digest, &size) == 1 && size == kSha1Size);
}

void SHA1Digest(std::size_t length, const std::uint8_t* data, std::uint8_t digest[kSha1Size]) {
  SHA1Context context;
  SHA1Update(context, data, length);
  SHA1Final(digest, context);
}

}  // namespace varnok64

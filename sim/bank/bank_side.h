#pragma once
// The bank server's side of the session exchange, on OpenSSL's own PKCS #1
// v1.5 functions: makes RN1, enciphers it to the client public key and signs
// it; checks the client's RN2 signature and the RN1/RN2 digest, deciphers
// RN2; picks a session key, enciphers it to the client and hashes it. Also
// makes test keys and key-material files. Hex texts are upper case.

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/secure_buffer.h"
#include "base/types.h"

namespace varnok64::bank {

using PkeyPtr = std::shared_ptr<EVP_PKEY>;

// A fresh RSA key pair of `bits` bits (public exponent 65537).
PkeyPtr GenerateRsaKey(unsigned bits);
// PKCS #1 DER forms (RSAPrivateKey / RSAPublicKey).
SecureBytes PrivateKeyDer(const PkeyPtr& key);
Bytes PublicKeyDer(const PkeyPtr& key);
// Writes a client key-material file: the client key pair, the server's
// public key and the allow list, under a random protecting constant.
bool WriteClientKeyMaterial(const std::string& path, const PkeyPtr& clientKey, const PkeyPtr& serverKey,
                            const std::vector<std::string>& allowList, std::string& error);

class BankSide {
 public:
  // serverKey: the server's key pair; clientPublic: the client's public key.
  BankSide(PkeyPtr serverKey, PkeyPtr clientPublic);

  struct Rn1Message {
    std::string encryptedRN1;  // under the client public key
    std::string signature;     // the server's SHA-1 signature over RN1
  };
  // Step 1: a new RN1.
  std::optional<Rn1Message> MakeRN1();

  // Step 2: the client's answer (GetEncryptRN2, GetEncryptHashRN2 and the
  // RN1/RN2 digest of GetSessionKeyHash). True when the signature over RN2
  // verifies under the client public key and the digest is SHA-1(RN1 || RN2).
  bool AcceptRN2(const std::string& encryptedRN2, const std::string& signatureRN2, const std::string& digest);

  struct SessionKeyMessage {
    std::string encryptedKey;  // pCpukEncSessionKey
    std::string keyHash;       // pSessionKeyHash
  };
  // Step 3: a random session key of 8, 16 or 24 bytes (or any other length,
  // for tests of the client's checks), enciphered to the client.
  std::optional<SessionKeyMessage> IssueSessionKey(std::size_t length);
  // The same for a key the caller chooses.
  std::optional<SessionKeyMessage> IssueSessionKey(const SecureBytes& key);

  const SecureBytes& rn1() const { return rn1_; }
  const SecureBytes& rn2() const { return rn2_; }
  const SecureBytes& sessionKey() const { return sessionKey_; }

  // Enciphers any short message to the client public key (PKCS #1 v1.5).
  std::optional<std::string> EncipherToClient(const std::uint8_t* data, std::size_t length) const;

 private:
  PkeyPtr serverKey_;
  PkeyPtr clientPublic_;
  SecureBytes rn1_;
  SecureBytes rn2_;
  SecureBytes sessionKey_;
};

// Hex helpers for the bank's texts.
std::string ToHex(const std::uint8_t* data, std::size_t length);
std::optional<Bytes> FromHex(const std::string& hex);

}  // namespace varnok64::bank

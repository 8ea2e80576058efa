#pragma once
// File transfer: the customer picks a file, which is read whole, enciphered
// with the page's session key and handed back in Base64 together with its
// path in the clear and enciphered.

#include <cstdint>

#include "base/customer_ui.h"
#include "base/types.h"
#include "crypto/file_transfer_codes.h"

namespace varnok64 {

// Enciphers length bytes of data with the session key (key mode from the key
// length, CBC with PKCS #5 padding, zero IV) and writes the cipher text as
// Base64 into result, which is replaced only on success. data may be null
// only when the data is missing (kTransferMissingArgument).
int32_t EncipherForTransfer(const Bstr& sessionKeyHash, const Bstr& encSessionKey, std::size_t length,
                            const std::uint8_t* data, WString& result);

// The results FileTransfer leaves in the control state.
struct FileTransferFields {
  int32_t& respLength;     // the file size (0 until a file has been read)
  WString& respData;       // the enciphered content, Base64
  WString& clearFileName;  // the chosen path
  WString& encFileName;    // the enciphered path (UTF-16LE bytes), Base64
};

// The operation behind FileTransfer, after the handler has set respLength
// to 0. kTransferCancelled when the customer cancels the file selection;
// otherwise 0, or the code of the first encipherment that failed (its field
// then keeps its old value). A file that cannot be read has been reported to
// the customer and leaves respLength at 0.
int32_t TransferFile(CustomerUi& ui, const Bstr& pSessionKeyHash, const Bstr& pCpukEncSessionKey,
                     FileTransferFields fields);

}  // namespace varnok64

#pragma once
// Result codes of the reader session and the PC/SC errors it acts on.
// PC/SC errors travel as negative 32-bit values (0x8010xxxx as int32_t).

#include <cstdint>

namespace varnok64 {

constexpr int32_t PcscCode(std::uint32_t code) { return static_cast<int32_t>(code); }

// The session's own results.
constexpr int32_t kReaderOk = 0;
constexpr int32_t kReaderUnbound = -1;          // library missing, export missing, or a generic failure
constexpr int32_t kReaderNoContext = 7;         // CardProbe, ReaderGetAttribute: no usable context
constexpr int32_t kReaderBadNameLength = 8194;  // 0x2002: name shorter than 7 or longer than 65
constexpr int32_t kReaderEmptyName = 8195;      // 0x2003: ClassifyReaderModel on an empty name

// PC/SC errors.
constexpr int32_t kScardInvalidHandle = PcscCode(0x80100003);
constexpr int32_t kScardInvalidParameter = PcscCode(0x80100004);
constexpr int32_t kScardInsufficientBuffer = PcscCode(0x80100008);
constexpr int32_t kScardUnknownReader = PcscCode(0x80100009);
constexpr int32_t kScardSharingViolation = PcscCode(0x8010000B);
constexpr int32_t kScardNoSmartcard = PcscCode(0x8010000C);
constexpr int32_t kScardProtoMismatch = PcscCode(0x8010000F);
constexpr int32_t kScardNotTransacted = PcscCode(0x80100016);
constexpr int32_t kScardNoService = PcscCode(0x8010001D);
constexpr int32_t kScardServiceStopped = PcscCode(0x8010001E);
constexpr int32_t kScardUnsupportedFeature = PcscCode(0x8010001F);
constexpr int32_t kScardNoReadersAvailable = PcscCode(0x8010002E);
constexpr int32_t kScardUnresponsiveCard = PcscCode(0x80100066);
constexpr int32_t kScardResetCard = PcscCode(0x80100068);
constexpr int32_t kScardRemovedCard = PcscCode(0x80100069);

// PC/SC parameter values used by the session.
constexpr std::uint32_t kScopeUser = 0;
constexpr std::uint32_t kProtocolT0 = 1;
constexpr std::uint32_t kProtocolT1 = 2;
constexpr std::uint32_t kProtocolT0OrT1 = 3;
constexpr std::uint32_t kShareExclusive = 1;
constexpr std::uint32_t kShareShared = 2;
constexpr std::uint32_t kLeaveCard = 0;
constexpr std::uint32_t kResetCard = 1;
constexpr std::uint32_t kAttrVendorName = 0x10100;
constexpr std::uint32_t kAttrVendorIfdType = 0x10101;
constexpr std::uint32_t kAttrVendorIfdVersion = 0x10102;

}  // namespace varnok64

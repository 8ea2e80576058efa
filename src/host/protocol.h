#pragma once
// The host's messages: one JSON object per message.
//
// Request:  {"id": 7, "method": "GetReaderName", "args": [0], "page": "https://bank.example/atm"}
//           "id" is a number or a string the answer repeats; "args" holds the
//           arguments in order, a number for an I4, a string or null for a BSTR
//           (null is the null string); "page" is the page's address.
//           {"id": 8, "ping": <any JSON>} is answered {"id": 8, "pong": <the same>}.
// Answer:   {"id": 7, "result": 0 | "text" | null}
//           {"id": 7, "error": {"code": "unknown-method", "message": "..."}}
//           Codes: malformed, too-large, unknown-method, wrong-arguments,
//           not-implemented, busy. A request whose id cannot be read is
//           answered with "id": null.

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <vector>

#include "control/dispatch.h"

namespace varnok64::host {

// Largest request the host reads; a larger one is answered "too-large".
inline constexpr qsizetype kMaxRequestBytes = 1 << 20;
// Calls a page may have waiting at once; more are answered "busy".
inline constexpr std::size_t kMaxQueuedCalls = 256;

enum class ErrorCode { Malformed, TooLarge, UnknownMethod, WrongArguments, NotImplemented, Busy };
QString ErrorCodeName(ErrorCode code);

struct Call {
  QJsonValue id;
  std::int32_t dispid = 0;
  std::vector<Value> args;
  std::optional<QString> page;
};

struct Ping {
  QJsonValue id;
  QJsonValue value;
};

struct Failure {
  QJsonValue id;
  ErrorCode code;
  QString message;
};

// What a message asks for: a call, a ping, or an error to answer at once.
struct Parsed {
  std::optional<Call> call;
  std::optional<Ping> ping;
  std::optional<Failure> failure;
};

Parsed ParseRequest(const QByteArray& message);

QByteArray ResultMessage(const QJsonValue& id, const Value& result);
QByteArray PongMessage(const Ping& ping);
QByteArray ErrorMessage(const Failure& failure);

// The origin of an address ("https://bank.example:8443"), lower-cased, the
// scheme's default port left out; nullopt when the address has none.
std::optional<QString> OriginOf(const QString& address);

}  // namespace varnok64::host

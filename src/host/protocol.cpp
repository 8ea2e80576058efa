/*
 * Turns one request message into a Call, a Ping or a Failure, and builds the single-line JSON
 * answers to them. ParseRequest checks the size, the JSON shape and the id first, so that every
 * later failure can repeat the request's id. It then matches the method by name and converts each
 * argument to the type its parameter declares. ResultMessage, PongMessage and ErrorMessage each
 * write one compact object that the transports send as is. OriginOf reduces an address to a
 * scheme, host and port origin, so a page can be compared with its connection.
 */
#include "host/protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <cmath>
#include <limits>

namespace varnok64::host {

// Gives the wire name of each code; a value outside the enumerators falls through to an empty
// string.
QString ErrorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::Malformed:
      return QStringLiteral("malformed");
    case ErrorCode::TooLarge:
      return QStringLiteral("too-large");
    case ErrorCode::UnknownMethod:
      return QStringLiteral("unknown-method");
    case ErrorCode::WrongArguments:
      return QStringLiteral("wrong-arguments");
    case ErrorCode::NotImplemented:
      return QStringLiteral("not-implemented");
    case ErrorCode::Busy:
      return QStringLiteral("busy");
  }
  return {};
}

namespace {

Parsed Fail(QJsonValue id, ErrorCode code, QString message) {
  return Parsed{std::nullopt, std::nullopt, Failure{std::move(id), code, std::move(message)}};
}

// The id must be present. A missing or null id, a boolean, an object or an array all fail, and so
// does a string longer than 128 UTF-16 units.
bool ValidId(const QJsonValue& id) {
  if (id.isString()) return id.toString().size() <= 128;
  return id.isDouble() && std::isfinite(id.toDouble());
}

// Accepts only finite whole numbers within the int32 range. For example, 7 and 7.0 give 7, while
// 7.5 and 2147483648 give nullopt.
std::optional<std::int32_t> ToI4(const QJsonValue& v) {
  if (!v.isDouble()) return std::nullopt;
  double d = v.toDouble();
  if (!std::isfinite(d) || std::trunc(d) != d || d < std::numeric_limits<std::int32_t>::min() ||
      d > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(d);
}

}  // namespace

Parsed ParseRequest(const QByteArray& message) {
  // Checked before parsing, so an oversized message never reaches the JSON parser.
  if (message.size() > kMaxRequestBytes) {
    return Fail(QJsonValue::Null, ErrorCode::TooLarge,
                QStringLiteral("a request may hold at most %1 bytes").arg(kMaxRequestBytes));
  }
  QJsonParseError error{};
  QJsonDocument doc = QJsonDocument::fromJson(message, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    return Fail(QJsonValue::Null, ErrorCode::Malformed, QStringLiteral("a request is one JSON object"));
  }
  QJsonObject obj = doc.object();
  QJsonValue id = obj.value(QStringLiteral("id"));
  // Until the id is known to be good, failures answer with a null id; from here on they repeat it.
  if (!ValidId(id)) {
    return Fail(QJsonValue::Null, ErrorCode::Malformed,
                QStringLiteral("\"id\" must be a number or a short string"));
  }
  // A "ping" member wins over any "method", and its value is echoed untouched, whatever JSON it
  // holds.
  if (obj.contains(QStringLiteral("ping"))) {
    return Parsed{std::nullopt, Ping{id, obj.value(QStringLiteral("ping"))}, std::nullopt};
  }
  QJsonValue method = obj.value(QStringLiteral("method"));
  if (!method.isString())
    return Fail(id, ErrorCode::Malformed, QStringLiteral("\"method\" must be a string"));
  QJsonValue args = obj.value(QStringLiteral("args"));
  // An absent "args" is read below as an empty array, so it suits only a method with no
  // parameters.
  if (!args.isUndefined() && !args.isArray()) {
    return Fail(id, ErrorCode::Malformed, QStringLiteral("\"args\" must be an array"));
  }
  QJsonValue page = obj.value(QStringLiteral("page"));
  if (!page.isUndefined() && !page.isNull() && !page.isString()) {
    return Fail(id, ErrorCode::Malformed, QStringLiteral("\"page\" must be a string"));
  }

  // Methods are matched by exact name; a name with no match is answered "unknown-method".
  const MethodInfo* info = FindMethod(std::string_view(method.toString().toStdString()));
  if (info == nullptr) {
    return Fail(id, ErrorCode::UnknownMethod,
                QStringLiteral("no method named \"%1\"").arg(method.toString()));
  }
  QJsonArray list = args.toArray();
  auto params = info->params();
  // The count must match exactly: no argument is optional and none may be extra.
  if (static_cast<std::size_t>(list.size()) != params.size()) {
    return Fail(id, ErrorCode::WrongArguments,
                QStringLiteral("%1 takes %2 arguments, not %3")
                    .arg(method.toString())
                    .arg(params.size())
                    .arg(list.size()));
  }
  Call call;
  call.id = id;
  call.dispid = info->dispid;
  call.args.reserve(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    QJsonValue arg = list.at(static_cast<qsizetype>(i));
    // I4 parameters take a number. Every other parameter takes a string or null, and null is kept
    // apart from the empty string as NullString.
    if (params[i].type == VType::I4) {
      auto n = ToI4(arg);
      if (!n) {
        // Argument positions in these messages count from 1, so the first argument is "argument
        // 1".
        return Fail(id, ErrorCode::WrongArguments,
                    QStringLiteral("argument %1 (%2) must be a 32-bit integer")
                        .arg(i + 1)
                        .arg(QString::fromUtf8(params[i].name.data(),
                                               static_cast<qsizetype>(params[i].name.size()))));
      }
      call.args.emplace_back(*n);
    } else if (arg.isNull()) {
      call.args.emplace_back(NullString{});
    } else if (arg.isString()) {
      call.args.emplace_back(arg.toString().toStdU16String());
    } else {
      return Fail(
          id, ErrorCode::WrongArguments,
          QStringLiteral("argument %1 (%2) must be a string or null")
              .arg(i + 1)
              .arg(QString::fromUtf8(params[i].name.data(), static_cast<qsizetype>(params[i].name.size()))));
    }
  }
  // A null or absent page leaves call.page empty.
  if (page.isString()) call.page = page.toString();
  return Parsed{std::move(call), std::nullopt, std::nullopt};
}

namespace {
// Compact output holds no newlines, which keeps each answer on one line for the line-based stdio
// transport.
QByteArray Compact(const QJsonObject& obj) { return QJsonDocument(obj).toJson(QJsonDocument::Compact); }
}  // namespace

QByteArray ResultMessage(const QJsonValue& id, const Value& result) {
  QJsonValue value = QJsonValue::Null;
  // Any alternative of Value other than an int32 or a WString is written as null.
  if (const auto* n = std::get_if<std::int32_t>(&result)) {
    value = *n;
  } else if (const auto* s = std::get_if<WString>(&result)) {
    value = QString::fromStdU16String(*s);
  }
  return Compact(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("result"), value}});
}

QByteArray PongMessage(const Ping& ping) {
  return Compact(QJsonObject{{QStringLiteral("id"), ping.id}, {QStringLiteral("pong"), ping.value}});
}

QByteArray ErrorMessage(const Failure& failure) {
  return Compact(QJsonObject{
      {QStringLiteral("id"), failure.id},
      {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), ErrorCodeName(failure.code)},
                                            {QStringLiteral("message"), failure.message}}},
  });
}

std::optional<QString> OriginOf(const QString& address) {
  QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  // port() is -1 when the address names none, so an explicit default port and an absent one give
  // the same origin.
  int port = url.port();
  if ((scheme == QLatin1String("http") && port == 80) || (scheme == QLatin1String("https") && port == 443))
    port = -1;
  QString host = url.host(QUrl::FullyEncoded).toLower();
  // host() returns an IPv6 literal without brackets, so they are put back to keep the host and
  // port apart.
  if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
  QString origin = scheme + QStringLiteral("://") + host;
  if (port != -1) origin += QLatin1Char(':') + QString::number(port);
  return origin;
}

}  // namespace varnok64::host

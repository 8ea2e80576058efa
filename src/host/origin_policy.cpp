/*
 * Decides from a connection's Host and Origin headers whether it is accepted. IsLoopbackHost
 * strips brackets and port and accepts localhost or a loopback address. AllowedOrigins turns the
 * built-in allow list, a run of zero-terminated Latin-1 entries ended by an empty one, into
 * origins. OriginAllowed matches a request's Origin against those origins.
 */
#include "host/origin_policy.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "control/host_site.h"
#include "host/protocol.h"

namespace varnok64::host {

bool IsLoopbackHost(const QByteArray& hostHeader) {
  QString host = QString::fromLatin1(hostHeader.trimmed());
  // For example, "[::1]:47631" becomes "::1". Any text after ']' that is not a ":port" is refused.
  if (host.startsWith(QLatin1Char('['))) {
    qsizetype close = host.indexOf(QLatin1Char(']'));
    if (close < 0) return false;
    QString rest = host.mid(close + 1);
    host = host.mid(1, close - 1);
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':'))) return false;
  } else {
    qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) host.truncate(colon);
  }
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  // setAddress fails on names, so any host name other than localhost is refused.
  return address.setAddress(host) && address.isLoopback();
}

QStringList AllowedOrigins() {
  auto list = BuildHostAllowList();
  QStringList origins;
  std::size_t pos = 0;
  // The loop stops at an empty entry, which is a zero where an entry would start, or at the
  // buffer's end.
  while (pos < list.size() && list[pos] != 0) {
    auto end = std::find(list.begin() + static_cast<std::ptrdiff_t>(pos), list.end(), std::uint8_t{0});
    if (end == list.end()) break;  // cut off by the buffer's end: not used
    std::size_t length = static_cast<std::size_t>(end - list.begin()) - pos;
    QString entry =
        QString::fromLatin1(reinterpret_cast<const char*>(list.data() + pos), static_cast<qsizetype>(length));
    pos += length + 1;
    // The entry's origin: everything up to the path, query or fragment.
    qsizetype afterScheme = entry.indexOf(QLatin1String("://"));
    if (afterScheme < 0) continue;
    qsizetype cut = entry.indexOf(QRegularExpression(QStringLiteral("[/?#]")), afterScheme + 3);
    if (auto origin = OriginOf(cut < 0 ? entry : entry.left(cut))) origins << *origin;
  }
  // A list that names no usable origin still closes the door to every site.
  if (origins.isEmpty() && list[0] != 0) origins << QString();
  return origins;
}

bool OriginAllowed(const QStringList& allowed, const std::optional<QByteArray>& originHeader) {
  // When the list is not empty, a request without an Origin header is refused.
  if (allowed.isEmpty()) return true;
  if (!originHeader) return false;
  auto origin = OriginOf(QString::fromLatin1(*originHeader));
  return origin && allowed.contains(*origin);
}

}  // namespace varnok64::host

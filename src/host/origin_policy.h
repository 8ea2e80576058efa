#pragma once
// Who may open a connection: the Host header must name a loopback address
// (so that a foreign name that resolves to this machine is refused), and
// with a non-empty host allow list the Origin must be one that an entry of
// the list names.

#include <QByteArray>
#include <QString>
#include <optional>

namespace varnok64::host {

bool IsLoopbackHost(const QByteArray& hostHeader);

// The origins the host allow list names; empty when the list is empty
// (every origin may connect).
QStringList AllowedOrigins();

bool OriginAllowed(const QStringList& allowed, const std::optional<QByteArray>& originHeader);

}  // namespace varnok64::host

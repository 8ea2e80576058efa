#pragma once
// The type library as JSON, made from the method table.

#include <QByteArray>

namespace varnok64::host {

QByteArray DescribeTypeLibrary();

}  // namespace varnok64::host

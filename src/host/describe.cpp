/*
 * Builds a JSON description of the type library from the method table. It holds the library's
 * name, id and version, the class, a dispatch interface listing each method with its dispid,
 * parameters, result type and host check, and an event interface with an empty method list. The
 * string_view fields pass through Q, and HostCheckName turns the check enum into text.
 */
#include "host/describe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "control/method_table.h"

namespace varnok64::host {
namespace {

// The explicit length is needed because a string_view need not end in a zero.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString HostCheckName(HostCheck check) {
  switch (check) {
    case HostCheck::First:
      return QStringLiteral("first");
    case HostCheck::Inside:
      return QStringLiteral("inside");
    case HostCheck::None:
      break;
  }
  // None, and any value the switch does not name, reads as "none".
  return QStringLiteral("none");
}

}  // namespace

QByteArray DescribeTypeLibrary() {
  const TypeLibraryInfo& lib = TypeLibrary();
  // For example, major 1 and minor 0 give "1.0".
  QString version = QStringLiteral("%1.%2").arg(lib.versionMajor).arg(lib.versionMinor);
  QJsonArray methods;
  for (const MethodInfo& m : Methods()) {
    QJsonArray params;
    // Parameters are appended in table order, and the JSON array keeps that order.
    for (const ParamInfo& p : m.params()) {
      params.append(
          QJsonObject{{QStringLiteral("name"), Q(p.name)}, {QStringLiteral("type"), Q(VTypeName(p.type))}});
    }
    methods.append(QJsonObject{
        {QStringLiteral("dispid"), m.dispid},
        {QStringLiteral("name"), Q(m.name)},
        {QStringLiteral("params"), params},
        {QStringLiteral("result"), Q(VTypeName(m.result))},
        {QStringLiteral("hostCheck"), HostCheckName(m.hostCheck)},
    });
  }
  QJsonObject doc{
      {QStringLiteral("library"), QJsonObject{{QStringLiteral("name"), Q(lib.libraryName)},
                                              {QStringLiteral("libid"), Q(lib.libid)},
                                              {QStringLiteral("version"), version}}},
      {QStringLiteral("class"), QJsonObject{{QStringLiteral("name"), Q(lib.className)},
                                            {QStringLiteral("clsid"), Q(lib.clsid)},
                                            {QStringLiteral("progid"), Q(lib.progid)},
                                            {QStringLiteral("doc"), Q(lib.classDoc)}}},
      {QStringLiteral("dispatchInterface"), QJsonObject{{QStringLiteral("name"), Q(lib.dispatchInterface)},
                                                        {QStringLiteral("iid"), Q(lib.dispatchIid)},
                                                        {QStringLiteral("methods"), methods}}},
      {QStringLiteral("eventInterface"), QJsonObject{{QStringLiteral("name"), Q(lib.eventInterface)},
                                                     {QStringLiteral("iid"), Q(lib.eventIid)},
                                                     {QStringLiteral("methods"), QJsonArray{}}}},
  };
  // --describe writes these indented bytes unchanged to standard output.
  return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

}  // namespace varnok64::host

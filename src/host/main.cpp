// varnok64-host: the control for the bank's Web ATM pages.
//
//   varnok64-host [--port N]   serve pages on ws://127.0.0.1:N (default 47631,
//                              or VARNOK64_HOST_PORT; 0 picks a free port)
//   varnok64-host --stdio      one control over standard input/output
//   varnok64-host --describe   print the type library as JSON
//   varnok64-host register     register the control and start the host at login
//   varnok64-host unregister   undo both

#include <QCoreApplication>
#include <memory>
#ifdef VARNOK64_HAVE_UI
#include <QApplication>

#include "ui/qt_customer_ui.h"
#include "ui/web_com_view.h"
#endif
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "control/registration.h"
#include "control/registry_file.h"
#include "host/autostart.h"
#include "host/describe.h"
#include "host/session.h"
#include "host/stdio_transport.h"
#include "host/ws_server.h"

namespace {

// Used unless VARNOK64_HOST_PORT or --port gives another port.
constexpr quint16 kDefaultPort = 47631;

int Usage() {
  std::fputs(
      "usage: varnok64-host [--port N] | --stdio | --describe | register | unregister\n"
      "  --port N    serve pages on ws://127.0.0.1:N (default 47631, or VARNOK64_HOST_PORT)\n"
      "  --stdio     one control over standard input/output, one JSON message per line\n"
      "  --describe  print the type library as JSON\n"
      "  register    register the control and start the host at login\n"
      "  unregister  remove the registration and the autostart entry\n",
      stderr);
  // Status 2 marks a bad command line; failures of a command return 1.
  return 2;
}

std::string RegistryPath() {
  // getenv gives null for an unset variable, and the three values go to DefaultPath as they are.
  return varnok64::RegistryFile::DefaultPath(std::getenv("VARNOK64_REGISTRY"), std::getenv("XDG_CONFIG_HOME"),
                                             std::getenv("HOME"));
}

int Register(bool install) {
  std::string path = RegistryPath();
  // The canonical path resolves links, so the registration and the autostart entry both name the
  // real file.
  QString program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  QString error;
  // Each step stops at the first failure. If registration fails, no autostart entry is written. If
  // the entry fails, the registration stays in place.
  if (install) {
    varnok64::RegistryCategoryManager categories;
    std::uint32_t hr = varnok64::DllRegisterServer(path, program.toStdString(), &categories);
    if (hr != varnok64::kSelfRegOk) {
      // The code is printed as eight hexadecimal digits.
      std::fprintf(stderr, "varnok64-host: registration in %s failed (0x%08X)\n", path.c_str(), hr);
      return 1;
    }
    if (!varnok64::host::InstallAutostart(program, &error)) {
      std::fprintf(stderr, "varnok64-host: autostart entry not written: %s\n", qPrintable(error));
      return 1;
    }
    std::printf("registered %s in %s\nautostart: %s\n", qPrintable(program), path.c_str(),
                qPrintable(varnok64::host::AutostartFile()));
    return 0;
  }
  std::uint32_t hr = varnok64::DllUnregisterServer(path);
  if (hr != varnok64::kSelfRegOk) {
    std::fprintf(stderr, "varnok64-host: unregistration in %s failed (0x%08X)\n", path.c_str(), hr);
    return 1;
  }
  if (!varnok64::host::RemoveAutostart(&error)) {
    std::fprintf(stderr, "varnok64-host: autostart entry not removed: %s\n", qPrintable(error));
    return 1;
  }
  std::printf("unregistered from %s\n", path.c_str());
  return 0;
}

std::optional<quint16> ParsePort(const QString& text) {
  bool ok = false;
  uint port = text.toUInt(&ok);
  // toUInt refuses empty or non-numeric text, and ports above 65535 are refused. For example,
  // "70000" gives nullopt and so the usage text. 0 is accepted.
  if (!ok || port > 65535) return std::nullopt;
  return static_cast<quint16>(port);
}

}  // namespace

// The customer's dialogs need a desktop session; without one (a service, a
// test run) the host still serves every method that shows nothing.
bool HaveDesktop() {
  // A set QT_QPA_PLATFORM counts as a desktop even without a display variable.
  return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
         qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

int main(int argc, char** argv) {
  std::unique_ptr<QCoreApplication> application;
  std::unique_ptr<varnok64::CustomerUi> ui;
  // The mode is read from the raw argv because the application class, QApplication or
  // QCoreApplication, must be chosen before any application object exists. Only argv[1] is checked
  // here.
  bool serving = argc < 2 || std::string_view(argv[1]) == "--stdio" || std::string_view(argv[1]) == "--port";
#ifdef VARNOK64_HAVE_UI
  if (serving && HaveDesktop()) {
    // A QApplication and a customer UI exist only when serving with a desktop. Otherwise ui stays
    // null and the transports receive null.
    application = std::make_unique<QApplication>(argc, argv);
    // The host serves on after the customer closes a dialog, its only window.
    QApplication::setQuitOnLastWindowClosed(false);
    ui = std::make_unique<varnok64::QtCustomerUi>();
    varnok64::RegisterWebComView();
  }
#endif
  if (!application) application = std::make_unique<QCoreApplication>(argc, argv);
  // The host keeps running without dialogs. Only the warning is printed.
  if (serving && !ui) std::fputs("varnok64-host: no desktop session: dialogs cannot be shown\n", stderr);
  QCoreApplication& app = *application;
  QCoreApplication::setApplicationName(QStringLiteral("varnok64-host"));
  QStringList args = QCoreApplication::arguments().mid(1);

  // The comparison is exact, so "--describe" with extra arguments reaches the port checks below
  // and ends in Usage.
  if (args == QStringList{QStringLiteral("--describe")}) {
    QByteArray json = varnok64::host::DescribeTypeLibrary();
    std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
    return 0;
  }
  if (args == QStringList{QStringLiteral("register")}) return Register(true);
  if (args == QStringList{QStringLiteral("unregister")}) return Register(false);

  // The call queue is shared by whichever transport is chosen below.
  varnok64::host::CallQueue queue;
  if (args == QStringList{QStringLiteral("--stdio")}) {
    varnok64::host::StdioTransport stdio(queue, ui.get());
    // A queued connection makes the quit run from the event loop after the finished signal's
    // handlers have returned.
    QObject::connect(&stdio, &varnok64::host::StdioTransport::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    return app.exec();
  }

  // The default is used first, then the environment variable, then --port. For example,
  // VARNOK64_HOST_PORT=abc with --port 5000 listens on 5000, but without --port it ends in Usage.
  std::optional<quint16> port = kDefaultPort;
  if (qEnvironmentVariableIsSet("VARNOK64_HOST_PORT"))
    port = ParsePort(qEnvironmentVariable("VARNOK64_HOST_PORT"));
  if (args.size() == 2 && args[0] == QLatin1String("--port")) {
    port = ParsePort(args[1]);
  } else if (!args.isEmpty()) {
    return Usage();
  }
  if (!port) return Usage();

  varnok64::host::WsServer server(queue, ui.get());
  QString error;
  if (!server.Listen(*port, &error)) {
    std::fprintf(stderr, "varnok64-host: cannot listen on 127.0.0.1:%u: %s\n", unsigned{*port},
                 qPrintable(error));
    return 1;
  }
  // server.Port() is printed rather than *port, so with port 0 the port actually picked is shown.
  // The flush lets a reader on a pipe see the line at once.
  std::printf("varnok64-host: listening on ws://127.0.0.1:%u\n", unsigned{server.Port()});
  std::fflush(stdout);
  return app.exec();
}

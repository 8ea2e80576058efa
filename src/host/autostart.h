#pragma once
// The per-user autostart entry that starts the host at login:
// $VARNOK64_AUTOSTART_DIR, else $XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart; file varnok64-host.desktop.

#include <QString>

namespace varnok64::host {

QString AutostartFile();
// Writes the entry for the host at `program`; false with a reason on failure.
bool InstallAutostart(const QString& program, QString* error);
// Removes it; a missing entry is not an error.
bool RemoveAutostart(QString* error);

// The Exec value of a desktop entry for one program without arguments.
QString DesktopExecQuote(const QString& program);

}  // namespace varnok64::host

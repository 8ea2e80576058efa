/*
 * Finds, writes and removes the per-user desktop entry that starts the host at login.
 * AutostartFile picks the directory from the environment. InstallAutostart quotes the program path
 * with DesktopExecQuote and writes the entry through QSaveFile, so a write that fails leaves any
 * earlier entry as it was. RemoveAutostart deletes the entry.
 */
#include "host/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace varnok64::host {

QString AutostartFile() {
  // The override directory comes first. XDG_CONFIG_HOME is used next, and ~/.config when it is
  // unset or empty.
  QString dir = qEnvironmentVariable("VARNOK64_AUTOSTART_DIR");
  if (dir.isEmpty()) {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    dir = config + QStringLiteral("/autostart");
  }
  return dir + QStringLiteral("/varnok64-host.desktop");
}

QString DesktopExecQuote(const QString& program) {
  // Inside double quotes, '"', '`', '$' and '\' are escaped with '\'; a '%'
  // is doubled, as the entry's field codes begin with it. The entry format
  // then escapes '\' once more.
  QString quoted;
  for (QChar c : program) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
      quoted += QLatin1Char('\\');
    }
    if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
    quoted += c;
  }
  quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
  // Example: /opt/a$b becomes "/opt/a\$b" in the loop, and the replace then doubles that
  // backslash, giving "/opt/a\\$b". A path holding 50% gets "50%%".
  return quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

bool InstallAutostart(const QString& program, QString* error) {
  // A line break would end the Exec= line and make the rest of the path read as further lines of
  // the entry.
  if (program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r'))) {
    *error = QStringLiteral("the program path holds a line break");
    return false;
  }
  QString path = AutostartFile();
  // mkpath also succeeds when the directory already exists.
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    *error = QStringLiteral("cannot create %1").arg(QFileInfo(path).absolutePath());
    return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    *error = file.errorString();
    return false;
  }
  QString text = QStringLiteral(
                     "[Desktop Entry]\n"
                     "Type=Application\n"
                     "Name=Varnok64 host\n"
                     "Comment=Lets the bank's Web ATM pages reach the chip card reader\n"
                     "Exec=%1\n"
                     "Terminal=false\n"
                     "NoDisplay=true\n"
                     "X-GNOME-Autostart-enabled=true\n")
                     .arg(DesktopExecQuote(program));
  file.write(text.toUtf8());
  // The new text replaces the file only on a successful commit.
  if (!file.commit()) {
    *error = file.errorString();
    return false;
  }
  return true;
}

bool RemoveAutostart(QString* error) {
  QFile file(AutostartFile());
  // A missing entry counts as removed, so unregistering twice still succeeds.
  if (!file.exists()) return true;
  if (!file.remove()) {
    *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace varnok64::host

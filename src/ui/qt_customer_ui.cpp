/*
 * Connects dialog models to Qt views and supplies the message box, the wait cursor and the file
 * picker. Views are made by factories from a table keyed by the model's Kind, which holds CTryFirm
 * and CTransSet from the start and takes more through RegisterDialogView. RunDialog builds the
 * view, lifts any wait cursors held while the dialog runs, and puts them back afterwards.
 */
#include "ui/qt_customer_ui.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <cstdio>
#include <map>

#include "ui/model_dialog.h"
#include "ui/trans_set_view.h"
#include "ui/try_firm_view.h"

namespace varnok64 {
namespace {

QString ToQString(WStringView text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::map<std::string, DialogViewFactory>& ViewFactories() {
  // The table is built once, on first use; a later registration under an existing kind replaces
  // its factory.
  static std::map<std::string, DialogViewFactory> factories = [] {
    std::map<std::string, DialogViewFactory> builtIn;
    builtIn["CTryFirm"] = [](DialogModel& model, QWidget* parent) -> std::unique_ptr<ModelDialog> {
      // The cast relies on the kind string naming the model's type.
      return std::make_unique<CTryFirmView>(static_cast<CTryFirm&>(model), parent);
    };
    builtIn["CTransSet"] = [](DialogModel& model, QWidget* parent) -> std::unique_ptr<ModelDialog> {
      return std::make_unique<CTransSetView>(static_cast<CTransSet&>(model), parent);
    };
    return builtIn;
  }();
  return factories;
}

}  // namespace

void ShowMessageBox(QWidget* parent, WStringView text, WStringView caption) {
  QMessageBox box(QMessageBox::NoIcon, ToQString(caption), ToQString(text), QMessageBox::Ok, parent);
  box.setWindowModality(Qt::ApplicationModal);
  // A box with no parent is kept on top so it is not hidden behind other windows.
  if (parent == nullptr) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
}

void RegisterDialogView(std::string kind, DialogViewFactory factory) {
  ViewFactories()[std::move(kind)] = std::move(factory);
}

std::unique_ptr<ModelDialog> MakeDialogView(DialogModel& model, QWidget* parent) {
  auto& factories = ViewFactories();
  auto it = factories.find(std::string(model.Kind()));
  if (it == factories.end()) return nullptr;
  return it->second(model, parent);
}

QtCustomerUi::QtCustomerUi() = default;

// Pops every wait cursor this object still holds.
QtCustomerUi::~QtCustomerUi() {
  while (waitCursorDepth_ > 0) SetWaitCursor(false);
}

void QtCustomerUi::MessageBox(WStringView text, WStringView caption) {
  ShowMessageBox(nullptr, text, caption);
}

int QtCustomerUi::RunDialog(DialogModel& model) {
  std::unique_ptr<ModelDialog> view = MakeDialogView(model);
  if (!view) {
    std::fprintf(stderr, "varnok64: no view for dialog %.*s\n", static_cast<int>(model.Kind().size()),
                 model.Kind().data());
    // With no view, the dialog counts as cancelled.
    return kIdCancel;
  }
  // A dialog shows the normal cursor even while the caller holds the wait cursor.
  const int held = waitCursorDepth_;
  // Qt override cursors stack. With two held, two restores clear them, and the two sets after Run
  // put the stack back as it was.
  for (int i = 0; i < held; ++i) QApplication::restoreOverrideCursor();
  const int result = view->Run();
  for (int i = 0; i < held; ++i) QApplication::setOverrideCursor(Qt::WaitCursor);
  return result;
}

void QtCustomerUi::SetWaitCursor(bool on) {
  if (on) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++waitCursorDepth_;
  } else if (waitCursorDepth_ > 0) {
    QApplication::restoreOverrideCursor();
    --waitCursorDepth_;
  }
}

std::optional<std::string> QtCustomerUi::PickFile(WStringView title) {
  const QString path = QFileDialog::getOpenFileName(nullptr, ToQString(title));
  // An empty path means the picker was cancelled. encodeName gives the path in the file system's
  // encoding.
  if (path.isEmpty()) return std::nullopt;
  return QFile::encodeName(path).toStdString();
}

}  // namespace varnok64

// The Qt customer interface: the wait cursor nests, unknown dialog models have no view.
#include <gtest/gtest.h>

#include <QApplication>

#include "card/try_firm.h"
#include "ui/model_dialog.h"
#include "ui/qt_customer_ui.h"

namespace varnok64 {
namespace {

bool WaitCursorShown() {
  const QCursor* cursor = QApplication::overrideCursor();
  return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

TEST(QtCustomerUi, WaitCursorNestsAndIsReleasedWithTheInterface) {
  {
    QtCustomerUi ui;
    ui.SetWaitCursor(true);
    ui.SetWaitCursor(true);
    ui.SetWaitCursor(false);
    EXPECT_TRUE(WaitCursorShown());
    ui.SetWaitCursor(false);
    EXPECT_FALSE(WaitCursorShown());
    ui.SetWaitCursor(false);  // one too many: nothing to restore
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ui.SetWaitCursor(true);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(QtCustomerUi, ViewsByModelKind) {
  struct Unknown final : DialogModel {
    std::string_view Kind() const override { return "NoSuchDialog"; }
    void OnStart(DialogHost& host) override { host.EndDialog(7); }
    void OnClose() override {}
  } unknown;
  EXPECT_EQ(MakeDialogView(unknown), nullptr);
  QtCustomerUi ui;
  EXPECT_EQ(ui.RunDialog(unknown), kIdCancel);

  CTryFirm firm(0, Bstr(), {}, {}, {}, 0);
  EXPECT_NE(MakeDialogView(firm), nullptr);
  // A registered view runs its model; this one ends at its start.
  RegisterDialogView("NoSuchDialog", [](DialogModel& model, QWidget* parent) {
    struct View final : ModelDialog {
      using ModelDialog::ModelDialog;
      void Sync() override {}
    };
    return std::unique_ptr<ModelDialog>(new View(model, parent));
  });
  EXPECT_EQ(ui.RunDialog(unknown), 7);
}

}  // namespace
}  // namespace varnok64

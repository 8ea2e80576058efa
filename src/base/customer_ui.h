#pragma once
// Everything the customer sees goes through this interface: the Qt views
// implement it for real customers, a scripted customer for tests.

#include <optional>
#include <string>
#include <string_view>

#include "base/types.h"

namespace varnok64 {

inline constexpr char16_t kDefaultCaption[] = u"青嵐銀行";

// Base of the dialog models (the logic of each dialog, without drawing).
class DialogModel {
 public:
  virtual ~DialogModel() = default;
  // Identifies the model's type for the views ("CTryFirm", ...).
  virtual std::string_view Kind() const = 0;
};

class CustomerUi {
 public:
  virtual ~CustomerUi() = default;
  // Modal message box with an OK button.
  virtual void MessageBox(WStringView text, WStringView caption = kDefaultCaption) = 0;
  // Runs a modal dialog to its end and returns its result.
  virtual int RunDialog(DialogModel& model) = 0;
  // The wait cursor while a card command runs.
  virtual void SetWaitCursor(bool on) = 0;
  // The file-open dialog; nullopt when cancelled.
  virtual std::optional<std::string> PickFile(WStringView title) = 0;
};

}  // namespace varnok64

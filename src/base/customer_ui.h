#pragma once
// Everything the customer sees goes through this interface: the Qt views
// implement it for real customers, a scripted customer for tests.
//
// A dialog is a model (its logic and state, no drawing) run by the interface:
//   1. RunDialog(model) calls model.OnStart(host). The model sets up its state
//      and either starts timers or ends at once through host.EndDialog.
//   2. Until the model ends, the interface forwards events: OnTimer for every
//      period of a started timer, OnCommand for a button click, OnKeyDown for
//      a key press (a model that returns true has swallowed the key), OnClose
//      when the customer closes the window (Escape or the close box; the model
//      decides what that means, usually ending with its cancel result).
//   3. After every event the view redraws from the model's state. The model
//      may call host.Refresh() in the middle of long work to have it drawn.
//   4. The model ends itself with host.EndDialog(result); RunDialog then
//      stops all the model's timers and returns that result.
// All of this runs on the calling thread; a model never sees a second thread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/types.h"

namespace varnok64 {

inline constexpr char16_t kDefaultCaption[] = u"青嵐銀行";

// Identifiers of the standard buttons (the same numbers as the dialog
// templates use).
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

enum class DialogKey {
  Enter,
  Escape,
  Other,
};

// What a running dialog model may ask of the interface that runs it.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // Starts (or restarts) timer `id`; OnTimer(id) follows every `period`.
  virtual void StartTimer(int id, std::chrono::milliseconds period) = 0;
  virtual void StopTimer(int id) = 0;
  // Ends the modal run with `result`; no event reaches the model after it.
  virtual void EndDialog(int result) = 0;
  // A modal message box over the dialog, OK only; returns when it is closed.
  virtual void MessageBox(WStringView text, WStringView caption = kDefaultCaption) = 0;
  // The model's state changed outside an event; redraw now.
  virtual void Refresh() = 0;
};

// Base of the dialog models (the logic of each dialog, without drawing).
class DialogModel {
 public:
  virtual ~DialogModel() = default;
  // Identifies the model's type for the views ("CTryFirm", ...).
  virtual std::string_view Kind() const = 0;
  // The dialog is about to be shown.
  virtual void OnStart(DialogHost& host) = 0;
  virtual void OnTimer(int id) { (void)id; }
  // A button (or another command control) was clicked.
  virtual void OnCommand(int id) { (void)id; }
  // A key went down; true when the model swallowed it.
  virtual bool OnKeyDown(DialogKey key) {
    (void)key;
    return false;
  }
  // The customer closed the window (close box, Escape not swallowed).
  virtual void OnClose() = 0;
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

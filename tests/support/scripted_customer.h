#pragma once
// A scripted customer for tests: it runs dialog models on a virtual clock,
// acts at fixed moments of each dialog (press OK at second 12, take the card
// out at second 3, ...), answers every message box with OK and records what
// it was shown. Nothing here sleeps: timers and waits advance the clock.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/customer_ui.h"
#include "base/types.h"

namespace varnok64::testing {

using std::chrono::milliseconds;

// Time that moves only when told to (or when somebody sleeps).
class VirtualClock final : public Clock {
 public:
  // 2026-03-14 09:26:53 UTC by default.
  explicit VirtualClock(std::chrono::system_clock::time_point start =
                            std::chrono::system_clock::time_point(std::chrono::seconds(1773480413)))
      : now_(start), start_(start) {}
  std::chrono::system_clock::time_point Now() override { return now_; }
  void Sleep(milliseconds duration) override { now_ += duration; }
  void AdvanceTo(std::chrono::system_clock::time_point t) {
    if (t > now_) now_ = t;
  }
  milliseconds Elapsed() const { return std::chrono::duration_cast<milliseconds>(now_ - start_); }

 private:
  std::chrono::system_clock::time_point now_;
  std::chrono::system_clock::time_point start_;
};

// What the customer does in one dialog, by time since the dialog started.
class DialogScript {
 public:
  using Action = std::function<void(DialogModel&)>;

  DialogScript& At(milliseconds at, Action action) {
    actions_.emplace(at, std::move(action));
    return *this;
  }
  DialogScript& Press(milliseconds at, int id) {
    return At(at, [id](DialogModel& m) { m.OnCommand(id); });
  }
  // A key press; an Escape that the model does not swallow closes the dialog.
  DialogScript& Key(milliseconds at, DialogKey key) {
    return At(at, [key](DialogModel& m) {
      if (!m.OnKeyDown(key) && key == DialogKey::Escape) m.OnClose();
    });
  }
  DialogScript& CloseWindow(milliseconds at) {
    return At(at, [](DialogModel& m) { m.OnClose(); });
  }
  // Something outside the dialog (the card taken out of the reader, ...).
  DialogScript& Do(milliseconds at, std::function<void()> f) {
    return At(at, [f = std::move(f)](DialogModel&) { f(); });
  }

  std::multimap<milliseconds, Action>& Actions() { return actions_; }

 private:
  std::multimap<milliseconds, Action> actions_;
};

struct ShownMessage {
  WString text;
  WString caption;
  milliseconds at;  // on the customer's clock
};

// The result RunDialog gives when nothing more can happen in a dialog (no
// timer, no scripted action) or it outlives kMaxDialogTime.
inline constexpr int kDialogStuck = -999;
inline constexpr milliseconds kMaxDialogTime{10 * 60 * 1000};

class ScriptedCustomer final : public CustomerUi {
 public:
  explicit ScriptedCustomer(VirtualClock& clock) : clock_(clock) {}

  // The script of the next dialog not yet run (dialogs without a script see
  // a customer who does nothing).
  DialogScript& NextDialog() {
    scripts_.emplace_back();
    return scripts_.back();
  }
  // Called for every message box, after it is recorded (a keypad reader
  // typing the PIN, for instance).
  std::function<void(const ShownMessage&)> onMessage;
  std::optional<std::string> fileToPick;

  void MessageBox(WStringView text, WStringView caption) override {
    messages_.push_back({WString(text), WString(caption), clock_.Elapsed()});
    if (onMessage) onMessage(messages_.back());
  }

  int RunDialog(DialogModel& model) override {
    DialogScript script;
    if (!scripts_.empty()) {
      script = std::move(scripts_.front());
      scripts_.pop_front();
    }
    Host host(*this);
    const auto start = clock_.Now();
    kinds_.emplace_back(model.Kind());
    model.OnStart(host);
    auto& actions = script.Actions();
    while (!host.ended) {
      // The earliest of the next scripted action and the next timer tick;
      // at the same moment the customer acts first.
      std::optional<std::chrono::system_clock::time_point> next;
      int timer = 0;
      if (!actions.empty()) next = start + actions.begin()->first;
      for (auto& [id, t] : host.timers) {
        if (!next || t.due < *next) {
          next = t.due;
          timer = id;
        }
      }
      if (!next || *next - start > kMaxDialogTime) {
        stuck_ = true;
        host.EndDialog(kDialogStuck);
        break;
      }
      clock_.AdvanceTo(*next);
      if (timer == 0) {
        auto action = std::move(actions.begin()->second);
        actions.erase(actions.begin());
        action(model);
      } else {
        auto& t = host.timers[timer];
        t.due += t.period;
        if (t.due < clock_.Now()) t.due = clock_.Now();
        model.OnTimer(timer);
      }
    }
    results_.push_back(host.result);
    return host.result;
  }

  void SetWaitCursor(bool on) override { cursor_.push_back(on); }

  std::optional<std::string> PickFile(WStringView title) override {
    (void)title;
    return fileToPick;
  }

  const std::vector<ShownMessage>& Messages() const { return messages_; }
  std::vector<WString> MessageTexts() const {
    std::vector<WString> texts;
    for (const auto& m : messages_) texts.push_back(m.text);
    return texts;
  }
  // Every SetWaitCursor call, in order.
  const std::vector<bool>& CursorChanges() const { return cursor_; }
  const std::vector<std::string>& DialogKinds() const { return kinds_; }
  const std::vector<int>& DialogResults() const { return results_; }
  bool Stuck() const { return stuck_; }

 private:
  struct Timer {
    milliseconds period;
    std::chrono::system_clock::time_point due;
  };
  struct Host final : DialogHost {
    explicit Host(ScriptedCustomer& c) : customer(c) {}
    void StartTimer(int id, milliseconds period) override {
      timers[id] = {period, customer.clock_.Now() + period};
    }
    void StopTimer(int id) override { timers.erase(id); }
    void EndDialog(int r) override {
      if (ended) return;
      ended = true;
      result = r;
      timers.clear();
    }
    void MessageBox(WStringView text, WStringView caption) override { customer.MessageBox(text, caption); }
    void Refresh() override {}

    ScriptedCustomer& customer;
    std::map<int, Timer> timers;
    bool ended = false;
    int result = 0;
  };

  VirtualClock& clock_;
  std::deque<DialogScript> scripts_;
  std::vector<ShownMessage> messages_;
  std::vector<bool> cursor_;
  std::vector<std::string> kinds_;
  std::vector<int> results_;
  bool stuck_ = false;
};

}  // namespace varnok64::testing

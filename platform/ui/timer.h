// TTimer: a repeating timer whose ticks run on the user-interface thread, driven by the
// backend's loop (so a blocked user-interface thread gets no ticks). It ticks only while
// Enabled is true, Interval is not 0 and OnTimer is assigned; any change restarts it.
//
//   auto* timer = new TTimer(owner);
//   timer->SetInterval(100);
//   timer->OnTimer = [](TObject*) { ... };
#pragma once

#include <cstdint>

#include "platform/core/classes.h"
#include "platform/core/rtti.h"
#include "platform/ui/backend.h"

class TTimer : public TComponent {
 public:
  BONUS_CLASS_NAME(TTimer)
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t value);
  void SetOnTimer(TNotifyEvent handler);
  const TNotifyEvent& OnTimer() const { return onTimer_; }
  // True while the backend's timer runs.
  bool Running() const { return id_ != 0; }

 private:
  void UpdateTimer();
  void Tick();

  bool enabled_ = true;
  uint32_t interval_ = 1000;
  TNotifyEvent onTimer_;
  TTimerId id_ = 0;
};

const TClassInfo& TTimerClass();

/*
 * Keeps one backend timer in step with the Enabled, Interval and OnTimer settings. Every setter
 * calls UpdateTimer, which stops any running timer and starts a new one only when all three allow
 * it.
 */
#include "platform/ui/timer.h"

#include "platform/ui/forms.h"

TTimer::TTimer(TComponent* owner) : TComponent(owner) {}

TTimer::~TTimer() {
  SetState(csDestroying);
  // Clearing the handler and setting csDestroying leave UpdateTimer only stopping the backend
  // timer, so no tick reaches a destroyed object.
  onTimer_ = nullptr;
  UpdateTimer();
}

void TTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  UpdateTimer();
}

void TTimer::SetInterval(uint32_t value) {
  if (value == interval_) return;
  interval_ = value;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  onTimer_ = std::move(handler);
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  if (id_ && Application) Application->Backend().StopTimer(id_);
  id_ = 0;
  if (enabled_ && interval_ != 0 && onTimer_ && Application && !HasState(csDestroying))
    id_ = Application->Backend().StartTimer(interval_, [this] { Tick(); });
}

void TTimer::Tick() {
  // Copied: the handler may replace or clear itself.
  if (TNotifyEvent handler = onTimer_) handler(this);
}

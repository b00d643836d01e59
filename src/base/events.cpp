/*
 * Keeps the single process-wide event recipient in a function-local static, created on first use.
 * emit_event calls it only while one is installed.
 */
#include "base/events.h"

namespace tevra {

namespace {

EventRecipient& recipient() {
  static EventRecipient instance;
  return instance;
}

}  // namespace

void set_event_recipient(EventRecipient r) { recipient() = std::move(r); }

bool events_wanted() { return static_cast<bool>(recipient()); }

void emit_event(const Event& event) {
  if (const auto& r = recipient()) r(event);
}

}  // namespace tevra

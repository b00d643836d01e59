// Structured diagnostic events: level, target, message and named fields. By default nobody
// receives them; a recipient (a test, a debugging build) can be installed for the process.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tevra {

enum class EventLevel { Debug, Warn };

struct Event {
  EventLevel level;
  std::string_view target;
  std::string_view message;
  std::vector<std::pair<std::string_view, std::string>> fields;
};

using EventRecipient = std::function<void(const Event&)>;

// Installs the recipient for all later events; an empty function removes it. Not to be called
// while events may be emitted on other threads.
void set_event_recipient(EventRecipient recipient);

// True when someone listens, so that callers can skip building fields nobody reads.
bool events_wanted();

void emit_event(const Event& event);

}  // namespace tevra

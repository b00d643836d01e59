/*
 * Keeps the orders journal. Each record method builds one JSON object with its keys in ascending
 * byte order, ends it with a newline and hands it to append. append serialises writers with a
 * mutex, makes or checks the private folder, and appends durably. Ids join a random per-process
 * tag to a counter that starts at 1, and the id record_sending returns is the one record_outcome
 * must later be given. Only record_sending reports a failed write; the other two discard it.
 */
#include "core/order_journal.h"

#include <array>
#include <cstdio>

#include "base/hex.h"
#include "platform/platform.h"

namespace tevra {

namespace {

// Lines go only into a regular file of the journal's own, so a link or a FIFO in its place is
// refused rather than written through or waited on.
constexpr std::string_view k_not_regular_text =
    "일반 파일이 아닙니다(링크, FIFO 등에는 쓰지 않습니다)";

// Another user who can put files in the folder could swap the journal for a link or read it.
constexpr std::string_view k_not_private_text =
    "폴더가 본인만 쓸 수 있는 폴더가 아닙니다(다른 사용자의 것이거나, 그룹이나 다른 사용자가 쓸 "
    "수 있거나, 링크입니다). 폴더를 본인 소유로 하고 권한을 700으로 바꾸거나, HOME 또는 "
    "XDG_STATE_HOME을 본인만 쓰는 폴더로 설정하세요";

// Eight random bytes as hex, drawn once per journal.
std::string random_tag() {
  std::array<uint8_t, 8> noise{};
  platform::random_bytes(noise);
  return hex_text(noise);
}

std::string_view outcome_word(OrderOutcome::Kind kind) {
  switch (kind) {
    case OrderOutcome::Kind::Accepted:
      return "accepted";
    case OrderOutcome::Kind::Rejected:
      return "rejected";
    case OrderOutcome::Kind::NotSent:
      return "not_sent";
    case OrderOutcome::Kind::Unknown:
      // Unknown and any value outside the enum both fall through to "unknown".
      break;
  }
  return "unknown";
}

}  // namespace

std::string iso8601_utc(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Flooring to milliseconds and then to days keeps the remainder within one day, even before the
  // epoch. hh_mm_ss therefore holds the time of day and subseconds() counts milliseconds, as in
  // 09:30:00.123.
  const auto ms = floor<milliseconds>(time);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss clock{ms - day};
  char text[40];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

OrderJournal::OrderJournal(std::filesystem::path file, WallClock clock)
    : file_(std::move(file)), clock_(std::move(clock)), process_tag_(random_tag()) {}

std::shared_ptr<OrderJournal> OrderJournal::none() {
  auto journal = std::make_shared<OrderJournal>(std::filesystem::path());
  journal->writes_ = false;
  return journal;
}

std::shared_ptr<OrderJournal> OrderJournal::without_place(std::string reason) {
  auto journal = none();
  journal->missing_ = std::move(reason);
  return journal;
}

Result<void, std::string> OrderJournal::append(const std::string& line) {
  // A journal without a place refuses before anything else, so a without_place journal fails even
  // though its writes_ is also false.
  if (missing_) return unexpected(*missing_);
  if (!writes_) return {};
  std::lock_guard lock(write_mutex_);
  // The folder is made and checked on every line, under the lock, so a folder that stops being
  // private after startup is still caught.
  if (auto folder = platform::make_private_folder(file_.parent_path()); !folder) {
    if (folder.error().kind == platform::PrivateFolderError::Kind::NotPrivate) {
      return unexpected(std::string(k_not_private_text));
    }
    return unexpected(platform::io_error_text(folder.error().error));
  }
  if (auto written = platform::append_durably(file_, line); !written) {
    if (written.error().kind == platform::FileWriteError::Kind::NotRegular) {
      return unexpected(std::string(k_not_regular_text));
    }
    return unexpected(platform::io_error_text(written.error().error));
  }
  return {};
}

std::string OrderJournal::next_id() { return process_tag_ + "-" + std::to_string(next_entry_++); }

Result<std::string, std::string> OrderJournal::record_sending(std::string_view tool,
                                                              std::string_view in_json) {
  std::string id = next_id();
  JsonWriter line;
  line.begin_object();
  // The body is inserted as given, not re-encoded, so the line holds the request text byte for
  // byte. in_json must therefore already be a JSON value.
  line.key("In").raw(in_json);
  line.key("id").value(id);
  line.key("time").value(iso8601_utc(clock_()));
  line.key("tool").value(tool);
  line.end_object();
  // transform runs only on success and moves the id out; a failure keeps append's reason.
  return append(line.take() + "\n").transform([&id] { return std::move(id); });
}

void OrderJournal::record_outcome(std::string_view id, const OrderOutcome& outcome) {
  using Kind = OrderOutcome::Kind;
  JsonWriter line;
  line.begin_object();
  if (outcome.kind == Kind::Accepted) write_json(line.key("Out"), outcome.out);
  line.key("id").value(id);
  if (outcome.kind == Kind::Rejected) line.key("message").value(outcome.text);
  line.key("outcome").value(outcome_word(outcome.kind));
  if (outcome.kind == Kind::Unknown || outcome.kind == Kind::NotSent) {
    line.key("reason").value(outcome.text);
  }
  // rsp_cd and status are written whenever present, whatever the kind.
  if (outcome.rsp_cd) line.key("rsp_cd").value(*outcome.rsp_cd);
  if (outcome.status) line.key("status").value(static_cast<int64_t>(*outcome.status));
  line.key("time").value(iso8601_utc(clock_()));
  line.end_object();
  (void)append(line.take() + "\n");
}

void OrderJournal::record_not_sent(std::string_view tool, std::string_view in_json,
                                   std::string_view reason) {
  JsonWriter line;
  line.begin_object();
  line.key("In").raw(in_json);
  // No sending line came before this one, so it takes its own fresh id.
  line.key("id").value(next_id());
  line.key("outcome").value(outcome_word(OrderOutcome::Kind::NotSent));
  line.key("reason").value(reason);
  line.key("time").value(iso8601_utc(clock_()));
  line.key("tool").value(tool);
  line.end_object();
  (void)append(line.take() + "\n");
}

}  // namespace tevra

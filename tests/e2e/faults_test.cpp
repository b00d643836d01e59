// The real executables against a brokerage that misbehaves the way networks do: orders reach it
// exactly once with a plain outcome, reads end and the server keeps answering.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <regex>

#include "base/json_io.h"
#include "e2e/http_server.h"
#include "e2e/sandbox.h"
#include "e2e/session.h"
#include "mcp/server.h"
#include "platform/platform.h"
#include "support/held_port.h"

namespace tevra::test {
namespace {

// Paths and arguments shared by the tests. The change arguments name order 0000000001, the number
// the sandbox gives the first placed order.
const std::string k_cash = brokerage_path::cash_order;
const std::string k_revise = brokerage_path::revise;
const std::string k_cancel = brokerage_path::cancel;
const std::string k_deposit_call = R"({"account":"12345678-01"})";
const std::string k_place_args =
    R"({"account":"12345678-01","symbol":"005930","side":"buy","quantity":1,"price":70000})";
const std::string k_change_args = R"({"account":"12345678-01","order_no":"0000000001"})";

// Builds the answer for an order whose request may have reached the brokerage without a complete
// reply; the low-level reason goes in the parentheses.
std::string unknown(std::string_view reason) {
  return "ERR 오류: HTTP 오류: 주문 결과를 알 수 없습니다: 주문 요청이 증권사에 닿았을 수 있으나 "
         "완전한 응답을 받지 못했습니다(" +
         std::string(reason) +
         "). 같은 주문을 다시 보내기 전에 잔고나 증권사 주문내역에서 접수 여부를 먼저 확인하세요.";
}

class Faults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { store_test_keys(); }

  // Points the server at the given sandbox with trading on, using the fixture's home, so its
  // journal can be read afterwards.
  std::map<std::string, std::string> env(const Sandbox& sandbox) {
    auto vars = isolated_env(home_.path());
    vars["TEVRA_API_BASE_URL"] = sandbox.url();
    vars["TEVRA_ENABLE_TRADING"] = "1";
    return vars;
  }

  // One stdio session of tool calls, then a ping; the answer texts in order.
  std::vector<std::string> session(const Sandbox& sandbox,
                                   const std::vector<std::pair<std::string, std::string>>& calls) {
    // Calls are numbered from 1 in order; the ping comes last, so there are calls.size() + 1
    // answers and the last proves the server still answers.
    std::string input;
    for (size_t i = 0; i < calls.size(); ++i) {
      input += tool_call_line(static_cast<int>(i + 1), calls[i].first, calls[i].second);
    }
    input += R"({"jsonrpc":"2.0","id":"ping","method":"ping"})"
             "\n";
    // A session must end normally and write nothing to standard error, whatever the fault.
    const ProcessResult result = run_stdio_session(env(sandbox), input);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    return answer_texts(result.out);
  }

  std::string journal() { return journal_of(home_.path()); }

  TempDir home_;
};

// Every session reads first, so that a kept-alive connection waits in the pool: a brokerage that
// closes reused connections would have made libcurl send an order on it a second time.
TEST_F(Faults, EachOrderToolReachesTheBrokerageOnceWhateverTheFault) {
  struct Tool {
    // accepted is the exact answer text when the brokerage takes the order.
    std::string name, path, arguments, accepted;
  };
  const Tool tools[] = {
      {"place_order", k_cash, k_place_args,
       R"({"Iscd":"005930","OrdNo":"0000000001","OrdTm":"093000","Qty":1,"Side":"buy"})"},
      {"revise_order", k_revise, k_change_args,
       R"({"OrdNo":"0000000002","OrdTm":"093100","OrgOrdNo":"0000000001"})"},
      {"cancel_order", k_cancel, k_change_args,
       R"({"OrdNo":"0000000002","OrdTm":"093100","OrgOrdNo":"0000000001"})"},
  };
  struct Case {
    int line;
    Json fault;
    std::string text;  // empty: the tool's accepted answer
  };
  // Only close_if_reused expects the accepted answer; every other fault must give the
  // unknown-outcome text, never a plain error.
  const Case cases[] = {
      {__LINE__, {{"action", "close"}}, unknown("Empty reply from server")},
      {__LINE__, {{"action", "close_if_reused"}}, ""},
      {__LINE__,
       {{"action", "endless_body"}},
       unknown("응답이 너무 큽니다: 64 MiB를 넘어 받기를 중단했습니다")},
      {__LINE__, {{"action", "reset_mid_body"}}, unknown("Recv failure: Connection reset by peer")},
      {__LINE__, {{"status", 502}}, unknown("HTTP 502 Bad Gateway: 요청 실패")},
  };
  for (const auto& tool : tools) {
    for (const auto& c : cases) {
      SCOPED_TRACE(tool.name + " " + std::to_string(c.line));
      Sandbox sandbox;
      // The deposit read comes first so that a kept-alive connection is waiting in the pool when
      // the order goes out.
      std::vector<std::pair<std::string, std::string>> calls = {{"get_deposit", k_deposit_call}};
      // A revision or cancel needs an order placed before it; that placement goes to the cash
      // path, which has no fault.
      if (tool.name != "place_order") calls.push_back({"place_order", k_place_args});
      sandbox.fault(tool.path, c.fault);
      calls.push_back({tool.name, tool.arguments});
      const auto texts = session(sandbox, calls);
      ASSERT_EQ(texts.size(), calls.size() + 1);
      // The tool's answer is the one just before the ping.
      EXPECT_EQ(texts[calls.size() - 1], c.text.empty() ? tool.accepted : c.text);
      EXPECT_EQ(texts.back(), R"({"jsonrpc":"2.0","id":"ping","result":{}})");
      // Exactly one request reached the faulted path, so no fault led to a second send of the
      // order.
      EXPECT_EQ(sandbox.count(tool.path), 1);
      EXPECT_EQ(sandbox.count(k_cash), 1);  // revisions and cancels follow one placed order
    }
  }
}

TEST_F(Faults, ReadToolsEndAndTheServerAnswersAfterwards) {
  struct Tool {
    std::string name, path, arguments;
  };
  const Tool tools[] = {
      {"search_symbols", brokerage_path::search, R"({"query":"미르"})"},
      {"get_quote", brokerage_path::quote, R"({"symbol":"005930"})"},
      {"get_multi_quote", brokerage_path::multi_quote, R"({"symbols":["005930"]})"},
      {"get_orderbook", brokerage_path::orderbook, R"({"symbol":"005930"})"},
      {"get_chart", brokerage_path::day_chart, R"({"symbol":"005930","period":"day","count":5})"},
      {"get_deposit", brokerage_path::deposit, k_deposit_call},
      {"get_balance", brokerage_path::balance, k_deposit_call},
  };
  struct Case {
    int line;
    Json fault;
    std::string text;  // empty: the call succeeds
  };
  // Read faults give the plain HTTP error, not the unknown-outcome text that orders get.
  const Case cases[] = {
      {__LINE__, {{"action", "close"}}, "ERR 오류: HTTP 오류: Empty reply from server"},
      // libcurl sends a read again on a new connection when a kept-alive one died unanswered.
      {__LINE__, {{"action", "close_if_reused"}}, ""},
      {__LINE__,
       {{"action", "endless_body"}},
       "ERR 오류: HTTP 오류: 응답이 너무 큽니다: 64 MiB를 넘어 받기를 중단했습니다"},
      {__LINE__,
       {{"action", "reset_mid_body"}},
       "ERR 오류: HTTP 오류: Recv failure: Connection reset by peer"},
  };
  for (const auto& tool : tools) {
    for (const auto& c : cases) {
      SCOPED_TRACE(tool.name + " " + std::to_string(c.line));
      Sandbox sandbox;
      sandbox.fault(tool.path, c.fault);
      // Before and after, a call on another path and throttle bucket.
      const std::pair<std::string, std::string> other =
          tool.name == "get_quote" ? std::pair{"get_orderbook", R"({"symbol":"005930"})"}
                                   : std::pair{"get_quote", R"({"symbol":"005930"})"};
      const auto texts = session(sandbox, {other, {tool.name, tool.arguments}, other});
      ASSERT_EQ(texts.size(), 4u);
      if (c.text.empty()) {
        EXPECT_FALSE(texts[1].starts_with("ERR")) << texts[1];
      } else {
        EXPECT_EQ(texts[1], c.text);
      }
      // The neighbour's answer before and after the fault is the same, so the fault left no harm
      // in the server.
      EXPECT_EQ(texts[2], texts[0]);  // the next call is answered as the first was
      EXPECT_EQ(texts[3], R"({"jsonrpc":"2.0","id":"ping","result":{}})");
    }
  }
}

// Stalls take the real limits (30 s) in the executable; here the same server state runs in
// process with short ones, against the sandbox in its own process.
TEST_F(Faults, StalledAnswersEndAtTheLimitAndPingStillAnswers) {
  struct Case {
    int line;
    std::string stalled_path;
    std::string tool, arguments;
    std::string text;
  };
  // The 0.5 s matches the 500 ms overall limit given to the client below.
  const std::string timeout = "응답 시간 초과: 0.5초 안에 서버의 응답을 다 받지 못했습니다";
  const Case cases[] = {
      {__LINE__, brokerage_path::quote, "get_quote", R"({"symbol":"005930"})",
       "오류: HTTP 오류: " + timeout},
      {__LINE__, brokerage_path::minute_chart, "get_chart", R"({"symbol":"005930","period":"min"})",
       "오류: HTTP 오류: " + timeout},
      {__LINE__, brokerage_path::token, "get_quote", R"({"symbol":"005930"})",
       "오류: HTTP 오류: " + timeout},
      {__LINE__, k_cash, "place_order", k_place_args, unknown(timeout).substr(4)},
      {__LINE__, brokerage_path::token, "place_order", k_place_args,
       "오류: HTTP 오류: 주문이 전송되지 않았습니다: 주문 요청이 증권사로 나가지 않았습니다(접근 "
       "토큰을 받지 못했습니다: " +
           timeout + "). 이 주문은 접수되지 않았습니다."},
  };
  // Runs one message through the server state in this process and returns its result field.
  const auto call = [](const mcp::ServerState& state, const std::string& tool,
                       const std::string& arguments) {
    const auto response =
        mcp::handle_message(state, Json::parse(tool_call_line(1, tool, arguments)));
    return Json::parse(mcp::stdio_text(*response))["result"];
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Sandbox sandbox;
    sandbox.fault(c.stalled_path, {{"action", "stall"}});
    BrokerConfig config;
    config.address.url = sandbox.url();
    config.trading_enabled = true;
    // The client has no journal, a 500 ms overall limit and fixed keys, so stalls end quickly
    // here.
    const mcp::ServerState state{
        std::make_shared<BrokerClient>(config, OrderJournal::none(),
                                       std::make_unique<HttpClient>(HttpClientOptions{
                                           .overall_limit = std::chrono::milliseconds(500)}),
                                       known_credentials({"k", "s"})),
        {}};
    const Json stalled = call(state, c.tool, c.arguments);
    EXPECT_EQ(stalled["isError"], true);
    EXPECT_EQ(stalled["content"][0]["text"], c.text);
    // The stalled path was asked only once: no retry after the timeout.
    EXPECT_EQ(sandbox.count(c.stalled_path), 1);

    // A ping still answers after a stalled call.
    const auto ping =
        mcp::handle_message(state, Json::parse(R"({"jsonrpc":"2.0","id":2,"method":"ping"})"));
    EXPECT_EQ(mcp::stdio_text(*ping), R"({"jsonrpc":"2.0","id":2,"result":{}})");
    // With faults gone, the same state fetches again and answers, so a stall leaves nothing stuck.
    sandbox.clear_faults();
    EXPECT_EQ(call(state, "get_deposit", k_deposit_call)["isError"], false);
  }
}

TEST_F(Faults, TheJournalRecordsWhatLeftAndWhatCameOfIt) {
  Sandbox sandbox;
  sandbox.fault(k_cancel, {{"action", "close"}});
  // An accepted order, a revision the brokerage rejects, a cancel with an unknown outcome, then a
  // dry run.
  const auto texts = session(
      sandbox,
      {{"place_order", k_place_args},
       {"revise_order", R"({"account":"x","order_no":"0"})"},
       {"cancel_order", k_change_args},
       {"place_order", k_place_args.substr(0, k_place_args.size() - 1) + R"(,"dry_run":true})"}});
  ASSERT_EQ(texts.size(), 5u);
  // Ids and times differ from run to run; both lines of an entry carry the same id.
  std::string text = journal();
  // Keeps only the number after the 16 hex characters and '-', e.g. "…-3" becomes "3".
  const std::regex id(R"re("id":"[0-9a-f]{16}-([0-9]+)")re");
  // Any millisecond UTC timestamp becomes "T".
  const std::regex time(R"re("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")re");
  text = std::regex_replace(std::regex_replace(text, id, R"("id":"$1")"), time, R"("time":"T")");
  // Each sent order gets an In line, then an outcome line with the same id; the dry run gets no
  // line at all.
  EXPECT_EQ(
      text,
      R"({"In":{"account":"12345678-01","price":70000,"quantity":1,"side":"buy","symbol":"005930"},"id":"1","time":"T","tool":"place_order"})"
      "\n"
      R"({"Out":{"Iscd":"005930","OrdNo":"0000000001","OrdTm":"093000","Qty":1,"Side":"buy"},"id":"1","outcome":"accepted","time":"T"})"
      "\n"
      R"({"In":{"account":"x","order_no":"0"},"id":"2","time":"T","tool":"revise_order"})"
      "\n"
      R"({"id":"2","message":"계좌번호가 올바르지 않습니다","outcome":"rejected","rsp_cd":"40100","status":200,"time":"T"})"
      "\n"
      R"({"In":{"account":"12345678-01","order_no":"0000000001"},"id":"3","time":"T","tool":"cancel_order"})"
      "\n"
      R"({"id":"3","outcome":"unknown","reason":"Empty reply from server","time":"T"})"
      "\n");
}

TEST_F(Faults, AnUnwritableJournalFolderSendsNoOrder) {
  Sandbox sandbox;
  std::filesystem::create_directories(home_.path() + "/.local/state");
  // A plain file stands where the state folder belongs, so the journal cannot be created there.
  write_file(state_dir(home_.path()), "a file where the folder should be");
  const auto texts = session(sandbox, {{"place_order", k_place_args}});
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts[0].starts_with("ERR 오류: 주문 기록 실패: 주문 기록(" +
                                   state_dir(home_.path()) +
                                   "/orders.jsonl)을 남길 수 없어 주문을 보내지 않았습니다: "))
      << texts[0];
  // The journal is written before sending, so failing to write it keeps the order from the
  // brokerage.
  EXPECT_EQ(sandbox.count(k_cash), 0);
}

// Common tail of the refusal for a journal that is not a plain file.
const std::string k_not_regular_journal =
    ")을 남길 수 없어 주문을 보내지 않았습니다: 일반 파일이 아닙니다(링크, FIFO 등에는 쓰지 "
    "않습니다)";

// What stands in the journal's place for one test: a FIFO (with or without a reader), or a link
// to another file, which must not change.
class JournalStandIn {
 public:
  // Sets up the given kind at the journal's path, in a fresh state folder under the given home.
  JournalStandIn(const std::string& kind, const std::string& home) : kind_(kind) {
    const std::string folder = state_dir(home);
    std::filesystem::create_directories(folder);
    journal_ = folder + "/orders.jsonl";
    other_ = home + "/notes.txt";
    if (kind == "fifo" || kind == "fifo with reader") {
      // Without a reader, opening the FIFO for writing would block.
      EXPECT_EQ(mkfifo(journal_.c_str(), 0600), 0);
      if (kind == "fifo with reader") {
        // Non-blocking, so this open returns at once with no writer; with a reader present a
        // writer's open would succeed, so the refusal cannot depend on blocking.
        reader_ = ::open(journal_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(reader_, 0);
      }
      return;
    }
    // The dangling link's target is never created.
    if (kind != "dangling symlink") {
      write_file(other_, "my own notes\n");
      // The 0644 mode is set so the check after the run can tell whether the target was changed to
      // the journal's mode.
      EXPECT_EQ(::chmod(other_.c_str(), 0644), 0);
    }
    if (kind == "hard link") {
      // A hard link is a plain file, but it shares its contents with the notes file, so it must be
      // refused as well.
      std::filesystem::create_hard_link(other_, journal_);
    } else {
      std::filesystem::create_symlink(other_, journal_);
    }
  }
  ~JournalStandIn() {
    if (reader_ >= 0) ::close(reader_);
  }
  // The object owns the reader descriptor, so copies are not allowed.
  JournalStandIn(const JournalStandIn&) = delete;
  JournalStandIn& operator=(const JournalStandIn&) = delete;

  const std::string& journal() const { return journal_; }

  // Nothing was written into the FIFO, or through the link.
  void expect_untouched() const {
    if (reader_ >= 0) {
      char byte;
      // A non-blocking read gives 0 at end of file or -1 when empty; either means no byte was
      // written.
      EXPECT_LE(::read(reader_, &byte, 1), 0);
    }
    if (kind_ == "dangling symlink") {
      // Nothing may be created through the dangling link.
      EXPECT_FALSE(std::filesystem::exists(other_));
    } else if (kind_ == "symlink" || kind_ == "hard link") {
      EXPECT_EQ(read_file(other_), "my own notes\n");
      struct stat info {};
      ASSERT_EQ(::stat(other_.c_str(), &info), 0);
      // Contents and mode of the target are unchanged.
      EXPECT_EQ(info.st_mode & 07777, 0644u);
    }
  }

 private:
  std::string kind_, journal_, other_;
  int reader_ = -1;
};

const std::string k_journal_stand_ins[] = {"fifo", "fifo with reader", "symlink",
                                           "dangling symlink", "hard link"};

// Without the checks a FIFO held the call (and every writer after it) for good, and a link took
// the line into another file.
TEST_F(Faults, AJournalThatIsNoRegularFileOfItsOwnSendsNoOrder) {
  // Each kind gets a fresh home and sandbox.
  for (const auto& kind : k_journal_stand_ins) {
    SCOPED_TRACE(kind);
    TempDir home;
    Sandbox sandbox;
    const JournalStandIn stand_in(kind, home.path());
    auto vars = isolated_env(home.path());
    vars["TEVRA_API_BASE_URL"] = sandbox.url();
    vars["TEVRA_ENABLE_TRADING"] = "1";
    const ProcessResult result =
        run_stdio_session(vars, tool_call_line(1, "place_order", k_place_args) +
                                    tool_call_line(2, "cancel_order", k_change_args) +
                                    R"({"jsonrpc":"2.0","id":3,"method":"ping"})"
                                    "\n");
    EXPECT_EQ(result.exit_code, 0);
    const std::string refused =
        "ERR 오류: 주문 기록 실패: 주문 기록(" + stand_in.journal() + k_not_regular_journal;
    EXPECT_EQ(
        answer_texts(result.out),
        (std::vector<std::string>{refused, refused, R"({"jsonrpc":"2.0","id":3,"result":{}})"}));
    EXPECT_EQ(sandbox.count(k_cash), 0);
    EXPECT_EQ(sandbox.count(k_cancel), 0);
    // Runs after the session has ended, so every write the server might have made is already done.
    stand_in.expect_untouched();
  }
}

// In HTTP mode the refused order holds nobody: the next order is refused at once as well, and a
// read goes on.
TEST_F(Faults, AFifoJournalHoldsNoLaterCallOverHttp) {
  Sandbox sandbox;
  const JournalStandIn stand_in("fifo", home_.path());
  // The held port makes the server pick another one to listen on.
  HeldPort busy;
  auto vars = env(sandbox);
  vars["TEVRA_MCP_PORT"] = std::to_string(busy.port());
  HttpServer server(vars);
  ASSERT_NE(server.port(), 0);
  const std::string refused =
      "ERR 오류: 주문 기록 실패: 주문 기록(" + stand_in.journal() + k_not_regular_journal;
  // Both orders are refused at once; the second is not held up behind the first.
  for (int id = 1; id <= 2; ++id) {
    SCOPED_TRACE(id);
    const RawResponse order = server.post(tool_call_line(id, "place_order", k_place_args));
    EXPECT_EQ(order.status, 200);
    EXPECT_EQ(answer_texts(order.body), std::vector<std::string>{refused});
  }
  const RawResponse deposit = server.post(tool_call_line(3, "get_deposit", k_deposit_call));
  EXPECT_EQ(deposit.status, 200);
  ASSERT_EQ(answer_texts(deposit.body).size(), 1u);
  // A read still succeeds while orders are refused.
  EXPECT_FALSE(answer_texts(deposit.body)[0].starts_with("ERR ")) << deposit.body;
  EXPECT_EQ(sandbox.count(k_cash), 0);
  server.stop();
  stand_in.expect_untouched();
}

// The journal is the owner's alone, whether it is new or was left readable by others.
TEST_F(Faults, TheJournalIsKeptOwnerOnly) {
  struct Case {
    int line;
    std::optional<mode_t> existing;  // nothing: no journal yet
  };
  // No journal yet, an existing one readable by others, and one writable by all.
  const Case cases[] = {{__LINE__, std::nullopt}, {__LINE__, 0644}, {__LINE__, 0666}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir home;
    Sandbox sandbox;
    const std::string journal = state_dir(home.path()) + "/orders.jsonl";
    if (c.existing) {
      write_file(journal, "{\"earlier\":1}\n");
      ASSERT_EQ(::chmod(journal.c_str(), *c.existing), 0);
    }
    auto vars = isolated_env(home.path());
    vars["TEVRA_API_BASE_URL"] = sandbox.url();
    vars["TEVRA_ENABLE_TRADING"] = "1";
    const ProcessResult result =
        run_stdio_session(vars, tool_call_line(1, "place_order", k_place_args));
    const auto texts = answer_texts(result.out);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_FALSE(texts[0].starts_with("ERR ")) << texts[0];
    EXPECT_EQ(sandbox.count(k_cash), 1);
    struct stat info {};
    ASSERT_EQ(::stat(journal.c_str(), &info), 0);
    // Every case ends with mode 0600.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const std::string lines = read_file(journal);
    // Earlier lines are kept when a journal exists, so lines are added after them.
    EXPECT_EQ(lines.starts_with("{\"earlier\":1}\n"), c.existing.has_value());
    EXPECT_NE(lines.find("\"outcome\":\"accepted\""), std::string::npos) << lines;
  }
}

TEST_F(Faults, CapsRefuseBeforeAnythingIsSent) {
  Sandbox sandbox;
  struct Case {
    int line;
    std::map<std::string, std::string> caps;
    std::string arguments;
    std::string text;
  };
  // The quantity cap holds even for a dry run. 70000 × 20 = 1400000 goes over 1000000. A market
  // order has no amount to check against the amount cap. A cap value that is not a positive
  // integer refuses every order.
  const Case cases[] = {
      {__LINE__,
       {{"TEVRA_MAX_ORDER_QTY", "10"}},
       R"({"account":"1","symbol":"005930","side":"buy","quantity":11,"dry_run":true})",
       "ERR 오류: 주문 한도 차단: 주문 수량 11: TEVRA_MAX_ORDER_QTY=10 한도를 넘습니다"},
      {__LINE__,
       {{"TEVRA_MAX_ORDER_AMOUNT", "1000000"}},
       R"({"account":"1","symbol":"005930","side":"buy","quantity":20,"price":70000})",
       "ERR 오류: 주문 한도 차단: 주문 금액(가격 70000 × 수량 20): "
       "TEVRA_MAX_ORDER_AMOUNT=1000000 한도를 넘습니다"},
      {__LINE__,
       {{"TEVRA_MAX_ORDER_AMOUNT", "1000000"}},
       R"({"account":"1","symbol":"005930","side":"buy","quantity":1})",
       "ERR 오류: 주문 한도 차단: 가격이 없거나 0인 시장가 주문은 금액을 알 수 없어 "
       "TEVRA_MAX_ORDER_AMOUNT=1000000 한도에서는 보낼 수 없습니다"},
      {__LINE__,
       {{"TEVRA_MAX_ORDER_QTY", "ten"}},
       R"({"account":"1","symbol":"005930","side":"buy","quantity":1,"dry_run":true})",
       "ERR 오류: 주문 한도 차단: TEVRA_MAX_ORDER_QTY 값이 양의 정수가 아니어서 모든 주문을 "
       "거부합니다(값을 고친 뒤 다시 시작하세요)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto vars = env(sandbox);
    vars.insert(c.caps.begin(), c.caps.end());
    const ProcessResult result =
        run_stdio_session(vars, tool_call_line(1, "place_order", c.arguments) +
                                    R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                                    "\n");
    const auto texts = answer_texts(result.out);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], c.text);
    // The tool list does not mention the caps.
    EXPECT_EQ(texts[1].find("TEVRA_MAX"), std::string::npos);  // the catalogue stays as it is
  }
  // No order reached the cash path in any case.
  EXPECT_EQ(sandbox.count(k_cash), 0);
}

TEST(FaultsOverHttp, AHungTokenRequestLeavesHealthAndToolListAnswering) {
  TempDir home;
  Sandbox sandbox;
  // With no stored keys, the only brokerage request shown is the stalled token fetch.
  clear_stored_keys();
  HeldPort busy;
  auto vars = isolated_env(home.path());
  vars["TEVRA_MCP_PORT"] = std::to_string(busy.port());
  vars["TEVRA_API_BASE_URL"] = sandbox.url();
  sandbox.fault(brokerage_path::token, {{"action", "stall"}});
  HttpServer server(vars);
  ASSERT_NE(server.port(), 0);

  // This call blocks on the stalled token request, on its own thread.
  auto hung = std::async(std::launch::async, [&] {
    return server.post(tool_call_line(1, "get_quote", R"({"symbol":"005930"})"));
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits up to 20 s until the sandbox has seen the token request.
  while (sandbox.count(brokerage_path::token) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(sandbox.count(brokerage_path::token), 1);

  // The health check answers while the token fetch hangs.
  const RawResponse health =
      raw_http(server.port(), http_request("GET", "/healthz", {"Host: localhost"}));
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok");
  const RawResponse list = server.post(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  EXPECT_EQ(list.status, 200);
  EXPECT_NE(list.body.find(R"("name":"place_order")"), std::string::npos);
  EXPECT_EQ(server.post(k_ping).status, 200);
  // The hung call has not finished even after the other requests.
  EXPECT_EQ(hung.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  server.stop();
  // Stopping the server ends the hung connection, so this wait returns.
  hung.get();  // the connection ends with the server
}

}  // namespace
}  // namespace tevra::test

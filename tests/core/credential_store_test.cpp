// Saving keys replaces both entries or neither, against a store that fails where a test says.
#include "core/credential_store.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace tevra {
namespace {

using namespace std::string_literals;

// The store behind the function pointers: entries by user name, which write fails, and whether
// a write keeps only the text before a NUL while reporting success.
struct FakeStore {
  // Everything the store holds, by user name; tests compare the whole map after a save, so any
  // stray or half-written entry shows.
  std::map<std::string, std::string> entries;
  // When set, every write for that user fails with the store's refusal text while other users'
  // writes succeed; reads and removes ignore it.
  std::optional<std::string> failing_user;
  // Each read, write and remove in call order, writes with their value, so a test can check the
  // exact sequence including any rollback.
  std::vector<std::string> calls;
  bool cuts_at_nul = false;
};
// Global because SecretStore holds plain function pointers, which cannot carry captured state;
// each test resets it before use.
FakeStore g_store;

// A missing user gets the store's no-entry text, which why_keys_missing sorts as nothing stored in
// the last test.
Result<std::string, std::string> fake_read(std::string_view, std::string_view user) {
  g_store.calls.push_back("read " + std::string(user));
  const auto found = g_store.entries.find(std::string(user));
  if (found == g_store.entries.end()) {
    return unexpected(std::string("No matching entry found in secure storage"));
  }
  return found->second;
}

// The call is logged before the failure check, so refused writes still appear in calls. With
// cuts_at_nul only the text before the first NUL is kept (all of it when find gives npos), while
// success is still reported.
Result<void, std::string> fake_write(std::string_view, std::string_view user,
                                     std::string_view value, std::string_view) {
  g_store.calls.push_back("write " + std::string(user) + "=" + std::string(value));
  if (g_store.failing_user == user) {
    return unexpected(std::string("Platform secure storage failure: refused"));
  }
  g_store.entries[std::string(user)] =
      g_store.cuts_at_nul ? value.substr(0, value.find('\0')) : value;
  return {};
}

// The erase count becomes the true or false that delete_credential reports in the deletion test
// below.
Result<bool, std::string> fake_remove(std::string_view, std::string_view user) {
  g_store.calls.push_back("remove " + std::string(user));
  return g_store.entries.erase(std::string(user)) != 0;
}

const SecretStore k_fake{&fake_read, &fake_write, &fake_remove};

TEST(CredentialStore, SavesBothOrLeavesTheStoreAsItWas) {
  using Entries = std::map<std::string, std::string>;
  struct Case {
    int line;
    Entries before;
    std::optional<std::string> failing_user;
    Credentials typed;
    std::string error;  // empty: saved
    Entries after;
    std::vector<std::string> calls;
    bool cuts_at_nul = false;
  };
  // The state most rows start from and, whenever a save fails, must end in again.
  const Entries old = {{"appkey", "old-k"}, {"appsecretkey", "old-s"}};
  const std::string refused = "시크릿 저장소 오류: Platform secure storage failure: refused";
  // Reported when a key read back after writing differs from what was written.
  const std::string misread =
      "시크릿 저장소 오류: Platform secure storage failure: the stored value does not read back "
      "as written";
  // From the first row: save_credentials reads both old values, then writes each key and reads it
  // back before the next. On failure it rolls back only keys whose write was tried, rewriting a
  // value it read or removing one that was absent. Where appkey's write fails, only appkey is
  // rewritten and the secret is never touched. In the cutting rows the read-back mismatch, not the
  // write, triggers the rollback.
  const Case cases[] = {
      {__LINE__,
       old,
       std::nullopt,
       {"k", "s"},
       "",
       {{"appkey", "k"}, {"appsecretkey", "s"}},
       {"read appkey", "read appsecretkey", "write appkey=k", "read appkey", "write appsecretkey=s",
        "read appsecretkey"}},
      {__LINE__,
       old,
       "appsecretkey",
       {"k", "s"},
       refused,
       old,
       {"read appkey", "read appsecretkey", "write appkey=k", "read appkey", "write appsecretkey=s",
        "write appkey=old-k", "write appsecretkey=old-s"}},
      {__LINE__,
       {},
       "appsecretkey",
       {"k", "s"},
       refused,
       {},
       {"read appkey", "read appsecretkey", "write appkey=k", "read appkey", "write appsecretkey=s",
        "remove appkey", "remove appsecretkey"}},
      {__LINE__,
       {{"appkey", "old-k"}},
       "appkey",
       {"k", "s"},
       refused,
       {{"appkey", "old-k"}},
       {"read appkey", "read appsecretkey", "write appkey=k", "write appkey=old-k"}},
      // Over the limit: refused before anything is read or written.
      {__LINE__,
       {{"appkey", "old-k"}},
       std::nullopt,
       {"k", std::string(1281, 's')},
       "시크릿 저장소 오류: Attribute 'password' is longer than platform limit of 2560 chars",
       {{"appkey", "old-k"}},
       {}},
      // A store that reports success but keeps something else: what it kept never stays.
      {__LINE__,
       old,
       std::nullopt,
       {"new\0key"s, "s"},
       misread,
       old,
       {"read appkey", "read appsecretkey", "write appkey=new\0key"s, "read appkey",
        "write appkey=old-k"},
       true},
      {__LINE__,
       old,
       std::nullopt,
       {"k", "new\0secret"s},
       misread,
       old,
       {"read appkey", "read appsecretkey", "write appkey=k", "read appkey",
        "write appsecretkey=new\0secret"s, "read appsecretkey", "write appkey=old-k",
        "write appsecretkey=old-s"},
       true},
      {__LINE__,
       {},
       std::nullopt,
       {"k", "new\0secret"s},
       misread,
       {},
       {"read appkey", "read appsecretkey", "write appkey=k", "read appkey",
        "write appsecretkey=new\0secret"s, "read appsecretkey", "remove appkey",
        "remove appsecretkey"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Rebuilt per row with calls empty, so the expected sequence covers only this row's save.
    g_store = FakeStore{c.before, c.failing_user, {}, c.cuts_at_nul};
    const auto saved = save_credentials("Lumivane", c.typed, k_fake);
    // An empty expected error means the save must succeed; otherwise the full display text, prefix
    // included, must match.
    EXPECT_EQ(saved ? "" : saved.error().display(), c.error);
    EXPECT_EQ(g_store.entries, c.after);
    EXPECT_EQ(g_store.calls, c.calls);
  }
}

TEST(CredentialStore, DeletingTellsRemovedFromNothingStored) {
  // Only appkey is stored, so removing the secret finds nothing.
  g_store = FakeStore{{{"appkey", "k"}}, std::nullopt, {}};
  // The same removal twice: the first erases and gives true, the second finds nothing and gives
  // false, a value rather than an error.
  EXPECT_EQ(delete_credential("Lumivane", "appkey", k_fake).value(), true);
  EXPECT_EQ(delete_credential("Lumivane", "appkey", k_fake).value(), false);
  EXPECT_EQ(delete_credential("Lumivane", "appsecretkey", k_fake).value(), false);
}

}  // namespace
}  // namespace tevra

namespace tevra {
namespace {

// Every character a paste can carry unseen, anywhere in a key, and bytes that are no UTF-8.
TEST(CredentialStore, KeysWithInvisibleOrControlCharactersOrInvalidUtf8AreNotKeys) {
  struct Case {
    int line;
    std::string key;
    bool usable;
  };
  // Rows accept ASCII, accented and CJK letters and a multi-byte symbol. They reject empty text,
  // controls, format characters and malformed UTF-8 at the start, middle or end of a key. The s
  // suffix on the NUL row keeps the bytes after the NUL, where a plain literal would end the
  // string at a.
  const Case cases[] = {
      {__LINE__, "PSabc123", true},
      {__LINE__, "키-é-漢", true},
      {__LINE__, "\xF0\x9F\x94\x91key", true},
      {__LINE__, "", false},
      {__LINE__, "a\0b"s, false},
      {__LINE__, "a\tb", false},
      {__LINE__, "a\x7F", false},
      {__LINE__, "a\xC2\x85", false},      // U+0085
      {__LINE__, "a\xC2\x9F", false},      // U+009F
      {__LINE__, "a\xE2\x80\x8B", false},  // U+200B
      {__LINE__,
       "\xE2\x80\x8C"
       "a",
       false},  // U+200C
      {__LINE__,
       "a\xE2\x80\x8D"
       "b",
       false},  // U+200D
      {__LINE__,
       "a\xE2\x81\xA0"
       "b",
       false},  // U+2060
      {__LINE__,
       "\xEF\xBB\xBF"
       "abc",
       false},  // U+FEFF
      {__LINE__,
       "a\xE2\x80\xA8"
       "b",
       false},  // U+2028
      {__LINE__,
       "a\xE2\x80\xA9"
       "b",
       false},  // U+2029
      {__LINE__, "abc\xFF", false},
      {__LINE__, "abc\xC3", false},
      {__LINE__, "\xED\xA0\x80", false},  // a surrogate
      {__LINE__, "\xC0\xAF", false},      // overlong
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(usable_key(c.key), c.usable);
  }
}

// A stored value that is no key is as good as none: the caller is told to store the keys again,
// and nothing of the value is shown.
TEST(CredentialStore, AStoredValueThatIsNoKeyIsNotLoaded) {
  // Each pass spoils one entry and leaves the other good, so the error has to name the entry whose
  // value was refused.
  for (const auto& [user, value] :
       {std::pair{"appkey", "key\xFF"s}, {"appsecretkey", "sec\xE2\x80\x8Bret"s}}) {
    SCOPED_TRACE(user);
    // Resetting to {} also clears calls and failing_user left by earlier tests.
    g_store = {};
    g_store.entries = {{"appkey", "good-key"}, {"appsecretkey", "good-secret"}};
    g_store.entries[user] = value;
    const auto loaded = load_credentials("Lumivane", k_fake);
    ASSERT_FALSE(loaded);
    // The message names the user and the reason but carries none of the stored bytes.
    EXPECT_EQ(loaded.error().display(),
              "인증 오류: " + std::string(user) +
                  " 로드 실패: stored value is not a usable key (invalid UTF-8, a control or an "
                  "invisible character)");
    // why_keys_missing classifies from the error alone, and missing_keys_text gives the remedy
    // shown to the user.
    EXPECT_EQ(why_keys_missing(loaded.error()), MissingKeys::Unusable);
    EXPECT_EQ(missing_keys_text(MissingKeys::Unusable),
              "저장된 키에 올바르지 않은 UTF-8이나 제어 문자, 보이지 않는 문자가 들어 있어 키를 "
              "쓰지 않았습니다. lumivane --reset-keys로 키를 다시 넣은 뒤 AI 비서를 다시 "
              "시작하세요.");
  }
}

TEST(CredentialStore, MissingKeysAreToldApartByTheStoresError) {
  struct Case {
    std::string store_error;
    MissingKeys why;
    std::string_view reason;
  };
  // Each store error text maps to one MissingKeys value (no entry, no reachable store, a store
  // failure, or a value the store cannot encode), each with its short reason.
  const Case cases[] = {
      {"No matching entry found in secure storage", MissingKeys::NothingStored, "저장된 키 없음"},
      {"Couldn't access platform secure storage: Cannot autolaunch D-Bus without X11 $DISPLAY",
       MissingKeys::NoStore, "보안저장소 연결 불가(세션 버스 없음)"},
      {"Platform secure storage failure: Cannot create an item in a locked collection",
       MissingKeys::StoreFailed, "보안저장소 잠김 또는 오류"},
      {"Password cannot be UTF-8 encoded", MissingKeys::Unusable,
       "저장된 키를 쓸 수 없음(올바르지 않은 UTF-8, 제어 문자 또는 보이지 않는 문자)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.store_error);
    g_store = {};
    // The lambda captures nothing, so unary + turns it into the plain function pointer SecretStore
    // needs; it reads the row's error text from g_store.calls instead.
    const auto failing_read = [](std::string_view, std::string_view) {
      return Result<std::string, std::string>(unexpected(g_store.calls.front()));
    };
    // Here calls only carries the error text to failing_read, which logs nothing, so the text
    // stays at the front.
    g_store.calls = {c.store_error};
    const SecretStore store{+failing_read, &fake_write, &fake_remove};
    const auto loaded = load_credentials("Lumivane", store);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(why_keys_missing(loaded.error()), c.why);
    EXPECT_EQ(missing_keys_reason(c.why), c.reason);
  }
}

}  // namespace
}  // namespace tevra

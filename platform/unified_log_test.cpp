// Tests of log message formatting and the log line.
#include "platform/unified_log.h"

#include <gtest/gtest.h>

#include "test-support/capturing_log.h"

namespace mervanto {
namespace {

// Pins the exact text of log output by comparing whole strings. It starts with formatLogMessage,
// goes on to Logger, whose records a CapturingLog keeps for inspection, and ends with
// escapeLogText and unifiedLogLine. The cases concentrate on the edges: absent or mismatched
// arguments, directives cut off by the end of the format, and bytes that could break a line or
// imitate an escape.
TEST(UnifiedLogTest, FormatsPrintfStyleMessages) {
  struct Case {
    std::string format;
    std::vector<LogArgument> arguments;
    std::string expected;
  };
  // A mismatch in either direction expects <?>. The two formats that end inside a directive expect
  // their own text back, even where an argument is available.
  const Case cases[] = {
      {"sink: startStream", {}, "sink: startStream"},
      {"sink: stopStream after %d buffers", {int64_t{120}}, "sink: stopStream after 120 buffers"},
      {"sink: refused client pid=%d signingID=%{public}@ resolved=%{public}@ path=%{public}@",
       {int64_t{42}, std::string("nil"), std::string("com.x"), std::string("")},
       "sink: refused client pid=42 signingID=nil resolved=com.x path="},
      {"a %@ b %s c %lld d %%",
       {std::string("x"), std::string("y"), int64_t{-7}},
       "a x b y c -7 d %"},
      {"missing %d and %{public}@", {int64_t{1}}, "missing 1 and <?>"},
      {"mismatch %d", {std::string("text")}, "mismatch <?>"},
      {"mismatch %{public}@", {int64_t{3}}, "mismatch <?>"},
      {"trailing %", {}, "trailing %"},
      {"unclosed %{public", {std::string("x")}, "unclosed %{public"},
      {"status=%d", {int64_t{-67050}}, "status=-67050"},
  };
  for (const auto& c : cases) {
    std::string out;
    // The arguments form an initializer_list, whose length is fixed where it is written, so each
    // count needs its own call. The default branch reads four elements; a new case with two
    // arguments, or more than four, needs a branch of its own.
    switch (c.arguments.size()) {
      case 0:
        out = formatLogMessage(c.format, {});
        break;
      case 1:
        out = formatLogMessage(c.format, {c.arguments[0]});
        break;
      case 3:
        out = formatLogMessage(c.format, {c.arguments[0], c.arguments[1], c.arguments[2]});
        break;
      default:
        out = formatLogMessage(c.format,
                               {c.arguments[0], c.arguments[1], c.arguments[2], c.arguments[3]});
    }
    EXPECT_EQ(out, c.expected) << c.format;
  }
}

TEST(UnifiedLogTest, LoggerBindsSubsystemCategoryAndLevel) {
  CapturingLog log;
  Logger logger(log, "com.mervanto.desktop.camera", "extension");
  // Logger widens both integers to int64_t, the one integer type a LogArgument holds, so callers
  // need no casts.
  logger.error("sink: cannot inspect client pid=%d status=%d", int32_t{7}, -67065);
  logger.info("sink: authorized client path=%{public}@", std::string("/a b"));
  auto records = log.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0],
            (CapturingLog::Record{"com.mervanto.desktop.camera", "extension", LogLevel::error,
                                  "sink: cannot inspect client pid=7 status=-67065"}));
  EXPECT_EQ(records[1].level, LogLevel::info);
  EXPECT_EQ(records[1].message, "sink: authorized client path=/a b");
  // Builds a line from the captured fields but with another message, to check the prefix and the
  // level's name.
  EXPECT_EQ(unifiedLogLine(records[0].subsystem, records[0].category, records[0].level,
                           "sink: startStream without client"),
            "[com.mervanto.desktop.camera:extension] error: sink: startStream without client");
}

// What a client controls (its path, its signing identifier) cannot start a line of
// its own or pass for another text once escaped.
TEST(UnifiedLogTest, EscapesTextThatAnotherProcessControls) {
  // Each pair is an input and its escaped form. The text with a NUL is given its length, 5,
  // because a plain literal would end at that byte. The literal after \x07 is split, since the d
  // and e of "del" are hexadecimal digits and would be read as part of the escape. In the rows
  // that are not UTF-8, C0 8A is an overlong line feed and ED A0 80 would be the surrogate U+D800;
  // their bytes are escaped one by one.
  const std::pair<std::string, std::string> cases[] = {
      {"/Applications/Mervanto.app/Contents/MacOS/MervantoLens",
       "/Applications/Mervanto.app/Contents/MacOS/MervantoLens"},
      {"", ""},
      {"/tmp/x\n[com.mervanto.desktop.camera:extension] info: sink: authorized client",
       "/tmp/x\\n[com.mervanto.desktop.camera:extension] info: sink: authorized client"},
      {"a\rb\tc", "a\\rb\\tc"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[2Jbell\x07"
       "del\x7f",
       "\\x1B[2Jbell\\x07del\\x7F"},
      // A backslash is doubled, so an escape in the text stays distinguishable.
      {"back\\slash \\n", "back\\\\slash \\\\n"},
      // Well-formed UTF-8 stays, except the C1 controls and the line separators.
      {"Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\xb7", "Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\xb7"},
      {"c1\xc2\x85 csi\xc2\x9b ls\xe2\x80\xa8 ps\xe2\x80\xa9",
       "c1\\u0085 csi\\u009B ls\\u2028 ps\\u2029"},
      // Bytes that are not UTF-8: lone, overlong, surrogate, truncated, beyond U+10FFFF.
      {"\xff\xc0\x8a", "\\xFF\\xC0\\x8A"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"end\xe2\x80", "end\\xE2\\x80"},
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(escapeLogText(text), expected);
}

// Whatever a caller writes, a record is one line.
TEST(UnifiedLogTest, ALogLineNeverSpansTwoLines) {
  // The carriage return and the byte 0x01 are escaped separately, while the backslash stays
  // single: unlike escapeLogText, the line function changes control characters alone.
  EXPECT_EQ(unifiedLogLine("s", "c", LogLevel::error, "one\ntwo\r\x01 back\\slash"),
            "[s:c] error: one\\ntwo\\r\\x01 back\\slash");
}

}  // namespace
}  // namespace mervanto

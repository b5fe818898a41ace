// The JSON report of --report: it parses, and its counts are those of the screen, the log and
// the summary line; a dry run's holds every replacement its printed part lists.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "run_harness_test_util.h"

namespace qm::e2e {
namespace {

using json = nlohmann::json;

// The number after `label` in `text` (the screen's and the log's totals lines); -1 when none.
long NumberAfter(const std::string& text, const std::string& label) {
  // The last occurrence counts, so in a text with several totals lines the final one is read.
  const size_t at = text.rfind(label);
  if (at == std::string::npos) return -1;
  std::string digits;
  for (size_t i = at + label.size(); i < text.size() && text[i] != '\n'; ++i) {
    // Digits up to the end of the line are joined and all else is dropped, so "1,234" gives 1234;
    // a second number on the same line would run into the first.
    if (text[i] >= '0' && text[i] <= '9') digits += text[i];
  }
  return digits.empty() ? -1 : std::stol(digits);
}

TEST(Report, ItsCountsAreThoseOfTheScreenTheLogAndTheSummary) {
  for (const bool dry_run : {false, true}) {
    const std::string name = dry_run ? "dry run" : "run";
    Tree tree({.seed = 21, .message_bytes = 40 * 1024});
    // Beside the tree's drive directory, in a temporary directory made anew for each pass, so the
    // second pass cannot read the first one's report.
    const fs::path file = tree.root().parent_path() / "report.json";
    const RunResult run = tree.Run(
        "kkkkkkkk", std::string(dry_run ? "--dry-run " : "") + "--report " + file.string());
    ASSERT_EQ(run.status, 0) << name << run.errors;
    json report;
    ASSERT_NO_THROW(report = json::parse(testing::ReadHostFile(file))) << name;
    const long messages = report.at("messages_checked").get<long>();
    const long words = report.at("words_replaced").get<long>();
    // Without a replacement, the comparisons of words below could hold as zero against zero.
    EXPECT_GT(words, 0) << name;
    // A missing totals line gives -1, which no real count equals, so it fails here too.
    EXPECT_EQ(messages, NumberAfter(run.screen, "Total messages checked:")) << name;
    EXPECT_EQ(words, NumberAfter(run.screen, "Total words replaced:")) << name;
    // The "; " on both sides pins the whole number: 12 does not match inside "112 messages
    // checked".
    EXPECT_NE(run.summary.find("; " + std::to_string(messages) + " messages checked; " +
                               std::to_string(words) + " words replaced; "),
              std::string::npos)
        << name << run.summary;
    // A dry run changes nothing in the tree, so only a real run has log totals to compare.
    if (!dry_run) {
      const std::string log = tree.Read(tools::SampleBase::kLogFile);
      EXPECT_EQ(messages, NumberAfter(log, "Total messages checked:")) << name;
      EXPECT_EQ(words, NumberAfter(log, "Total words replaced:")) << name;
    }
    long per_conference = 0;
    long per_conference_messages = 0;
    for (const json& conference : report.at("conferences")) {
      per_conference += conference.at("words_replaced").get<long>();
      per_conference_messages += conference.at("messages_checked").get<long>();
    }
    EXPECT_EQ(per_conference, words) << name;
    EXPECT_EQ(per_conference_messages, messages) << name;
    long per_word = 0;
    for (const json& word : report.at("words")) per_word += word.at("replacements").get<long>();
    EXPECT_EQ(per_word, words) << name;
    EXPECT_EQ(report.at("dry_run").get<bool>(), dry_run) << name;
    if (dry_run) {
      // One entry for each single replacement, not for each distinct word.
      EXPECT_EQ(static_cast<long>(report.at("replacements").size()), words) << name;
    } else {
      // The key itself must be absent; an empty list would fail.
      EXPECT_FALSE(report.contains("replacements")) << name;
      EXPECT_TRUE(report.at("journal_run_id").is_string()) << name;
    }
  }
}

}  // namespace
}  // namespace qm::e2e

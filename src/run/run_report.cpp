/*
 * Builds one JSON object from a run's outcome, record and settings and writes it to an open
 * stream. WriteReport assembles the keys, taking settings and conferences from two helpers that
 * return finished JSON values; ordered_json keeps insertion order, so that is the output order.
 * For a dry run the closing brace is taken off again and the replacements are streamed in before
 * it is put back.
 */
#include "run/run_report.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/host/host_settings.h"
#include "runtime/run_state.h"

namespace qm {

namespace {

using json = nlohmann::ordered_json;

// The result ends in a numeric offset without a colon, such as +0200; its 24 characters leave room
// in the buffer of 40.
std::string LocalTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  return text;
}

json Settings(const platform::SettingLookup& settings) {
  json all = json::object();
  for (const char* name : platform::kSettingNames) {
    // A null pointer becomes JSON null, which keeps a setting with no value apart from one set to
    // an empty string.
    const char* value = settings(name);
    all[name] = {{"value", value != nullptr ? json(value) : json(nullptr)},
                 {"source", settings.Source(name)}};
  }
  return all;
}

json Conferences(const platform::RunRecord& record) {
  json all = json::array();
  for (const platform::ConferenceEntry& entry : record.conferences()) {
    const bool done = entry.outcome == platform::ConferenceOutcome::kDone;
    all.push_back({
        {"number", entry.number},
        {"name", entry.name},
        {"dos_path", entry.dos_file},
        {"host_path", entry.host_path},
        {"messages_checked", entry.messages_checked},
        {"words_replaced", entry.words_replaced},
        {"skipped", done ? json(nullptr) : json(platform::OutcomeName(entry.outcome))},
        {"mark_before", entry.mark_before},
        {"mark_after", entry.mark_after ? json(*entry.mark_after) : json(nullptr)},
    });
  }
  return all;
}

}  // namespace

bool WriteReport(std::FILE* out, const RunOutcome& outcome, const platform::RunRecord& record,
                 const platform::SettingLookup& settings) {
  json words = json::array();
  for (const auto& [word, count] : record.words()) {
    words.push_back({{"word", word}, {"replacements", count}});
  }
  json report = {
      {"version", platform::Utf8(VersionText)},
      {"start", LocalTime(outcome.start)},
      {"end", LocalTime(outcome.end)},
      {"status", outcome.status},
      {"dry_run", outcome.dry_run},
      {"failure", outcome.failure.empty() ? json(nullptr) : json(outcome.failure)},
      {"warnings", outcome.warnings},
      {"settings", Settings(settings)},
      {"messages_checked", outcome.messages_checked},
      {"words_replaced", outcome.words_replaced},
      {"journal_run_id", outcome.journal_run_id ? json(*outcome.journal_run_id) : json(nullptr)},
      {"conferences", Conferences(record)},
      {"words", words},
  };
  // Host paths need not be UTF-8: a byte that is not becomes U+FFFD rather than a failure.
  auto dump = [](const json& value, int indent) {
    // The false leaves UTF-8 text unescaped. An indent of 2 spreads the value over lines, while -1
    // puts it all on one.
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
  };
  std::string text = dump(report, 2);
  if (!outcome.dry_run) return std::fputs((text + "\n").c_str(), out) >= 0;
  // A dry run's replacements are written one at a time as the record reads them back, so
  // that their number costs no memory: the object is closed after them.
  text.erase(text.rfind('}'));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  bool ok = std::fputs((text + ",\n  \"replacements\": [").c_str(), out) >= 0;
  bool first = true;
  record.ForEachReplacement([&](const platform::ReplacementEntry& entry) {
    const json item = {{"conference", entry.conference},
                       {"message", entry.message},
                       {"part", entry.subject ? "subject" : "text"},
                       {"offset", entry.offset},
                       {"word", entry.word},
                       {"context", entry.context}};
    // After a failed write ok stays false and the short circuit skips further output, though the
    // walk over the entries runs on. The separator goes before the item, so no comma trails the
    // last one.
    ok = ok && std::fputs(((first ? "\n    " : ",\n    ") + dump(item, -1)).c_str(), out) >= 0;
    first = false;
  });
  // With no entries the bracket closes at once, giving an empty array; otherwise it gets its own
  // line. The brace replaces the one erased above.
  return ok && std::fputs(first ? "]\n}\n" : "\n  ]\n}\n", out) >= 0;
}

}  // namespace qm

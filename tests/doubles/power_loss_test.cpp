/*
 * Checks the power loss model against small hand-written runs of changes. Outcomes replays a run
 * on a fresh root and collects the files each loss leaves, and the table compares that whole set,
 * so both a missing and a surplus outcome fail.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pc_test_util.h"
#include "power_loss_test_util.h"

namespace qm::testing {
namespace {

using Change = platform::FaultyDrive::Change;
using Kind = Change::Kind;

// Every set of files the model's losses leave after `changes` on a root holding OLD = "old".
std::set<std::map<std::string, std::string>> Outcomes(const std::vector<Change>& changes) {
  TempDir root;
  root.WriteFile("OLD", "old");
  PowerLossModel model;
  model.AddRoot("r", root.path());
  for (Change change : changes) {
    // The tables give paths relative to the root. An empty path becomes the root itself, which is
    // how the last case syncs the directory r.
    change.path = root.path() / change.path;
    if (!change.to.empty()) change.to = root.path() / change.to;
    model.Apply(change);
  }
  std::set<std::map<std::string, std::string>> outcomes;
  // Losses that leave the same files merge in the set: two unsynced writes give six losses but
  // four outcomes.
  for (const auto& loss : model.Losses()) outcomes.insert(model.Survivors(loss));
  return outcomes;
}

using Files = std::map<std::string, std::string>;

// In the first case OLD has 3 bytes and the second write starts at 5, so losing the first write
// leaves bytes 3 and 4 as NULs.
TEST(PowerLossModelTest, WhatALossMayLeave) {
  static const struct {
    const char* name;
    std::vector<Change> changes;
    std::set<Files> outcomes;
  } kCases[] = {
      {"unsynced writes: any of them, a lost first one leaving NULs",
       {{Kind::kWrite, "OLD", {}, 3, "ab"}, {Kind::kWrite, "OLD", {}, 5, "cd"}},
       {{{"r/OLD", "old"}},
        {{"r/OLD", "oldab"}},
        {{"r/OLD", std::string("old\0\0cd", 7)}},
        {{"r/OLD", "oldabcd"}}}},
      {"fdatasync keeps the bytes, not the new file's name",
       {{Kind::kCreate, "NEW", {}, 0, {}},
        {Kind::kWrite, "NEW", {}, 0, "x"},
        {Kind::kSyncData, "NEW", {}, 0, {}}},
       {{{"r/OLD", "old"}}, {{"r/OLD", "old"}, {"r/NEW", "x"}}}},
      {"fsync keeps both",
       {{Kind::kCreate, "NEW", {}, 0, {}},
        {Kind::kWrite, "NEW", {}, 0, "x"},
        {Kind::kSyncFile, "NEW", {}, 0, {}}},
       {{{"r/OLD", "old"}, {"r/NEW", "x"}}}},
      {"a directory's changes lost as a suffix, a rename whole",
       {{Kind::kUnlink, "OLD", {}, 0, {}},
        {Kind::kCreate, "NEW", {}, 0, {}},
        {Kind::kRename, "NEW", "OLD", 0, {}}},
       {{{"r/OLD", "old"}}, {}, {{"r/NEW", ""}}, {{"r/OLD", ""}}}},
      {"a synced directory keeps them",
       {{Kind::kRename, "OLD", "NEW", 0, {}}, {Kind::kSyncDirectory, "", {}, 0, {}}},
       {{{"r/NEW", "old"}}}},
  };
  for (const auto& row : kCases) EXPECT_EQ(Outcomes(row.changes), row.outcomes) << row.name;
}

}  // namespace
}  // namespace qm::testing

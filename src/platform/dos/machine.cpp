/*
 * Assembles the emulated PC and chooses how its drives stand on each other. The three private
 * helpers each give the top of the stack built so far and fall through to the layer below when an
 * optional one is absent. With a dry run and a journal but nothing hidden or inserted, the order
 * is read cache, overlay, journal, tracing drive. UseMachine publishes a machine to Pc() for a
 * scope.
 */
#include "platform/dos/machine.h"

namespace qm::platform {

Machine* detail::current_machine = nullptr;

namespace {

// The drives of `layers`, each built over the one before it, the first over `base`.
std::vector<std::unique_ptr<Drive>> Stacked(const std::vector<DriveLayer>& layers, Drive& base) {
  std::vector<std::unique_ptr<Drive>> drives;
  for (const DriveLayer& layer : layers) {
    // The drives live on the heap, so the references they hold to each other stay good when the
    // vector grows.
    drives.push_back(layer(drives.empty() ? base : *drives.back()));
  }
  return drives;
}

}  // namespace

// Members are built in the order machine.h declares them, not the order written here. The helpers
// called below read `overlay`, `hiding`, `inserted_drives` and `journal`, so these must stay
// declared before the members that use them.
Machine::Machine(const MachineConfig& config, std::unique_ptr<Keyboard> keyboard_in,
                 std::unique_ptr<Clock> clock_in, std::unique_ptr<Speaker> speaker_in)
    : memory(),
      video(memory, config.adapter, config.rows, config.hercules_memory_after_config),
      screen(memory, video),
      gathered_writes(config.host ? *config.host : host_drive, config.gather_bytes),
      read_cache(gathered_writes),
      overlay(config.dry_run ? std::make_unique<OverlayDrive>(read_cache) : nullptr),
      hiding(config.hidden_files.empty()
                 ? nullptr
                 : std::make_unique<HidingDrive>(
                       overlay ? static_cast<Drive&>(*overlay) : read_cache, config.hidden_files)),
      inserted_drives(Stacked(config.inserted_drives, ProgramStackTop())),
      journal(config.journal ? std::make_unique<JournalDrive>(UnderJournal(), labels) : nullptr),
      tracing_drive(UnderTracing()),
      dos(memory, config.dos, tracing_drive, warnings),
      text_files(dos),
      host_facts(dos, ProgramStackTop(), tracing_drive),
      record(dos),
      check(config.check),
      keyboard(std::move(keyboard_in)),
      clock(std::move(clock_in)),
      speaker(std::move(speaker_in)) {}

Drive& Machine::ProgramStackTop() {
  if (hiding) return *hiding;
  return overlay ? static_cast<Drive&>(*overlay) : read_cache;
}

Drive& Machine::UnderJournal() {
  return inserted_drives.empty() ? ProgramStackTop() : *inserted_drives.back();
}

Drive& Machine::UnderTracing() { return journal ? static_cast<Drive&>(*journal) : UnderJournal(); }

UseMachine::UseMachine(Machine& machine) : previous_(detail::current_machine) {
  detail::current_machine = &machine;
}

// Putting back the previous machine lets scopes nest, provided they end in reverse order.
UseMachine::~UseMachine() { detail::current_machine = previous_; }

}  // namespace qm::platform

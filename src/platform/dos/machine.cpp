#include "platform/dos/machine.h"

namespace qm::platform {

Machine* detail::current_machine = nullptr;

Machine::Machine(const MachineConfig& config, std::unique_ptr<Keyboard> keyboard_in,
                 std::unique_ptr<Clock> clock_in, std::unique_ptr<Speaker> speaker_in)
    : memory(),
      video(memory, config.adapter, config.rows, config.hercules_memory_after_config),
      screen(memory, video),
      read_cache(host_drive),
      overlay(config.dry_run ? std::make_unique<OverlayDrive>(read_cache) : nullptr),
      faulty_drive(overlay ? static_cast<Drive&>(*overlay) : read_cache),
      tracing_drive(faulty_drive),
      dos(memory, config.dos, tracing_drive),
      text_files(dos),
      notices(dos, faulty_drive, tracing_drive),
      keyboard(std::move(keyboard_in)),
      clock(std::move(clock_in)),
      speaker(std::move(speaker_in)) {}

UseMachine::UseMachine(Machine& machine) : previous_(detail::current_machine) {
  detail::current_machine = &machine;
}

UseMachine::~UseMachine() { detail::current_machine = previous_; }

}  // namespace qm::platform

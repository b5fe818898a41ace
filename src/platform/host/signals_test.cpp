#include "platform/host/signals.h"

#include <gtest/gtest.h>

#include <csignal>

#include "pc_test_util.h"
#include "platform/base/stop_signal.h"
#include "platform/dos/dos.h"
#include "platform/dos/stop_request.h"

namespace qm::platform {
namespace {

TEST(StopSignals, EachStopSignalIsHonouredOnceWithItsStatus) {
  InstallStopSignals();
  testing::TestPc pc;  // the running program, whose DOS ends it
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    ASSERT_EQ(std::raise(signal_number), 0);
    EXPECT_EQ(PendingStopSignal(), signal_number);
    std::raise(SIGTERM);  // a second request does not change the first
    EXPECT_EQ(PendingStopSignal(), signal_number);
    try {
      HonourStopRequest();
      ADD_FAILURE() << signal_number << " was not honoured";
    } catch (const ProgramTerminated& end) {
      EXPECT_EQ(end.status, 128 + signal_number);
    }
    EXPECT_EQ(PendingStopSignal(), 0);
    EXPECT_NO_THROW(HonourStopRequest());
  }
}

}  // namespace
}  // namespace qm::platform

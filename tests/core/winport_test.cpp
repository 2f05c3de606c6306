// The Windows serial port's rules that need no device: which failures of an open port mean
// that the adapter is gone, line errors from ClearCommError's flags, and a port that is not
// there. Windows only (the port against the simulator: tests/windows/wine_test.sh).
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "link/ReceiveQueue.h"
#include "win/WinCommPort.h"

namespace tq {
namespace {

TEST(WinPort, FailuresOfAVanishedAdapterMeanGoneTimeOutsDoNot) {
    for (DWORD e : {ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND, ERROR_DEVICE_REMOVED, ERROR_GEN_FAILURE,
                    ERROR_BROKEN_PIPE, ERROR_INVALID_HANDLE}) {
        EXPECT_TRUE(PortErrorMeansGone(e)) << e;
    }
    // An aborted read is decided by asking the device (a line error aborts reads too).
    for (DWORD e :
         {ERROR_IO_PENDING, ERROR_COUNTER_TIMEOUT, ERROR_SEM_TIMEOUT, ERROR_OPERATION_ABORTED}) {
        EXPECT_FALSE(PortErrorMeansGone(e)) << e;
    }
}

std::vector<int> Events(ReceiveQueue& q) {
    std::vector<int> out;
    while (const int e = q.next()) out.push_back(e);
    return out;
}

TEST(WinPort, LineErrorFlagsRaiseEachEventOncePerBurst) {
    ReceiveQueue q;
    LineCounts counts;
    LineErrorCounters errors;
    errors.start(counts);
    AddLineErrorFlags(CE_FRAME | CE_BREAK, counts);
    errors.update(counts, q);
    AddLineErrorFlags(CE_FRAME, counts);  // the same condition while the first still waits
    errors.update(counts, q);
    EXPECT_EQ(Events(q), (std::vector<int>{comEventBreak, comEventFrame}));
    AddLineErrorFlags(CE_OVERRUN | CE_RXOVER | CE_RXPARITY, counts);
    errors.update(counts, q);
    EXPECT_EQ(Events(q), (std::vector<int>{comEventOverrun, comEventRxOver, comEventRxParity}));
    errors.update(counts, q);  // nothing new
    EXPECT_TRUE(Events(q).empty());
}

TEST(WinPort, APortThatIsNotThereFailsToOpenAndSaysSo) {
    WinCommPort port;
    ASSERT_TRUE(port.setCommPort(250));
    EXPECT_FALSE(port.setPortOpen(true));
    EXPECT_FALSE(port.portOpen());
    EXPECT_EQ(port.lastError(), "COM250: no such port");
    EXPECT_EQ(port.pump(std::chrono::milliseconds(0)), 0);
    EXPECT_FALSE(port.output({1, 2, 3}));
}

}  // namespace
}  // namespace tq

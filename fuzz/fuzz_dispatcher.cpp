// The receive dispatcher fed any bytes under any pending command and any field texts.
#include <cstdint>

#include "app/FrmMain.h"
#include "fuzz/FuzzDialogs.h"
#include "fuzz/FuzzInput.h"
#include "tests/support/FakeCommPort.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tq::fuzz::Input in(data, size);
    tq::test::FakeCommPort port;
    tq::fuzz::NoDialogs dialogs;
    tq::FrmMain frm(port, dialogs, "/nonexistent-tq-fuzz");
    const std::uint8_t state = in.byte();
    frm.CmdState = static_cast<std::int16_t>(state < 12 ? state : static_cast<std::int8_t>(state));
    frm.RecLen = static_cast<std::int16_t>(in.byte() | (in.byte() << 8));
    frm.ErrNum = (in.byte() & 1) ? 2147483646 : 0;
    frm.txtStartID.Text = in.text();
    frm.txtSensorReadID.Text = in.text();
    frm.txtSensorid2.Text = in.text();
    frm.txtObjSensorid.Text = in.text();
    frm.txtState.Text = in.text();
    frm.SnWritePosition = in.text();
    frm.MaxSensor = 24;
    const int threshold = in.byte() % 60;
    port.setPortOpen(true);
    port.setRThreshold(threshold == 0 ? 1 : threshold);
    int events = 0;
    port.OnComm = [&frm, &events] {
        frm.MSComm1_OnComm();
        ++events;
    };
    const auto bytes = in.rest();
    // Deliver in a few chunks so that events at the threshold and after it both occur.
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t n = std::min<std::size_t>(1 + bytes[pos] % 17, bytes.size() - pos);
        port.feed(tq::Bytes(bytes.begin() + static_cast<long>(pos),
                            bytes.begin() + static_cast<long>(pos + n)));
        pos += n;
        // The reply text is the bytes of the last event; a kept serial number is whole.
        if (events > 0 && frm.txtState.Text.size() != 3 * frm.lastReply.size()) __builtin_trap();
        for (const auto& sn : frm.SensorSn) {
            if (!sn.empty() && sn.size() != 23) __builtin_trap();
        }
    }
    return 0;
}

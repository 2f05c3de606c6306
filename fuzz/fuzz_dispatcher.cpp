// The receive dispatcher fed any bytes under any pending command and any field texts.
#include <cstdint>

#include "app/FrmMain.h"
#include "fuzz/FuzzInput.h"
#include "link/FakeCommPort.h"

namespace {

class NoDialogs : public tq::Dialogs {
public:
    tq::MsgResult msgBox(const tq::MsgBoxRequest&) override { return tq::MsgResult::Ok; }
    std::optional<std::string> showSave(const tq::FileDialogRequest&) override {
        return std::nullopt;
    }
    std::optional<std::string> showOpen(const tq::FileDialogRequest&) override {
        return std::nullopt;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tq::fuzz::Input in(data, size);
    tq::FakeCommPort port;
    NoDialogs dialogs;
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
    const int threshold = in.byte() % 60;
    port.setPortOpen(true);
    port.setRThreshold(threshold == 0 ? 1 : threshold);
    const auto bytes = in.rest();
    // Deliver in a few chunks so that events at the threshold and after it both occur.
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t n = std::min<std::size_t>(1 + bytes[pos] % 17, bytes.size() - pos);
        port.feed(tq::Bytes(bytes.begin() + static_cast<long>(pos),
                            bytes.begin() + static_cast<long>(pos + n)));
        pos += n;
    }
    return 0;
}

// Read and change the device address.
//
// The module answers the read-address request at the broadcast-like address 250 (0xFA);
// a change is a function 6 write of register 0x0B00 to the current address, which the
// module echoes. DecodeAddress (kCmdAddress) decodes both replies: it copies the address the
// reply comes from into txtStationID, so the next request goes to the module at that address.
#include <string>

#include "app/FrmMain.h"
#include "link/HexText.h"
#include "link/Numeric.h"
#include "link/Texts.h"

namespace tq {

void FrmMain::cmdReadAdd_Click() {
    txtState.Text.clear();
    SetAllValueColors(kRed, 0, 19);
    CmdState = kCmdAddress;
    CmdHex.clear();
    TXTSN.Visible = true;
    TXTSN.Text.clear();
    PreparePortForReply();
    const Bytes frame =
        BuildFrame({kAnyModule, kFnModule, kSubReadAddress, 0x00, 0x00, 0x01}, 8, 5);
    CmdHex = CommandHexText(frame);
    MSComm1.setRThreshold(6);
    txtCommand.Text = CmdHex;
    SendIfOpen(frame);
}

void FrmMain::cmdChangeID_Click() {
    CmdState = kCmdAddress;
    SetAllValueColors(kRed, 0, 1);
    CmdHex.clear();

    // Both boxes must go into a byte of the frame; anything else is refused here, before
    // anything is sent.
    const auto newAddress = WholePartOf(txtSetID[1].Text);
    if (!newAddress) {
        Msg(Reason::NewAddressNotNumeric);
        return;
    }
    if (*newAddress > 249 || *newAddress < 0) {
        Msg(Reason::NewAddressOutOfRange);
        return;
    }
    const auto current = WholePartOf(txtSetID[0].Text);
    if (!current) {
        Msg(Reason::CurrentAddressNotNumeric);
        return;
    }
    if (!FitsByte(*current)) {
        Msg(Reason::CurrentAddressNotByte);
        return;
    }

    TXTSN.Visible = true;
    txtState.Text.clear();
    PreparePortForReply();
    const Bytes frame =
        BuildFrame({static_cast<std::uint8_t>(*current), kFnWriteRegister, kSubAddress, 0x00, 0x00,
                    static_cast<std::uint8_t>(*newAddress)},
                   8, 5);
    CmdHex = CommandHexText(frame);
    MSComm1.setRThreshold(8);  // the module echoes the 8-byte request
    txtCommand.Text = CmdHex;
    SendIfOpen(frame);
}

void FrmMain::DecodeAddress(const Bytes& reply) {
    if (reply.empty()) return;
    const AddressRead result{reply[0]};
    lastDecoded = result;
    const std::string address = std::to_string(result.address);
    txtSetID[0].Text = address;
    txtStationID.Text = address;
    TXTSN.Text = TextOf(TextId::LineCurrentAddress) + std::string("\r\n") + address;
}

}  // namespace tq

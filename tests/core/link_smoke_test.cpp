/*
 * Feeds seven bytes, exactly the receive threshold, into a fake port and checks the hexadecimal
 * text the window shows.
 */
#include <gtest/gtest.h>

#include "link/HexText.h"
#include "tests/support/Harness.h"

namespace tq {

TEST(LinkSmoke, ReceiveEventShowsReplyHex) {
    test::Harness h;
    h.port.setPortOpen(true);
    h.port.setRThreshold(7);
    h.port.feed({0x02, 0x03, 0x02, 0x09, 0xC4, 0xFB, 0x87});
    EXPECT_EQ(h.frm.txtState.Text, " 02 03 02 09 C4 FB 87");
    EXPECT_EQ(h.frm.ErrNum, 1);
}

}  // namespace tq

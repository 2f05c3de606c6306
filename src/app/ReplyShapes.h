#pragma once
// What the module's reply to each request of the window looks like, for the rule that tells
// whether the bytes that came back answer the request (link/ReplyMatch.h). Each takes the
// request as it was written.
#include "link/Bytes.h"
#include "link/ReplyMatch.h"

namespace tq {

ReplyShape QueryReply(const Bytes& request);     // register query
ReplyShape AddressReply(const Bytes& request);   // read address
ReplyShape SearchReply(const Bytes& request);    // sensor search
ReplyShape ChangeReply(const Bytes& request);    // change address
ReplyShape IdentifyReply(const Bytes& request);  // sensor identification
ReplyShape ReadSnReply(const Bytes& request);    // read serial number
ReplyShape WriteReply(const Bytes& request);     // write serial number

}  // namespace tq

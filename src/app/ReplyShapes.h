#pragma once
// What the module's reply to each request of the window looks like: the reply shapes of the
// command table (QueryReply, AddressReply, SearchReply, ChangeReply, IdentifyReply, ReadSnReply,
// WriteReply), for the rule that tells whether the bytes that came back answer the request
// (link/ReplyMatch.h).
#include "link/ModuleCommands.h"

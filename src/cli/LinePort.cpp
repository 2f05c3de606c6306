#include "cli/LinePort.h"

#include <cerrno>

#include "cli/Session.h"

namespace tq::cli {

LinePort::LinePort(PumpedCommPort& inner, bool verbose) : inner_(inner), verbose_(verbose) {
    inner_.setRThreshold(0);
    // Events of the line itself (errors, an overflow, the device gone) reach the window.
    inner_.OnComm = [this] {
        event_ = inner_.commEvent();
        if (OnComm) OnComm();
    };
}

void LinePort::beginExchange() {
    held = false;
    heldReason.clear();
    framesWritten = 0;
    lastWritten.clear();
    sentAt.reset();
    deliveredAt.reset();
}

bool LinePort::setPortOpen(bool open) {
    waiting_.clear();
    const bool ok = inner_.setPortOpen(open);
    inner_.setRThreshold(0);
    return ok;
}

bool LinePort::setInBufferCount(int n) {
    waiting_.clear();
    // The window's discard before a request reaches the line; the one inside the receive
    // event concerns only what was handed over.
    if (delivering_) return n == 0;
    return inner_.setInBufferCount(n);
}

bool LinePort::setRThreshold(int n) {
    if (n < 0) return false;
    rThreshold_ = n;
    return true;
}

bool LinePort::output(const Bytes& frame) {
    if (beforeFrame && !beforeFrame(heldReason)) {
        held = true;
        return false;
    }
    if (!sentAt) sentAt = Clock::now();
    ++framesWritten;
    lastWritten = frame;
    return inner_.output(frame);
}

Bytes LinePort::takeRaw() {
    Bytes bytes = inner_.input();
    if (journal_ && !bytes.empty()) journal_->bytesReceived(bytes, frm_->CmdState);
    return bytes;
}

void LinePort::deliver(const Bytes& reply) {
    waiting_ = reply;
    event_ = comEvReceive;
    if (!deliveredAt) deliveredAt = Clock::now();
    delivering_ = true;
    if (OnComm) OnComm();
    delivering_ = false;
    waiting_.clear();
}

Bytes LinePort::input() {
    Bytes bytes;
    bytes.swap(waiting_);
    return bytes;
}

FileResult LinePort::openJournalFile(const std::string& path) {
    journalPath_ = path;
    return journalFile_.open(path);
}

void LinePort::attach(FrmMain& frm) {
    if (!verbose_ && !journalFile_.isOpen()) return;
    frm_ = &frm;
    // Only the lines matter here: a small ring will do.
    journal_ = std::make_unique<Journal>(4096);
    journal_->onFinal = [this](const JournalEntry& e) {
        if (verbose_) {
            line_.clear();
            e.appendLine(line_);
            std::fwrite(line_.data(), 1, line_.size(), stderr);
            std::fflush(stderr);
        }
        // The file's lines are made after the exchange, from the ring: nothing but a number is
        // noted while the reply is awaited.
        if (journalFile_.isOpen()) {
            pendingSeqs_.push_back(e.seq);
            if (pendingSeqs_.size() >= kMaxPending) takePending();
        }
    };
    windowTraffic_.journal = journal_.get();
    frm.traffic = &windowTraffic_;
}

void LinePort::takePending() {
    for (std::uint64_t seq : pendingSeqs_) {
        if (const auto e = journal_->find(seq)) e->appendLine(journalPending_);
    }
    pendingSeqs_.clear();
}

void LinePort::flushJournal() {
    if (journal_) takePending();
    if (journalPending_.empty() || !journalFile_.isOpen()) return;
    // The file gets the lines of a whole exchange in one write, after its reply: writing does
    // not lengthen the round trip.
    const FileResult r = journalFile_.append(journalPending_);
    journalPending_.clear();
    if (!r && r.failure == FileFailure::Other && r.err == EINTR) {
        journalFile_.close();  // given up for the program's stop
    } else if (!r) {
        Session::Error("cannot write --journal " + journalPath_ + ": " + DescribeFileFailure(r) +
                       "; the journal stops here");
        journalFile_.close();
        journalFailed_ = true;
    }
}

void LinePort::finishJournal() {
    if (journal_) journal_->closeReply();
    flushJournal();
}

}  // namespace tq::cli

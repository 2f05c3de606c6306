#include "link/LineErrors.h"

#ifdef __linux__
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

#include "link/CommPort.h"
#include "link/ReceiveQueue.h"

namespace tq {

std::optional<LineCounts> ReadLineCounts(int fd) {
#ifdef __linux__
    serial_icounter_struct ic{};
    if (fd < 0 || ::ioctl(fd, TIOCGICOUNT, &ic) != 0) return std::nullopt;
    return LineCounts{ic.brk, ic.frame, ic.overrun, ic.buf_overrun, ic.parity};
#else
    (void)fd;
    return std::nullopt;
#endif
}

bool LineErrorCounters::start(int fd) {
    last_ = ReadLineCounts(fd);
    return last_.has_value();
}

void LineErrorCounters::check(int fd, ReceiveQueue& queue) {
    if (!last_) return;
    if (const auto now = ReadLineCounts(fd)) update(*now, queue);
}

void LineErrorCounters::update(const LineCounts& now, ReceiveQueue& queue) {
    if (!last_) return;
    if (now.brk != last_->brk) queue.raise(comEventBreak);
    if (now.frame != last_->frame) queue.raise(comEventFrame);
    if (now.overrun != last_->overrun) queue.raise(comEventOverrun);
    if (now.bufOverrun != last_->bufOverrun) queue.raise(comEventRxOver);
    if (now.parity != last_->parity) queue.raise(comEventRxParity);
    last_ = now;
}

}  // namespace tq

#include "GatedCommPort.h"

#include <QMetaObject>

#include "EventGate.h"

namespace tq {

GatedCommPort::GatedCommPort(PortMap map, EventGate* gate, QObject* parent)
    : QObject(parent),
      map_(std::move(map)),
      gate_(gate ? *gate : EventGate::instance()),
      alive_(std::make_shared<bool>(true)) {}

GatedCommPort::~GatedCommPort() = default;

bool GatedCommPort::setCommPort(std::int16_t port) {
    if (portOpen()) return fail(device() + ": cannot change the port while it is open");
    if (port < 1) return fail("invalid port number " + std::to_string(port));
    port_ = port;
    return true;
}

// Not inside Qt's read notification (a handler that opens a box there would hold back Qt's
// further readyRead signals) and not inside a handler's own call of setRThreshold.
void GatedCommPort::post() {
    if (posted_) return;
    posted_ = true;
    std::weak_ptr<bool> alive = alive_;
    QMetaObject::invokeMethod(
        this,
        [this, alive] {
            if (alive.expired()) return;
            posted_ = false;
            schedule();
        },
        Qt::QueuedConnection);
}

void GatedCommPort::schedule() {
    if (!queue_.due()) return;
    std::weak_ptr<bool> alive = alive_;
    gate_.dispatch(
        [this, alive] {
            if (!alive.expired()) deliver();
        },
        this);
}

// One event per pass through the gate; the condition is checked again here, since a handler
// that ran meanwhile may have taken the bytes.
void GatedCommPort::deliver() {
    const int code = queue_.next();
    if (code == 0) return;
    event_ = code;
    std::weak_ptr<bool> alive = alive_;
    if (OnComm) OnComm();
    if (!alive.expired()) schedule();  // what is still due waits behind the others
}

}  // namespace tq

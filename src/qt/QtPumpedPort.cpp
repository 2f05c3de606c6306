#include "QtPumpedPort.h"

#include <QMetaObject>
#include <QTimer>
#ifdef _WIN32
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
#endif

#include "EventGate.h"

namespace tq {
namespace {
// A port with nothing to wait on is pumped this often while it is open.
constexpr int kPumpEveryMs = 2;
}  // namespace

struct QtPumpedPort::Watcher {
#ifdef _WIN32
    std::unique_ptr<QWinEventNotifier> notifier;
#else
    std::unique_ptr<QSocketNotifier> notifier;
#endif
    std::intptr_t handle = -1;
    QTimer timer;
};

QtPumpedPort::QtPumpedPort(std::unique_ptr<PumpedCommPort> inner, PortMap map, EventGate* gate,
                           QObject* parent)
    : QObject(parent),
      inner_(std::move(inner)),
      map_(std::move(map)),
      gate_(gate ? *gate : EventGate::instance()),
      watcher_(std::make_unique<Watcher>()),
      alive_(std::make_shared<bool>(true)) {
    inner_->OnComm = [this] {
        inEvent_ = true;
        std::weak_ptr<bool> alive = alive_;
        if (OnComm) OnComm();
        if (!alive.expired()) inEvent_ = false;
    };
    watcher_->timer.setInterval(kPumpEveryMs);
    connect(&watcher_->timer, &QTimer::timeout, this, [this] { post(); });
}

QtPumpedPort::~QtPumpedPort() {
    watch(false);
    inner_->OnComm = nullptr;
}

void QtPumpedPort::watch(bool on) {
    Watcher& w = *watcher_;
    const std::intptr_t handle = on ? inner_->waitHandle() : -1;
    if (!on || handle != w.handle) {
        w.notifier.reset();
        w.handle = -1;
    }
    if (!on) {
        w.timer.stop();
        return;
    }
    if (handle == -1) {
        if (!w.timer.isActive()) w.timer.start();
        return;
    }
    if (!w.notifier) {
        w.handle = handle;
#ifdef _WIN32
        w.notifier = std::make_unique<QWinEventNotifier>(reinterpret_cast<void*>(handle));
        connect(w.notifier.get(), &QWinEventNotifier::activated, this, [this] {
#else
        w.notifier =
            std::make_unique<QSocketNotifier>(static_cast<qintptr>(handle), QSocketNotifier::Read);
        connect(w.notifier.get(), &QSocketNotifier::activated, this, [this] {
#endif
            // Quiet until the pump has taken what is there (the handle stays ready until then).
            watcher_->notifier->setEnabled(false);
            post();
        });
    }
    w.notifier->setEnabled(true);
}

void QtPumpedPort::post() {
    if (posted_) return;
    posted_ = true;
    std::weak_ptr<bool> alive = alive_;
    QMetaObject::invokeMethod(
        this,
        [this, alive] {
            if (alive.expired()) return;
            gate_.dispatch(
                [this, alive] {
                    if (!alive.expired()) pump();
                },
                this);
        },
        Qt::QueuedConnection);
}

void QtPumpedPort::pump() {
    posted_ = false;
    std::weak_ptr<bool> alive = alive_;
    inner_->pump(std::chrono::milliseconds(0));
    if (alive.expired()) return;
    watch(inner_->portOpen());
}

// An operation from outside an event may make received bytes due (a threshold, bytes taken):
// the port is pumped afterwards, from the event loop.
template <typename Op>
bool QtPumpedPort::then(Op op) {
    const bool ok = op();
    if (inner_->portOpen()) post();
    return ok;
}

bool QtPumpedPort::setCommPort(std::int16_t port) {
    if (portOpen()) return inner_->setCommPort(port);  // refused, with its reason
    if (!inner_->setCommPort(port)) return false;
    port_ = port;
    return true;
}

bool QtPumpedPort::setSettings(const std::string& settings) {
    return inner_->setSettings(settings);
}

bool QtPumpedPort::setPortOpen(bool open) {
    if (open && !inner_->portOpen()) inner_->setDeviceOverride(device());
    const bool ok = inner_->setPortOpen(open);
    watch(inner_->portOpen());
    if (inner_->portOpen()) post();  // starts the first read
    return ok;
}

bool QtPumpedPort::setInputMode(int mode) {
    return inner_->setInputMode(mode);
}

bool QtPumpedPort::setInputLen(int n) {
    return inner_->setInputLen(n);
}

bool QtPumpedPort::setInBufferCount(int n) {
    return then([&] { return inner_->setInBufferCount(n); });
}

bool QtPumpedPort::setOutBufferCount(int n) {
    return inner_->setOutBufferCount(n);
}

bool QtPumpedPort::setSThreshold(int n) {
    return inner_->setSThreshold(n);
}

bool QtPumpedPort::setRThreshold(int n) {
    return then([&] { return inner_->setRThreshold(n); });
}

bool QtPumpedPort::output(const Bytes& frame) {
    return then([&] { return inner_->output(frame); });
}

Bytes QtPumpedPort::input() {
    Bytes b = inner_->input();
    if (!inEvent_ && inner_->portOpen()) post();
    return b;
}

}  // namespace tq

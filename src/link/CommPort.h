#pragma once
// The serial port component the window talks to (the operations of MSComm1).
// Every operation reports failure by its return value and never throws; lastError()
// says why the last failing operation failed.
#include <cstdint>
#include <functional>
#include <string>

#include "link/Bytes.h"

namespace tq {

// CommEvent codes. 2 is the receive event; the others are line and device events.
enum : int {
    comEvReceive = 2,
    comEventBreak = 1001,
    comEventFrame = 1004,
    comEventOverrun = 1006,
    comEventRxOver = 1008,
    comEventRxParity = 1009,
    comEventDeviceGone = 1100,  // the device vanished; the port now reports closed
    // Not raised by a port: the window's note (in the traffic journal) that a vanished device
    // came back and was opened again.
    comEventDeviceBack = 1101,
    // Not raised by a port either: the bus view's alarm events, noted in the traffic journal
    // where they happened (their details go to the alarm recording).
    comEventAlarmRaised = 1201,
    comEventAlarmAcknowledged = 1202,
    comEventAlarmCleared = 1203,
};

class CommPort {
  public:
    virtual ~CommPort() = default;

    virtual bool setCommPort(std::int16_t port) = 0;  // 1 is COM1; refused while open
    virtual std::int16_t commPort() const = 0;
    virtual bool setSettings(const std::string& settings) = 0;  // "19200,N,8,1"
    virtual bool setPortOpen(bool open) = 0;  // true opens (fails when absent/busy), false closes
    virtual bool portOpen() const = 0;
    virtual bool setInputMode(int mode) = 0;    // 1: Input delivers bytes
    virtual bool setInputLen(int n) = 0;        // 0: Input takes every byte waiting
    virtual bool setInBufferCount(int n) = 0;   // 0: discard received bytes
    virtual bool setOutBufferCount(int n) = 0;  // 0: discard bytes not yet sent
    virtual bool setSThreshold(int n) = 0;      // 0: no send events
    virtual bool setRThreshold(int n) = 0;      // 0: no receive events; n: event at >= n bytes
    virtual int rThreshold() const = 0;
    virtual int inBufferCount() const = 0;
    virtual bool output(const Bytes& frame) = 0;
    virtual Bytes input() = 0;
    virtual int commEvent() const = 0;  // kind of the event being reported

    virtual std::string lastError() const = 0;

    // OnComm: the implementation calls this for every event of the port, one at a time,
    // never while a handler of the window runs.
    std::function<void()> OnComm;
};

}  // namespace tq

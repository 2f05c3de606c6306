"""Round trips of Debian's pymodbus synchronous serial client (read holding registers).

usage: /usr/bin/python3 pymodbus_rtt.py DEVICE [POLLS] [COUNT] [BAUD]
prints the round trips in the form of tq4710k-cli's --stats line.
"""
import sys
import time

from pymodbus.client import ModbusSerialClient

try:  # pymodbus 3.0 takes the framer class, later versions a FramerType
    from pymodbus.framer.rtu_framer import ModbusRtuFramer as RTU
except ImportError:  # pragma: no cover
    from pymodbus.framer import FramerType

    RTU = FramerType.RTU


def percentile(sorted_values, q):
    if not sorted_values:
        return "-"
    rank = int(q * len(sorted_values) + 0.999999)
    rank = min(max(rank, 1), len(sorted_values))
    return str(sorted_values[rank - 1])


def main():
    device = sys.argv[1]
    polls = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 24
    baud = int(sys.argv[4]) if len(sys.argv) > 4 else 19200
    client = ModbusSerialClient(device, framer=RTU, baudrate=baud, timeout=1)
    if not client.connect():
        print(f"cannot open {device}", file=sys.stderr)
        return 3
    rtt = []
    for _ in range(polls):
        t0 = time.perf_counter_ns()
        rr = client.read_holding_registers(0, count, slave=1)
        t1 = time.perf_counter_ns()
        if not rr.isError() and len(rr.registers) == count:
            rtt.append((t1 - t0) // 1000)
    client.close()
    rtt.sort()
    print(
        f"polls={polls} replies={len(rtt)} rtt_us min={rtt[0] if rtt else '-'} "
        f"p50={percentile(rtt, 0.5)} p99={percentile(rtt, 0.99)} max={rtt[-1] if rtt else '-'}"
    )
    return 0 if len(rtt) == polls else 1


if __name__ == "__main__":
    sys.exit(main())

#pragma once
// A Modbus RTU slave of Debian's pymodbus 3.0, for StartPython(proc, kPymodbusRtuServer,
// {device}): it opens the device given as argument at 19200 baud, holds the registers
// 2500, 65535, 100, 65436 from address 0, and prints "ready" once the device is open.
// StartSerialServer needs framer=ModbusRtuFramer, or it speaks ASCII.

namespace tq::test {

inline constexpr const char* kPymodbusRtuServer = R"PY(
import asyncio, sys
from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartAsyncSerialServer
from pymodbus.transaction import ModbusRtuFramer

async def main(device):
    store = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, [2500, 65535, 100, 65436]),
                               zero_mode=True)
    server = await StartAsyncSerialServer(context=ModbusServerContext(slaves=store, single=True),
                                          framer=ModbusRtuFramer, port=device, baudrate=19200,
                                          defer_start=True)
    await server.start()
    if server.transport is None:
        print("cannot open " + device, file=sys.stderr)
        sys.exit(1)
    print("ready", flush=True)
    await server.serve_forever()

asyncio.run(main(sys.argv[1]))
)PY";

}  // namespace tq::test

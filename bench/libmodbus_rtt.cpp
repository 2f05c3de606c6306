// bench_libmodbus: round trips of libmodbus's modbus_read_registers against a module on a
// serial device (the simulator's pseudo-terminal).
//
//   bench_libmodbus DEVICE [POLLS] [COUNT] [BAUD]   prints the CLI's --stats line form
#include <modbus.h>

#include "BenchUtil.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_libmodbus DEVICE [POLLS] [COUNT] [BAUD]\n");
        return 2;
    }
    const long polls = argc > 2 ? std::atol(argv[2]) : 2000;
    const int count = argc > 3 ? std::atoi(argv[3]) : 24;
    const int baud = argc > 4 ? std::atoi(argv[4]) : 19200;
    modbus_t* ctx = modbus_new_rtu(argv[1], baud, 'N', 8, 1);
    if (!ctx) bench::Die("modbus_new_rtu");
    modbus_set_slave(ctx, 1);
    // Well above the reply time, so that no reply is given up early.
    modbus_set_response_timeout(ctx, 1, 0);
    if (modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "modbus_connect %s: %s\n", argv[1], modbus_strerror(errno));
        return 3;
    }
    std::vector<std::uint16_t> regs(static_cast<std::size_t>(count));
    std::vector<long long> rtt;
    rtt.reserve(static_cast<std::size_t>(polls));
    long replies = 0;
    for (long i = 0; i < polls; ++i) {
        const auto t0 = bench::Clock::now();
        const int n = modbus_read_registers(ctx, 0, count, regs.data());
        const auto t1 = bench::Clock::now();
        if (n == count) {
            rtt.push_back(bench::Micros(t1 - t0));
            ++replies;
        }
    }
    std::printf("%s\n", bench::RttLine(polls, replies, rtt).c_str());
    modbus_close(ctx);
    modbus_free(ctx);
    return replies == polls ? 0 : 1;
}

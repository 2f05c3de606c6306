// bench_records: what the record of one write-sn --verify costs in an SQLite store: opening the
// store (the schema check included), beginning the record, 24 confirmed positions, 24 read back
// equal and the durable end, as tq4710k-cli does around its frames.
//
//   bench_records FILE RUNS
// prints
//   open_us=A begin_us=B positions_us=C finish_us=D record_us=E record_max_us=F
// medians over RUNS records, each in a fresh opening of FILE: A the opening, B the record
// begun, C the 48 position steps, D the durable end, E = B + C + D; F the largest record.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "records/Recorder.h"

int main(int argc, char** argv) {
    using namespace tq::records;
    using Clock = std::chrono::steady_clock;
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_records FILE RUNS\n");
        return 2;
    }
    const std::string path = argv[1];
    const int runs = std::max(1, std::atoi(argv[2]));
    auto us = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    };
    std::vector<long long> opens, begins, steps, finishes, records;
    for (int run = 0; run < runs; ++run) {
        std::string error;
        const auto t0 = Clock::now();
        auto store = OpenRecordStore(path, OpenMode::Write, error);
        if (!store) {
            std::fprintf(stderr, "bench_records: %s\n", error.c_str());
            return 1;
        }
        const auto t1 = Clock::now();
        Record h;
        h.bench = "bench";
        h.operatorName = "operator";
        h.unit = "P-" + std::to_string(run);
        h.port = h.device = "/dev/pts/0";
        h.baud = 19200;
        h.address = 1;
        h.operation = Operation::WriteSn;
        h.inputFile = "bench.txt";
        h.inputSha256 = std::string(64, 'a');
        h.toolVersion = "bench";
        Recorder rec(store.get(), h);
        const bool begun = rec.begin(error);
        const auto t2 = Clock::now();
        if (!begun) {
            std::fprintf(stderr, "bench_records: %s\n", error.c_str());
            return 1;
        }
        for (int k = 1; k <= 24; ++k)
            rec.position({k, "28 FF 4B 1D 00 00 80 7A", Outcome::Confirmed, ""});
        for (int k = 1; k <= 24; ++k) {
            rec.position({k, "28 FF 4B 1D 00 00 80 7A", Outcome::ReadBackEqual, ""});
        }
        const auto t3 = Clock::now();
        if (!rec.finish(Result::Done, "", error)) {
            std::fprintf(stderr, "bench_records: %s\n", error.c_str());
            return 1;
        }
        const auto t4 = Clock::now();
        opens.push_back(us(t1 - t0));
        begins.push_back(us(t2 - t1));
        steps.push_back(us(t3 - t2));
        finishes.push_back(us(t4 - t3));
        records.push_back(us(t4 - t1));
    }
    auto median = [](std::vector<long long> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf(
        "open_us=%lld begin_us=%lld positions_us=%lld finish_us=%lld record_us=%lld "
        "record_max_us=%lld\n",
        median(opens), median(begins), median(steps), median(finishes), median(records),
        *std::max_element(records.begin(), records.end()));
    return 0;
}

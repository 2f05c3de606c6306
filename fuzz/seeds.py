#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/: real frames,
replies and files, in the input layout each target reads (see the target's source)."""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
END = b"\xff"  # ends a text in the targets' input


def crc16(data):
    reg = 0xFFFF
    for b in data:
        reg ^= b
        for _ in range(8):
            reg = (reg >> 1) ^ 0xA001 if reg & 1 else reg >> 1
    return bytes([reg & 0xFF, reg >> 8])


def frame(*b):
    b = bytes(b)
    return b + crc16(b)


def text(s):
    return s.encode() + END


QUERY = frame(0x01, 0x03, 0x00, 0x00, 0x00, 0x01)
QUERY24 = frame(0x01, 0x03, 0x00, 0x00, 0x00, 0x18)
REPLY1 = frame(0x01, 0x03, 0x02, 0x09, 0xC4)
REPLY24 = frame(0x01, 0x03, 0x30, *([0x09, 0xC4] * 22), 0xFF, 0xFF, 0xFF, 0x9C)
IDENTIFY = frame(0x01, 0x22, 0x01, 0x01, 0x00, 0x04)
IDENTIFY_REPLY = frame(0x01, 0x22, 0x08, 0x28, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11)
READSN = frame(0x01, 0x23, 0x01, 0x01, 0x00, 0x08)
READSN_REPLY = frame(0x01, 0x23, 0x08, 0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7A, 0x01)
READADDR = frame(0xFA, 0x25, 0x02, 0x00, 0x00, 0x01)
ADDR_REPLY = frame(0x07, 0x25, 0x01, 0x07)
CHANGE = frame(0x01, 0x06, 0x0B, 0x00, 0x00, 0x02)
SEARCH = frame(0xFA, 0x25, 0x05, 0x01, 0x00, 0x02) + b"\x00"
SEARCH_REPLY = frame(0x01, 0x25, 0x01, 0x03)
WRITE = frame(0x01, 0x22, 0x0C, 0x01, 0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7A)
WRITE_REPLY = frame(0x01, 0x22, 0x08, 0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7A, 0x01)
EXCEPTION = frame(0x01, 0x83, 0x02)


def dispatcher():
    # state, RecLen (2 bytes), ErrNum flag, texts (txtStartID, txtSensorReadID, txtSensorid2,
    # txtObjSensorid, txtState, SnWritePosition), threshold, the bytes received.
    def seed(state, reclen, threshold, reply, start="0", read="2", sn2="2", obj="01"):
        return (bytes([state, reclen & 0xFF, reclen >> 8, 0]) + text(start) + text(read) +
                text(sn2) + text(obj) + text("") + text(obj) + bytes([threshold]) + reply)
    return {
        "query1": seed(1, 7, 7, REPLY1),
        "query24": seed(1, 53, 53, REPLY24),
        "query_start12": seed(1, 13, 13, frame(1, 3, 8, 0, 1, 0, 2, 0, 3, 0, 4), start="12"),
        "exception": seed(1, 7, 5, EXCEPTION),
        "identify": seed(2, 0, 13, IDENTIFY_REPLY),
        "readsn": seed(3, 0, 11, READSN_REPLY),
        "address": seed(5, 0, 6, ADDR_REPLY),
        "change_echo": seed(5, 0, 8, frame(0x02, 0x06, 0x0B, 0x00, 0x00, 0x02)),
        "search": seed(6, 0, 6, SEARCH_REPLY),
        "write": seed(8, 0, 13, WRITE_REPLY),
        "noise_then_reply": seed(1, 7, 1, b"\x00\x13\xfe" + REPLY1 + b"\x55"),
    }


def commands():
    # Ops (see fuzz_commands.cpp): 0 type into field i, 5 FileSn entry, 7 ChennelNum,
    # 8 comDoOnce, 9 cmdOneM, 11 Timer2, 12 cmdAutoInput, 13 cmdReadSensorID, 14 cmdReadSNAll,
    # 15 Timer6, 16 cmdAutoSearch, 17 cmdSaveSn, 18 cmdOpenFile, 19 cmdFirst, 20 cmdWriteNext,
    # 21 cmdWriteAllSn, 23 Timer3, 24 cmdReadAdd, 25 cmdChangeID, 29 bytes from the line.
    def field(i, s):
        return bytes([0, i]) + text(s)

    def line(b):
        return bytes([29, len(b)]) + b
    return {
        "query": bytes([8]) + line(REPLY1),
        "query24": field(3, "24") + bytes([8]) + line(REPLY24),
        "polling": field(4, "50") + bytes([9, 11]) + line(REPLY1) + bytes([11, 11, 10]),
        "identify": bytes([12]) + line(IDENTIFY_REPLY) + bytes([12]),
        "readall": field(3, "24") + bytes([14, 15]) + line(READSN_REPLY) + bytes([15, 15, 17]),
        "write": (bytes([5, 1]) + text("28 FF 4B 1D 00 00 80 7A") + bytes([7, 1, 0, 19]) +
                  line(WRITE_REPLY) + bytes([20, 21, 23, 23])),
        "address": bytes([24]) + line(ADDR_REPLY) + field(6, "2") + bytes([25]) + line(CHANGE),
        "search": bytes([16]) + line(SEARCH_REPLY),
        "hostile": (field(0, "1e999") + field(3, "-0") + field(2, "0x10") + bytes([8]) +
                    field(8, "１２") + bytes([13, 14]) + field(16, "GG") + bytes([19])),
        "import": bytes([18, 26, 3, 28]),
    }


def snfile():
    def write(records):
        return (str(len(records)) + "\r\n" + "".join('"%s"\r\n' % r for r in records)).encode()
    sn = ["28 FF 4B 1D 00 00 80 7A", "28 AA BB CC DD EE FF 11", "28 01 02 03 04 05 06 07"]
    return {
        "one": write(sn[:1]),
        "three": write(sn),
        "zero": b"0\r\n",
        "unread": write([sn[0], "", sn[2]]),
        "all23": write([sn[i % 3] for i in range(23)]),
        "unquoted_commas": b"2\r\n  28 FF 4B 1D 00 00 80 7A,\"28 AA BB CC DD EE FF 11\"\n",
        "short": b"3\r\n\"28 FF 4B 1D 00 00 80 7A\"\r\n",
        "count200": b"200\r\n" + b'"28 FF"\r\n' * 3,
        "lf_only": b"1\n\"28 FF 4B 1D 00 00 80 7A\"\n",
        "gbk_and_notes": b"2\r\n\"28 FF 4B 1D 00 00 80 7A\" \xd7\xa2\xca\xcd\r\n\"\xd6\xd0\xce\xc4\"\r\n",
        "text_after_last": write(sn[:1]) + b"\xb1\xb8\x00\x01" * 64 + b"\r\n" + b"x" * 9000,
    }


def commset():
    return {
        "com4": b"4,19200\r\n",
        "com2": b"2,38400\r\n",
        "blanks": b"  3 , 9600\r\n",
        "rate0": b"2,0\r\n",
        "odd_rate": b"5,4800\r\n",
        "no_rate": b"4\r\n",
    }


def numeric():
    texts = ["12", "-3", "+2.5", "5.", ".5", " 2.7 ", "-0.5", "60000.7", "1e999", "0x10",
             "-0", "１２", "7", "FF", "24x", "\t1\t"]
    return {"t%02d" % i: t.encode() for i, t in enumerate(texts)}


def sim():
    # address byte (0 gives 1), sensors (24), seed; then chunks: a length byte (0..63) and
    # that many bytes; 0xFF is a silence on the line.
    head = bytes([0, 24, 1])

    def chunks(*parts):
        out = head
        for p in parts:
            out += b"\xff" if p is None else bytes([len(p)]) + p
        return out
    return {
        "query": chunks(QUERY),
        "query24": chunks(QUERY24),
        "identify": chunks(IDENTIFY),
        "readsn": chunks(READSN),
        "readaddr": chunks(READADDR),
        "change": chunks(CHANGE, QUERY),
        "search": chunks(SEARCH),
        "write": chunks(WRITE),
        "noise": chunks(b"\x13\x37" + QUERY + b"\x00"),
        "split": chunks(QUERY[:3], None, QUERY[3:], QUERY),
        "multiple": chunks(frame(1, 0x10, 0, 0, 0, 1, 2, 0, 5)),
    }


def replymatch():
    # command (0 query, 1 read address, 2 search, 3 change, 4 identify, 5 read serial
    # number, 6 write), address, count / position / new address, flags (1: the request is the
    # text that follows, 2: the echo is skipped, 4: function 04), chunk size - 1; then the
    # bytes that come back.
    def seed(command, arg, rx, flags=0, chunk=31, address=1):
        return bytes([command, address, arg, flags, chunk]) + rx
    query2 = frame(0x01, 0x03, 0x00, 0x00, 0x00, 0x02)
    reply2 = frame(0x01, 0x03, 0x04, 0x09, 0xC4, 0x09, 0xC5)
    readsn3 = frame(0x01, 0x23, 0x01, 0x03, 0x00, 0x08)
    write_reply3 = frame(0x01, 0x22, 0x08, 0x28, 1, 2, 3, 4, 5, 6, 7, 0x03)
    return {
        "query": seed(0, 2, reply2),
        "query_echo": seed(0, 2, query2 + reply2, chunk=2),
        "query_other_count": seed(0, 2, REPLY1 + reply2),
        "query_exception": seed(0, 2, EXCEPTION),
        "query_noise": seed(0, 2, b"\x13\x37" + reply2, chunk=0),
        "readaddr": seed(1, 0, READADDR + ADDR_REPLY),
        "search": seed(2, 0, SEARCH + SEARCH_REPLY, address=0xFA),
        "change": seed(3, 2, CHANGE + frame(0x02, 0x06, 0x0B, 0x00, 0x00, 0x02)),
        "identify": seed(4, 1, IDENTIFY + WRITE_REPLY + IDENTIFY_REPLY),
        "readsn": seed(5, 3, readsn3 + READSN_REPLY + READSN_REPLY[:-3]),
        "write": seed(6, 3, IDENTIFY_REPLY + write_reply3, chunk=4),
        "raw": seed(0, 0, QUERY + REPLY1, flags=1)[:5] + b"\x01\x03" + END + REPLY1,
    }


def main():
    for name, seeds in [("fuzz_dispatcher", dispatcher()), ("fuzz_commands", commands()),
                        ("fuzz_snfile", snfile()), ("fuzz_commset", commset()),
                        ("fuzz_numeric", numeric()), ("fuzz_replymatch", replymatch()),
                        ("fuzz_sim", sim())]:
        d = os.path.join(HERE, "corpus", name)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        for seed, data in seeds.items():
            with open(os.path.join(d, seed), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()

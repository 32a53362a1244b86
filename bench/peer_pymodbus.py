#!/usr/bin/python3
"""The series of bench_peers through the pymodbus client: prints the seconds it took."""
import sys
import time

from pymodbus.client import ModbusTcpClient


def main():
    port, pairs = int(sys.argv[1]), int(sys.argv[2])
    client = ModbusTcpClient("127.0.0.1", port=port)
    if not client.connect():
        sys.exit("cannot connect")
    start = time.perf_counter()
    for i in range(pairs):
        a = 2048 + (i % 64) * 10
        w = client.write_registers(0x10, [a & 0xFFFF, a >> 16], slave=1)
        r = client.read_input_registers(0x10, 5, slave=1)
        if w.isError() or r.isError():
            sys.exit("request failed")
    print(time.perf_counter() - start)
    client.close()


if __name__ == "__main__":
    main()

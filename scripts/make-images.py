#!/usr/bin/env python3
"""Writes the unit images of sim/images: the sample plant, an empty unit, a unit at every
capacity and the hostile units the tests play back. Deterministic: run it again and the
files come out the same.  Usage: scripts/make-images.py [OUTPUT_DIR]"""
import json
import os
import random
import sys

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "sim", "images")

CONTINUATION = {18: 1, 19: 1, 22: 2, 23: 9, 24: 9, 25: 9}


def dump(path, image):
    """One block, trip or fault per line group, so that the files read and diff well."""
    lines = ["{"]
    parts = []
    for key in ("blockTotal", "tripCount", "faultCount", "tripsSinceReset", "faultsSinceReset"):
        if key in image:
            parts.append('  "%s": %d' % (key, image[key]))
    for key in ("blocks", "trips", "faults"):
        items = image.get(key, [])
        if not items:
            parts.append('  "%s": []' % key)
            continue
        body = ",\n".join("    " + json.dumps(i, ensure_ascii=False) for i in items)
        parts.append('  "%s": [\n%s\n  ]' % (key, body))
    lines.append(",\n".join(parts))
    lines.append("}")
    with open(os.path.join(OUT, path), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def date_time(t):
    return {"date": "%02d.%02d.%04d" % (t[2], t[1], t[0]), "time": "%02d:%02d:%02d" % t[3:6]}


def signal_positions(block):
    """(block number, signal position) of every named signal, continuation entries included:
    input index 2d + s - 2 (s = 2..5), output index 2d + s - 6 (s >= 6)."""
    out = []
    n_in, n_out = min(len(block["inputs"]), 6), min(len(block["outputs"]), 20)
    for d in range(CONTINUATION.get(block["type"], 0) + 1):
        out += [(block["number"] + d, s) for s in range(2, 6) if 2 * d + s - 2 < n_in]
        out += [(block["number"] + d, s) for s in range(6, 256) if 0 <= 2 * d + s - 6 < n_out]
    return out


def blk(number, type_, name, inputs, outputs):
    return {"number": number, "type": type_, "name": name, "inputs": inputs, "outputs": outputs}


def plant():
    blocks = [
        blk(1, 5, "Блок центральный БЦ-1",
            ["Питание 24В", "Ключ режима", "Сброс сигнализации", "Квитирование"],
            ["Сигнал", "Авария", "Неисправность", "Вызов"]),
        blk(2, 18, "Шкаф ЗРУ-10 яч.5",
            ["Пуск МТЗ", "Пуск ЗЗ", "РПВ", "РПО", "Дуговая защита", "Внешнее откл."],
            ["Откл. выкл.", "Вкл. выкл.", "Сигнал", "Авария", "Блокировка АПВ", "УРОВ"]),
        blk(4, 7, "Шкаф ЗРУ-10 яч.6",
            ["Пуск МТЗ", "РПВ", "РПО", "Тележка в раб. пол."],
            ["Откл. выкл.", "Вкл. выкл.", "Сигнал", "Авария"]),
        blk(5, 22, "Блок входов БВ-1",
            ["Вход 1 ДЗШ", "Вход 2 ЛЗШ", "Вход 3 АЧР", "Вход 4 ЗМН", "Вход 5 ТУ откл.", "Вход 6 ТУ вкл."],
            ["Сигнал", "Неисправность БВ"]),
        blk(8, 3, "Блок выходов БВых-1", [],
            ["Откл. Q1", "Вкл. Q1", "Откл. Q2", "Вкл. Q2", "Откл. QB", "Вкл. QB", "Сирена",
             "Звонок", "Табло \"Вызов\"", "Лампа \"Авария\"", "Резерв 1", "Резерв 2"]),
        blk(9, 23, "Шкаф КРУ-6 секция 1",
            ["Пуск МТЗ", "Пуск ТО", "РПВ", "РПО", "Контроль цепей", "Пуск ЗМН"],
            ["Откл. выкл.", "Вкл. выкл.", "Сигнал", "Авария", "АПВ", "Блокировка АПВ", "УРОВ",
             "Отказ выкл.", "Откл. от ЛЗШ", "Откл. от ДЗ", "Сигнал ОЗЗ", "Пуск осциллографа",
             "Неисправность ТН", "Отказ привода", "Перегрузка", "Откл. от ЗМН",
             "Работа АВР", "Запрет АВР", "Телесигнал 1", "Телесигнал 2"]),
        blk(19, 4, "Трансформатор Т-1",
            ["Газовая защита", "Перегрев масла", "Пуск ДЗТ", "РПН в движении"],
            ["Откл. ВН", "Откл. НН", "Сигнал", "Обдув"]),
        blk(20, 4, "Трансформатор Т-2",
            ["Газовая защита", "Перегрев масла", "Пуск ДЗТ", "РПН в движении"],
            ["Откл. ВН", "Откл. НН", "Сигнал", "Обдув"]),
        blk(21, 6, "Ввод 10 кВ №1", ["Пуск МТЗ", "РПВ", "РПО", "Напряжение на вводе"],
            ["Откл. выкл.", "Вкл. выкл.", "Сигнал"]),
        blk(22, 6, "Ввод 10 кВ №2", ["Пуск МТЗ", "РПВ", "РПО", "Напряжение на вводе"],
            ["Откл. выкл.", "Вкл. выкл.", "Сигнал"]),
        blk(23, 9, "Секционный выключатель СВ-10", ["Пуск АВР", "РПВ", "РПО"],
            ["Вкл. СВ", "Откл. СВ", "Сигнал"]),
        blk(24, 12, "Шкаф собственных нужд ЩСН",
            ["Напряжение ~220В", "Напряжение =220В", "Автомат SF1", "Автомат SF2"], ["Сигнал"]),
        blk(30, 19, "Блок АЧР/ЧАПВ", ["Пуск АЧР-1", "Пуск АЧР-2", "Пуск ЧАПВ", "Блокировка"],
            ["Откл. АЧР-1", "Откл. АЧР-2", "Вкл. ЧАПВ"]),
        blk(40, 2, "Пульт оператора", [], []),
    ]
    rnd = random.Random(2014)
    signals = [p for b in blocks for p in signal_positions(b)]
    events = []
    for month in range(1, 7):
        for _ in range(rnd.randint(5, 8)):
            day, hour, minute, second = rnd.randint(1, 28), rnd.randint(0, 23), rnd.randint(0, 59), rnd.randint(0, 59)
            b, s = rnd.choice(signals)
            events.append(((2014, month, day, hour, minute, second), b, s, True))
            # A STOP follows its RUN a few seconds later.
            second += rnd.randint(1, 40)
            minute += second // 60
            events.append(((2014, month, day, hour, minute % 60, second % 60), b, s, False))
    events.sort()
    trips = [dict({"block": b, "signal": s, "run": run}, **date_time(t)) for t, b, s, run in events]
    # One trip with a raw Flags byte of 3: still a RUN.
    trips[5]["flags"] = 3
    codes = [0x5000, 0x5001, 0x5002, 0x5003, 0x5014, 0x5017, 0x5019, 0x501A, 0x5020, 0x5021,
             0x5022, 0xFF00, 0xFF01, 0xFF02, 0xFF03, 0x1234]
    fault_blocks = {0x5000: 2, 0x5001: 9, 0x5002: 5, 0x5003: 1, 0xFF02: 21, 0xFF03: 50}
    faults = []
    for i, code in enumerate(codes):
        t = (2014, 1 + i * 6 // len(codes), rnd.randint(1, 28), rnd.randint(0, 23),
             rnd.randint(0, 59), rnd.randint(0, 59))
        block = fault_blocks.get(code, rnd.choice([1, 2, 4, 9, 19, 20, 23, 24]))
        faults.append((t, {"block": block, "code": "0x%04X" % code}))
    faults.sort(key=lambda f: f[0])
    faults = [dict(f, **date_time(t)) for t, f in faults]
    dump("plant.json", {"tripsSinceReset": 187, "faultsSinceReset": 23,
                        "blocks": blocks, "trips": trips, "faults": faults})


def long_name(prefix, width=99):
    filler = " защита линии 10 кВ, шкаф КРУ, ячейка"
    text = prefix
    while len(text) < width:
        text += filler
    return text[:width]


def full():
    blocks = []
    for n in range(1, 112):
        blocks.append(blk(n, 1 + n % 17 if n % 17 != 17 else 1, long_name("Блок %03d" % n),
                          [long_name("Вход %d блока %03d" % (k + 1, n)) for k in range(6)],
                          [long_name("Выход %d блока %03d" % (k + 1, n)) for k in range(20)]))
    for b in blocks:  # types without continuation entries: exactly 111 entries
        assert b["type"] not in CONTINUATION
    rnd = random.Random(111)
    signals = [p for b in blocks for p in signal_positions(b)]

    def when(i, total):
        day_of_year = i * 360 // total
        return (2014, 1 + day_of_year // 30, 1 + day_of_year % 28, rnd.randint(0, 23),
                rnd.randint(0, 59), rnd.randint(0, 59))
    trips = []
    for i in range(1600):
        b, s = rnd.choice(signals)
        trips.append(dict({"block": b, "signal": s, "run": i % 2 == 0}, **date_time(when(i, 1600))))
    codes = [0x5000, 0x5001, 0x5002, 0x5003, 0x5014, 0x5015, 0x5016, 0x5017, 0x5018, 0x5019,
             0x501A, 0x5020, 0x5021, 0x5022, 0xFF00, 0xFF01, 0xFF02, 0xFF03, 0x4242]
    faults = [dict({"block": rnd.randint(1, 111), "code": "0x%04X" % codes[i % len(codes)]},
                   **date_time(when(i, 520))) for i in range(520)]
    dump("full.json", {"tripsSinceReset": 65535, "faultsSinceReset": 9999,
                       "blocks": blocks, "trips": trips, "faults": faults})


def hostile():
    small = [blk(1, 5, "Блок 1", ["Вход 1"], ["Выход 1"]),
             blk(2, 22, "Блок 2", ["Вход А", "Вход Б"], ["Выход А"]),
             blk(5, 7, "Блок 5", [], [])]
    trip = dict({"block": 1, "signal": 2, "run": True}, **date_time((2014, 3, 5, 9, 5, 0)))
    fault = dict({"block": 1, "code": "0x5000"}, **date_time((2014, 3, 5, 9, 6, 0)))
    # The directory says 201 blocks: more than the download accepts.
    dump("hostile-blocktotal201.json", {"blockTotal": 201, "blocks": small})
    # 200 blocks (accepted) but three descriptors: the other slots are zero and lead to an
    # empty block number 0 at address 0.
    dump("hostile-blocktotal200.json", {"blockTotal": 200, "blocks": small, "trips": [trip]})
    # Counts above the logs' capacities (records past 1600/520 are refused with exception 2).
    dump("hostile-counts.json", {"tripCount": 2000, "faultCount": 600, "tripsSinceReset": 2000,
                                 "faultsSinceReset": 600, "blocks": small,
                                 "trips": [trip] * 3, "faults": [fault] * 2})
    # Texts longer than 99 bytes: a raw 150-byte block name, 120- and 255-character names.
    dump("hostile-longtexts.json", {"blocks": [
        dict(blk(1, 5, "", ["Д" * 120, "Вход 2"], ["Ы" * 255]), rawName=" ".join(["C1"] * 150)),
        blk(2, 5, "Б" * 150, [], ["Выход"])], "trips": [trip]})
    # Block numbers above 111, signal positions out of range, faults of unknown blocks.
    odd_trips = [dict({"block": b, "signal": s, "run": r}, **date_time((2014, 4, 1, 10, m, 0)))
                 for m, (b, s, r) in enumerate([(150, 2, True), (1, 0, True), (1, 1, False),
                                                (1, 40, True), (1, 255, False), (255, 6, True),
                                                (3, 200, True), (1, 2, False)])]
    odd_trips[0]["flags"] = 0xFE
    dump("hostile-blocknumbers.json", {"blocks": [
        blk(150, 5, "Блок 150", ["Вход 150"], ["Выход 150"]),
        blk(1, 5, "Блок 1", ["Вход 1"], ["Выход 1"]),
        blk(255, 18, "Блок 255", [], ["Выход 255"])], "trips": odd_trips,
        "faults": [dict({"block": b, "code": c}, **date_time((2014, 4, 2, 11, 0, 0)))
                   for b, c in [(200, "0x5003"), (150, "0x5002"), (111, "0xFF01")]]})
    # Signal lists longer than the 6 inputs and 20 outputs a block entry holds.
    dump("hostile-lists.json", {"blocks": [
        blk(1, 5, "Много сигналов", ["Вход %d" % (k + 1) for k in range(40)],
            ["Выход %d" % (k + 1) for k in range(60)])],
        "trips": [dict({"block": 1, "signal": s, "run": True}, **date_time((2014, 5, 1, 8, s, 0)))
                  for s in (2, 5, 6, 25, 26, 45)]})
    # More block-table entries than the 111 the table holds: 15 blocks of type 23 (150 entries).
    dump("hostile-entries.json", {"blocks": [
        blk(10 * k, 23, "Шкаф %d" % k, ["Вход"], ["Выход"]) for k in range(15)]})


def main():
    os.makedirs(OUT, exist_ok=True)
    plant()
    dump("empty.json", {"tripsSinceReset": 0, "faultsSinceReset": 0})
    full()
    hostile()


if __name__ == "__main__":
    main()

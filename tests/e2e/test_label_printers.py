"""Labels come out as designed on a label printer: the server prints through
a driverless CUPS queue to LPrint's ZPL printers (label_printers.py), and the
bytes the printer receives are decoded and measured: the printed width and
length against the sheet, a 10 mm square at its designed place, the frame
whole. Also: copies, the printer chosen per print, a printer that is off
and comes back, and labels loaded that are not the sheet's."""
import json
import os
import re
import time

import pytest

from label_printers import ChainUnavailable, LabelChain, PRINTERS, decode_zpl, \
    enter_private_namespace

try:
    enter_private_namespace()
except ChainUnavailable as error:
    pytest.skip(str(error), allow_module_level=True)

from conftest import LEAKS, OK_EMPTY, data_image, ok, post, wait_for  # noqa: E402

# The design: pixels per millimetre of the page image, the frame's width and
# the square's place (from the sheet's top-left) and side, in millimetres.
SCALE = 8
FRAME = 1.0
SQUARE_AT = (9.0, 4.0)
SQUARE = 10.0


@pytest.fixture(scope="module")
def chain():
    labels = LabelChain()
    try:
        labels.start()
    except ChainUnavailable as error:
        labels.stop()
        pytest.skip(str(error))
    try:
        yield labels
    finally:
        labels.stop()


def design(width, height):
    """The page image of a `width` x `height` mm label: a black frame along
    its edges and a black square, the rest white."""
    w, h = round(width * SCALE), round(height * SCALE)
    frame = FRAME * SCALE
    sx, sy, side = SQUARE_AT[0] * SCALE, SQUARE_AT[1] * SCALE, SQUARE * SCALE

    def pixel(x, y):
        inside_frame = frame <= x < w - frame and frame <= y < h - frame
        in_square = sx <= x < sx + side and sy <= y < sy + side
        return (0, 0, 0, 255) if (not inside_frame or in_square) else (255, 255, 255, 255)
    return data_image(w, h, pixel)


def start_server(server, chain, config=""):
    server.config_file.write_text("[Server]\nport=%d\n%s" % (server.port, config))
    original = server.env
    # libcups leaks the PPD cache of a driverless queue's PPD when Qt's CUPS
    # plugin reads the queue; the leak checker unwinds fully to see it there.
    asan = os.environ.get("ASAN_OPTIONS", "")
    server.env = lambda: dict(original(), **chain.env(), LSAN_OPTIONS="suppressions=" + LEAKS,
                              ASAN_OPTIONS=(asan + ":" if asan else "") + "fast_unwind_on_malloc=0")
    return server.start()


def status(server, session):
    answer = post(server.port, b"/print/status", b"id=" + session)
    return json.loads(answer.split(b"\r\n\r\n", 1)[1])


def print_label(server, width, height, copies=1, session=b"0"):
    body = b"width=%s&height=%s&orientation=0&printCopies=%d" % (
        str(width).encode(), str(height).encode(), copies)
    assert post(server.port, b"/print/init", body) == ok(session)
    assert post(server.port, b"/print/add", b"id=" + session + b"&img=" + design(width, height)) \
        == OK_EMPTY
    assert post(server.port, b"/print/end", b"id=" + session) == OK_EMPTY


def label_count(data):
    """How many labels a ZPL job prints: each graphic printed ^PQ times."""
    text = data.decode("latin-1")
    return sum(int(n) for n in re.findall(r"\^PQ(\d+)", text))


def black_box(bits, x0, y0, x1, y1):
    """The bounding box (left, top, right, bottom) of the black dots within
    the given rectangle, or None."""
    left = top = None
    right = bottom = -1
    for y in range(y0, y1):
        row = bits[y]
        for x in range(x0, x1):
            if row[x]:
                left = x if left is None or x < left else left
                top = y if top is None else top
                right = max(right, x)
                bottom = y
    return None if left is None else (left, top, right, bottom)


def measure(data, dpi):
    """(printed width, length, square x, square y, square side) in mm of the
    label in the ZPL job `data`, all relative to the printed frame."""
    width, bits, commands = decode_zpl(data)
    frame = black_box(bits, 0, 0, width, len(bits))
    assert frame, "nothing printed"
    left, top, right, bottom = frame
    mm = 25.4 / dpi
    inset = int(2 * FRAME / mm) + 1
    square = black_box(bits, left + inset, top + inset, right - inset, bottom - inset)
    assert square, "no square inside the frame"
    # The frame is whole: its four sides are black along their length.
    middle_y, middle_x = (top + bottom) // 2, (left + right) // 2
    assert bits[middle_y][left] and bits[middle_y][right] and bits[top][middle_x] \
        and bits[bottom][middle_x], "the frame is cut"
    return ((right - left + 1) * mm, (bottom - top + 1) * mm, (square[0] - left) * mm,
            (square[1] - top) * mm, (square[2] - square[0] + 1) * mm, commands)


SHEETS = [(100, 50), (57, 32), (50, 100), (101.6, 152.4)]


@pytest.mark.parametrize("queue", sorted(PRINTERS))
@pytest.mark.parametrize("sheet", SHEETS, ids=lambda s: "%sx%smm" % s)
def test_label_prints_upright_at_its_size(server, chain, queue, sheet):
    width, height = sheet
    _, dpi, _ = PRINTERS[queue]
    raw = chain.printers[queue]
    chain.load_media(queue, "custom_%sx%smm_%sx%smm" % (width, height, width, height))
    before = raw.job_count()
    start_server(server, chain, "[Print]\n%sx%smm=%s\n" % (width, height, queue))
    print_label(server, width, height)
    data = raw.wait_for_job(before + 1, 90)
    assert data, "nothing reached the printer\n%s\n%s\n%s" % (
        server.log(), chain.error_log(), chain.lprint_log())
    printed_w, printed_l, square_x, square_y, side, commands = measure(data, dpi)
    print("%s %s x %s mm at %d dpi: printed %.2f x %.2f mm, square at %.2f, %.2f mm, "
          "side %.2f mm, ^PW%s" % (queue, width, height, dpi, printed_w, printed_l,
                                   square_x, square_y, side, commands.get("PW")))
    assert abs(printed_w - width) <= 1 and abs(printed_l - height) <= 1
    assert abs(square_x - SQUARE_AT[0]) <= 0.5 and abs(square_y - SQUARE_AT[1]) <= 0.5
    assert abs(side - SQUARE) <= 0.5
    assert wait_for(lambda: status(server, b"0")["state"] == "completed", 60), status(server, b"0")
    final = status(server, b"0")
    assert "media-mismatch" not in final["reasons"], final
    logged = [line for line in server.log().splitlines() if ": sent to " in line]
    assert len(logged) == 1 and " upright, " in logged[0], server.log()


def test_copies_reach_the_printer(server, chain):
    raw = chain.printers["Label203"]
    chain.load_media("Label203", "custom_100x50mm_100x50mm")
    before = raw.job_count()
    start_server(server, chain)
    print_label(server, 100, 50, copies=3)
    # CUPS may make the copies (more pages) or ask the printer for them (^PQ).
    def labels():
        with raw.lock:
            jobs = raw.jobs[before:]
        return sum(label_count(job) for job in jobs)
    assert wait_for(lambda: labels() >= 3, 90), server.log()
    time.sleep(2)  # nothing more follows
    assert labels() == 3


def test_a_size_without_a_printer_goes_to_the_default_after_another_queue(server, chain):
    start_server(server, chain, "[Print]\n100x50mm=Label300\n")
    labels = {queue: chain.printers[queue].job_count() for queue in PRINTERS}
    for session, (width, height), queue in [(b"0", (80, 40), "Label203"),
                                            (b"1", (100, 50), "Label300"),
                                            (b"2", (80, 40), "Label203")]:
        print_label(server, width, height, session=session)
        labels[queue] += 1
        assert chain.printers[queue].wait_for_job(labels[queue], 90), \
            (session, queue, server.log())
        assert status(server, session)["printer"] == queue
    assert {q: chain.printers[q].job_count() for q in PRINTERS} == labels


def test_a_printer_that_is_off_is_reported_and_completes_when_back(server, chain):
    raw = chain.printers["Label203"]
    chain.load_media("Label203", "custom_100x50mm_100x50mm")
    start_server(server, chain)
    before = raw.job_count()
    chain.printer_application_off()
    try:
        print_label(server, 100, 50)
        assert wait_for(lambda: "offline-report" in status(server, b"0")["reasons"], 10), \
            status(server, b"0")
        seen = status(server, b"0")
        print("printer off: %s" % seen)
        assert seen["state"] == "stopped" and seen["message"], seen
    finally:
        chain.printer_application_on()
    assert raw.wait_for_job(before + 1, 120), server.log()
    assert wait_for(lambda: status(server, b"0")["state"] == "completed", 60), status(server, b"0")


def test_loaded_labels_of_another_size_are_reported(server, chain):
    raw = chain.printers["Label203"]
    chain.load_media("Label203", "na_index-4x6_4x6in")
    before = raw.job_count()
    start_server(server, chain)
    print_label(server, 100, 50)
    assert raw.wait_for_job(before + 1, 90), server.log()
    seen = status(server, b"0")
    print("loaded 4 x 6 in, sheet 100 x 50 mm: %s" % seen)
    assert "media-mismatch" in seen["reasons"], seen
    assert re.search(r"101\.6 x 152\.4 mm.*100 x 50 mm", seen["message"]), seen
    assert "media-mismatch: the printer has 101.6 x 152.4 mm media loaded" in server.log()

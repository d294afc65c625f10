"""What the Python tests share: failing with a message and waiting for a condition within a
bound. Every test finds this module: lumora_add_test() puts its folder on PYTHONPATH."""
import os
import time

# Tests scale their waiting bounds by this: the run's factor (fewer or busier processors) times
# the tree's (the sanitizer tree's programs start, draw and exit several times slower), which
# CTest hands every test (cmake/LumoraTargets.cmake).
TIME_FACTOR = float(os.environ.get("LUMORA_TEST_TIME_FACTOR", "1"))


def fail(message):
    raise AssertionError(message)


def wait_for(what, condition, timeout=20.0, every=0.1, progress=None):
    """Calls condition() every `every` seconds until it gives a true value, and returns that value.
    Fails after `timeout` seconds (times TIME_FACTOR) with "timed out waiting for" `what`: a text,
    or a function giving the text at that moment (to show the last state seen).

    With `progress`, a function whose value changes as the awaited work moves on (a log's length),
    the bound counts from its last change: a sequence of steps whose total time depends on the
    machine's load fails when one step stalls, not when the machine is busy."""
    bound = timeout * TIME_FACTOR
    deadline = time.monotonic() + bound
    seen = progress() if progress else None
    while True:
        value = condition()
        if value:
            return value
        if progress:
            now = progress()
            if now != seen:
                seen, deadline = now, time.monotonic() + bound
        if time.monotonic() > deadline:
            fail("timed out waiting for " + (what() if callable(what) else what)
                 + (f" ({bound:g} s without progress)" if progress else f" ({bound:g} s)"))
        time.sleep(every)

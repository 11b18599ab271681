"""Threads and fits: the interpreter's lock is let go while a fit runs, and fits side by side
do not disturb each other."""

import threading
import time

import reduvav
from conftest import SOURCE_DIR, model_settings, read_series


def bench_job(name):
    settings, resolution, period = model_settings(f"{SOURCE_DIR}/bench/data/{name}/config.dat")
    series = read_series(f"{SOURCE_DIR}/bench/data/{name}/data/station.dat", resolution)
    return series, reduvav.Model(**settings), period


def test_two_threads_fit_at_once_with_the_results_of_one_at_a_time():
    jobs = [bench_job("daily"), bench_job("medium")]
    alone = [reduvav.fit(s, m, period=p, threads=2).result_text for s, m, p in jobs]

    start = threading.Barrier(2)
    texts, failures = [None, None], []

    def work(k):
        try:
            series, model, period = jobs[k]
            start.wait()
            texts[k] = reduvav.fit(series, model, period=period, threads=2).result_text
        except BaseException as e:  # reported by the main thread
            failures.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures, failures
    assert texts == alone


def test_python_code_runs_on_while_a_fit_runs():
    series, model, period = bench_job("medium")
    span = []

    def work():
        begin = time.monotonic()
        reduvav.fit(series, model, period=period, threads=2)
        span.append(time.monotonic() - begin)

    worker = threading.Thread(target=work)
    ticks = [time.monotonic()]
    worker.start()
    while worker.is_alive():
        time.sleep(0.001)
        ticks.append(time.monotonic())
    worker.join()
    # Were the lock held, this thread would wait through the whole search at once.
    longest = max(b - a for a, b in zip(ticks, ticks[1:]))
    assert longest < 0.5 * span[0], (longest, span[0])

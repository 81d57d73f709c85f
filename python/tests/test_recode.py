"""orvane-recode on a local Dask cluster: trees of every codec and container,
damaged inputs, a worker killed mid-job, restarts, names and the command line.

One cluster of two worker processes serves the module (starting one takes
seconds); the inputs are small so that every job takes a second or two.
"""

import json
import os
import random
import signal
import subprocess
import sys

import pytest
import xxhash

import orvane
from orvane import _recode_task, recode

distributed = pytest.importorskip("distributed")
import dask  # noqa: E402  (installed with distributed)

# Debian's tornado warns about a call Dask 2022.12 makes on every cluster start.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")


@pytest.fixture(scope="module")
def client():
    # A result still held by the worker the kill test kills is fetched from
    # its dead address until the connect timeout runs out (30 s by default)
    # before Dask computes it again: a short one keeps that test in seconds.
    with dask.config.set({"distributed.comm.timeouts.connect": "5s"}):
        cluster = distributed.LocalCluster(
            n_workers=2, processes=True, threads_per_worker=1, dashboard_address="127.0.0.1:0"
        )
        with distributed.Client(cluster) as c:
            yield c
        cluster.close()


# ---------------------------------------------------------------- the inputs


def _content(rng, size):
    """Text-like bytes, so that every codec has something to gain."""
    words = [b"alpha", b"beta", b"gamma", b"delta", b"\x00\x00\x00\x00", b"\xff" * 9, b"orvane"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + bytes([rng.randrange(256)]) * rng.randrange(1, 4)
    return bytes(out[:size])


def _fails(blob, codec):
    """Whether decoding blob (as codec, or as a container for None) is refused."""
    try:
        if codec is None:
            orvane.container_decompress(blob)
        elif codec == "auto":
            orvane.decompress(blob, orvane.identify_codec(blob))
        else:
            orvane.decompress(blob, codec)
    except orvane.Error:
        return True
    return False


def _damage(rng, blob, codec):
    """A damaged copy of blob that decoding refuses (cut, or a byte changed)."""
    # A container keeps its magic, so that it is still taken for one.
    keep = 16 if codec is None else 1
    for _ in range(64):
        bad = bytearray(blob)
        if rng.random() < 0.5 and len(bad) > keep + 1:
            del bad[rng.randrange(keep, len(bad)) :]
        else:
            at = rng.randrange(4 if codec is None else 0, len(bad))
            bad[at] ^= 1 << rng.randrange(8)
        if _fails(bytes(bad), codec):
            return bytes(bad)
    return b"\x00"  # no codec's stored form: always refused


def make_tree(root, count, seed=1, damaged_every=17, size=(64, 3000)):
    """count inputs under root: bare forms of every codec with and without
    their suffix, containers of one codec and of a chain, and every
    damaged_every-th one damaged. Returns {path: content, or None when
    damaged}."""
    rng = random.Random(seed)
    expected = {}
    kinds = [(c, True) for c in orvane.CODECS] + [(c, False) for c in orvane.CODECS]
    kinds += [("container", "lz"), ("container", "rice+huffman"), ("container", None)]
    for i in range(count):
        kind, how = kinds[i % len(kinds)]
        content = _content(rng, rng.randrange(*size))
        folder = f"d{i % 7}/e{i % 3}" if i % 2 else f"d{i % 5}"
        if kind == "container":
            blob = orvane.container_compress(content, codec=how)
            name = f"c{i}.orv" if i % 2 else f"c{i}"
            check = None
        else:
            blob = orvane.compress(content, kind)
            if how:
                name, check = f"b{i}.{kind}", kind
            else:
                # Left to identification: only blobs it reads back as their own.
                try:
                    found = orvane.identify_codec(blob)
                except orvane.Error:
                    found = None
                name, check = (f"b{i}", "auto") if found == kind else (f"b{i}.{kind}", kind)
        if i % damaged_every == damaged_every - 1:
            blob = _damage(rng, blob, check)
            content = None
        path = f"{folder}/{name}"
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        with open(os.path.join(root, path), "wb") as f:
            f.write(blob)
        expected[path] = content
    return expected


def read_manifest(dst):
    with open(os.path.join(dst, "manifest.jsonl")) as f:
        return [json.loads(line) for line in f]


def check_tree(src, dst, expected, decode_output):
    """Every input has one correct manifest line and, when ok, a correct
    output; DST holds nothing else but the job's own files."""
    lines = read_manifest(dst)
    by_path = {r["path"]: r for r in lines}
    assert len(by_path) == len(lines), "one line per input"
    assert set(by_path) == set(expected)
    wanted_files = {"manifest.jsonl", ".recode-job.json"}
    for path, content in expected.items():
        r = by_path[path]
        stored = os.path.getsize(os.path.join(src, path))
        assert r["stored_size"] == stored, path
        with open(os.path.join(src, path), "rb") as f:
            assert r["kind"] == ("container" if orvane.is_container(f.read()) else "bare"), path
        if content is None:
            assert r["status"] == "failed", path
            assert r["error"], path
            assert not os.path.exists(os.path.join(dst, r["output"])), path
            continue
        assert r["status"] == "ok", (path, r["error"])
        assert r["error"] is None
        assert r["content_size"] == len(content)
        assert r["xxh3"] == xxhash.xxh3_64_hexdigest(content)
        assert len(r["xxh3"]) == 16
        with open(os.path.join(dst, r["output"]), "rb") as f:
            assert decode_output(f.read()) == content, path
        wanted_files.add(r["output"])
    present = set()
    for root, _, files in os.walk(dst):
        for name in files:
            present.add(os.path.relpath(os.path.join(root, name), dst).replace(os.sep, "/"))
    assert present == wanted_files
    return by_path


def _decode_as(codec):
    return lambda blob: orvane.decompress(blob, codec)


# ----------------------------------------------------- one tree, every mode


@pytest.mark.parametrize(
    "mode, decode_output",
    [
        (dict(decode=True), lambda blob: blob),
        (dict(to="rice"), _decode_as("rice")),
        (dict(to="lz:9"), _decode_as("lz")),
        (dict(to="lz+huffman-block", container=True), orvane.container_decompress),
    ],
    ids=["decode", "to-rice", "to-lz9", "to-chain-container"],
)
def test_every_codec_and_container_recoded(tmp_path, client, mode, decode_output):
    src, dst = str(tmp_path / "src"), str(tmp_path / "dst")
    expected = make_tree(src, 90, seed=2, damaged_every=9)
    summary = recode.run(src, dst, client=client, batch_files=8, **mode)
    by_path = check_tree(src, dst, expected, decode_output)
    damaged = sum(c is None for c in expected.values())
    assert (summary.ok, summary.failed, summary.skipped) == (len(expected) - damaged, damaged, 0)
    assert summary.exit_status == 1
    for path, r in by_path.items():
        name = path.rsplit("/", 1)[-1]
        if name.endswith(".orv"):
            assert r["kind"] == "container", path
        elif "." in name:
            assert (r["kind"], r["codec"]) == ("bare", name.rsplit(".", 1)[1]), path


def test_manifest_names_the_codec_of_each_kind(tmp_path, client):
    src, dst = tmp_path / "src", tmp_path / "dst"
    src.mkdir()
    content = b"codec names " * 40
    (src / "a.lz").write_bytes(orvane.compress(content, "lz"))
    (src / "b").write_bytes(orvane.compress(content, "huffman-block"))
    (src / "c").write_bytes(orvane.container_compress(content, codec="rle+lz"))
    (src / "d").write_bytes(orvane.container_compress(content, codec="shannon-fano"))
    recode.run(str(src), str(dst), decode=True, client=client)
    codecs = {r["path"]: (r["kind"], r["codec"]) for r in read_manifest(str(dst))}
    assert codecs == {
        "a.lz": ("bare", "lz"),
        "b": ("bare", "huffman-block"),
        "c": ("container", "rle+lz"),
        "d": ("container", "shannon-fano"),
    }


def test_explicit_codec_overrides_suffix_and_identification(tmp_path, client):
    src, dst = tmp_path / "src", tmp_path / "dst"
    src.mkdir()
    content = b"explicit " * 50
    (src / "x.lz").write_bytes(orvane.compress(content, "rice"))  # a misleading suffix
    (src / "y").write_bytes(orvane.compress(content, "rice"))
    summary = recode.run(str(src), str(dst), decode=True, codec="rice", client=client)
    assert summary.ok == 2
    assert (dst / "x").read_bytes() == content
    assert (dst / "y").read_bytes() == content


def test_max_size_refuses_larger_contents(tmp_path, client):
    src, dst = tmp_path / "src", tmp_path / "dst"
    src.mkdir()
    (src / "big.lz").write_bytes(orvane.compress(b"z" * 5000, "lz"))
    (src / "small.lz").write_bytes(orvane.compress(b"z" * 100, "lz"))
    summary = recode.run(str(src), str(dst), decode=True, max_size=1000, client=client)
    by_path = {r["path"]: r for r in read_manifest(str(dst))}
    assert by_path["small.lz"]["status"] == "ok"
    assert by_path["big.lz"]["status"] == "failed"
    assert not (dst / "big").exists()
    assert summary.exit_status == 1


# --------------------------------------------------------- a worker killed


def test_worker_killed_mid_job_leaves_a_complete_correct_tree(tmp_path, client):
    src, dst = str(tmp_path / "src"), str(tmp_path / "dst")
    expected = make_tree(src, 1000, seed=3, damaged_every=23, size=(200, 2500))
    pids = client.run(os.getpid)
    victim, victim_pid = sorted(pids.items())[0]
    seen = {}

    def kill_once(done, total):
        if "in_flight" in seen:
            return
        processing = client.processing(workers=[victim]).get(victim, ())
        if not processing:
            return  # wait for a result at which the victim holds a task
        seen.update(in_flight=len(processing), done=done, total=total)
        os.kill(victim_pid, signal.SIGKILL)

    summary = recode.run(src, dst, to="lz:9", client=client, batch_files=10, on_result=kill_once)
    assert "in_flight" in seen, "the worker was never killed"
    # It died holding work, before the job's end: those tasks ran again.
    assert seen["in_flight"] >= 1
    assert seen["done"] < seen["total"]
    client.wait_for_workers(2, timeout=60)
    assert victim_pid not in client.run(os.getpid).values()
    check_tree(src, dst, expected, _decode_as("lz"))
    damaged = sum(c is None for c in expected.values())
    assert damaged > 0
    assert (summary.ok, summary.failed) == (1000 - damaged, damaged)


# ----------------------------------------------------------------- restarts


class _Stop(Exception):
    pass


def test_restart_does_only_what_is_missing(tmp_path, client):
    src, dst = str(tmp_path / "src"), str(tmp_path / "dst")
    expected = make_tree(src, 120, seed=4, damaged_every=10)
    damaged = sorted(p for p, c in expected.items() if c is None)

    # A driver that dies after two tasks: their lines are on disk, no more.
    def die(done, total):
        if done == 2:
            raise _Stop

    with pytest.raises(_Stop):
        recode.run(src, dst, decode=True, client=client, batch_files=6, on_result=die)
    first = read_manifest(dst)
    assert 0 < len(first) < len(expected)

    # A torn line and a stray temporary, as a kill in mid-write leaves them.
    with open(os.path.join(dst, "manifest.jsonl"), "a") as f:
        f.write('{"path": "d0/b0.rle", "sta')
    stray = os.path.join(dst, "d0", ".x" + _recode_task.TEMP_MARK + "0123456789abcdef")
    os.makedirs(os.path.dirname(stray), exist_ok=True)
    open(stray, "wb").close()

    summary = recode.run(src, dst, decode=True, client=client, batch_files=6)
    assert summary.done_before == len(first)
    assert summary.recoded == len(expected) - len(first)
    check_tree(src, dst, expected, lambda blob: blob)

    # A lost output and a lost line are redone; damaged inputs fail for good
    # and are not tried again.
    lines = read_manifest(dst)
    ok = [r for r in lines if r["status"] == "ok"]
    os.unlink(os.path.join(dst, ok[0]["output"]))
    with open(os.path.join(dst, ok[1]["output"]), "ab") as f:
        f.write(b"+")  # not the recorded size: redone
    kept = [r for r in lines if r["path"] != ok[2]["path"]]
    with open(os.path.join(dst, "manifest.jsonl"), "w") as f:
        f.writelines(json.dumps(r) + "\n" for r in kept)
    summary = recode.run(src, dst, decode=True, client=client, batch_files=6)
    assert summary.recoded == 3
    assert summary.done_before == len(expected) - 3
    assert summary.failed == len(damaged)
    check_tree(src, dst, expected, lambda blob: blob)

    # A repaired input (new bytes, new time) is tried again.
    repaired = next(p for p in damaged if _recode_task.suffix_codec(p.rsplit("/", 1)[-1]))
    content = b"repaired " * 30
    with open(os.path.join(src, repaired), "wb") as f:
        f.write(orvane.compress(content, _recode_task.suffix_codec(repaired.rsplit("/", 1)[-1])))
    summary = recode.run(src, dst, decode=True, client=client, batch_files=6)
    assert summary.recoded == 1
    assert summary.failed == len(damaged) - 1
    expected[repaired] = content
    check_tree(src, dst, expected, lambda blob: blob)


# A driver in a process of its own that stops dead after its first task's
# lines: it says so, then waits to be killed.
_STALLING_DRIVER = """
import sys, time
import distributed
from orvane import recode
src, dst, address = sys.argv[1:]
def stall(done, total):
    print("stalled", flush=True)
    time.sleep(120)
with distributed.Client(address) as client:
    recode.run(src, dst, decode=True, client=client, batch_files=5, on_result=stall)
"""


def test_driver_killed_mid_job_then_rerun(tmp_path, client):
    src, dst = str(tmp_path / "src"), str(tmp_path / "dst")
    expected = make_tree(src, 60, seed=6, damaged_every=8)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    driver = subprocess.Popen(
        [sys.executable, "-c", _STALLING_DRIVER, src, dst, client.scheduler.address],
        env=env,
        stdout=subprocess.PIPE,
        text=True,
    )
    try:
        assert driver.stdout.readline() == "stalled\n"
        os.kill(driver.pid, signal.SIGKILL)
        driver.wait(timeout=60)
    finally:
        if driver.poll() is None:
            driver.kill()
            driver.wait()
    written = read_manifest(dst)
    assert 0 < len(written) < len(expected)
    summary = recode.run(src, dst, decode=True, client=client, batch_files=5)
    assert summary.done_before == len(written)
    assert summary.recoded == len(expected) - len(written)
    check_tree(src, dst, expected, lambda blob: blob)


def test_failures_of_the_machine_are_tried_again(tmp_path, client):
    src, dst = tmp_path / "src", tmp_path / "dst"
    src.mkdir()
    content = b"again " * 30
    (src / "a.lz").write_bytes(orvane.compress(content, "lz"))
    dst.mkdir()
    # The output's place is taken by a directory: the write fails (OSError).
    (dst / "a").mkdir()
    summary = recode.run(str(src), str(dst), decode=True, client=client)
    (r,) = read_manifest(str(dst))
    assert (r["status"], r["retry"]) == ("failed", True)
    assert summary.exit_status == 1
    (dst / "a").rmdir()
    summary = recode.run(str(src), str(dst), decode=True, client=client)
    assert (summary.recoded, summary.ok) == (1, 1)
    assert (dst / "a").read_bytes() == content


def test_restart_with_other_arguments_is_refused(tmp_path, client):
    src, dst = tmp_path / "src", tmp_path / "dst"
    src.mkdir()
    (src / "a.lz").write_bytes(orvane.compress(b"args " * 9, "lz"))
    recode.run(str(src), str(dst), to="lz:1", client=client)
    with pytest.raises(recode.UsageError, match="other arguments"):
        recode.run(str(src), str(dst), to="lz:9", client=client)
    assert recode.run(str(src), str(dst), to="lz:1", client=client).done_before == 1


# -------------------------------------------------------------- names, links


@pytest.mark.parametrize(
    "path, mode, output",
    [
        ("a/x.lz", dict(decode=True), "a/x"),
        ("x.orv", dict(decode=True), "x"),
        ("x.tar", dict(decode=True), "x.tar"),
        ("x", dict(decode=True), "x"),
        (".lz", dict(decode=True), ".lz"),
        ("x.huffman-block", dict(to="rice"), "x.rice"),
        ("x.orv", dict(to="rice"), "x.rice"),
        ("x.tar", dict(to="lz"), "x.tar.lz"),
        ("a/b/x.rle", dict(to="lz", container=True), "a/b/x.orv"),
        ("x", dict(to="lz", container=True), "x.orv"),
    ],
)
def test_output_names(path, mode, output):
    job = _recode_task.Job(
        decode=mode.get("decode", False),
        to=mode.get("to"),
        level=0,
        container=mode.get("container", False),
        codec="auto",
        max_size=None,
    )
    assert recode.output_name(path, job) == output


def test_inputs_on_one_output_name_fail_without_overwriting(tmp_path, client):
    src, dst = tmp_path / "src", tmp_path / "dst"
    src.mkdir()
    (src / "a.lz").write_bytes(orvane.compress(b"from lz " * 9, "lz"))
    (src / "a.rle").write_bytes(orvane.compress(b"from rle " * 9, "rle"))
    (src / "manifest.jsonl.lz").write_bytes(orvane.compress(b"{}", "lz"))
    summary = recode.run(str(src), str(dst), decode=True, client=client)
    by_path = {r["path"]: r for r in read_manifest(str(dst))}
    assert by_path["a.lz"]["status"] == "ok"
    assert by_path["a.rle"]["status"] == "failed"
    assert "a.lz" in by_path["a.rle"]["error"]
    assert by_path["manifest.jsonl.lz"]["status"] == "failed"
    assert (dst / "a").read_bytes() == b"from lz " * 9
    assert summary.failed == 2


def test_links_and_special_files_are_skipped_and_listed(tmp_path, client):
    src, dst, outside = tmp_path / "src", tmp_path / "dst", tmp_path / "outside"
    (src / "sub").mkdir(parents=True)
    outside.mkdir()
    (outside / "o.lz").write_bytes(orvane.compress(b"outside " * 9, "lz"))
    (src / "sub" / "in.lz").write_bytes(orvane.compress(b"inside " * 9, "lz"))
    os.symlink(outside / "o.lz", src / "file-link.lz")
    os.symlink(outside, src / "dir-link")
    os.mkfifo(src / "fifo")
    summary = recode.run(str(src), str(dst), decode=True, client=client)
    by_path = {r["path"]: r for r in read_manifest(str(dst))}
    assert by_path["sub/in.lz"]["status"] == "ok"
    for path in ("file-link.lz", "dir-link", "fifo"):
        assert by_path[path]["status"] == "skipped", path
        assert by_path[path]["error"], path
    assert "symbolic link" in by_path["dir-link"]["error"]
    assert not (dst / "file-link").exists() and not (dst / "dir-link").exists()
    assert (summary.ok, summary.failed, summary.skipped, summary.exit_status) == (1, 0, 3, 0)
    # A second run lists them once still.
    recode.run(str(src), str(dst), decode=True, client=client)
    assert len(read_manifest(str(dst))) == 4


def test_a_directory_that_cannot_be_listed_fails_and_the_rest_goes_on(tmp_path, monkeypatch):
    src = tmp_path / "src"
    (src / "locked").mkdir(parents=True)
    (src / "open").mkdir()
    (src / "open" / "a.lz").write_bytes(b"")
    real_scandir = os.scandir

    def scandir(path="."):
        if os.fspath(path).endswith("locked"):
            raise PermissionError(13, "Permission denied", os.fspath(path))
        return real_scandir(path)

    # Root reads any directory, so the refusal is made here.
    monkeypatch.setattr(os, "scandir", scandir)
    inputs, others = recode.scan(str(src), str(tmp_path / "dst"))
    assert [i.path for i in inputs] == ["open/a.lz"]
    (r,) = others
    assert (r["path"], r["status"], r["retry"]) == ("locked", "failed", True)
    assert "Permission denied" in r["error"]


def test_dst_inside_src_is_not_read_back(tmp_path, client):
    src = tmp_path / "src"
    src.mkdir()
    (src / "a.lz").write_bytes(orvane.compress(b"nested " * 9, "lz"))
    dst = src / "out"
    for _ in range(2):
        summary = recode.run(str(src), str(dst), to="rice", client=client)
        assert (summary.ok, summary.failed) == (1, 0)
    assert [r["path"] for r in read_manifest(str(dst))] == ["a.lz"]


def test_an_output_directory_leading_out_of_dst_is_refused(tmp_path, client):
    src, dst, outside = tmp_path / "src", tmp_path / "dst", tmp_path / "outside"
    (src / "sub").mkdir(parents=True)
    (dst).mkdir()
    outside.mkdir()
    (src / "sub" / "a.lz").write_bytes(orvane.compress(b"escape " * 9, "lz"))
    os.symlink(outside, dst / "sub")
    summary = recode.run(str(src), str(dst), decode=True, client=client)
    (r,) = read_manifest(str(dst))
    assert r["status"] == "failed" and "outside DST" in r["error"]
    assert os.listdir(outside) == []
    assert summary.exit_status == 1


# ------------------------------------------------------- the worker's steps


def _item(tmp_path, name, blob):
    src = tmp_path / "src"
    src.mkdir(exist_ok=True)
    (src / name).write_bytes(blob)
    dst = tmp_path / "dst"
    dst.mkdir(exist_ok=True)
    return _recode_task.Item(path=name, source=str(src / name), output=name + ".out", dst=str(dst.resolve()))


def test_content_too_large_for_a_bare_form_fails_clearly(tmp_path, monkeypatch):
    monkeypatch.setattr(_recode_task, "BARE_CONTENT_LIMIT", 100)
    job = _recode_task.Job(decode=False, to="rice", level=0, container=False, codec="auto", max_size=None)
    item = _item(tmp_path, "big.lz", orvane.compress(b"q" * 101, "lz"))
    r = _recode_task.recode_one(item, job)
    assert r["status"] == "failed" and "4 GiB" in r["error"] and not r["retry"]
    assert r["content_size"] == 101
    assert os.listdir(tmp_path / "dst") == []
    # The same content fits a container.
    container_job = _recode_task.Job(decode=False, to="rice", level=0, container=True, codec="auto", max_size=None)
    assert _recode_task.recode_one(item, container_job)["status"] == "ok"


def test_a_write_cut_short_leaves_neither_output_nor_temporary(tmp_path, monkeypatch):
    job = _recode_task.Job(decode=True, to=None, level=0, container=False, codec="auto", max_size=None)
    item = _item(tmp_path, "a.lz", orvane.compress(b"cut " * 9, "lz"))

    def no_rename(a, b):
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(_recode_task.os, "replace", no_rename)
    r = _recode_task.recode_one(item, job)
    assert r["status"] == "failed" and r["retry"] and "No space" in r["error"]
    assert os.listdir(tmp_path / "dst") == []


# ---------------------------------------------------------- the command line


@pytest.mark.parametrize(
    "args",
    [
        [],
        ["--to", "lz", "--decode"],
        ["--container"],
        ["--decode", "--container"],
        ["--to", "zip"],
        ["--to", "lz:99"],
        ["--to", "rice:x"],
        ["--to", "rice:3"],
        ["--to", "lz+rice"],
        ["--decode", "--codec", "zip"],
        ["--decode", "--workers", "0"],
        ["--decode", "--workers", "2", "--scheduler", "tcp://127.0.0.1:1"],
        ["--decode", "--max-size", "lots"],
    ],
    ids=lambda a: " ".join(a) or "nothing",
)
def test_usage_errors_exit_2(tmp_path, capsys, args):
    (tmp_path / "src").mkdir()
    with pytest.raises(SystemExit) as e:
        recode.main(args + [str(tmp_path / "src"), str(tmp_path / "dst")])
    assert e.value.code == 2
    assert "orvane-recode" in capsys.readouterr().err
    assert not (tmp_path / "dst").exists()


def test_missing_src_is_a_usage_error(tmp_path, capsys):
    with pytest.raises(SystemExit) as e:
        recode.main(["--decode", str(tmp_path / "none"), str(tmp_path / "dst")])
    assert e.value.code == 2
    assert "not a directory" in capsys.readouterr().err


def _cli(args, client):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    address = client.scheduler.address
    return subprocess.run(
        [sys.executable, "-m", "orvane.recode", "--scheduler", address] + args,
        env=env,
        capture_output=True,
        text=True,
        timeout=120,
    )


def test_command_on_an_existing_cluster_and_its_exit_status(tmp_path, client):
    src, dst = tmp_path / "src", tmp_path / "dst"
    src.mkdir()
    (src / "good.rice").write_bytes(orvane.compress(b"good " * 20, "rice"))
    (src / "bad.lz").write_bytes(b"\x00")
    done = _cli(["--to", "huffman", str(src), str(dst)], client)
    assert done.returncode == 1, done.stderr
    assert "1 ok, 1 failed, 0 skipped" in done.stderr
    assert orvane.decompress((dst / "good.huffman").read_bytes(), "huffman") == b"good " * 20
    # With the damaged input gone, the rerun has nothing to do and succeeds.
    (src / "bad.lz").unlink()
    done = _cli(["--to", "huffman", str(src), str(dst)], client)
    assert done.returncode == 0, done.stderr
    assert "1 ok, 0 failed, 0 skipped (1 done before)" in done.stderr


class _Terminal:
    def __init__(self, tty):
        self.tty, self.text = tty, ""

    def isatty(self):
        return self.tty

    def write(self, text):
        self.text += text

    def flush(self):
        pass


@pytest.mark.parametrize("tty", [True, False])
def test_progress_only_on_a_terminal(tmp_path, client, tty):
    src, dst = tmp_path / "src", tmp_path / "dst"
    src.mkdir()
    for i in range(5):
        (src / f"{i}.lz").write_bytes(orvane.compress(b"progress " * i, "lz"))
    stream = _Terminal(tty)
    recode.run(str(src), str(dst), decode=True, client=client, progress_stream=stream)
    if tty:
        assert "5/5 inputs" in stream.text
    else:
        assert stream.text == ""
